#!/usr/bin/env python3
"""Turns one run of the benchmarks into ratios, each against its floor and its target.

    bench_ratios.py RESULTS_DIR [--markdown FILE]

RESULTS_DIR holds what scripts/bench.sh left there: NAME.json (Google Benchmark's JSON output of
bench/NAME), memory.txt (the lines of frame_bench --memory), machine.txt ("key: value" lines) and
cpus.txt ("NAME: CPU list" lines). Prints the table; with --markdown also writes it as Markdown.
Exits 0 when every pair was measured, whether or not it met its target.
"""
import json
import os
import re
import statistics
import sys

# (program, measured, floor, what, target as a maximum ratio or None, how the target reads[,
# "cpu": the main thread's CPU time instead of the wall-clock time])
PAIRS = [
    ("frame_bench", "Frame", "Floor",
     "frame (DrawSplineFrame + Present) / floor (clear + Present), 800 x 600, same framebuffer",
     1.5, "<= 1.5"),
    ("frame_bench", "Frame", "FrameDirectBitmaps",
     "frame / the same frame with labels as direct glBitmap calls", 1.0, "<= 1"),
    ("frame_bench", "Frame", "FrameListsAsBitmaps",
     "frame, labels from the glyph atlas / labels drawn by the layer as glBitmap calls", None,
     "none (what the atlas saves in a frame)"),
    ("frame_bench", "Frame", "FrameListsAsBitmaps",
     "main-thread CPU per frame: labels from the glyph atlas / drawn by the layer as glBitmap "
     "calls", None, "none", "cpu"),
    ("frame_bench", "FrameDriverLists", "FrameDirectBitmaps",
     "before: frame with the labels from the driver's list execution / direct glBitmap calls",
     None, "none (the frame before the layer drew its glyph lists)"),
    ("frame_bench", "Frame", "FrameDriverLists",
     "main-thread CPU per frame: labels drawn by the layer / labels from the driver's lists",
     0.5, "<= 0.5", "cpu"),
    ("frame_bench", "Frame", "FrameDriverLists",
     "frame: labels drawn by the layer / labels from the driver's lists", None, "none"),
    ("frame_bench", "Frame", "FrameWithoutLabels",
     "frame / the same frame without labels", None, "none (what the labels cost)"),
    ("frame_bench", "QueuedCallAndTwoGets", "QueuedCallAlone",
     "a queued call and the layer's two glGets / the queued call alone", None,
     "none (what the glGets of one glCallLists cost)"),
    ("frame_bench_glthread", "Frame", "FrameDirectBitmaps",
     "with glthread: frame / the same frame with labels as direct glBitmap calls", None, "none"),
    ("frame_bench_glthread", "Frame", "FrameDriverLists",
     "with glthread: main-thread CPU per frame, labels drawn by the layer / from the driver's "
     "lists", None, "none", "cpu"),
    ("frame_bench_glthread", "QueuedCallAndTwoGets", "QueuedCallAlone",
     "with glthread: a queued call and the layer's two glGets / the queued call alone", None,
     "none (what the glGets of one glCallLists cost)"),
    ("glyphs_bench", "LabelFromLists", "LabelDirect",
     "labels from the glyph lists (the layer's glyph atlas) / the same glyphs as direct glBitmap",
     0.25, "<= 0.25"),
    ("glyphs_bench", "LabelFromLists", "LabelDirect",
     "main-thread CPU: labels from the glyph atlas / the same glyphs as direct glBitmap", None,
     "none", "cpu"),
    ("glyphs_bench", "LabelFromListsAsBitmaps", "LabelDirect",
     "labels from the glyph lists drawn by the layer as glBitmap calls / direct glBitmap", 1.1,
     "<= 1.1"),
    ("glyphs_bench", "LabelFromDriverLists", "LabelDirect",
     "before: labels from the driver's execution of the glyph lists / direct glBitmap", None,
     "none (the labels before the layer drew its glyph lists)"),
    ("glyphs_bench", "LabelFromObviousLists", "LabelDirect",
     "labels from lists built the obvious way / direct glBitmap", None,
     "none (why the layer builds its lists as it does)"),
    ("glyphs_bench", "LabelComposed", "LabelDirect",
     "each label as one composed glBitmap of the whole string / direct glBitmap", None,
     "none (what a composed bitmap would give)"),
    ("glyphs_bench", "LabelFromLists", "LabelComposed",
     "labels from the glyph atlas / each label as one composed glBitmap", None, "none"),
    ("glyphs_bench", "BuildLists", "FreeTypeAlone",
     "building the 255 glyph lists / FreeType rendering the 255 glyphs alone", 1.5, "<= 1.5"),
    ("startup_bench", "GlWindowStartup", "BareSdlStartup",
     "start-up (Renderer::Create to the first Present) / a bare SDL OpenGL window", 1.3, "<= 1.3"),
    ("log_bench", "LogLine", "PlainAppend",
     "one log line (open, seek, write, close) / the same bytes appended with fopen/fputs/fclose",
     None, "none set"),
    ("platform_bench", "BM_PumpLayerPeekMessage", "BM_PumpBareSdlPollEvent",
     "message pump, empty queue (PeekMessageA) / SDL_PollEvent", 1.2, "<= 1.2"),
    ("platform_bench", "BM_SwapLayerSwapBuffers", "BM_SwapBareSdlGlSwapWindow",
     "clear + SwapBuffers / clear + SDL_GL_SwapWindow", 1.05, "<= 1.05"),
    ("mode_emulation_bench", "BM_EmulatedModeSwapBuffers", "BM_EmulatedModeUnscaledSwap",
     "emulated 800 x 600 on the screen: clear + SwapBuffers (scaled, bars) / clear + "
     "SDL_GL_SwapWindow on the same window (unscaled)", None, "none (what the scaling costs)"),
]
MEMORY_TARGET = 1.26
PEER_CPU_TARGET = 0.6
PEER_MEMORY_TARGET = 1.05

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load_times(path, field="real_time"):
    """Time per iteration in ns of each benchmark (wall-clock, or the main thread's CPU time with
    field "cpu_time"): the median aggregate when the program reported one, else the median of its
    repetitions."""
    with open(path) as f:
        data = json.load(f)
    medians, runs = {}, {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"]).split("/")[0]  # less "/repeats:5", "/real_time"
        ns = b[field] * UNIT_NS[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = ns
        else:
            runs.setdefault(name, []).append(ns)
    times = {name: statistics.median(v) for name, v in runs.items()}
    times.update(medians)
    reps = {name: len(v) for name, v in runs.items()}
    for b in data.get("benchmarks", []):  # repetitions of a program that kept only aggregates
        if b.get("aggregate_name") == "median":
            reps.setdefault(b.get("run_name", b["name"]).split("/")[0], b.get("repetitions", 1))
    return times, reps


def read_pairs(path):
    pairs = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if ":" in line:
                    key, value = line.split(":", 1)
                    pairs[key.strip()] = value.strip()
    return pairs


def format_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results = argv[1]
    markdown = argv[argv.index("--markdown") + 1] if "--markdown" in argv else None
    machine = read_pairs(os.path.join(results, "machine.txt"))
    cpus = read_pairs(os.path.join(results, "cpus.txt"))

    rows, missing = [], []
    cache = {}
    for pair in PAIRS:
        program, measured, floor, what, target, target_text = pair[:6]
        field = "cpu_time" if pair[6:] == ("cpu",) else "real_time"
        path = os.path.join(results, program + ".json")
        if (program, field) not in cache:
            cache[(program, field)] = (load_times(path, field) if os.path.exists(path)
                                       else ({}, {}))
        times, reps = cache[(program, field)]
        if measured not in times or floor not in times or times[floor] <= 0:
            missing.append("%s: %s / %s" % (program, measured, floor))
            continue
        ratio = times[measured] / times[floor]
        verdict = "-" if target is None else ("met" if ratio <= target else "MISSED")
        rows.append((what, format_time(times[measured]), format_time(times[floor]), ratio,
                     target_text, verdict, program, cpus.get(program, "all"),
                     "median of %d" % reps.get(measured, 1)))

    memory_path = os.path.join(results, "memory.txt")
    memory_text = open(memory_path).read() if os.path.exists(memory_path) else ""
    for figure, before, what in (
            ("peak", "", "peak resident memory (VmHWM)"),
            ("steady", "", "steady resident memory (VmRSS at the end)"),
            ("peak", ", labels from the driver's lists",
             "before: peak resident memory (VmHWM), labels from the driver's lists"),
            ("steady", ", labels from the driver's lists",
             "before: steady resident memory (VmRSS at the end), labels from the driver's lists")):
        m = re.search(r"%s resident memory%s: program (\d+) kB, bare SDL OpenGL window (\d+) kB"
                      % (figure, re.escape(before)), memory_text)
        if not m:
            missing.append("frame_bench --memory (%s)" % figure)
            continue
        program_kb, bare_kb = int(m.group(1)), int(m.group(2))
        ratio = program_kb / bare_kb
        verdict = "-" if before else ("met" if ratio <= MEMORY_TARGET else "MISSED")
        rows.append(("%s of the program's flow (dialog, window, font), 120 frames / a bare SDL "
                     "OpenGL window, 120 frames" % what, "%d kB" % program_kb, "%d kB" % bare_kb,
                     ratio, "none" if before else "<= %g" % MEMORY_TARGET, verdict,
                     "frame_bench --memory", cpus.get("frame_bench", "all"), "one run each"))

    peer_path = os.path.join(results, "peer.txt")
    peer_text = open(peer_path).read() if os.path.exists(peer_path) else ""
    for pattern, what, target, unit in (
            (r"cpu per frame: program ([\d.]+) us, freeglut peer ([\d.]+) us, ratio ([\d.]+) "
             r"\(rounds ([\d.]+) to ([\d.]+)\)",
             "CPU per frame (every thread's): the program's frames / the freeglut peer's same "
             "scene, labels and framebuffer", PEER_CPU_TARGET, "us"),
            (r"cpu per frame, labels as bitmaps: program ([\d.]+) us, freeglut peer ([\d.]+) us, "
             r"ratio ([\d.]+) \(rounds ([\d.]+) to ([\d.]+)\)",
             "CPU per frame: the program's frames, labels drawn by the layer as glBitmap calls / "
             "the freeglut peer", None, "us"),
            (r"peak resident memory through the flow: program (\d+) kB, freeglut peer (\d+) kB, "
             r"ratio ([\d.]+)",
             "peak resident memory (VmHWM): the program's flow (dialog, Run, window, font, 120 "
             "frames) / the freeglut peer, 120 frames", PEER_MEMORY_TARGET, "kB"),
            (r"peak resident memory through the flow: program (\d+) kB, bare SDL window program "
             r"(\d+) kB, ratio ([\d.]+)",
             "peak resident memory (VmHWM): the program's flow / a bare SDL OpenGL window, a "
             "program of its own, 120 frames", None, "kB")):
        m = re.search(pattern, peer_text)
        if not m:
            missing.append("frame_bench --peer (%s)" % what)
            continue
        measured, floor = float(m.group(1)), float(m.group(2))
        ratio = measured / floor if unit == "kB" else float(m.group(3))
        spread = ("median of 5 rounds, %s to %s" % (m.group(4), m.group(5))
                  if m.lastindex >= 5 else "median of 5 rounds")
        verdict = "-" if target is None else ("met" if ratio <= target else "MISSED")
        rows.append((what, "%g %s" % (measured, unit), "%g %s" % (floor, unit), ratio,
                     "none" if target is None else "<= %g" % target, verdict,
                     "frame_bench --peer", cpus.get("frame_bench", "all"), spread))

    header = ("measured / floor", "measured", "floor", "ratio", "target", "", "program", "CPUs",
              "figure")
    lines = []
    lines.append("Machine: %s, %s CPUs (nproc); renderer: %s; %s" % (
        machine.get("cpu", "?"), machine.get("nproc", "?"), machine.get("renderer", "?"),
        machine.get("version", "?")))
    lines.append("Run: %s; load average at the start %s" % (machine.get("date", "?"),
                                                           machine.get("load", "?")))
    lines.append("")
    width = max(len(r[0]) for r in rows) if rows else 20
    for r in rows:
        lines.append("%-*s  %10s  %10s  %6.3f x  %-14s %-6s  [%s, CPUs %s]" % (
            width, r[0], r[1], r[2], r[3], "target " + r[4] if r[5] != "-" else "no target",
            r[5], r[6], r[7]))
    for m in missing:
        lines.append("NOT MEASURED: " + m)
    print("\n".join(lines))

    if markdown:
        with open(markdown, "w") as f:
            f.write("Machine: %s, %s CPUs (nproc). Renderer: %s (%s). Run %s, load average at "
                    "the start %s.\n\n" % (
                        machine.get("cpu", "?"), machine.get("nproc", "?"),
                        machine.get("renderer", "?"), machine.get("version", "?"),
                        machine.get("date", "?"), machine.get("load", "?")))
            f.write("| " + " | ".join(header) + " |\n")
            f.write("|" + "---|" * len(header) + "\n")
            for r in rows:
                f.write("| %s | %s | %s | %.3f x | %s | %s | %s | %s | %s |\n" % (
                    r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]))
            for m in missing:
                f.write("\nNot measured: %s\n" % m)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
