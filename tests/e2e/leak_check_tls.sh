#!/usr/bin/env bash
# The leak check at exit of a sanitized build meets a loaded library's block of thread-local
# storage that starts 16 bytes past a page boundary (tests/tools/tls_on_page_boundary.cpp):
# with the build's sanitizer defaults (cmake/sanitizer_defaults.cpp) it ends well, still sees
# through the block and still finds a leak; with those defaults undone its tracer crashes, which
# shows that the fixture reaches the fault.
#
#   leak_check_tls.sh TOOL MODULE
tool=${1:?the tool}
module=${2:?the module}
work=$(mktemp -d "${TMPDIR:-/tmp}/crs-tls-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
run() {  # run NAME ASAN_OPTIONS ARGS...: the tool's status in $status, its output in $work/NAME
  local name=$1 options=$2
  shift 2
  ASAN_OPTIONS=$options "$tool" "$module" "$@" >"$work/$name" 2>&1
  status=$?
}
base=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}

run defaults "$base"
if [ "$status" -ne 0 ] || grep -q "LeakSanitizer" "$work/defaults"; then
  fail "with the build's defaults the run ended with status $status:"
  cat "$work/defaults"
fi

run leak "$base" --leak
if ! grep -q "Direct leak of 77 byte(s) in 1 object(s)" "$work/leak" ||
  grep -q "Direct leak of 100 byte(s)" "$work/leak" || [ "$status" -eq 0 ]; then
  fail "with the build's defaults the check did not find exactly the lost block (status $status):"
  cat "$work/leak"
fi

run interception "$base:intercept_tls_get_addr=1"
if [ "$status" -eq 0 ] || ! grep -q "Tracer caught signal 11" "$work/interception"; then
  fail "with the interception on the tracer did not crash (status $status): the default" \
    "intercept_tls_get_addr=0 may no longer be needed"
  cat "$work/interception"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "The leak check passes a thread's block on a page boundary and still finds a leak"
