#!/usr/bin/env bash
# A logout (SIGTERM, SIGHUP) or Ctrl-C in the terminal (SIGINT) ends the program
# the orderly way: in the dialog it is Cancel, in the window the close button; the whole shutdown
# is logged and the status is 0. A signal the program was started with ignored (nohup's SIGHUP)
# stays ignored. (Fullscreen, and a program that does not close: fullscreen_signals_test.cpp,
# process_close_request_test.cpp.)
# Usage: close_signals_test.sh PROGRAM (runs on a private virtual display).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: close_signals_test.sh PROGRAM}"
program_display 1280x1024x24 || exit 1

whole_run=("CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..."
  "CCCCCC:Shutting Down Window" "00FF00:Released Rendering Context"
  "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS"
  "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log")

# A shell without job control starts its background jobs with SIGINT ignored, which the program
# keeps; a terminal's job has it at its default.
program_launcher=(env --default-signal=INT)

for signal in TERM HUP INT; do
  case_name="SIG$signal in the dialog"
  if program_start && program_dialog; then
    kill -s "$signal" "$program_pid"
    program_wait || check_fail "the program did not end"
    check_clean_end 0
    check_log "${whole_run[@]}"
  else
    check_fail "no start-up dialog"
  fi
  program_kill

  case_name="SIG$signal in the window"
  if program_start && program_dialog && program_run && program_window; then
    program_keys Right Up
    kill -s "$signal" "$program_pid"
    program_wait || check_fail "the program did not end"
    check_clean_end 0
    check_log "${whole_run[@]}"
  else
    check_fail "the run did not reach its window"
  fi
  program_kill
done

# The dispositions once the program runs: SIGHUP ignored as it was started, SIGTERM and SIGINT
# caught, as /proc says.
case_name="SIGHUP ignored at the start"
program_launcher=(env --default-signal=INT --ignore-signal=HUP)
if program_start && program_dialog; then
  status=$(cat "/proc/$program_pid/status")
  ignored=$((0x$(sed -n 's/^SigIgn:\s*//p' <<<"$status")))
  caught=$((0x$(sed -n 's/^SigCgt:\s*//p' <<<"$status")))
  [ $((ignored >> 0 & 1)) = 1 ] || check_fail "SIGHUP is not ignored"
  [ $((caught >> 14 & 1)) = 1 ] || check_fail "SIGTERM is not caught"
  [ $((caught >> 1 & 1)) = 1 ] || check_fail "SIGINT is not caught"
  program_dialog_keys Escape
  program_wait || check_fail "the program did not end after Escape"
  check_clean_end 0
else
  check_fail "no start-up dialog"
fi
program_launcher=()
program_kill

check_end "SIGTERM, SIGHUP and Ctrl-C close the dialog and the window the orderly way, status 0."
