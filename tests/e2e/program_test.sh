#!/usr/bin/env bash
# The whole program started as a user starts it: the built executable in a fresh working
# directory on the test display, the start-up dialog clicked with real X input, the window, keys,
# Escape or the close button, the exit status, and log.html read byte for byte afterwards (its
# time stamps masked). Usage: program_test.sh PROGRAM (DISPLAY names the display).
set -uo pipefail

program=$(realpath "${1:?usage: program_test.sh PROGRAM}")
[ -n "${DISPLAY:-}" ] || { echo "program_test.sh: DISPLAY is not set"; exit 1; }
unset WAYLAND_DISPLAY
# A window is never larger than the screen (it has no frame here: no window manager runs).
read -r screen_width screen_height < <(xdpyinfo | sed -nE 's/ *dimensions: *([0-9]+)x([0-9]+).*/\1 \2/p')

work=$(mktemp -d /tmp/program-test-XXXXXX)
program_pid=""
failures=0
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

# ---- driving the program --------------------------------------------------------------------

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/find_window.sh"

# start CASE: runs the program in a fresh directory and waits for its dialog.
start() {
  case_name=$1
  dir="$work/$1"
  mkdir -p "$dir"
  (cd "$dir" && exec "$program") &
  program_pid=$!
  dialog=$(find_window 30 --name '^catmull-rom-spline$')
  if [ -z "$dialog" ]; then
    fail "no dialog appeared"
  elif ! input_ready "$dialog"; then
    fail "the dialog cannot take input"
    dialog=""
  fi
}

# input_ready WINDOW: gives WINDOW the focus and waits until it can take input (viewable, focused).
input_ready() {
  timeout 40 "${CRS_WAIT_FOR_INPUT:?the test command names the input wait}" "$1" 30 --focus
}

# click X Y WIDTH HEIGHT: clicks the middle of a control given in the dialog's units. The dialog
# is 119 x 159 units inside a frame of 3 pixels, so units scale with the window's size.
click() {
  [ -n "$dialog" ] || return 1
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  local frame=3
  local x=$((X + frame + (2 * $1 + $3) * (WIDTH - 2 * frame) / (2 * 119)))
  local y=$((Y + frame + (2 * $2 + $4) * (HEIGHT - 2 * frame) / (2 * 159)))
  xdotool mousemove "$x" "$y" click 1
}
click_cancel() { click 8 139 46 12; }
click_run() { click 66 139 46 12; }
click_640() { click 10 60 49 15; }
click_1600() { click 10 116 49 15; }
click_32bpp() { click 67 74 47 13; }
click_fullscreen() { click 65 102 45 21; }

# wait_window: waits for the OpenGL window and gives it the keyboard.
wait_window() {
  window=$(find_window 30 --name '^Catmull-Rom Spline$')
  if [ -z "$window" ]; then
    fail "no window appeared"
    return 1
  fi
  xprop -id "$window" WM_CLASS | grep -q '"catmull-rom-spline", "catmull-rom-spline"' || fail "window class is not catmull-rom-spline"
  input_ready "$window" || fail "the window cannot take input"
}

# expect_size WIDTH HEIGHT: the window's outer size on the screen.
expect_size() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] || fail "window is ${WIDTH}x${HEIGHT}, not $1x$2"
}

# shot NAME: the window's pixels as the screen shows them now.
shot() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xwd -silent -root | /usr/bin/convert xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
    "png:$dir/$1.png"
}

# differing A B: the number of pixels that differ between two shots.
differing() {
  /usr/bin/compare -metric AE "$dir/$1.png" "$dir/$2.png" null: 2>&1 | cut -d' ' -f1
}

# shot_drawn NAME: takes shots until one shows a drawn frame (the red curve), for at most 10 s.
shot_drawn() {
  local deadline=$((SECONDS + 10))
  while :; do
    shot "$1"
    [ "$(/usr/bin/convert "$dir/$1.png" -fill black +opaque '#FF0000' -format '%[fx:maxima.r]' \
      info:)" = 1 ] && return 0
    [ $SECONDS -lt $deadline ] || return 1
  done
}

# shot_until NAME differs|equals OTHER: takes shots until NAME differs from (or equals) the shot
# OTHER, for at most 10 s. Keys are sent so that the state awaited comes only once all of them
# have been handled: it never equals the picture before them.
shot_until() {
  local deadline=$((SECONDS + 10)) n
  while :; do
    shot "$1"
    n=$(differing "$3" "$1")
    case $2 in
      differs) [ "$n" != 0 ] && return 0 ;;
      equals) [ "$n" = 0 ] && return 0 ;;
    esac
    [ $SECONDS -lt $deadline ] || return 1
  done
}

# close_window: what a window manager sends when the close button is clicked.
close_window() {
  python3 - "$window" <<'PYTHON'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
PYTHON
}

