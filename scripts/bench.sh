#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs every one of them once, then prints each
# comparison as a ratio of two figures taken side by side in the same run, with its target, the
# machine, the CPUs and Mesa's renderer.
#
#   scripts/bench.sh [--markdown FILE]
#
# The frame benchmark runs on two CPUs (taskset -c 0,1), as its target is set for; the others on
# every CPU. Needs a display: without DISPLAY it starts its own Xvfb (1280x1024x24) and stops it by
# its pid. Results (Google Benchmark JSON, one file per program, and memory.txt, peer.txt and
# memory-steps.md from the frame benchmark's runs in processes of their own) go to build-bench/bench-results/;
# CRS_BENCH_BUILD names another build directory.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

markdown=""
while [ $# -gt 0 ]; do
  case $1 in
    --markdown) markdown=$(realpath -m "$2"); shift 2 ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

ensure_packages $build_packages $run_packages $bench_packages
[ -z "${DISPLAY:-}" ] && ensure_packages xvfb
build_dir=${CRS_BENCH_BUILD:-$root/build-bench}
build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCRS_SANITIZE=OFF -DBUILD_TESTING=OFF -DCRS_BENCH=ON

trap stop_xvfb EXIT
[ -z "${DISPLAY:-}" ] && start_xvfb 1280x1024x24

results="$build_dir/bench-results"
rm -rf "$results"
mkdir -p "$results"
work=$(mktemp -d /tmp/bench-XXXXXX)  # the log benchmark's files and any log.html
trap 'stop_xvfb; rm -rf "$work"' EXIT

two_cpus="0,1"
{
  echo "cpu: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)"
  echo "nproc: $(nproc)"
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"  # the machine may be shared: say how busy it was
  # Mesa's strings, from an SDL OpenGL window as the layer opens one.
  python3 - <<'EOF' || echo "renderer: unknown"
import ctypes
sdl = ctypes.CDLL("libSDL2-2.0.so.0")
sdl.SDL_CreateWindow.restype = ctypes.c_void_p
sdl.SDL_CreateWindow.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 4 + [ctypes.c_uint32]
sdl.SDL_GL_CreateContext.restype = ctypes.c_void_p
sdl.SDL_GL_CreateContext.argtypes = [ctypes.c_void_p]
sdl.SDL_GL_GetProcAddress.restype = ctypes.c_void_p
sdl.SDL_GL_GetProcAddress.argtypes = [ctypes.c_char_p]
assert sdl.SDL_Init(0x20) == 0  # SDL_INIT_VIDEO
window = sdl.SDL_CreateWindow(b"renderer", 0, 0, 16, 16, 0x2 | 0x8)  # OPENGL | HIDDEN
assert window and sdl.SDL_GL_CreateContext(window)
get_string = ctypes.CFUNCTYPE(ctypes.c_char_p, ctypes.c_uint)(
    sdl.SDL_GL_GetProcAddress(b"glGetString"))
print("renderer: " + get_string(0x1F01).decode())  # GL_RENDERER
print("version: OpenGL " + get_string(0x1F02).decode())  # GL_VERSION
EOF
} >"$results/machine.txt"

# run NAME CPUS [ARGS...]: one benchmark program, its JSON into the results.
run() {
  local name=$1 cpus=$2
  shift 2
  local program="$build_dir/bench/$name"
  [ -x "$program" ] || { echo "bench.sh: $name was not built" >&2; return 0; }
  local pin=()
  if [ "$cpus" != all ]; then
    pin=(taskset -c "$cpus")
  fi
  echo "== $name (CPUs: $cpus)"
  echo "$name: $cpus" >>"$results/cpus.txt"
  (cd "$work" && "${pin[@]}" "$program" --benchmark_out="$results/$name.json" \
    --benchmark_out_format=json "$@") || echo "bench.sh: $name failed" >&2
}

# Every program's repetitions run interleaved at random, so that a noisy moment of the shared
# machine hits both sides of a pair alike; programs that set no repetitions of their own get five.
interleave=--benchmark_enable_random_interleaving=true
repeat=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
run log_bench all "$interleave" "${repeat[@]}"
run platform_bench all "$interleave"
run mode_emulation_bench all "$interleave"
run glyphs_bench all "$interleave"
run startup_bench all "$interleave" "${repeat[@]}"
run frame_bench "$two_cpus" "$interleave"
# The frames once more with glthread, Mesa's driver thread: what the layer's glGets cost there.
echo "== frame_bench with glthread, mesa_glthread=true (CPUs: $two_cpus)"
echo "frame_bench_glthread: $two_cpus" >>"$results/cpus.txt"
(cd "$work" && mesa_glthread=true taskset -c "$two_cpus" "$build_dir/bench/frame_bench" \
  --benchmark_out="$results/frame_bench_glthread.json" --benchmark_out_format=json \
  --benchmark_filter='^(Frame|FrameDriverLists|FrameDirectBitmaps|FrameListsAsBitmaps|QueuedCall[A-Za-z]*)/') ||
  echo "bench.sh: frame_bench with glthread failed" >&2
echo "== frame_bench --memory (CPUs: $two_cpus)"
(cd "$work" && taskset -c "$two_cpus" "$build_dir/bench/frame_bench" --memory) |
  tee "$results/memory.txt" || echo "bench.sh: frame_bench --memory failed" >&2
echo "== frame_bench --peer (CPUs: $two_cpus): beside the freeglut peer and a bare SDL window"
(cd "$work" && taskset -c "$two_cpus" "$build_dir/bench/frame_bench" --peer) |
  tee "$results/peer.txt" || echo "bench.sh: frame_bench --peer failed" >&2
echo "== frame_bench --memory-steps (CPUs: $two_cpus): where the memory goes"
(cd "$work" && taskset -c "$two_cpus" "$build_dir/bench/frame_bench" --memory-steps) |
  tee "$results/memory-steps.md" || echo "bench.sh: frame_bench --memory-steps failed" >&2

echo
echo "== Ratios from this run"
python3 "$root/scripts/bench_ratios.py" "$results" --markdown "${markdown:-$results/ratios.md}"
