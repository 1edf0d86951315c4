#!/usr/bin/env bash
# The program on a Wayland desktop: weston (its X11 back end, in the test's own virtual display)
# with XWayland, and the session's own SDL_VIDEODRIVER=wayland and WAYLAND_DISPLAY set as a
# Wayland session sets them. Asked for XWayland (CRS_VIDEO=x11): the dialog comes up and takes
# its keys, Run gives the window, which takes its keys, Escape ends it; a fullscreen run at the
# dialog's own depth is granted and the desktop has its mode again at the end. Natively (the
# session's own choice): weston leaves the frame to the client, and the window has a title bar
# drawn through libdecor above its client area of the size asked for. (weston's headless back
# end ends XWayland at the first pointer motion, so the X11 one runs inside Xvfb.)
# Usage: wayland_session_test.sh PROGRAM (runs on a private virtual display).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: wayland_session_test.sh PROGRAM}"
command -v weston >/dev/null && command -v Xwayland >/dev/null ||
  { echo "needs weston and xwayland (Debian packages weston, xwayland)"; exit 1; }
program_display 1280x1024x24 || exit 1
x_display=$DISPLAY

runtime=$(program_runtime_dir) || exit 1

program_helper env XDG_RUNTIME_DIR="$runtime" weston --backend=x11-backend.so --xwayland \
  --idle-time=0 --socket=wayland-test --width=1024 --height=768 \
  --log="$program_work/weston.log" >/dev/null 2>&1
# weston says which X display its XWayland listens on once it does.
xwayland=""
for _ in $(seq 200); do
  xwayland=$(sed -nE 's/.*xserver listening on display (:[0-9]+).*/\1/p' "$program_work/weston.log" 2>/dev/null)
  [ -n "$xwayland" ] && break
  kill -0 "$program_helper_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$xwayland" ] || { echo "weston started no XWayland"; cat "$program_work/weston.log"; exit 1; }
export DISPLAY=$xwayland XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test
program_launcher=(env SDL_VIDEODRIVER=wayland CRS_VIDEO=x11)

running() {
  xrandr --current 2>/dev/null | sed -nE 's/.*current ([0-9]+) x ([0-9]+).*/\1x\2/p'
}
desktop=$(running)
[ -n "$desktop" ] || { echo "XWayland says no mode"; exit 1; }


# ---- natively on weston: the input and the screen are the test's Xvfb, where weston's own window
# shows its output and passes the keys and the pointer on ----
program_launcher=(env -u DISPLAY SDL_VIDEODRIVER=wayland CRS_TRACE=1)
weston_window=$(DISPLAY=$x_display timeout 10 xdotool search --class weston 2>/dev/null | head -n1)

