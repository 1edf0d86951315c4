# Shell helpers for the script tests on a Wayland compositor of the test's own: sway, headless
# (wlroots' headless back end, software rendering, no input devices), without XWayland, so that
# nothing of X11 is there for the program. wlroots refuses to run as root, so sway runs as the
# user nobody with a runtime directory of the test's own (mode 0700, nobody's); the program and
# the tools (swaymsg, wtype, grim) run as the test does, with that XDG_RUNTIME_DIR and
# WAYLAND_DISPLAY. Input goes through the virtual-keyboard protocol (wtype) and, on request, the
# virtual-pointer protocol (sway_pointer), screenshots through the screencopy protocol (grim), and
# the program's views are read from sway's tree (swaymsg).
#
#   source "$CRS_SOURCE_DIR/tests/support/program.sh"
#   source "$CRS_SOURCE_DIR/tests/support/sway.sh"
#   program_setup "$1"
#   sway_start [1280x1024 [SCALE [CONFIG LINES...]]] || exit 1   # exports WAYLAND_DISPLAY etc.
#   sway_program_start && sway_dialog && sway_run && sway_window
#   sway_keys Right Up; sway_keys Escape; program_wait 30
#   sway_stop                                   # also done by the cleanup on every exit path
#
# Every wait has program.sh's time limit (program_limit) and ends early when the program ends.
# One sway runs at a time: sway_pid is its process id (sway itself: setpriv and env exec it), and
# it is stopped by that id alone.

sway_pid=""
sway_keyboard_pid=""
sway_pointer_pid=""
sway_runtime=""
sway_log=""
sway_dialog_view="" # the start-up dialog's view: sway's container id
sway_window_view="" # the program's window's view
sway_app_id=${sway_app_id:-catmull-rom-spline}

# sway_require: says what to install and fails when a tool is missing.
sway_require() {
  local tool missing=()
  for tool in sway swaymsg wtype grim setpriv python3; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "needs ${missing[*]} (Debian packages sway wtype grim util-linux python3)" >&2
  return 1
}

