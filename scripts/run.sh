#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it. The program writes log.html into the
# working directory.
#
# Without a screen (no DISPLAY, no WAYLAND_DISPLAY) it runs the program on a virtual display
# instead: presses Run in the dialog, moves a point, saves a screenshot and the log into the
# working directory, ends the program with Escape and says where both files are.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages $build_packages $run_packages
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  ensure_packages $headless_packages
fi
build "$root/build" -DBUILD_TESTING=OFF -DCRS_BENCH=OFF
program="$root/build/catmull-rom-spline"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

echo "No screen found: running the program on a virtual display."
start_xvfb 1280x1024x24
program_pid=""
finish() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  stop_xvfb
}
trap finish EXIT

source "$(dirname "${BASH_SOURCE[0]}")/find_window.sh"

"$program" &
program_pid=$!
# The dialog: Tab moves the focus from Cancel to Run, Enter presses it.
dialog=$(find_window 20 --name '^catmull-rom-spline$')
xdotool windowfocus --sync "$dialog"
xdotool key --delay 100 Tab Return
window=$(find_window 20 --name "^Catmull-Rom Spline$")
xdotool windowfocus --sync "$window"
# Point 1 moves three units right and two up.
xdotool key --delay 50 Right Right Right Up Up
sleep 1
screenshot="$PWD/catmull-rom-spline.png"
xwd -silent -root | /usr/bin/convert xwd:- -crop "$(xwininfo -id "$window" |
  awk '/Width/{w=$2} /Height/{h=$2} /Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
       END{printf "%dx%d+%d+%d", w, h, x, y}')" +repage "png:$screenshot"
xdotool key Escape
wait "$program_pid"
status=$?
program_pid=""
echo "Screenshot: $screenshot"
echo "Log:        $PWD/log.html"
exit $status
