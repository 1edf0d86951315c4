#!/usr/bin/env bash
# Drives the program for a long run and watches its resident memory.
#
#   bench/long_run.sh [--program PATH] [--workdir DIR] [--xvfb] [DURATION]
#
# DURATION is seconds, or a number with s or m (default $LONG_RUN_DURATION, else 10m). The program
# is started in a fresh working directory, taken through the start-up dialog (Run), and then given
# random arrow and digit keys, window resizes and minimise/restore until the time is up; its VmRSS
# is sampled every $LONG_RUN_SAMPLE seconds (default 5). At the end Escape ends it; its exit status
# must be 0 and its log must close with the shutdown lines and no red line.
#
# Memory is "flat" when, after the warm-up (a fifth of the run, 10 to 60 s), the end (the median
# of the last three samples) is at most the start (the median of the first three) plus the margin,
# and the least-squares trend across all the samples after the warm-up adds up to no more than the
# margin either. The margin is max(4 MB, 3 % of the start), or $LONG_RUN_MARGIN_KB. Every sample
# is taken at the window's starting size, shown, after a second of drawing, because the driver's
# frame buffers follow the window's size.
#
# Minimise without a window manager: there is none under Xvfb to iconify a window on request, so
# minimise is an unmap of the window (what a window manager does to an iconified client) and
# restore is a map; the program sees them as WM_SIZE SIZE_MINIMIZED 0 x 0 and SIZE_RESTORED.
#
# Runs on $DISPLAY when set (keys are only sent while the program's window has the focus), else,
# or with --xvfb, on a private Xvfb stopped by its pid. Without --program it builds the Release
# build of scripts/bench.sh (build-bench, or $CRS_BENCH_BUILD) and runs that. Exits 0 when memory
# stayed flat and the program ended cleanly; on failure the working directory (log.html,
# output.txt, rss.tsv) is kept and named. The program is driven with the tests' shell helpers
# (tests/support/program.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
source "$root/tests/support/program.sh"
set +e  # every step below checks its own result

program=${CRS_PROGRAM:-}
workdir=""
own_display=0
duration=${LONG_RUN_DURATION:-10m}
while [ $# -gt 0 ]; do
  case $1 in
    --program) program=$2; shift 2 ;;
    --workdir) workdir=$2; shift 2 ;;
    --xvfb) own_display=1; shift ;;
    -h | --help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) duration=$1; shift ;;
  esac
done
case $duration in
  *m) duration=$((${duration%m} * 60)) ;;
  *s) duration=${duration%s} ;;
esac
if ! [[ $duration =~ ^[0-9]+$ ]] || [ "$duration" -lt 20 ]; then
  echo "long_run: the duration must be at least 20 seconds (got '$duration')" >&2
  exit 2
fi
sample_every=${LONG_RUN_SAMPLE:-5}
warmup=$((duration / 5))
[ "$warmup" -lt 10 ] && warmup=10
[ "$warmup" -gt 60 ] && warmup=60
seed=${LONG_RUN_SEED:-$(date +%s)}
RANDOM=$seed

if [ -z "$program" ]; then
  # The benchmarks' build (scripts/bench.sh), so that the two share one directory.
  build_dir=${CRS_BENCH_BUILD:-$root/build-bench}
  build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCRS_SANITIZE=OFF -DBUILD_TESTING=OFF -DCRS_BENCH=ON ||
    exit 2
  program="$build_dir/catmull-rom-spline"
fi
program=$(realpath "$program")
[ -x "$program" ] || { echo "long_run: no program at $program" >&2; exit 2; }

keep_workdir=0
if [ -n "$workdir" ]; then
  mkdir -p "$workdir"
  keep_workdir=1
else
  workdir=$(mktemp -d /tmp/long-run-XXXXXX)
fi
workdir=$(realpath "$workdir")
rm -f "$workdir/log.html" "$workdir/output.txt" "$workdir/rss.tsv"

program_setup "$program" || exit 2  # ends the program and stops the display on every exit
if [ "$own_display" = 1 ] || [ -z "${DISPLAY:-}" ]; then
  program_display 1280x1024x24 || exit 1
