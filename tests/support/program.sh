# Shell helpers for the script tests: the built program started as a user starts it, in a fresh
# working directory, taken through its start-up dialog and window with real X input (xdotool),
# waited for with a time limit, and stopped by its own process id.
#
#   source "$CRS_SOURCE_DIR/tests/support/program.sh"
#   program_setup "$1"            # the executable; cleans up on every exit path
#   program_display 1280x1024x24  # optional: a private Xvfb instead of $DISPLAY
#   program_start && program_dialog && program_run && program_window
#   program_keys Right Up; program_quit; program_wait 30
#
# Every wait has a time limit (program_limit seconds, default 30); a function that gives up
# returns 1 and says why on stderr. One program runs at a time: program_pid, program_dir,
# program_dialog_id, program_window_id and program_status describe the latest one.

program_path=""
program_pid=""
program_dir=""
program_dialog_id=""
program_window_id=""
program_status=""
program_limit=${program_limit:-30}
program_key_delay=${program_key_delay:-30}
program_work=""
program_xvfb_pid=""
program_helper_pid=""
program_keeper=""
program_record=""
program_output=""
program_launcher=() # words put before the program, e.g. (setpriv ...); they must exec it

# The sanitizer settings of the test command, for a script run on its own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ -z "${LSAN_OPTIONS:-}" ]; then
  export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lsan.supp:print_suppressions=0"
fi

# ---- checks ----
# check_fail MESSAGE: records a failed check of the case named by case_name and goes on.
# check_end SUMMARY: after the last case, exits 1 when a check failed, else prints SUMMARY.
# check_log LINES...: the latest run's log.html is closed and holds exactly these COLOUR:message
#   lines.
# check_clean_end [STATUS]: the latest run ended by itself with STATUS (default 0), without a
#   sanitizer report.
check_failures=0
case_name=""
check_fail() {
  echo "FAIL [$case_name]: $*"
  check_failures=$((check_failures + 1))
}
check_end() {
  if [ "$check_failures" -ne 0 ]; then
    echo "$check_failures check(s) failed"
    exit 1
  fi
  echo "$*"
}

# program_log_lines FILE: the log's lines as COLOUR:message, one a line.
program_log_lines() {
  grep -o '<FONT COLOR = "[0-9A-F]*"><PRE>[0-9:]*     [^<]*</PRE>' "$1" |
    sed -E 's/<FONT COLOR = "([0-9A-F]*)"><PRE>[0-9:]*     (.*)<\/PRE>/\1:\2/'
}

check_log() {
  local log="$program_dir/log.html"
  if [ ! -f "$log" ]; then
    check_fail "no log.html"
    return
  fi
  tail -c 18 "$log" | cmp -s - <(printf '\r\n</BODY>\r\n</HTML>') || check_fail "the log is not closed"
  if ! diff <(printf '%s\n' "$@") <(program_log_lines "$log") >"$program_work/log.diff"; then
    check_fail "the log holds other lines (expected <, found >):"
    cat "$program_work/log.diff"
  fi
}

check_clean_end() {
  local expected=${1:-0}
  if [ "$program_status" = hung ]; then
    check_fail "the program hung"
    program_show_output
  else
    program_check_exit "$expected"
  fi
}

# program_setup PROGRAM: remembers the executable, makes the scratch directory and installs the
# traps that end the program, stop the display and remove the scratch directory on every path.
program_setup() {
  program_path=$(realpath "${1:?program_setup needs the program}")
  [ -x "$program_path" ] || { echo "not an executable: $program_path" >&2; return 1; }
  program_work=$(mktemp -d "${TMPDIR:-/tmp}/crs-test-XXXXXX")
  unset WAYLAND_DISPLAY
  trap program_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}

# Further cleanups of other helper files (sway.sh), run first on every exit path.
program_cleanup_hooks=()

program_cleanup() {
  local hook
  for hook in "${program_cleanup_hooks[@]}"; do "$hook"; done
  program_stop_helper
  program_kill KILL
  program_stop_display
  if [ -n "$program_work" ]; then
    chmod -R u+rwx "$program_work" 2>/dev/null
    rm -rf "$program_work"
  fi
}

# program_display [SCREEN [XVFB ARGS...]]: starts a private Xvfb and points DISPLAY at it. The
# server does not reset when its last client leaves: a program starting during a reset would find
# no display.
program_display() {
  local screen=${1:-1280x1024x24} fdfile="$program_work/xvfb.fd"
  shift || true
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "$@" 3>"$fdfile" >/dev/null 2>&1 &
  program_xvfb_pid=$!
  local i
  for i in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fdfile")"
}

