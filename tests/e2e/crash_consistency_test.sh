#!/usr/bin/env bash
# log.html survives the program being killed at any moment: the program is driven through a
# whole run (start-up, the dialog, Run, the window, keys, Escape, shutdown) again and again and
# killed with SIGKILL at moments stepped evenly from its start to the length of a whole run, then
# at moments stepped from Escape over the few milliseconds in which shutdown writes its lines.
# After every kill the log must be well-formed: the header, then whole lines only, each the next
# line of a complete run's log, then the closing tags (or no log at all, before it is created).
# The count of well-formed logs is printed, with where the kills landed. Every system call of the
# log's own writing is a kill point in tests/program/log_file_test.cpp.
# Usage: crash_consistency_test.sh PROGRAM [RUNS] (runs on a private virtual display).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: crash_consistency_test.sh PROGRAM [RUNS]}" || exit 1
runs=${2:-50}               # moments stepped over the whole run
shutdown_runs=$((runs / 4)) # and moments stepped over shutdown
program_key_delay=10
program_display 1280x1024x24 || exit 1

# The lines of a complete run driven as below, in order.
full_run=("CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..."
  "CCCCCC:Shutting Down Window" "00FF00:Released Rendering Context"
  "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS"
  "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log")

# well_formed FILE: true when FILE is a whole log of a prefix of full_run; otherwise log_reason
# says why. log_lines is the number of whole lines it holds.
well_formed() {
  local file=$1 text
  log_lines=0
  log_reason="no log.html"
  [ -f "$file" ] || return 1
  text=$(cat "$file"; printf x) || return 1  # the x keeps trailing line ends
  text=${text%x}
  local start='Log Started on [0-9]{2}/[0-9]{2}/[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}'
  local header_re="^<HTML>"$'\r\n'"<TITLE>($start)</TITLE>"$'\r\n'"<BODY BGCOLOR = 000000>"$'\r\n'
  header_re+="<FONT COLOR = FFFFFF>($start)</FONT><BR><BR>"$'\r\n'
  if ! [[ $text =~ $header_re ]]; then
    log_reason="no complete header"
    return 1
  fi
  if [ "${BASH_REMATCH[1]}" != "${BASH_REMATCH[2]}" ]; then
    log_reason="the title and the start line differ"
    return 1
  fi
  text=${text:${#BASH_REMATCH[0]}}
  local tail=$'</BODY>\r\n</HTML>'
  if [ "${text: -${#tail}}" != "$tail" ] || [ ${#text} -lt ${#tail} ]; then
    log_reason="not closed with </BODY> and </HTML>"
    return 1
  fi
  text=${text:0:${#text}-${#tail}}
  local line_re='^<FONT COLOR = "([0-9A-F]{6})"><PRE>[0-9]{2}:[0-9]{2}:[0-9]{2}     ([^<]*)</PRE></FONT>'$'\r\n'
  while [ -n "$text" ]; do
    if ! [[ $text =~ $line_re ]]; then
      log_reason="line $((log_lines + 1)) is not a whole log line: $(printf '%q' "${text:0:80}")"
      return 1
    fi
    if [ $log_lines -ge ${#full_run[@]} ] ||
      [ "${BASH_REMATCH[1]}:${BASH_REMATCH[2]}" != "${full_run[$log_lines]}" ]; then
      log_reason="line $((log_lines + 1)) is not the next line of a run:"
      log_reason+=" ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
      return 1
    fi
    text=${text:${#BASH_REMATCH[0]}}
    log_lines=$((log_lines + 1))
  done
  return 0
}

# Runs the program's whole course, as a user would: Run in the dialog, two keys, Escape.
drive_to_window() {
  program_dialog && program_run && program_window && program_keys Right Up
}

# pause MICROSECONDS: waits on a pipe that never speaks, in the shell itself, so that short
# pauses are not lost in starting a process.
mkfifo "$program_work/silence"
exec {silence}<>"$program_work/silence"
pause() { read -r -t "$(printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)))" -u "$silence"; }
# holds FILE TEXT: true when FILE contains TEXT (read in the shell itself).
holds() {
  local content=""
  read -r -d '' content <"$1" 2>/dev/null
  [[ $content == *"$2"* ]]
}

# One whole run, timed, to find the moments to kill at: its length, and how long after Escape the
# log holds its last line.
program_start
started=${EPOCHREALTIME/./} # microseconds
if ! drive_to_window || ! program_quit; then
  echo "FAIL: the program could not be driven through a whole run"
  exit 1
fi
escaped=${EPOCHREALTIME/./}
while program_running && ! holds "$program_dir/log.html" "Shutting Down Log"; do :; done
logged=${EPOCHREALTIME/./}
program_wait || { echo "FAIL: the program did not end after Escape"; exit 1; }
ended=${EPOCHREALTIME/./}
if [ "$program_status" != 0 ]; then
  echo "FAIL: a whole run ended with status $program_status"
  cat "$program_output"
  exit 1
fi
if ! well_formed "$program_dir/log.html" || [ $log_lines -ne ${#full_run[@]} ]; then
  echo "FAIL: a whole run's log is not the expected one (${log_reason:-$log_lines lines})"
  exit 1
fi
rm -rf "$program_dir"
length=$((ended - started))
lines_after_escape=$((logged - escaped))
echo "A whole run takes $((length / 1000)) ms; Escape at $(((escaped - started) / 1000)) ms," \
  "the last log line $((lines_after_escape / 1000)) ms later."

# Moments stepped evenly over the whole run, from its start; then moments stepped evenly from
# Escape to twice the time the shutdown lines took, to land among them.
moments=()
for ((i = 0; i < runs; ++i)); do moments+=("start $((length * i / (runs - 1)))"); done
for ((i = 0; i < shutdown_runs; ++i)); do
  moments+=("escape $((2 * lines_after_escape * i / (shutdown_runs - 1)))")
done

# Where a kill landed, by what the log holds and whether the program was still running.
declare -A landed=()
phase() {
  if [ ! -e "$1" ]; then
    echo "before the log existed"
  elif [ "$log_lines" -eq 0 ]; then
    echo "at start-up, header only"
  elif [ "$log_lines" -eq 1 ]; then
    echo "in the dialog or window creation"
  elif [ "$log_lines" -eq 2 ]; then
    echo "while running"
  elif [ "$log_lines" -lt ${#full_run[@]} ]; then
    echo "in shutdown, among its lines"
  elif [ "$program_status" != 0 ]; then
    echo "in shutdown, after the last line"
  else
    echo "after the program had ended"
  fi
}

good=0
bad=0
for moment in "${moments[@]}"; do
  from=${moment% *}
  delay=${moment#* }
  program_start
  if [ "$from" = start ]; then
    { drive_to_window && program_quit; } >/dev/null 2>&1 &
    driver=$!
    pause "$delay"
    program_kill KILL
    wait "$driver"
  else
    drive_to_window >/dev/null 2>&1 && program_quit && pause "$delay"
    program_kill KILL
  fi
  log="$program_dir/log.html"
  if program_sanitizer_report "$program_output"; then
    echo "FAIL: sanitizer report in a run killed $((delay / 1000)) ms after its $from"
    bad=$((bad + 1))
  fi
  if [ ! -e "$log" ] || well_formed "$log"; then
    good=$((good + 1))
    where=$(phase "$log")
    landed[$where]=$((${landed[$where]:-0} + 1))
    rm -rf "$program_dir"
  else
    bad=$((bad + 1))
    kept="${TMPDIR:-/tmp}/crash-consistency-kept-$$-$bad"
    cp -r "$program_dir" "$kept"
    echo "FAIL: killed $((delay / 1000)) ms after its $from, log.html is not well-formed:" \
      "$log_reason"
    echo "      kept in $kept; its last bytes:"
    tail -c 160 "$log" | od -c | tail -n 8
  fi
done

total=${#moments[@]}
echo "$good of $total runs killed with SIGKILL left log.html well-formed. The kills landed:"
for where in "before the log existed" "at start-up, header only" "in the dialog or window creation" \
  "while running" "in shutdown, among its lines" "in shutdown, after the last line" \
  "after the program had ended"; do
  printf '  %-34s %d\n' "$where" "${landed[$where]:-0}"
done
[ "$bad" -eq 0 ]