fi

fail() {
  echo "long_run: FAIL: $*"
  keep_workdir=1
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status" 2>/dev/null; }
alive() { program_running; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%d", b - a}'; }

# ---- start: the dialog's Run, then the window ----
if ! program_start "$workdir" "$workdir/output.txt" || ! program_dialog || ! program_run || ! program_window; then
  fail "the program did not get through its start-up dialog to its window"
  echo "long_run: its output and log are in $workdir"
  exit 1
fi
window=$program_window_id
program_key_delay=15
read -r start_width start_height < <(xwininfo -id "$window" |
  awk '/^  Width:/ {w = $2} /^  Height:/ {h = $2} END {print w, h}')
read -r screen_width screen_height < <(xwininfo -root |
  awk '/^  Width:/ {w = $2} /^  Height:/ {h = $2} END {print w, h}')
echo "long_run: $program, pid $program_pid, on DISPLAY $DISPLAY"
echo "long_run: ${duration} s, ${warmup} s of warm-up, a sample every ${sample_every} s," \
  "window ${start_width} x ${start_height}, seed $seed"

# ---- the actions ----
keys=(Left Right Up Down 0 1 2 3 4 5 6 7 8 9)
key_burst() {
  local n=$((1 + RANDOM % 8)) list=()
  for _ in $(seq "$n"); do list+=("${keys[RANDOM % ${#keys[@]}]}"); done
  press "${list[@]}"
}
# press KEY...: real key events (XTEST), only while our window has the focus.
press() {
  timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || return 0
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || return 0
  program_keys "$@"
}
resize() { timeout 10 xdotool windowsize "$window" "$1" "$2"; }
random_resize() {
  case $((RANDOM % 6)) in
    0) resize 1 1 ;;
    1) resize "$screen_width" "$screen_height" ;;
    *) resize $((1 + RANDOM % screen_width)) $((1 + RANDOM % screen_height)) ;;
  esac
}
minimise_restore() {
  timeout 10 xdotool windowunmap --sync "$window"
  sleep "0.$((1 + RANDOM % 9))"
  timeout 10 xdotool windowmap --sync "$window"
}
# The state every sample is taken in.
canonical() {
  timeout 10 xdotool windowmap --sync "$window" 2>/dev/null || true
  resize "$start_width" "$start_height"
  sleep 1
}

samples_t=()
samples_kb=()
take_sample() {
  canonical
  local kb t
  kb=$(rss_kb) || true
  [ -n "$kb" ] || return 1
  t=$(since "$started")
  samples_t+=("$t")
  samples_kb+=("$kb")
  printf '%s\t%s\n' "$t" "$kb" >>"$workdir/rss.tsv"
  echo "long_run: ${t} s  VmRSS ${kb} kB"
}

started=$(now)
# Warm-up: every kind of action once, the extremes of size included, then at random.
press "${keys[@]}"
resize "$screen_width" "$screen_height"
sleep 0.5
resize 1 1
sleep 0.5
minimise_restore
random_resize
key_burst
next_sample=$warmup
died=0
while :; do
  if ! alive; then
    died=1
    break
  fi
  elapsed=$(since "$started")
  if [ "$elapsed" -ge "$next_sample" ]; then
    take_sample || { died=1; break; }
    next_sample=$((next_sample + sample_every))
    [ "$elapsed" -ge "$duration" ] && break
    continue
  fi
  case $((RANDOM % 10)) in
    0 | 1 | 2 | 3 | 4 | 5) key_burst || true ;;
    6 | 7) random_resize || true ;;
    8) minimise_restore || true ;;
    9) sleep 0.2 ;;
  esac
done

status=0
if [ "$died" = 1 ]; then
  program_wait 10
  fail "the program died during the run (exit status $program_status)"
  status=1
fi