program_stop_display() {
  [ -n "$program_xvfb_pid" ] || return 0
  kill "$program_xvfb_pid" 2>/dev/null
  wait "$program_xvfb_pid" 2>/dev/null
  program_xvfb_pid=""
}

# program_helper COMMAND...: starts COMMAND in the background, a process the test needs beside
# the program (a compositor, a socket listener): one at a time, its process id in
# program_helper_pid. program_stop_helper ends it (SIGTERM) by that id and waits for it; the
# cleanup does so on every exit path.
program_helper() {
  program_stop_helper
  "$@" &
  program_helper_pid=$!
}

program_stop_helper() {
  [ -n "$program_helper_pid" ] || return 0
  kill -TERM "$program_helper_pid" 2>/dev/null
  wait "$program_helper_pid" 2>/dev/null
  program_helper_pid=""
}

# program_runtime_dir: a private XDG_RUNTIME_DIR (mode 700) in the scratch directory, printed.
program_runtime_dir() {
  mkdir -m 700 "$program_work/runtime" && echo "$program_work/runtime"
}

# program_start [DIR [OUTPUT]]: starts the program in DIR (default: a fresh directory), its
# standard output and error going to OUTPUT (default: DIR/output.txt), which program_output
# names. A keeper subshell waits for it and keeps its exit
# status, so that the test's shell has no job of its own that a signal ends (bash would announce
# each one on stderr).
program_start() {
  program_dir=${1:-$(mktemp -d "$program_work/run-XXXXXX")}
  program_dialog_id=""
  program_window_id=""
  program_status=""
  program_runs=$((${program_runs:-0} + 1))
  local record="$program_work/program-$program_runs"
  program_output=${2:-$program_dir/output.txt}
  (
    cd "$program_dir" || exit 1
    "${program_launcher[@]}" "$program_path" >"$program_output" 2>&1 &
    echo $! >"$record.pid"
    wait $!
    echo $? >"$record.status"
  ) 2>/dev/null &
  program_keeper=$!
  program_record=$record
  local i
  for i in $(seq 200); do
    [ -s "$record.pid" ] && break
    sleep 0.01
  done
  program_pid=$(cat "$record.pid" 2>/dev/null)
  [ -n "$program_pid" ]
}

# Collects the ended program's exit status from its keeper.
program_reap() {
  wait "$program_keeper" 2>/dev/null
  program_status=$(cat "$program_record.status" 2>/dev/null)
  program_pid=""
  program_keeper=""
}

