#!/usr/bin/env bash
# The command line, as on this system: --help and --version answer on stdout with status 0, and
# any other argument is one line on stderr with status 2. None of them needs a display, and none
# touches the working directory: an old log.html stays as it was, and none is made.
# Usage: command_line_test.sh PROGRAM
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: command_line_test.sh PROGRAM}"

version=$(sed -nE 's/^project\([^ ]+ VERSION ([0-9.]+).*/\1/p' "$CRS_SOURCE_DIR/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt"; exit 1; }

# ask EXPECTED-STATUS ARGS...: the program with ARGS in two fresh directories, one empty and one
# holding an old log.html, with no display to reach; out and err hold what it printed.
ask() {
  local expected=$1
  shift
  local empty="$program_work/$case_name-empty" kept="$program_work/$case_name-kept"
  mkdir -p "$empty" "$kept"
  printf 'an old log\n' >"$kept/log.html"
  touch -d '2001-01-01 00:00:00' "$kept/log.html"
  local before
  before=$(stat -c '%s %Y %i' "$kept/log.html")
  for dir in "$empty" "$kept"; do
    (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 20 "$program_path" "$@") \
      >"$program_work/out" 2>"$program_work/err"
    status=$?
    [ "$status" = "$expected" ] || check_fail "status $status, expected $expected ($dir)"
    if program_sanitizer_report "$program_work/err" >/dev/null; then
      check_fail "sanitizer report"
      cat "$program_work/err"
    fi
  done
  [ -z "$(ls -A "$empty")" ] || check_fail "the working directory got: $(ls -A "$empty")"
  [ "$(ls -A "$kept")" = log.html ] || check_fail "the working directory got: $(ls -A "$kept")"
  [ "$(stat -c '%s %Y %i' "$kept/log.html")" = "$before" ] || check_fail "log.html was touched"
  out=$(cat "$program_work/out")
  err=$(cat "$program_work/err")
}

case_name="--help"
ask 0 --help
[ -z "$err" ] || check_fail "stderr: $err"
for says in "Usage: catmull-rom-spline [--help | --version]" "Escape quits" "log.html" \
  "Exit status: 0" "DISPLAY" "CRS_TRACE" "CRS_DISPLAY_MODES=emulated"; do
  grep -qF -- "$says" <<<"$out" || check_fail "the help does not say \"$says\": $out"
done
[ "$(wc -L <<<"$out")" -le 100 ] || check_fail "the help has lines wider than 100 columns"

case_name="--version"
ask 0 --version
[ "$out" = "catmull-rom-spline $version" ] || check_fail "stdout: \"$out\""
[ -z "$err" ] || check_fail "stderr: $err"

# An answer that cannot be written is no answer: the status says so, and stderr why.
# unwritten NAME REDIRECTION ARG: the program with ARG and its stdout as REDIRECTION has it.
unwritten() {
  case_name=$1
  local dir="$program_work/$case_name"
  mkdir -p "$dir"
  (cd "$dir" && eval "exec env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 20 \"\$program_path\" $3 $2") \
    2>"$program_work/err"
  status=$?
  [ "$status" = 1 ] || check_fail "status $status, expected 1"
  err=$(cat "$program_work/err")
  [ "$err" = "catmull-rom-spline: $3 cannot be written to the standard output: $4" ] ||
    check_fail "stderr: \"$err\""
  [ -z "$(ls -A "$dir")" ] || check_fail "the working directory got: $(ls -A "$dir")"
}
unwritten "--help to a full device" ">/dev/full" --help "No space left on device"
unwritten "--version to a full device" ">/dev/full" --version "No space left on device"
unwritten "--help to a closed stdout" ">&-" --help "Bad file descriptor"
unwritten "--version to a closed stdout" ">&-" --version "Bad file descriptor"

# Each wrong command line, and the argument the one line names.
while IFS='|' read -r name words named; do
  case_name=$name
  read -ra args <<<"$words"
  ask 2 "${args[@]}"
  [ -z "$out" ] || check_fail "stdout: $out"
  [ "$(wc -l <<<"$err")" = 1 ] || check_fail "more than one line on stderr: $err"
  [ "$err" = "catmull-rom-spline: unknown argument \"$named\" (try --help)" ] ||
    check_fail "stderr: \"$err\""
done <<'EOF'
an unknown option|--frobnicate|--frobnicate
a word|spline.txt|spline.txt
a short option|-h|-h
help with more|--help --frobnicate|--frobnicate
version twice|--version --version|--version
EOF

check_end "The command line: --help and --version answer, wrong arguments are refused, nothing touched."