# ---- the memory verdict ----
median3() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
if [ ${#samples_kb[@]} -ge 3 ]; then
  n=${#samples_kb[@]}
  first=$(median3 "${samples_kb[@]:0:3}")
  last=$(median3 "${samples_kb[@]:n-3:3}")
  verdict=$(printf '%s\n' "${samples_t[@]}" | paste - <(printf '%s\n' "${samples_kb[@]}") |
    awk -v first="$first" -v last="$last" -v margin="${LONG_RUN_MARGIN_KB:-}" '
      { n++; t[n] = $1; k[n] = $2; st += $1; sk += $2; if ($2 > peak) peak = $2 }
      END {
        if (margin == "") { margin = first * 0.03; if (margin < 4096) margin = 4096 }
        mt = st / n; mk = sk / n
        for (i = 1; i <= n; i++) { num += (t[i] - mt) * (k[i] - mk); den += (t[i] - mt) ^ 2 }
        slope = den > 0 ? num / den : 0
        trend = slope * (t[n] - t[1])
        flat = (last <= first + margin && trend <= margin) ? "flat" : "NOT_flat"
        printf "%s %d %d %d %.0f %.1f\n", flat, margin, last - first, peak, trend, slope * 60
      }')
  read -r flat margin growth peak trend per_minute <<<"$verdict"
  flat=${flat/_/ }
  echo "long_run: VmRSS after warm-up ${first} kB, at the end ${last} kB (medians of three)," \
    "peak ${peak} kB;" \
    "growth ${growth} kB, trend ${trend} kB (${per_minute} kB/min); margin ${margin} kB:" \
    "memory ${flat}"
  if [ "$flat" != flat ]; then
    fail "resident memory grew after the warm-up"
    status=1
  fi
elif [ "$died" = 0 ]; then
  fail "fewer than three memory samples"
  status=1
fi

# ---- the end: Escape, the exit status, the log ----
if alive; then
  canonical
  press Escape
  if ! program_wait 60; then
    fail "the program did not end within 60 s of Escape"
    status=1
  elif [ "$program_status" != 0 ]; then
    fail "the program exited with status $program_status after Escape"
    status=1
  else
    echo "long_run: the program exited with status 0 after Escape"
  fi
fi

log="$workdir/log.html"
if [ -f "$log" ]; then
  tail_lines=$(tail -n 3 "$log" | tr -d '\r')
  expected_tail=$(printf '%s\n' \
    '<FONT COLOR = "CCCCCC"><PRE>HH:MM:SS     Shutting Down Log</PRE></FONT>' '</BODY>' '</HTML>')
  masked=$(sed -E 's/[0-9]{2}:[0-9]{2}:[0-9]{2}/HH:MM:SS/' <<<"$tail_lines")
  if [ "$masked" != "$expected_tail" ]; then
    fail "the log does not end with the shutdown line and its closing tags:"
    echo "$tail_lines" | sed 's/^/    /'
    status=1
  fi
  for line in "Window Shutdown Complete" "Window Destroyed"; do
    grep -q "     $line</PRE>" "$log" || { fail "the log lacks \"$line\""; status=1; }
  done
  if grep -q 'COLOR = "FF0000"' "$log"; then
    fail "the log has red lines:"
    grep 'COLOR = "FF0000"' "$log" | sed 's/^/    /'
    status=1
  fi
  [ "$status" -eq 0 ] && echo "long_run: the log ends with the shutdown lines and </BODY> </HTML>"
else
  fail "no log.html in $workdir"
  status=1
fi

if [ ! -f "$workdir/output.txt" ]; then
  fail "the program's output was not kept in $workdir/output.txt"
  status=1
elif program_sanitizer_report "$workdir/output.txt" >/dev/null; then
  fail "the sanitizers reported:"
  grep -E 'Sanitizer|runtime error:|^    #' "$workdir/output.txt" | head -40 | sed 's/^/    /'
  status=1
fi

if [ "$keep_workdir" = 1 ]; then
  echo "long_run: log, output and samples in $workdir"
else
  rm -rf "$workdir"
fi
[ "$status" -eq 0 ] && echo "long_run: PASS"
exit "$status"
