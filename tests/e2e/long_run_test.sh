#!/usr/bin/env bash
# The long run in its short form: one minute of random arrow and digit keys, resizes and
# minimise/restore (bench/long_run.sh). The program's resident memory stays flat after the warm-up,
# it ends with status 0 on Escape and its log closes with the shutdown lines. In the sanitizer
# build LeakSanitizer checks the exit, and must report nothing.
#
#   tests/e2e/long_run_test.sh PROGRAM     (DISPLAY set, as the test command does)
set -euo pipefail

program=$1
source_dir=${CRS_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
binary_dir=${CRS_BINARY_DIR:-$(dirname "$program")}
work=$(mktemp -d /tmp/long-run-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

sanitized=0
if grep -q '^CRS_SANITIZE:BOOL=ON' "$binary_dir/CMakeCache.txt" 2>/dev/null; then
  sanitized=1
  # A freed block waits in AddressSanitizer's quarantine (256 MB by default) before it is reused,
  # which alone would make the resident memory climb for minutes; a small one still catches use
  # after free of recent blocks and fills within the warm-up. The allocator also hands free pages
  # back to the kernel every few seconds, which makes the samples jump by megabytes; kept, the
  # resident memory is its high-water mark, and any growth after the warm-up is real.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:quarantine_size_mb=16"
  ASAN_OPTIONS+=":allocator_release_to_os_interval_ms=-1"
fi

status=0
bash "$source_dir/bench/long_run.sh" --program "$program" --workdir "$work" 60 || status=$?

if [ "$sanitized" = 1 ]; then
  if [ ! -f "$work/output.txt" ]; then
    echo "FAIL: the program's terminal output was not kept, so the sanitizers' report is unseen"
    status=1
  elif grep -qE 'LeakSanitizer|AddressSanitizer|runtime error:' "$work/output.txt"; then
    echo "FAIL: the sanitizers reported at exit:"
    cat "$work/output.txt"
    status=1
  else
    echo "LeakSanitizer: no leak reported at exit"
  fi
fi
if [ "$status" -ne 0 ]; then
  echo "--- samples (s, kB) ---"
  cat "$work/rss.tsv" 2>/dev/null || true
  echo "--- end of log.html ---"
  tail -n 15 "$work/log.html" 2>/dev/null || true
fi
exit "$status"
