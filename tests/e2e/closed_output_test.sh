#!/usr/bin/env bash
# The program's terminal output goes into a pipe whose reader goes away (a killed test runner, a
# closed `| head`): whatever it writes from then on (the trace, a leak checker's report at exit)
# meets a closed pipe, and it still ends when it is told to. SIGTERM in the dialog, in the window
# and in fullscreen (where the desktop's mode comes back), with the trace on; and once with the
# leak checker's report not suppressed (a run without the test command's environment). It must
# end within a generous bound, by its own status or by SIGPIPE, never spinning.
# Usage: closed_output_test.sh PROGRAM (runs on a private virtual display).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: closed_output_test.sh PROGRAM}"
# A 16-bit display with 800x600 beside its desktop, so that the dialog's own choice (800x600, 16 bpp)
# with Fullscreen checked is granted.
program_display 1280x1024x16 || exit 1
xrandr --newmode 800x600_test 40 800 840 968 1056 600 601 605 628 >/dev/null 2>&1
xrandr --addmode screen 800x600_test || { echo "no 800x600 mode could be added"; exit 1; }

export CRS_TRACE=1
reader_pid=""
stop_reader() {
  [ -n "$reader_pid" ] || return 0
  kill -KILL "$reader_pid" 2>/dev/null
  wait "$reader_pid" 2>/dev/null
  reader_pid=""
}
program_cleanup_hooks+=(stop_reader)

desktop_size() {
  xrandr --current 2>/dev/null | sed -nE 's/.*current ([0-9]+) x ([0-9]+).*/\1x\2/p'
}

# closed_case HOW: starts the program with its output into a pipe, brings it to HOW (dialog,
# window, fullscreen), closes the pipe's reading end, sends SIGTERM and waits.
closed_case() {
  local how=$1 fifo="$program_work/output.fifo" desktop
  desktop=$(desktop_size)
  rm -f "$fifo"
  mkfifo "$fifo"
  cat "$fifo" >/dev/null &
  reader_pid=$!
  if ! program_start "" "$fifo" || ! program_dialog; then
    check_fail "no start-up dialog"
    stop_reader
    program_kill
    return
  fi
  case $how in
    window) program_run && program_window || check_fail "no window" ;;
    fullscreen)
      program_run_fullscreen && program_window || check_fail "no fullscreen window"
      [ "$(desktop_size)" = 800x600 ] || check_fail "the display runs $(desktop_size), not 800x600"
      ;;
  esac
  stop_reader
  kill -s TERM "$program_pid"
  if ! program_wait 60; then
    check_fail "the program did not end within 60 s of SIGTERM with its output closed"
  elif [ "$program_status" != 0 ] && [ "$program_status" != 141 ]; then
    check_fail "ended with status $program_status (expected 0, or 141 for SIGPIPE)"
  fi
  program_kill
  [ "$(desktop_size)" = "$desktop" ] ||
    check_fail "the desktop is left at $(desktop_size), not $desktop"
  rm -f "$fifo"
}

for how in dialog window fullscreen; do
  case_name="SIGTERM in the $how, output closed"
  closed_case "$how"
done

for how in window fullscreen; do
  case_name="SIGTERM in the $how, output closed, leaks reported"
  LSAN_OPTIONS=print_suppressions=0 closed_case "$how"
done

check_end "With its output's pipe closed the program still ends on SIGTERM, the desktop's mode back."