# weston_shot FILE: weston's output as a PNG.
weston_shot() {
  DISPLAY=$x_display xwd -silent -root 2>/dev/null | /usr/bin/convert xwd:- -crop "${weston_width}x${weston_height}+0+0" +repage "$1"
}
# client_box: the program's window's client area on weston's output ("WIDTH HEIGHT X Y"): the
# rows and then the columns that are mostly pure black (the scene's background: the desktop,
# the panel and the frame are not).
client_box() {
  local shot="$program_work/weston.png" rows cols
  weston_shot "$shot" || return 1
  rows=$(black_lines "$shot" "1x$weston_height" 2)
  [ -n "$rows" ] || return 1
  set -- $rows
  local y0=$1 y1=${!#}
  cols=$(/usr/bin/convert "$shot" -crop "${weston_width}x$((y1 - y0 + 1))+0+$y0" +repage png:- |
    black_lines png:- "${weston_width}x1" 1)
  [ -n "$cols" ] || return 1
  set -- $cols
  echo "$(( ${!#} - $1 + 1 )) $((y1 - y0 + 1)) $1 $y0"
}
# black_lines IMAGE SCALE FIELD: the rows (FIELD 2) or columns (1) of IMAGE, scaled to SCALE,
# that are mostly pure black.
black_lines() {
  /usr/bin/convert "$1" -fill white +opaque black -negate -colorspace gray -scale "$2!" \
    -depth 8 txt:- 2>/dev/null | awk -F'[,:() ]+' -v f="$3" 'NR > 1 && $3 > 150 { print $f }'
}
# window_drawn: the client area is there, the size the program asked for, and has its curve.
window_drawn() {
  local box
  box=$(client_box) || return 1
  [ "${box%% *}" = 800 ] || return 1
  [ "$(/usr/bin/convert "$program_work/weston.png" -fill black +opaque '#FF0000'     -format '%[fx:maxima.r]' info: 2>/dev/null)" = 1 ]
}
# weston_keys KEYS...: keys into weston's window, which gives them to its focused client.
weston_keys() {
  DISPLAY=$x_display timeout 30 xdotool key --window "$weston_window" --delay "$program_key_delay" "$@"
}
weston_width=1024 weston_height=768
# weston_dialog_shown: weston shows the dialog (its banner's pure green), which it made its
# focused client as it mapped it.
weston_dialog_shown() {
  weston_shot "$program_work/weston.png" &&
    [ "$(/usr/bin/convert "$program_work/weston.png" -fill black +opaque '#00FF00' \
      -format '%[fx:maxima.g]' info: 2>/dev/null)" = 1 ]
}

case_name="native: the dialog, Run, the window's own title bar, Escape"
if [ -z "$weston_window" ]; then
  check_fail "no weston window on the X display"
elif program_start; then
  # The dialog is weston's focused client once it has drawn: the screen shows its banner's green.
  program_until "the dialog showed" weston_dialog_shown || check_fail "no dialog on weston"
  weston_keys Tab Return
  if program_until "the window drew its curve at 800 pixels wide" window_drawn; then
    read -r width height x y <<<"$(client_box)"
    [ "$height" = 600 ] || check_fail "the client area is $width x $height"
    # The frame's title bar (its title and buttons in light strokes) sits above the client area.
    # (Its close button is not pressed here: weston's X11 back end passes no pointer input from
    # Xvfb on. The compositor's close is tested on sway, wayland_native_test.sh.)
    title_row=$((y - 12))
    [ "$title_row" -gt 0 ] || check_fail "no room for a title bar above the client area"
    bar=$(/usr/bin/convert "$program_work/weston.png" -crop "${width}x1+${x}+${title_row}"       -format '%[fx:maxima.r > 0.9]' info: 2>/dev/null)
    [ "$bar" = 1 ] || check_fail "no title bar with light text above the client area"
    cp "$program_work/weston.png" "$program_work/weston-window.png"
    weston_keys Escape
    program_wait || check_fail "Escape did not end the run"
    check_clean_end 0
    check_whole_run
    grep -qx 'trace: video: the Wayland backend: .*' "$program_output" ||
      check_fail "the trace does not say the Wayland backend ran"
  else
    check_fail "no window of 800 x 600 with its curve on weston: $(client_box)"; cp "$program_work/weston.png" /tmp/wl30-wfail.png
    program_show_output
  fi
fi
program_kill


# ---- through XWayland, asked for ----
program_launcher=(env SDL_VIDEODRIVER=wayland CRS_VIDEO=x11)

case_name="the dialog, Run, keys and Escape"
if program_start && program_dialog && program_run && program_window; then
  program_keys Right Right Up 3 Left
  program_quit
  program_wait || check_fail "the program did not end after Escape"
  check_clean_end
  check_whole_run
else
  check_fail "the run did not reach its window"
  program_show_output
fi
program_kill

case_name="fullscreen at the dialog's 800x600 and 16 bits"
if program_start && program_dialog && program_run_fullscreen && program_window; then
  program_keys Right Up
  program_quit
  program_wait || check_fail "the program did not end after Escape"
  check_clean_end
  check_whole_run fullscreen
  [ "$(running)" = "$desktop" ] || check_fail "the desktop runs $(running), not $desktop"
else
  check_fail "the fullscreen run did not reach its window"
  program_show_output
fi
program_kill

check_end "Under weston: with XWayland asked for, the dialog, a window and a fullscreen run, the desktop's mode at the end; natively, the window's own title bar."
