#!/usr/bin/env bash
# The program where its surroundings fail it, never crashing or hanging (every run has a time
# limit; a crash is an exit status of 128 or more, or a sanitizer report):
# - a working directory that takes no files: read-only, or deleted under the program. It runs as
#   ever, and its log stays silent;
# - no fonts at all (a fontconfig setup that lists none): the dialog comes up with its text
#   undrawn, the labels can't be drawn, and the run goes on and ends cleanly;
# - no display (DISPLAY unset, or naming a display that is gone; no WAYLAND_DISPLAY): a clear
#   message on the terminal, a prompt exit, and the failure in red in the log;
# - a display that lacks the fullscreen mode asked for (16 bits on a 24-bit display, 800x600 on a
#   display without that size): the red fall-back line, an ordinary window, the display's mode
#   untouched.
# Usage: bad_environment_test.sh PROGRAM (runs on private virtual displays).
set -u
source "${CRS_SOURCE_DIR:-$(dirname "${BASH_SOURCE[0]}")/..}/tests/support/program.sh"
program_setup "${1:?usage: bad_environment_test.sh PROGRAM}" || exit 1
program_display 1280x1024x24 || exit 1


# log_lines FILE: the log's lines as COLOUR:message, one a line.
log_lines() {
  grep -o '<FONT COLOR = "[0-9A-F]*"><PRE>[0-9:]*     [^<]*</PRE>' "$1" |
    sed -E 's/<FONT COLOR = "([0-9A-F]*)"><PRE>[0-9:]*     (.*)<\/PRE>/\1:\2/'
}

# expect_log LINES...: the run's log is closed and holds exactly these lines.
expect_log() {
  local log="$program_dir/log.html"
  if [ ! -f "$log" ]; then
    check_fail "no log.html"
    return
  fi
  tail -c 18 "$log" | cmp -s - <(printf '\r\n</BODY>\r\n</HTML>') || check_fail "the log is not closed"
  if ! diff <(printf '%s\n' "$@") <(log_lines "$log") >"$program_work/log.diff"; then
    check_fail "the log holds other lines (expected <, found >):"
    cat "$program_work/log.diff"
  fi
}

# expect_clean_end [STATUS]: the run ended by itself with STATUS (default 0), no sanitizer report.
expect_clean_end() {
  local expected=${1:-0}
  if [ "$program_status" = hung ]; then
    check_fail "the program hung"
    program_show_output
  else
    program_check_exit "$expected"
  fi
}

# drive [FULLSCREEN]: Run (or Fullscreen and Run) in the dialog, keys in the window, Escape.
drive() {
  if ! program_dialog; then
    check_fail "no start-up dialog"
    return 1
  fi
  if [ "${1:-}" = fullscreen ]; then program_run_fullscreen; else program_run; fi
  if ! program_window; then
    check_fail "no window"
    return 1
  fi
  program_keys Right Up 2 Left
  program_quit
  program_wait || check_fail "the program did not end after Escape"
}

windowed_run=("CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..."
  "CCCCCC:Shutting Down Window" "00FF00:Released Rendering Context"
  "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS"
  "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log")

# ---- a working directory that takes no files -------------------------------------------------

case_name="read-only working directory"
readonly_dir=$(mktemp -d "$program_work/read-only-XXXXXX")
chmod 555 "$readonly_dir"
chmod a+rx "$program_work"
if [ "$(id -u)" -eq 0 ]; then
  # Permissions do not bind root: the run is made as nobody.
  program_launcher=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
program_start "$readonly_dir" "$program_work/read-only.output.txt"
drive && expect_clean_end
[ -z "$(ls -A "$readonly_dir")" ] || check_fail "files appeared: $(ls -A "$readonly_dir")"
program_launcher=()
program_kill

case_name="deleted working directory"
program_launcher=(bash -c 'rmdir -- "$PWD" && exec "$@"' deleted)
program_start "$(mktemp -d "$program_work/deleted-XXXXXX")" "$program_work/deleted.output.txt"
drive && expect_clean_end
program_launcher=()
program_kill

# ---- no fonts --------------------------------------------------------------------------------

case_name="no fonts"
no_fonts="$program_work/no-fonts.conf"
printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$no_fonts"
FONTCONFIG_FILE=$no_fonts program_start
if drive; then
  expect_clean_end
  expect_log "${windowed_run[@]}"
  grep -q "No font for the dialog's face" "$program_output" ||
    check_fail "the terminal does not say that the dialog's face has no font"
fi
program_kill

# ---- no display ------------------------------------------------------------------------------

# run_without_display: the program started with no way to reach a display; it must end at once.
run_without_display() {
  program_dir=$(mktemp -d "$program_work/run-XXXXXX")
  program_output="$program_dir.output.txt"
  (cd "$program_dir" && exec timeout -k 5 60 "$@" "$program_path") >"$program_output" 2>&1
  program_status=$?
  [ "$program_status" != 124 ] && [ "$program_status" != 137 ] || program_status=hung
  expect_clean_end
  grep -q "No display available: " "$program_output" ||
    check_fail "the terminal does not say that there is no display: $(cat "$program_output")"
  expect_log "CCCCCC:Using OpenGL" "FF0000:Error creating window" "CCCCCC:Shutting Down Window" \
    "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS" \
    "CCCCCC:Window Shutdown Complete" "FF0000:Error creating OpenGL window" \
    "CCCCCC:Shutting Down..." "CCCCCC:Shutting Down Window" "00FF00:Released Device Context" \
    "00FF00:Released HWND" "FF0000:Could not unregister WNDCLASS" \
    "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log"
}

case_name="DISPLAY unset"
run_without_display env -u DISPLAY -u WAYLAND_DISPLAY

case_name="DISPLAY names a display that is gone"
test_display=$DISPLAY
test_xvfb=$program_xvfb_pid
program_xvfb_pid=""
program_display 320x200x24 && gone=$DISPLAY
program_stop_display
export DISPLAY=$test_display
program_xvfb_pid=$test_xvfb
run_without_display env -u WAYLAND_DISPLAY DISPLAY="$gone"

# ---- a display without the fullscreen mode asked for ------------------------------------------

# refused_run SCREEN: on a display started as SCREEN, Fullscreen at the dialog's 800x600 and
# 16 bpp is refused; the run goes on in a window and the display keeps its mode.
refused_run() {
  local before after
  before=$(xrandr --current 2>/dev/null | grep -o 'current [0-9]* x [0-9]*')
  program_start
  if program_dialog && program_run_fullscreen && program_window; then
    local info
    info=$(xwininfo -id "$program_window_id")
    grep -q "Map State: IsViewable" <<<"$info" || check_fail "the window is not shown"
    after=$(xrandr --current 2>/dev/null | grep -o 'current [0-9]* x [0-9]*')
    [ "$after" = "$before" ] || check_fail "the display changed mode: $before, then $after"
    program_keys Right
    program_quit
    program_wait || check_fail "the program did not end after Escape"
    expect_clean_end
    expect_log "CCCCCC:Using OpenGL" \
      "FF0000:Fullscreen mode (800x600x16) not supported, using windowed mode " \
      "${windowed_run[@]:1}"
  else
    check_fail "the run did not reach its window"
  fi
  program_kill
}

case_name="16 bits asked of a 24-bit display"
refused_run

case_name="800x600 asked of a 16-bit display without that size"
program_stop_display
program_display 1280x1024x16 || exit 1
refused_run

check_end "Read-only and deleted working directories, no fonts, no display and refused fullscreen" \
  "modes: every run went on or ended as it should, without a crash or a hang."
