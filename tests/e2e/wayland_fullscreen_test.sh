#!/bin/bash
# Fullscreen natively on Wayland, where every mode is emulated: on a headless sway of the test's
# own (no XWayland, nothing of X11 for the program), the dialog's 800x600 with Fullscreen checked
# makes the program's view fullscreen on the output, the screen shows exactly the picture the X11
# backend shows with CRS_DISPLAY_MODES=emulated on a screen of the output's size (the scene scaled
# with its aspect kept, centred between black bars; tests/e2e/emulated_fullscreen_test.cpp checks
# that picture against the projection), the output's own mode and scale never change, neither
# after Escape nor after SIGKILL, and the log is the X11 run's, time stamps aside. Rows: a 5:4
# output, a 16:9 one, and the 5:4 one at scale 2 (the picture in the output's pixels).
source "$CRS_SOURCE_DIR/tests/support/program.sh"
source "$CRS_SOURCE_DIR/tests/support/sway.sh"
program_setup "$1"

# output_state: the output's mode and scale as sway says them, as "1280x1024@2".
output_state() {
  swaymsg -t get_outputs 2>/dev/null | python3 -c '
import json, sys
o = json.load(sys.stdin)[0]
m = o["current_mode"]
print("%dx%d@%g" % (m["width"], m["height"], o["scale"]))'
}

# same_picture A B: the two PNGs have the same size and no pixel differs.
same_picture() {
  [ -s "$1" ] && [ -s "$2" ] || return 1
  local differing
  differing=$(/usr/bin/convert "$1" "$2" -compose difference -composite -format '%[fx:maxima]' info: 2>/dev/null)
  [ "$(identify -format '%wx%h' "$1" 2>/dev/null)" = "$(identify -format '%wx%h' "$2" 2>/dev/null)" ] &&
    [ "$differing" = 0 ]
}

# The dialog's keys for Fullscreen and Run: Tab from Cancel to Run, 800x600, 16 bpp and
# Fullscreen, Space, Enter (which presses Run).
fullscreen_keys=(Tab Tab Tab Tab space Return)

# x11_reference SIZE: the X11 backend's emulated fullscreen run on a private Xvfb of SIZE: its
# screen (x11-SIZE.png) once it shows the scene, and its log's lines (x11-SIZE.log).
x11_reference() {
  local size=$1
  [ -s "$program_work/x11-$size.png" ] && return 0
  program_display "${size}x24" || return 1
  program_launcher=(env -u WAYLAND_DISPLAY CRS_DISPLAY_MODES=emulated)
  program_start && program_dialog && program_run_fullscreen && program_window && program_drawn || {
    check_fail "no X11 reference run on $size"
    program_show_output
    program_kill
    program_stop_display
    return 1
  }
  sleep 0.5 # a few more frames: the scene stays as it is
  xwd -silent -root | /usr/bin/convert xwd:- "$program_work/x11-$size.png"
  program_quit
  program_wait
  check_clean_end 0
  program_log_lines "$program_dir/log.html" >"$program_work/x11-$size.log"
  program_stop_display
  program_launcher=()
}

# wayland_run MODE SCALE ENDING: the program fullscreen on sway's output; ENDING is escape or
# kill.
wayland_run() {
  local mode=$1 scale=$2 ending=$3 before line shot="$program_work/wayland.png"
  program_launcher=(env -u DISPLAY)
  sway_program_start && sway_dialog && sway_keys "${fullscreen_keys[@]}" && sway_window || {
    check_fail "the program's window did not come"
    program_show_output
    program_kill
    return 1
  }
  before="${mode}@${scale}"
  # Fullscreen on the output, in the desktop's units.
  local width=${mode%x*} height=${mode#*x}
  fullscreen_view() {
    line=$(sway_view_line "Catmull-Rom Spline") && [ "$(sway_field "$line" 6)" = 1 ]
  }
  program_until "the view was fullscreen" fullscreen_view || check_fail "the view is not fullscreen: $line"
  [ "$(sway_field "$line" 7)x$(sway_field "$line" 8)" = "$((width / scale))x$((height / scale))" ] ||
    check_fail "the view does not cover the output: $line"
  # The screen shows the X11 backend's picture, pixel for pixel.
  program_until "the screen showed the X11 run's picture" \
    eval 'sway_screenshot "$shot" && same_picture "$shot" "$program_work/x11-$mode.png"' ||
    check_fail "the output does not show the picture the X11 backend shows (kept: $case_name.png)"
  [ -n "${CRS_KEEP_SCREENSHOT:-}" ] && cp "$shot" "$CRS_KEEP_SCREENSHOT-$case_name.png"
  [ "$(output_state)" = "$before" ] || check_fail "the output runs $(output_state), not $before"
  if [ "$ending" = kill ]; then
    program_kill KILL
    [ "$program_status" = 137 ] || check_fail "SIGKILL ended the program with $program_status"
  else
    sway_keys Escape
    program_wait
    check_clean_end 0
    diff "$program_work/x11-$mode.log" <(program_log_lines "$program_dir/log.html") ||
      check_fail "the log is not the X11 run's (X11 <, Wayland >)"
    grep -qx '00FF00:Fullscreen mode released' "$program_work/x11-$mode.log" ||
      check_fail "the X11 run was not fullscreen"
  fi
  # The output is as it was, and sway is there to say so.
  [ "$(output_state)" = "$before" ] ||
    check_fail "after the program ended ($ending) the output runs $(output_state), not $before"
  program_launcher=()
}

for row in "1280x1024 1" "1920x1080 1" "1280x1024 2"; do
  set -- $row
  case_name="$1 at scale $2"
  x11_reference "$1" || continue
  # A sway for each run, as a session has one: the program's first start in it.
  for ending in escape kill; do
    case_name="$1 at scale $2, $ending"
    sway_start "$1" "$2" || {
      check_fail "sway did not start"
      continue
    }
    wayland_run "$1" "$2" "$ending"
    sway_stop
  done
done

check_end "Fullscreen on Wayland: the emulated mode's picture as on X11, the output's mode untouched after Escape and SIGKILL, the log the X11 run's."
