#!/usr/bin/env bash
# The program native on Wayland, with no X server at all: a headless sway of the test's own
# without XWayland, DISPLAY unset. Each dialog case runs twice, once on the X11 backend (the
# test's Xvfb, keys through XTEST) and once on the Wayland backend (keys through the compositor's
# virtual keyboard), and both runs must end alike: the same status, and log.html byte for byte the
# same but for its time stamps. On Wayland the dialog is a floating view of the X11 dialog's size,
# the app id is the program's name (the desktop file's), the window's title is the X11 one, the
# window draws its curve and, after the same keys at the same size (set by the compositor), shows the
# X11 run's scene pixel for pixel, the compositor's close is Cancel in the dialog and the close button in
# the window, a logout's or Ctrl-C's signal ends the run the orderly way, and the compositor gone
# ends it with status 3, as a lost X display does. The dialog's mouse: clicks on its controls (at
# the output's scales 1 and 2) end each run as the X11 run of the same clicks. A fullscreen window
# that loses the focus to another workspace stays fullscreen and unchanged.
# Usage: wayland_native_test.sh PROGRAM (the Xvfb of the X11 runs is the test's own).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/sway.sh"
program_setup "${1:?usage: wayland_native_test.sh PROGRAM}"
sway_require || exit 1
program_display 1280x1024x24 || exit 1
x_display=$DISPLAY
sway_start 1280x1024 1 || exit 1

whole_run=("CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..."
  "CCCCCC:Shutting Down Window" "00FF00:Released Rendering Context"
  "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS"
  "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log")

# The two backends' runs: X11 with the Wayland compositor out of sight, Wayland with no X server.
# The signal SIGINT is at its default, as for a terminal's job.
on_x11() {
  export DISPLAY=$x_display
  program_launcher=(env --default-signal=INT -u WAYLAND_DISPLAY)
}
on_wayland() {
  unset DISPLAY
  program_launcher=(env --default-signal=INT -u DISPLAY CRS_TRACE=1)
}

# masked_log FILE: the log with its time stamps and date made constant.
masked_log() {
  sed -E 's#[0-9]{2}:[0-9]{2}:[0-9]{2}#hh:mm:ss#g; s#[0-9]{2}/[0-9]{2}/[0-9]{4}#mm/dd/yyyy#g' "$1"
}

# check_wayland_run: the latest run was on the Wayland backend and said nothing else.
check_wayland_run() {
  grep -qx 'trace: video: the Wayland backend: .*' "$program_output" ||
    check_fail "the trace does not say the Wayland backend ran"
  if grep -v '^trace: ' "$program_output" | grep -q .; then
    check_fail "the program wrote more than its trace"
    program_show_output
  fi
}

# check_view LINE TITLE FLOATING: a view of the program's with the app id, TITLE and, when given,
# floating (1) or tiled (0).
check_view() {
  [ "$(sway_field "$1" 2)" = catmull-rom-spline ] ||
    check_fail "the view \"$2\" has the app id \"$(sway_field "$1" 2)\""
  [ "$(sway_field "$1" 3)" = "$2" ] || check_fail "the view is titled \"$(sway_field "$1" 3)\""
  [ -z "${3:-}" ] || [ "$(sway_field "$1" 5)" = "$3" ] ||
    check_fail "the view \"$2\" is $( [ "$3" = 1 ] && echo tiled || echo floating)"
}