# sway_start [MODE [SCALE [CONFIG LINES...]]]: starts sway on one headless output of MODE
# (default 1280x1024) at SCALE (default 1), the extra CONFIG LINES added to its configuration,
# and waits until its socket and its IPC answer. Exports XDG_RUNTIME_DIR, WAYLAND_DISPLAY and
# SWAYSOCK for the program and the tools; DISPLAY is left to the caller.
sway_start() {
  local mode=${1:-1280x1024} scale=${2:-1}
  shift 2 2>/dev/null || shift $#
  sway_require || return 1
  sway_stop
  [ -n "$program_work" ] || { echo "sway_start needs program_setup first" >&2; return 1; }
  sway_runtime=$(mktemp -d "$program_work/sway-XXXXXX") || return 1
  chmod 0711 "$program_work" # nobody reaches its runtime directory inside the scratch directory
  chown nobody:nogroup "$sway_runtime" && chmod 0700 "$sway_runtime" || return 1
  local config="$sway_runtime/config" line
  {
    echo "output HEADLESS-1 mode $mode scale $scale"
    echo "xwayland disable"
    echo "default_border normal"
    # Keyboards with the same keymap are not grouped: sway 1.7 can crash as a grouped virtual
    # keyboard goes.
    echo "seat * keyboard_grouping none"
    for line in "$@"; do echo "$line"; done
  } >"$config"
  chown nobody:nogroup "$config"
  sway_log="$program_work/sway-$(basename "$sway_runtime").log"
  export XDG_RUNTIME_DIR=$sway_runtime SWAYSOCK=$sway_runtime/sway-ipc.sock
  # sway's children (none here) and its IPC socket follow its environment; nothing of the test's
  # display reaches it.
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH="$PATH" HOME="$sway_runtime" XDG_RUNTIME_DIR="$sway_runtime" \
    SWAYSOCK="$SWAYSOCK" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$config" >"$sway_log" 2>&1 &
  sway_pid=$!
  local i socket=""
  for i in $(seq 400); do
    kill -0 "$sway_pid" 2>/dev/null || break
    if [ -z "$socket" ]; then
      socket=$(find "$sway_runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n1)
    fi
    if [ -n "$socket" ] && swaymsg -t get_version >/dev/null 2>&1; then
      export WAYLAND_DISPLAY=$socket
      sway_keyboard && return 0
      break
    fi
    sleep 0.05
  done
  echo "sway did not start:" >&2
  cat "$sway_log" >&2
  sway_stop
  return 1
}

# sway_keyboard: a keyboard in the seat for the whole run, as a desktop has one: a virtual
# keyboard held by a wtype that waits a day before its one key (it is stopped long before). Each
# wtype call that types brings a keyboard of its own; without one that stays, every call would
# make the seat's keyboard appear and go again, its first keys arriving before a client has bound
# the new keyboard (lost), or held as it binds it (SDL 2.26 reads such a key with a layout it has
# not set yet, and crashes). When the keyboard that typed goes, sway's seat is left with no
# current keyboard, and a client that binds the keyboard then gets no keymap (SDL 2.26 crashes on
# the next modifier state): before each program starts (sway_program_start) a fresh waiting
# keyboard comes, which sway makes the seat's, before the one it replaces goes. (Not as the
# typing ends: sway 1.7 crashes when a keyboard comes while a client is going, as after Escape.)
sway_keyboard() {
  local previous=$sway_keyboard_pid before
  before=$(sway_keyboards)
  timeout 86400 wtype -s 86400000 -k Escape &
  sway_keyboard_pid=$!
  local i
  for i in $(seq 200); do
    [ "$(sway_keyboards)" -gt "$before" ] && break
    kill -0 "$sway_keyboard_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "$previous" ]; then
    kill -TERM "$previous" 2>/dev/null
    wait "$previous" 2>/dev/null
  fi
  [ "$(sway_keyboards)" -gt 0 ] && return 0
  echo "no keyboard came to sway's seat" >&2
  return 1
}

# sway_keyboards: how many keyboards sway's seat has.
sway_keyboards() {
  swaymsg -r -t get_inputs 2>/dev/null | grep -c '"type": "keyboard"'
}

# sway_stop: ends the test's sway (and its keyboard and pointer) by process id and waits for it.
sway_stop() {
  sway_pointer_stop
  if [ -n "$sway_keyboard_pid" ]; then
    kill -TERM "$sway_keyboard_pid" 2>/dev/null
    wait "$sway_keyboard_pid" 2>/dev/null
    sway_keyboard_pid=""
  fi
  [ -n "$sway_pid" ] || return 0
  kill -TERM "$sway_pid" 2>/dev/null
  local i
  for i in $(seq 200); do
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$sway_pid" 2>/dev/null
  wait "$sway_pid" 2>/dev/null
  sway_pid=""
}

# The program ends first, then sway, on every exit path of the test.
sway_cleanup() {
  program_kill KILL
  sway_stop
}
program_cleanup_hooks+=(sway_cleanup)

# sway_views: the program's views in sway's tree, one a line, tab-separated: container id,
# app id, title, focused (1/0), floating (1/0), fullscreen (1/0), width, height, x, y (the
# content's size and place on the output), and the process id.
sway_views() {
  swaymsg -r -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(node, floating):
    if node.get("type") in ("con", "floating_con") and node.get("pid"):
        r = node.get("rect", {}); w = node.get("window_rect", {})
        print("\t".join(str(v) for v in (
            node["id"], node.get("app_id") or "", node.get("name") or "",
            int(bool(node.get("focused"))), int(floating),
            int(bool(node.get("fullscreen_mode"))), w.get("width", 0), w.get("height", 0),
            r.get("x", 0) + w.get("x", 0), r.get("y", 0) + w.get("y", 0), node["pid"])))
    for child in node.get("nodes", []): walk(child, floating)
    for child in node.get("floating_nodes", []): walk(child, True)
try:
    walk(json.load(sys.stdin), False)
except ValueError:
    pass
'
}

# sway_view_line TITLE [focused]: prints the line of the program's view titled TITLE (a fixed
# string), when there is one (and it holds the focus, when asked); false otherwise.
sway_view_line() {
  local title=$1 focused=${2:-} line
  line=$(sway_views | awk -F'\t' -v t="$title" -v p="$program_pid" -v f="$focused" \
    '$3 == t && $11 == p && (f == "" || $4 == 1) { print; exit }')
  [ -n "$line" ] && echo "$line"
}

# sway_field LINE N: field N of a view line (1 id, 2 app id, 3 title, 4 focused, 5 floating,
# 6 fullscreen, 7 width, 8 height, 9 x, 10 y, 11 pid).
sway_field() {
  echo "$1" | cut -f"$2"
}

# sway_wait_view TITLE: waits until the program's view titled TITLE is mapped and holds the
# keyboard focus, which sway gives a new view: from then on the keys wtype types go to it, in
# order after the focus. Prints the view's line.
sway_wait_view() {
  program_until "its view \"$1\" was mapped and focused" sway_view_line "$1" focused
}

# sway_dialog: waits for the start-up dialog (titled with the program's name) to take input.
sway_dialog() {
  local line
  line=$(sway_wait_view catmull-rom-spline) || return 1
  sway_dialog_view=$(sway_field "$line" 1)
}

# sway_window: waits for the program's window ("Catmull-Rom Spline") to take input.
sway_window() {
  local line
  line=$(sway_wait_view "Catmull-Rom Spline") || return 1
  sway_window_view=$(sway_field "$line" 1)
}

# sway_modifier_key MODIFIER: the key of wtype's modifier name (shift, ctrl, alt, logo).
sway_modifier_key() {
  case $1 in
    shift) echo Shift_L ;;
    ctrl) echo Control_L ;;
    alt) echo Alt_L ;;
    logo) echo Super_L ;;
    *) echo "$1" ;;
  esac
}

