#!/usr/bin/env bash
# The program under the window managers people run (openbox, fluxbox, icewm), each on a display of
# its own that runs 1280x1024 and also offers 800x600: the dialog comes up and takes its keys (no
# X error ends the start: fluxbox maps its frames after the window), Run gives a window of the
# outer size asked for, the focus can go to another program and come back, and a fullscreen run
# at the dialog's own depth (16 bits on this 24-bit display) is granted and leaves the desktop in
# its mode at the end. (A fullscreen window losing the focus and coming back, under openbox:
# display_modes_mode_change_test.cpp, fullscreen_signals_test.cpp.) Every run ends with status 0
# and a whole log.
# Usage: window_managers_test.sh PROGRAM (runs on private virtual displays).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: window_managers_test.sh PROGRAM}"

helpers=()  # the test's own processes besides the display: stopped by pid
stop_helpers() {
  local pid
  for pid in "${helpers[@]}"; do
    kill "$pid" 2>/dev/null
    # A manager whose display has gone may not end of SIGTERM: it gets five seconds, then SIGKILL.
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  helpers=()
}
trap 'stop_helpers; program_cleanup' EXIT


# The mode the display runs, as "1280x1024".
running() {
  xrandr --current 2>/dev/null | sed -nE 's/.*current ([0-9]+) x ([0-9]+).*/\1x\2/p'
}

# until_true WHAT COMMAND...: COMMAND again until it holds, at most program_limit seconds.
until_true() {
  local what=$1 deadline=$((SECONDS + program_limit))
  shift
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then
      check_fail "not within $program_limit s: $what"
      return 1
    fi
    sleep 0.05
  done
}
running_is() { [ "$(running)" = "$1" ]; }

# The window's outer size as its manager has it: the client and the frame's extents around it.
outer_size() {
  local client extents l r t b
  client=$(xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -nE 's/.*= ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)/\1 \2 \3 \4/p')
  [ -n "$extents" ] || { echo "no frame extents"; return 1; }
  read -r l r t b <<<"$extents"
  read -r w h <<<"$client"
  echo "$((w + l + r))x$((h + t + b))"
}
outer_is() { [ "$(outer_size "$1")" = "$2" ]; }

# Another program's window, to take the focus away: the mode tool's (below).
other_window=""
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# quit_until_ended: Escape, again while the program runs on (at most five times, three seconds
# each), then its end.
quit_until_ended() {
  local attempt deadline
  for attempt in 1 2 3 4 5; do
    program_quit
    deadline=$((SECONDS + 3))
    while program_running && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    program_running || break
  done
  program_wait
}

start_manager() {
  local wm=$1 home="$program_work/home-$1"
  mkdir -p "$home"
  case $wm in
    openbox) HOME=$home openbox --sm-disable >/dev/null 2>&1 & ;;
    fluxbox) HOME=$home fluxbox >/dev/null 2>&1 & ;;
    icewm) HOME=$home icewm >/dev/null 2>&1 & ;;
  esac
  helpers+=($!)
  until_true "$wm manages the screen" eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

for wm in ${CRS_WINDOW_MANAGERS:-openbox fluxbox icewm}; do
  if ! command -v "$wm" >/dev/null; then
    case_name=$wm
    check_fail "$wm is not installed"
    continue
  fi
  program_display 1280x1024x24 || exit 1
  coproc MODES { exec "${CRS_HOLD_MODES:?the test command names the mode tool}" 800x600; }
  helpers+=($MODES_PID)
  read -r said other_window <&"${MODES[0]}"
  [ "$said" = ready ] || { echo "the display got no second mode"; exit 1; }
  start_manager "$wm" || { stop_helpers; program_stop_display; continue; }

  case_name="$wm: the dialog's keys, a window of the size asked for, the focus away and back"
  if program_start && program_dialog; then
    program_run # Tab to Run, Enter: the dialog's 800x600 in a window
    if program_window; then
      until_true "the outer size 800x600 (it is $(outer_size "$program_window_id"))" \
        outer_is "$program_window_id" 800x600
      timeout 10 xdotool windowactivate --sync "$other_window" >/dev/null 2>&1
      until_true "the other window has the focus" has_focus "$other_window"
      program_keys Right Up # the window takes the focus back, and its keys
      program_quit
      program_wait || check_fail "the program did not end after Escape"
      check_clean_end
      check_whole_run
    else
      check_fail "no window after Run"
      program_show_output
    fi
  else
    check_fail "no start-up dialog"
    program_show_output
  fi
  program_kill

  case_name="$wm: fullscreen at 16 bits, the desktop's mode at the end"
  if program_start && program_dialog && program_run_fullscreen && program_window; then
    until_true "the display runs 800x600 (it runs $(running))" running_is 800x600
    # A key that comes while SDL puts the mode on can be lost: Escape again until the program
    # ends.
    quit_until_ended || check_fail "the program did not end after Escape"
    check_clean_end
    check_whole_run fullscreen
    running_is 1280x1024 || check_fail "the display runs $(running) after the end"
  else
    check_fail "the fullscreen run did not reach its window"
    program_show_output
  fi
  program_kill

  stop_helpers
  program_stop_display
done

check_end "Under openbox, fluxbox and icewm: the dialog, windowed and fullscreen runs, the focus away and back."