# ---- the dialog by keyboard, on both backends ----
# name|keys in the dialog|keys in the window (none: the dialog's Cancel ends the run)
# Its focus starts on Cancel; Enter presses the default button, Run, Space the focused one. The walk: Run, the resolutions (Down: 1024x768), the depths (Down:
# 32 bpp), Fullscreen, Cancel, Run, Enter.
dialog_size=""
while IFS='|' read -r name dialog_keys window_keys; do
  case_name=$name
  read -ra dkeys <<<"$dialog_keys"
  read -ra wkeys <<<"$window_keys"

  on_x11
  x11_log="$program_work/$name.x11.log"
  x11_status=""
  if program_start && program_dialog; then
    if [ -z "$dialog_size" ]; then
      eval "$(xdotool getwindowgeometry --shell "$program_dialog_id")"
      dialog_size="$WIDTH $HEIGHT"
    fi
    program_dialog_keys "${dkeys[@]}"
    if [ ${#wkeys[@]} -gt 0 ]; then
      program_window && program_keys "${wkeys[@]}" || check_fail "X11: no window took the keys"
    fi
    program_wait || check_fail "X11: the program did not end"
    check_clean_end 0
    x11_status=$program_status
    cp "$program_dir/log.html" "$x11_log" 2>/dev/null
  else
    check_fail "X11: no start-up dialog"
    program_show_output
  fi
  program_kill

  on_wayland
  if sway_program_start && sway_dialog; then
    line=$(sway_view_line catmull-rom-spline)
    check_view "$line" catmull-rom-spline 1
    [ "$(sway_field "$line" 7) $(sway_field "$line" 8)" = "$dialog_size" ] ||
      check_fail "the dialog is $(sway_field "$line" 7) x $(sway_field "$line" 8), on X11 $dialog_size"
    sway_keys "${dkeys[@]}"
    if [ ${#wkeys[@]} -gt 0 ]; then
      if sway_window; then
        check_view "$(sway_view_line "Catmull-Rom Spline")" "Catmull-Rom Spline"
        sway_drawn || check_fail "the window drew no curve"
        sway_keys "${wkeys[@]}"
      else
        check_fail "Wayland: no window after the dialog"
      fi
    fi
    program_wait || check_fail "Wayland: the program did not end"
    check_clean_end "${x11_status:-0}"
    check_wayland_run
    if ! cmp -s <(masked_log "$x11_log") <(masked_log "$program_dir/log.html"); then
      check_fail "the log differs from the X11 run's (X11 <, Wayland >):"
      diff <(masked_log "$x11_log") <(masked_log "$program_dir/log.html")
    fi
  else
    check_fail "Wayland: no start-up dialog"
    program_show_output
  fi
  program_kill
done <<'EOF'
Enter at once (the default, Run)|Return|Escape
Escape|Escape|
Space on Cancel|space|
Space on Run, window keys, Escape|Tab space|Right Right Up 3 Left Escape
the Tab walk to Run|Tab Tab Down Tab Down Tab Tab Tab Return|Down 7 Up Escape
Run windowed, Escape|Tab Return|Escape
EOF

# ---- the same keys, the same scene: a run on each backend at once, the same keys to both; the
# Wayland window tiled, then floated and sized by the compositor to the X11 window's 800 x 600
# (WM_SIZE); their client areas must come to the same picture, pixel for pixel, and not the one
# before the keys ----
case_name="the same keys, the same scene at the compositor's size"
scene_keys=(Right Right Up Up 3 Left Down 7 Right)
x11_dir=$(mktemp -d "$program_work/x11-scene-XXXXXX")
(cd "$x11_dir" && exec env -u WAYLAND_DISPLAY DISPLAY="$x_display" "$program_path") \
  >"$x11_dir/output.txt" 2>&1 &
x11_pid=$!
x11_stop() {
  [ -n "${x11_pid:-}" ] || return 0
  kill -KILL "$x11_pid" 2>/dev/null
  wait "$x11_pid" 2>/dev/null
  x11_pid=""
}
program_cleanup_hooks+=(x11_stop)
# x11_shot FILE: the X11 run's window as a PNG.
x11_shot() {
  DISPLAY=$x_display xwd -silent -id "$x11_window" 2>/dev/null | /usr/bin/convert xwd:- "$1" 2>/dev/null
}
x11_window=""
x11_find() {
  x11_window=$(DISPLAY=$x_display timeout 10 xdotool search --onlyvisible --pid "$x11_pid" \
    --name "$1" 2>/dev/null | head -n1)
  [ -n "$x11_window" ]
}
x11_keys() {
  (
    export DISPLAY=$x_display
    program_input_ready "$x11_window" >/dev/null &&
      timeout 30 xdotool key --delay "$program_key_delay" "$@"
  )
}
x11_drawn() {
  x11_shot "$program_work/x11-before.png" &&
    [ "$(/usr/bin/convert "$program_work/x11-before.png" -fill black +opaque '#FF0000' \
      -format '%[fx:maxima.r]' info: 2>/dev/null)" = 1 ]
}
on_wayland
if sway_program_start && sway_dialog && sway_run && sway_window; then
  line=$(sway_view_line "Catmull-Rom Spline")
  [ "$(sway_field "$line" 5)" = 0 ] || check_fail "the window is not tiled"
  [ "$(sway_field "$line" 7)" -gt 800 ] || check_fail "the tile is $(sway_field "$line" 7) wide"
  if program_until "the X11 run's dialog" x11_find '^catmull-rom-spline$' && x11_keys Tab Return &&
    program_until "the X11 run's window" x11_find '^Catmull-Rom Spline$' &&
    program_until "the X11 run drew" x11_drawn; then
    x11_keys "${scene_keys[@]}" || check_fail "X11: the keys were not typed"
    sway_keys "${scene_keys[@]}"
    swaymsg "[con_id=$sway_window_view] floating enable, border none, resize set 800 600" >/dev/null
    # same_scene: the Wayland view is 800 x 600 and shows what the X11 window shows, which is not
    # what it showed before the keys.
    same_scene() {
      local line
      line=$(sway_view_line "Catmull-Rom Spline") || return 1
      [ "$(sway_field "$line" 7)x$(sway_field "$line" 8)" = 800x600 ] || return 1
      x11_shot "$program_work/x11-scene.png" &&
        timeout 30 grim -g "$(sway_field "$line" 9),$(sway_field "$line" 10) 800x600" \
          "$program_work/wayland-scene.png" 2>/dev/null &&
        [ "$(/usr/bin/compare -metric AE "$program_work/x11-scene.png" \
          "$program_work/wayland-scene.png" null: 2>&1)" = 0 ] &&
        [ "$(/usr/bin/compare -metric AE "$program_work/x11-before.png" \
          "$program_work/wayland-scene.png" null: 2>&1)" != 0 ]
    }
    program_until "the two runs showed the same scene after the keys" same_scene ||
      check_fail "the view: $(sway_view_line "Catmull-Rom Spline"); the scenes differ: $(/usr/bin/compare -metric AE "$program_work/x11-scene.png" \
        "$program_work/wayland-scene.png" null: 2>&1) pixels"
  else
    check_fail "X11: the run did not reach its window"
  fi
  sway_keys Escape
  program_wait || check_fail "Wayland: the program did not end"
  check_clean_end 0
else
  check_fail "Wayland: the run did not reach its window"
fi
program_kill
x11_stop

# Shift+Tab goes back from Cancel to Fullscreen (Tab alone would go to Run, which Space presses):
# the window is then the compositor's fullscreen view, and the output keeps its mode.
case_name="Shift+Tab to Fullscreen, Space, Enter"
on_wayland
if sway_program_start && sway_dialog && sway_run_fullscreen && sway_window; then
  line=$(sway_view_line "Catmull-Rom Spline")
  [ "$(sway_field "$line" 6)" = 1 ] || check_fail "the window is no fullscreen view: $line"
  sway_keys Escape
  program_wait || check_fail "the program did not end"
  check_clean_end 0
  mode=$(swaymsg -r -t get_outputs | python3 -c \
    'import json, sys; m = json.load(sys.stdin)[0]["current_mode"]; print(m["width"], m["height"])')
  [ "$mode" = "1280 1024" ] || check_fail "the output's mode is $mode, not 1280 1024"
else
  check_fail "the run did not reach its window"
  program_show_output
fi
program_kill

# ---- the compositor's close and the signals, on Wayland ----
on_wayland

case_name="the compositor's close of the dialog"
if sway_program_start && sway_dialog; then
  sway_close "$sway_dialog_view"
  program_wait || check_fail "the program did not end"
  check_clean_end 0
  check_log "${whole_run[@]}"
else
  check_fail "no start-up dialog"
fi
program_kill

case_name="the compositor's close of the window"
if sway_program_start && sway_dialog && sway_run && sway_window; then
  sway_keys Right Up
  sway_close "$sway_window_view"
  program_wait || check_fail "the program did not end"
  check_clean_end 0
  check_log "${whole_run[@]}"
  check_wayland_run
else
  check_fail "the run did not reach its window"
  program_show_output
fi
program_kill

for signal in TERM HUP INT; do
  case_name="SIG$signal in the dialog"
  if sway_program_start && sway_dialog; then
    kill -s "$signal" "$program_pid"
    program_wait || check_fail "the program did not end"
    check_clean_end 0
    check_log "${whole_run[@]}"
  else
    check_fail "no start-up dialog"
  fi
  program_kill

  case_name="SIG$signal in the window"
  if sway_program_start && sway_dialog && sway_run && sway_window; then
    sway_keys Right Up
    kill -s "$signal" "$program_pid"
    program_wait || check_fail "the program did not end"
    check_clean_end 0
    check_log "${whole_run[@]}"
  else
    check_fail "the run did not reach its window"
  fi
  program_kill
done

# Last, as it ends the compositor: the connection lost while the window runs.
case_name="the compositor gone"
if sway_program_start && sway_dialog && sway_run && sway_window; then
  sway_stop
  program_wait || check_fail "the program did not end"
  check_clean_end 3
  [ "$(cat "$program_output" | grep -v '^trace: ')" = \
    "Lost the connection to the Wayland compositor \"$WAYLAND_DISPLAY\": the program ends (exit status 3)" ] ||
    check_fail "the terminal says: $(cat "$program_output")"
  tail -c 18 "$program_dir/log.html" | cmp -s - <(printf '\r\n</BODY>\r\n</HTML>') ||
    check_fail "the log is not a whole page"
else
  check_fail "the run did not reach its window"
fi
program_kill

# ---- the dialog by mouse, on both backends, at the output's scales 1 and 2 ----
# Each click is at the middle of a control of the dialog's template, in dialog units (119 x 159
# inside a frame of 3 pixels), on the dialog where the window system has it: from the X server on
# X11 (clicks through XTEST), from sway's tree on Wayland (in the desktop's units, whatever the
# output's scale; clicks through the virtual pointer, with the seat's pointer held by sway_pointer).
# Each Wayland run must end as the X11 run of the same clicks, with its log, and both with the
# log expected of those clicks (so that a click lost on both backends is caught as well).
# name|clicks|the window: its fullscreen flag in sway's tree (none: the run ends in the dialog)|
# the log's line after "Using OpenGL", if any
mouse_cases='Cancel|cancel||
Run|run|0|
1600x1200, 32 bpp, Fullscreen, Run (a mode the output lacks)|1600x1200 32bpp fullscreen run|0|FF0000:Fullscreen mode (1600x1200x32) not supported, using windowed mode 
1280x1024, Fullscreen, Run|1280x1024 fullscreen run|1|
Fullscreen twice, Run|fullscreen fullscreen run|0|'

# The controls' places in the template: x y width height, in dialog units.
declare -A control=([cancel]="8 139 46 12" [run]="66 139 46 12" [1280x1024]="10 102 49 15"
  [1600x1200]="10 116 49 15" [32bpp]="67 74 47 13" [fullscreen]="65 102 45 21")

# control_point X Y WIDTH HEIGHT NAME: the middle of control NAME on a dialog at X, Y of WIDTH x
# HEIGHT: x y.
control_point() {
  local c frame=3
  read -ra c <<<"${control[$5]}"
  echo $(($1 + frame + (2 * c[0] + c[2]) * ($3 - 2 * frame) / (2 * 119))) \
    $(($2 + frame + (2 * c[1] + c[3]) * ($4 - 2 * frame) / (2 * 159)))
}

# x11_clicks NAMES...: clicks the controls NAMES on the X11 run's dialog.
x11_clicks() {
  local X Y WIDTH HEIGHT SCREEN WINDOW name x y
  eval "$(xdotool getwindowgeometry --shell "$program_dialog_id")"
  for name; do
    read -r x y <<<"$(control_point "$X" "$Y" "$WIDTH" "$HEIGHT" "$name")"
    xdotool mousemove "$x" "$y" click 1 || return 1
  done
}

# wayland_clicks NAMES...: clicks the controls NAMES on the Wayland run's dialog, in sway's tree.
wayland_clicks() {
  local line name x y
  line=$(sway_view_line catmull-rom-spline) || return 1
  for name; do
    read -r x y <<<"$(control_point "$(sway_field "$line" 9)" "$(sway_field "$line" 10)" \
      "$(sway_field "$line" 7)" "$(sway_field "$line" 8)" "$name")"
    sway_click "$x" "$y" || return 1
  done
}

# mouse_log FAIL_LINE FULLSCREEN: the log expected of a run, with FAIL_LINE (if any) after "Using
# OpenGL", and the fullscreen mode given back as the window goes when FULLSCREEN is 1.
mouse_log() {
  echo "${whole_run[0]}"
  [ -z "$1" ] || echo "$1"
  printf '%s\n' "${whole_run[@]:1:3}"
  [ "$2" != 1 ] || echo "00FF00:Fullscreen mode released"
  printf '%s\n' "${whole_run[@]:4}"
}

on_x11
while IFS='|' read -r name clicks fullscreen fail_line; do
  case_name="X11: $name"
  read -ra names <<<"$clicks"
  if program_start && program_dialog && x11_clicks "${names[@]}"; then
    if [ -n "$fullscreen" ]; then
      program_window && program_quit || check_fail "no window after the clicks"
    fi
    program_wait || check_fail "the program did not end"
    check_clean_end 0
    readarray -t lines < <(mouse_log "$fail_line" "$fullscreen")
    check_log "${lines[@]}"
    cp "$program_dir/log.html" "$program_work/mouse-$name.x11.log" 2>/dev/null
  else
    check_fail "no start-up dialog, or the clicks were not made"
    program_show_output
  fi
  program_kill
done <<<"$mouse_cases"

on_wayland
for scale in 1 2; do
  case_name="Wayland at scale $scale"
  sway_start 1280x1024 "$scale" && sway_pointer || { check_fail "no sway with a pointer"; continue; }
  while IFS='|' read -r name clicks fullscreen fail_line; do
    case_name="Wayland at scale $scale: $name"
    read -ra names <<<"$clicks"
    if sway_program_start && sway_dialog && wayland_clicks "${names[@]}"; then
      if [ -n "$fullscreen" ]; then
        if sway_window; then
          line=$(sway_view_line "Catmull-Rom Spline")
          [ "$(sway_field "$line" 6)" = "$fullscreen" ] ||
            check_fail "the window's fullscreen flag is $(sway_field "$line" 6), not $fullscreen: $line"
          sway_keys Escape
        else
          check_fail "no window after the clicks"
        fi
      fi
      program_wait || check_fail "the program did not end"
      check_clean_end 0
      check_wayland_run
      readarray -t lines < <(mouse_log "$fail_line" "$fullscreen")
      check_log "${lines[@]}"
      x11_log="$program_work/mouse-$name.x11.log"
      if ! cmp -s <(masked_log "$x11_log") <(masked_log "$program_dir/log.html"); then
        check_fail "the log differs from the X11 run's (X11 <, Wayland >):"
        diff <(masked_log "$x11_log") <(masked_log "$program_dir/log.html")
      fi
    else
      check_fail "no start-up dialog, or the clicks were not made"
      program_show_output
    fi
    program_kill
  done <<<"$mouse_cases"
  sway_stop
done

# ---- the fullscreen window losing the focus and getting it back ----
# A fullscreen mode on Wayland is emulated, so nothing is given back as the focus goes: the window
# is not minimised and the program reads no new size. The focus goes to another workspace and
# comes back; then the view is still fullscreen, shows the same picture as before (a size of
# SIZE_MINIMIZED's 0 x 0 read meanwhile would leave it drawn at that size), and takes keys.
case_name="the fullscreen window losing the focus to another workspace and getting it back"
# sway_shot_is FILE: the output shows what FILE shows.
sway_shot_is() {
  sway_screenshot "$program_work/focus-now.png" 2>/dev/null &&
    [ "$(/usr/bin/compare -metric AE "$1" "$program_work/focus-now.png" null: 2>&1)" = 0 ]
}
# sway_window_unfocused: the program's window is mapped without the focus.
sway_window_unfocused() {
  local line
  line=$(sway_view_line "Catmull-Rom Spline") && [ "$(sway_field "$line" 4)" = 0 ]
}
if sway_start 1280x1024 1 && sway_program_start && sway_dialog && sway_run_fullscreen &&
  sway_window && sway_drawn; then
  sway_screenshot "$program_work/focus-before.png"
  swaymsg workspace 2 >/dev/null
  program_until "the window lost the focus" sway_window_unfocused ||
    check_fail "the window kept the focus on another workspace"
  swaymsg workspace 1 >/dev/null
  if sway_window; then
    line=$(sway_view_line "Catmull-Rom Spline")
    [ "$(sway_field "$line" 6)" = 1 ] || check_fail "the window is no fullscreen view any more: $line"
    program_until "it showed its picture of before" sway_shot_is "$program_work/focus-before.png" ||
      check_fail "the picture differs from the one before the focus went: $(/usr/bin/compare \
        -metric AE "$program_work/focus-before.png" "$program_work/focus-now.png" null: 2>&1) pixels"
    sway_keys Right
    program_until "a key moved point 1" eval '! sway_shot_is "$program_work/focus-before.png"' ||
      check_fail "the window took no key after the focus came back"
  else
    check_fail "the focus did not come back to the window"
  fi
  sway_keys Escape
  program_wait || check_fail "the program did not end"
  check_clean_end 0
  readarray -t lines < <(mouse_log "" 1)
  check_log "${lines[@]}"
else
  check_fail "the run did not reach its fullscreen window"
  program_show_output
fi
program_kill
sway_stop

# ---- weston inside sway: a compositor that leaves the frame to the program ----
# weston's Wayland back end runs as a window of sway's and passes sway's keyboard and pointer on
# to its own clients (its X11 back end passes no pointer input from Xvfb, its headless back end
# has none). The window's frame is the program's own, drawn through libdecor, and a click on its
# close button is the window's close: the whole shutdown logged, status 0.
case_name="weston inside sway: the libdecor frame's close button"
weston_runtime=""
# weston_client_box: the program's client area on the screen (the scene's pure black): x y
# width height; the rows and columns mostly black.
weston_client_box() {
  sway_screenshot "$program_work/weston.png" 2>/dev/null || return 1
  /usr/bin/convert "$program_work/weston.png" -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read(); width = int(sys.argv[1]); height = len(data) // (3 * width)
black = lambda x, y: data[3 * (y * width + x):3 * (y * width + x) + 3] == b"\0\0\0"
rows = [y for y in range(height) if sum(black(x, y) for x in range(0, width, 2)) > 200]
if not rows: sys.exit(1)
cols = [x for x in range(width) if sum(black(x, y) for y in range(rows[0], rows[-1] + 1, 2)) > 150]
if not cols: sys.exit(1)
print(cols[0], rows[0], cols[-1] - cols[0] + 1, rows[-1] - rows[0] + 1)' 1280
}
# weston_window_drawn: the client area is 800 x 600 and the curve's red is on the screen.
weston_window_drawn() {
  local box
  box=$(weston_client_box) || return 1
  [ "$(echo "$box" | cut -d' ' -f3,4)" = "800 600" ] &&
    [ "$(/usr/bin/convert "$program_work/weston.png" -fill black +opaque '#FF0000' \
      -format '%[fx:maxima.r]' info: 2>/dev/null)" = 1 ]
}
# weston_dialog_shown: the dialog's banner (pure green) is on the screen.
weston_dialog_shown() {
  sway_screenshot "$program_work/weston.png" 2>/dev/null &&
    [ "$(/usr/bin/convert "$program_work/weston.png" -fill black +opaque '#00FF00' \
      -format '%[fx:maxima.g]' info: 2>/dev/null)" = 1 ]
}
if command -v weston >/dev/null &&
  sway_start 1280x1024 1 'for_window [title="^Weston Compositor"] floating enable, border none' &&
  sway_pointer; then
  weston_runtime=$(mktemp -d "$program_work/weston-XXXXXX") && chmod 0700 "$weston_runtime"
  program_helper env XDG_RUNTIME_DIR="$weston_runtime" WAYLAND_DISPLAY="$sway_runtime/$WAYLAND_DISPLAY" \
    weston --backend=wayland-backend.so --use-pixman --width=1024 --height=768 \
    --socket=wayland-weston --no-config >"$program_work/weston.log" 2>&1
  # weston_ready: weston's socket is there and its window is sway's view.
  weston_ready() {
    local i
    for i in $(seq $((program_limit * 20))); do
      [ -S "$weston_runtime/wayland-weston" ] &&
        swaymsg -r -t get_tree | grep -q '"name": "Weston Compositor' && return 0
      kill -0 "$program_helper_pid" 2>/dev/null || break
      sleep 0.05
    done
    echo "weston did not come up" >&2
    return 1
  }
  program_launcher=(env -u DISPLAY XDG_RUNTIME_DIR="$weston_runtime" WAYLAND_DISPLAY=wayland-weston CRS_TRACE=1)
  if weston_ready && program_start &&
    program_until "the dialog showed on weston" weston_dialog_shown; then
    # weston is sway's focused view and gives the keys to its own focused client, the dialog.
    sway_keys Tab Return
    if program_until "the window drew its curve at 800 x 600 on weston" weston_window_drawn; then
      read -r x y width height <<<"$(weston_client_box)"
      # libdecor's buttons (minimise, maximise, close) are 32 pixels wide each, at the right end
      # of its title bar of 24 rows right above the client area.
      sway_click $((x + width - 16)) $((y - 12))
      program_wait || check_fail "the close button did not end the run"
      check_clean_end 0
      check_whole_run
      check_wayland_run
    else
      check_fail "no window of 800 x 600 with its curve on weston: $(weston_client_box)"
      program_show_output
    fi
  else
    check_fail "no dialog on weston"
    program_show_output
    cat "$program_work/weston.log"
  fi
  program_kill
  program_stop_helper
  sway_stop
else
  check_fail "no weston, or no sway with a pointer"
fi

check_end "Native on sway without X: the dialog by keyboard with the X11 run's log, a floating dialog of the X11 size, the app id and title, the compositor's close, the close signals and the compositor gone; the dialog by mouse at scales 1 and 2; a fullscreen window through a focus round trip; the libdecor frame's close button under weston."