# program_running: true while the latest program has not ended (a zombie has ended).
program_running() {
  [ -n "$program_pid" ] || return 1
  local stat
  stat=$(cat "/proc/$program_pid/stat" 2>/dev/null) || return 1
  stat=${stat##*")"}
  [ "${stat:1:1}" != Z ]
}

# program_find WHAT XDOTOOL-SEARCH-ARGS...: prints the first visible window of the program that
# matches, waiting for it.
program_find() {
  local what=$1
  shift
  program_until "its $what appeared" program_visible_window "$@"
}

# program_visible_window XDOTOOL-SEARCH-ARGS...: prints the program's first visible window that
# matches; false when there is none yet.
program_visible_window() {
  local id
  id=$(timeout 10 xdotool search --all --onlyvisible --pid "$program_pid" "$@" 2>/dev/null |
    head -n1)
  [ -n "$id" ] && echo "$id"
}

# program_until WHAT COMMAND...: runs COMMAND until it succeeds while the program runs, at most
# program_limit seconds; says on stderr what never happened (WHAT) when it gives up.
program_until() {
  local what=$1 deadline=$((SECONDS + program_limit))
  shift
  while :; do
    "$@" && return 0
    if ! program_running; then
      echo "the program ended before $what" >&2
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "not within $program_limit s: $what" >&2
      return 1
    fi
    sleep 0.05
  done
}

# program_input_ready WINDOW: gives WINDOW the keyboard focus, as a click on it would, and waits
# until it can take input: viewable and holding the focus (tests/support/input_ready.h). Input
# sent from then on is queued for the program until its loop reads it.
program_input_ready() {
  local wait=${CRS_WAIT_FOR_INPUT:-${CRS_BINARY_DIR:-}/tests/wait_for_input}
  if [ -x "$wait" ]; then
    timeout $((program_limit + 10)) "$wait" "$1" "$program_limit" --focus
  else # a script run without the tests' build: xdotool's own wait for the focus
    timeout "$program_limit" xdotool windowfocus --sync "$1" 2>/dev/null
  fi
}

# program_dialog: waits for the start-up dialog (titled "catmull-rom-spline", the program's name,
# as it has no caption) to take input.
program_dialog() {
  program_dialog_id=$(program_find "start-up dialog" --name '^catmull-rom-spline$') &&
    program_input_ready "$program_dialog_id"
}

# program_window: waits for the program's window (titled "Catmull-Rom Spline") to take input.
program_window() {
  program_window_id=$(program_find window --name '^Catmull-Rom Spline$') &&
    program_input_ready "$program_window_id"
}

# program_drawn: waits until the screen shows a frame of the program's: its red curve.
program_drawn() {
  program_until "it drew a frame" program_shows_red
}

# program_shows_red: true when the screen has a pixel of the curve's pure red.
program_shows_red() {
  [ "$(xwd -silent -root 2>/dev/null | /usr/bin/convert xwd:- -fill black +opaque '#FF0000' \
    -format '%[fx:maxima.r]' info: 2>/dev/null)" = 1 ]
}

# program_send WINDOW KEYS...: gives WINDOW the focus and types KEYS through XTEST.
program_send() {
  local window=$1
  shift
  program_input_ready "$window" || return 1
  timeout 30 xdotool key --delay "$program_key_delay" "$@"
}

# program_show_output [WHY]: prints the latest program's terminal output, so that a failed check
# shows why the run went wrong (the scratch directory holding it goes with the test).
program_show_output() {
  echo "---- the program's terminal output${1:+ ($1)}: $program_output"
  cat "$program_output" 2>/dev/null || echo "(none)"
  echo "----"
}

# program_dialog_keys KEYS...: keys for the dialog. Its focus starts on Cancel.
program_dialog_keys() {
  program_send "$program_dialog_id" "$@"
}

# program_run: presses Run (Tab moves the focus from Cancel to Run, Enter presses it).
program_run() {
  program_dialog_keys Tab Return
}

# program_run_fullscreen: checks Fullscreen (Shift+Tab goes from Cancel to the last tab stop) and
# presses Run (Enter on the check box presses the dialog's default), keeping the dialog's 800x600
# and 16 bpp.
program_run_fullscreen() {
  program_dialog_keys shift+Tab space Return
}

# program_keys KEYS...: keys for the program's window.
program_keys() {
  program_send "$program_window_id" "$@"
}

# program_quit: Escape in the program's window.
program_quit() {
  program_keys Escape
}

# program_wait [SECONDS]: waits for the program to end; program_status is its exit status (128+N
# for signal N). Past the limit the program is killed, program_status is "hung" and it returns 1.
program_wait() {
  local limit=${1:-$program_limit} deadline
  [ -n "$program_pid" ] || return 0
  deadline=$((SECONDS + limit))
  while program_running && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  if program_running; then
    program_kill KILL
    program_status=hung
    echo "the program did not end within $limit s" >&2
    return 1
  fi
  program_reap
  return 0
}

# program_kill [SIGNAL]: sends SIGNAL (default KILL) to the program and waits for it to end.
program_kill() {
  [ -n "$program_pid" ] || return 0
  kill -s "${1:-KILL}" "$program_pid" 2>/dev/null
  local i
  for i in $(seq 200); do
    program_running || break
    sleep 0.05
  done
  program_running && kill -s KILL "$program_pid" 2>/dev/null
  program_reap
}

# program_check_exit STATUS: the latest program ended with STATUS and no sanitizer report;
# otherwise the failed check, and the program's terminal output to show why.
program_check_exit() {
  local failed=""
  if [ "$program_status" != "$1" ]; then
    check_fail "exit status $program_status, expected $1"
    failed=1
  fi
  if program_sanitizer_report "$program_output" >/dev/null; then
    check_fail "sanitizer report"
    failed=1
  fi
  [ -z "$failed" ] || program_show_output
}

# program_sanitizer_report FILE: prints the sanitizer's findings in FILE, true when there are any.
program_sanitizer_report() {
  grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)" \
    "$1" 2>/dev/null
}

# check_whole_run [fullscreen]: the log of a run that went from the dialog's Run to an orderly end,
# a fullscreen mode released on the way when asked.
check_whole_run() {
  local released=()
  [ "${1:-}" = fullscreen ] && released=("00FF00:Fullscreen mode released")
  check_log "CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..." \
    "CCCCCC:Shutting Down Window" "${released[@]}" "00FF00:Released Rendering Context" \
    "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS" \
    "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log"
}

# check_no_display_log: the log of a start that found no display: the window's failure row and
# the whole shutdown.
check_no_display_log() {
  check_log "CCCCCC:Using OpenGL" "FF0000:Error creating window" "CCCCCC:Shutting Down Window" \
    "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS" \
    "CCCCCC:Window Shutdown Complete" "FF0000:Error creating OpenGL window" \
    "CCCCCC:Shutting Down..." "CCCCCC:Shutting Down Window" "00FF00:Released Device Context" \
    "00FF00:Released HWND" "FF0000:Could not unregister WNDCLASS" \
    "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log"
}