# sway_keys KEYS...: types KEYS (xdotool's names: Return, Tab, shift+Tab, space, Escape, Right,
# digits...) into the focused view through the virtual keyboard, one wtype call for them all.
sway_keys() {
  local args=() key mods
  for key in "$@"; do
    mods=()
    while [[ $key == *+* ]]; do
      mods+=("${key%%+*}")
      key=${key#*+}
    done
    # A modifier is held as a keyboard holds it: its key goes down (which the dialog follows, as
    # Windows' does, from its key messages) and the modifier state says so.
    local m
    for m in "${mods[@]}"; do args+=(-M "$m" -P "$(sway_modifier_key "$m")"); done
    args+=(-k "$key")
    for m in "${mods[@]}"; do args+=(-p "$(sway_modifier_key "$m")" -m "$m"); done
  done
  timeout 30 wtype -d "${program_key_delay:-30}" "${args[@]}"
}

# sway_program_start [ARGS...]: program_start for a run on sway: the seat's keyboard renewed
# first (see sway_keyboard). The previous program must have ended.
sway_program_start() {
  sway_keyboard && program_start "$@"
}

# sway_run: presses Run (Tab from Cancel to Run, Enter).
sway_run() {
  sway_keys Tab Return
}

# sway_run_fullscreen: checks Fullscreen (Shift+Tab from Cancel) and presses Run.
sway_run_fullscreen() {
  sway_keys shift+Tab space Return
}

# sway_close VIEW: the compositor's close of a view (a container id), as its close button or
# keyboard shortcut gives it.
sway_close() {
  swaymsg "[con_id=$1] kill" >/dev/null
}

# sway_screenshot FILE: the output as a PNG.
sway_screenshot() {
  timeout 30 grim "$1"
}

# sway_shows_red: true when the output shows a pixel of the curve's pure red.
sway_shows_red() {
  local shot="$program_work/sway-shot.png"
  sway_screenshot "$shot" 2>/dev/null || return 1
  [ "$(/usr/bin/convert "$shot" -fill black +opaque '#FF0000' -format '%[fx:maxima.r]' info: \
    2>/dev/null)" = 1 ]
}

# sway_drawn: waits until the output shows a frame of the program's: its red curve.
sway_drawn() {
  program_until "it drew a frame" sway_shows_red
}

# ---- the pointer ----
# sway's seat has no pointer of its own (no input devices): sway_pointer brings one through the
# virtual-pointer protocol, a client of the tests' own (tests/support/virtual_pointer.py) that
# keeps it in the seat until sway_stop, so that every client has its pointer from its start,
# and moves and clicks it on request, each request's events handled by sway before it returns.
# (wlroots' virtual-pointer example, in Debian's libwlroots-examples, cannot drive a client: its
# pointer goes as soon as it has sent its one event, before a client binds the pointer the seat
# offers meanwhile, and it hangs up without waiting for sway, which then drops what it sent
# whenever it sees the hang-up with it.)
#
#   sway_pointer || exit 1          # once sway runs, before the program starts
#   sway_click X Y                  # a left click at X, Y of the layout (the desktop's units)

# sway_pointer: a pointer in the seat until sway_stop (or sway_pointer_stop); waits until sway
# has created it. A program started after it has the pointer from its start.
sway_pointer() {
  sway_pointer_stop
  coproc sway_pointer_io { exec python3 "$(dirname "${BASH_SOURCE[0]}")/virtual_pointer.py"; }
  sway_pointer_pid=$sway_pointer_io_PID
  local reply=""
  read -r -t "$program_limit" -u "${sway_pointer_io[0]}" reply
  [ "$reply" = ready ] && [ "$(sway_pointers)" -gt 0 ] && return 0
  echo "no pointer came to sway's seat" >&2
  sway_pointer_stop
  return 1
}

# sway_pointers: how many pointers sway's seat has.
sway_pointers() {
  swaymsg -r -t get_inputs 2>/dev/null | grep -c '"type": "pointer"'
}

sway_pointer_stop() {
  [ -n "$sway_pointer_pid" ] || return 0
  kill -TERM "$sway_pointer_pid" 2>/dev/null
  wait "$sway_pointer_pid" 2>/dev/null
  sway_pointer_pid=""
}

# sway_pointer_send COMMAND...: one command to the pointer (see virtual_pointer.py); true once
# sway has handled its events.
sway_pointer_send() {
  [ -n "$sway_pointer_pid" ] && [ -n "${sway_pointer_io[1]:-}" ] || {
    echo "no pointer: sway_pointer first" >&2
    return 1
  }
  local reply=""
  echo "$*" >&"${sway_pointer_io[1]}" &&
    read -r -t "$program_limit" -u "${sway_pointer_io[0]}" reply
  [ "$reply" = ok ] || { echo "the pointer did not take \"$*\": ${reply:-no answer}" >&2; return 1; }
}

# sway_layout: the layout's box, the union of the outputs' (in the desktop's units): x y width
# height.
sway_layout() {
  swaymsg -r -t get_outputs 2>/dev/null | python3 -c '
import json, sys
rects = [o["rect"] for o in json.load(sys.stdin) if o.get("active")]
x0 = min(r["x"] for r in rects); y0 = min(r["y"] for r in rects)
x1 = max(r["x"] + r["width"] for r in rects); y1 = max(r["y"] + r["height"] for r in rects)
print(x0, y0, x1 - x0, y1 - y0)'
}

# sway_pointer_to X Y: moves the seat's cursor to X, Y of the layout: an absolute motion over the
# layout's box, which sway maps a virtual pointer's motions to.
sway_pointer_to() {
  local box
  read -ra box <<<"$(sway_layout)"
  [ ${#box[@]} -eq 4 ] || { echo "sway has no output" >&2; return 1; }
  sway_pointer_send move $(($1 - box[0])) $(($2 - box[1])) "${box[2]}" "${box[3]}"
}

# sway_click X Y [BUTTON]: a click at X, Y of the layout: the cursor there, BUTTON (an evdev
# code; default 272, the left button) pressed and released.
sway_click() {
  local button=${3:-272}
  sway_pointer_to "$1" "$2" && sway_pointer_send button "$button" press &&
    sway_pointer_send button "$button" release
}