# finish: waits (at most 30 s) for the program to end; it must end with status 0.
finish() {
  local n
  for n in $(seq 300); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "the program did not end"
    kill "$program_pid"
  fi
  wait "$program_pid"
  local status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# ---- the log --------------------------------------------------------------------------------

# expect_log COLOUR:MESSAGE...: log.html holds exactly the header, these lines and the end.
expect_log() {
  local expected="$dir/expected.html" masked="$dir/masked.html" start="Log Started on MM/DD/YYYY at HH:MM:SS"
  {
    printf '<HTML>\r\n<TITLE>%s</TITLE>\r\n<BODY BGCOLOR = 000000>\r\n' "$start"
    printf '<FONT COLOR = FFFFFF>%s</FONT><BR><BR>\r\n' "$start"
    local line
    for line in "$@"; do
      printf '<FONT COLOR = "%s"><PRE>HH:MM:SS     %s</PRE></FONT>\r\n' "${line%%:*}" "${line#*:}"
    done
    printf '</BODY>\r\n</HTML>'
  } >"$expected"
  if [ ! -f "$dir/log.html" ]; then
    fail "no log.html"
    return
  fi
  sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}#MM/DD/YYYY at HH:MM:SS#g;
          s#<PRE>[0-9]{2}:[0-9]{2}:[0-9]{2}#<PRE>HH:MM:SS#g' "$dir/log.html" >"$masked"
  if ! cmp -s "$expected" "$masked"; then
    fail "log.html differs from what the run should have written:"
    diff <(cat -A "$expected") <(cat -A "$masked")
  fi
}

INFO=CCCCCC
OK=00FF00
FAIL=FF0000
shutdown_lines=("$INFO:Shutting Down..." "$INFO:Shutting Down Window"
  "$OK:Released Rendering Context" "$OK:Released Device Context" "$OK:Released HWND"
  "$OK:Unregistered WNDCLASS" "$INFO:Window Shutdown Complete" "$OK:Window Destroyed"
  "$INFO:Shutting Down Log")

# ---- the runs -------------------------------------------------------------------------------

# Run untouched: a window of 800 x 600; keys move and select points; Escape ends the run.
start run-untouched
click_run
if wait_window; then
  expect_size 800 600
  shot_drawn start || fail "no frame was drawn"
  # Point 1 is selected at start; the keypad's 3 (xdotool turns Num Lock on to type "KP_3")
  # selects nothing, so Right moves point 1, and digit 1 then Left bring it back.
  xdotool key KP_3 Right
  shot_until keypad-right differs start || fail "Right after the keypad's 3 moved nothing"
  xdotool key 1 Left
  shot_until keypad equals start || fail "the keypad's 3 selected a point"
  # One key at a time, so that each picture is that key's.
  xdotool key Right
  shot_until right differs start || fail "the arrow keys did not move point 1"
  xdotool key Right
  shot_until right-right differs right || fail "the arrow keys did not move point 1"
  xdotool key Up
  shot_until moved differs right-right || fail "the arrow keys did not move point 1"
  # Selecting point 3 changes nothing that stays: moving it away and back gives the same picture.
  xdotool key 3 Left
  shot_until moved-three differs moved || fail "the arrow keys did not move point 3"
  xdotool key Left
  shot_until moved-three-twice differs moved-three || fail "the arrow keys did not move point 3"
  xdotool key Right Right
  shot_until selected equals moved || fail "selecting point 3 changed the picture"
  # Every step was one unit: undoing them gives the first picture again.
  xdotool key 1 Left Left Down
  shot_until undone equals start || fail "undoing the moves did not restore the picture"
  xdotool key Escape
fi
finish
expect_log "$INFO:Using OpenGL" "$OK:OpenGL window created" "${shutdown_lines[@]}"

# A chosen resolution and depth, ended with the close button.
start chosen-mode
click_640
click_32bpp
click_run
if wait_window; then
  expect_size 640 480
  close_window
fi
finish
expect_log "$INFO:Using OpenGL" "$OK:OpenGL window created" "${shutdown_lines[@]}"

# Fullscreen at 1600 x 1200, a resolution the display lacks: the window falls back.
start fullscreen-refused
click_1600
click_fullscreen
click_run
if wait_window; then
  expect_size "$screen_width" "$screen_height"  # no larger than the screen
  xdotool key Escape
fi
finish
expect_log "$INFO:Using OpenGL" \
  "$FAIL:Fullscreen mode (1600x1200x16) not supported, using windowed mode " \
  "$OK:OpenGL window created" "${shutdown_lines[@]}"

# Cancel: the window is still created, and the program ends at once with a normal shutdown.
start cancel
click_cancel
finish
expect_log "$INFO:Using OpenGL" "$OK:OpenGL window created" "${shutdown_lines[@]}"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "All runs behaved as expected"
