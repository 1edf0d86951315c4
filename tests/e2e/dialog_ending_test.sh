#!/usr/bin/env bash
# The start-up dialog ended while input is still streaming in: pointer motion over the dialog
# and keys arrive while it closes and the program's window opens, run after run. Every run must
# end as a run ends, with status 0, a whole log and nothing on the terminal: no X error about the
# dialog's window, which is gone by the time the last of that input is handled.
# Usage: dialog_ending_test.sh PROGRAM (DISPLAY names the display, or a private one is started).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: dialog_ending_test.sh PROGRAM}"
[ -n "${DISPLAY:-}" ] || program_display

runs=${CRS_DIALOG_ENDING_RUNS:-20}

# stream X Y: pointer motion around X Y, many events, while the dialog goes.
stream() {
  local x=$1 y=$2 moves=() i
  for i in $(seq 40); do moves+=(mousemove $((x + i % 7)) $((y + i % 5))); done
  timeout 30 xdotool "${moves[@]}" >/dev/null 2>&1
}

for run in $(seq "$runs"); do
  case_name="run $run"
  if ! { program_start && program_dialog; }; then
    check_fail "the dialog did not come up"
    program_show_output
    program_kill
    continue
  fi
  eval "$(xdotool getwindowgeometry --shell "$program_dialog_id")"
  # Odd runs press Run with the keyboard, even ones Cancel (Escape): either ends the dialog.
  if [ $((run % 2)) -eq 1 ]; then keys="Tab Return"; else keys="Escape"; fi
  stream $((X + 20)) $((Y + 120)) &
  streamer=$!
  timeout 30 xdotool key --delay 0 $keys
  stream $((X + 30)) $((Y + 130))
  wait "$streamer"
  if [ $((run % 2)) -eq 1 ]; then
    program_window || { check_fail "no window after Run"; program_show_output; program_kill; continue; }
    program_quit
  fi
  if ! program_wait; then
    check_fail "the program did not end"
    program_show_output
    continue
  fi
  program_check_exit 0
  grep -q "Shutting Down Log" "$program_dir/log.html" || check_fail "the log is not whole"
  if [ -s "$program_output" ]; then
    check_fail "the program wrote to its terminal"
    program_show_output
  fi
done

check_end "$runs dialogs ended under streaming input, each run with status 0 and a whole log."
