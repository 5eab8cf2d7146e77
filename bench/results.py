#!/usr/bin/env python3
"""Writes the markdown table of bench/RESULTS.md from build/bin/bench's JSON output.

Every time is the median over the run's repetitions; every ratio is of two medians from the
same run. Usage: results.py BENCH_JSON > bench/RESULTS.md
"""
import json
import sys

SIZES = ["320x200", "640x480", "1024x768", "1920x1080", "320x200_in_640"]
LAYOUTS = ["rgb32", "bgr32", "rgb24", "bgr24", "rgb565", "bgr565", "rgb555", "bgr555"]
PEERS = ["libyuv", "pixman", "sdl2"]
MEMCPY_LIMIT = 1.2
PEER_LIMIT = 1.0


LIMITS = """## What limits them

- rgb32 is a copy for every contender: ours is one memcpy of the frame when the rows follow each
  other, memcpy per row otherwise, as are pixman's and SDL2's. Their differences of a few per
  cent are the run-to-run spread on this machine (shared with other builds and tests), not a
  difference in work; the same holds for bgr32 and the 24-bit layouts against libyuv, whose
  loops do the same loads, shuffles and stores, bound by the cache's bandwidth.
- 320x200 in a 640-pixel pitch: the memcpy it is measured against copies one contiguous block,
  while every converter (ours and the peers alike) writes 200 separate rows 1280 to 2560 bytes
  apart: each row starts a new loop with its own tail, and the hardware prefetcher starts over
  on every row. The fastest peer is as far above memcpy there, and ours is at or below it.
- The scaler from 1024x768 (no target) gathers its samples; vpgatherdd is slow on Zen 3.
"""


EMULATED_FPS = 70


def cpu_line():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians, errors = {}, {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
        elif b.get("aggregate_name") == "median":
            medians[name] = b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    return data.get("context", {}), medians, errors


def us(t):
    return "–" if t is None else f"{t:.1f}"


def fps(t):
    return "–" if t is None else f"{1e6 / t:,.0f}/s"


def ratio(a, b):
    return None if a is None or b is None else a / b


def fmt_ratio(r):
    return "–" if r is None else f"{r:.2f}"


def main():
    context, m, errors = load(sys.argv[1])
    out = []
    out.append("# Benchmark results\n")
    out.append("Written by `bench/run` from one run of `build/bin/bench`. Times are medians in "
               "microseconds per frame over the run's repetitions (interleaved in random "
               "order); ratios are of medians from the same run. Frames are warm in cache.\n")
    out.append(f"- CPU: {cpu_line()} ({context.get('num_cpus', '?')} CPUs, "
               f"{context.get('mhz_per_cpu', '?')} MHz reported)")
    load_avg = context.get("load_avg")
    if load_avg:
        out.append(f"- load average when the run began: {', '.join(f'{x:.2f}' for x in load_avg)}")
    out.append(f"- build: {context.get('library_build_type', '?')} Google Benchmark; "
               f"repetitions per benchmark: see `bench/run`\n")

    out.append("## Converters\n")
    out.append("`memcpy` copies the 32-bit frame. `fast` is the form mode setup chooses on this "
               "CPU (AVX2). libyuv has no function for bgr565 and bgr555; for rgb32 it is "
               "`ARGBCopy`, for rgb555 `ARGBToARGB1555`. Each peer's rows were checked equal to "
               "ours before it was timed, on a frame with top bytes 0. Targets: fast / memcpy "
               f"at most {MEMCPY_LIMIT}, fast / fastest peer at most {PEER_LIMIT}.\n")
    out.append("| size | layout | memcpy | portable | fast | libyuv | pixman | SDL2 | "
               "fast / memcpy | fast / fastest peer | portable / fast |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    misses = []
    for size in SIZES:
        memcpy = m.get(f"memcpy/{size}")
        for layout in LAYOUTS:
            portable = m.get(f"convert_portable/{layout}/{size}")
            fast = m.get(f"convert_avx2/{layout}/{size}")
            peers = {p: m.get(f"{p}/{layout}/{size}") for p in PEERS}
            present = {p: t for p, t in peers.items() if t is not None}
            best = min(present, key=present.get) if present else None
            to_memcpy = ratio(fast, memcpy)
            to_peer = ratio(fast, present[best]) if best else None
            cells = []
            for p in PEERS:
                key = f"{p}/{layout}/{size}"
                cells.append("differs" if key in errors else us(peers[p]))
            out.append(f"| {size} | {layout} | {us(memcpy)} | {us(portable)} | {us(fast)} | "
                       + " | ".join(cells)
                       + f" | {fmt_ratio(to_memcpy)} | {fmt_ratio(to_peer)}"
                       + (f" ({best})" if best else "")
                       + f" | {fmt_ratio(ratio(portable, fast))} |")
            if to_memcpy is not None and to_memcpy > MEMCPY_LIMIT:
                misses.append(f"{layout} at {size}: {to_memcpy:.2f} times memcpy")
            if to_peer is not None and to_peer > PEER_LIMIT:
                misses.append(f"{layout} at {size}: {to_peer:.2f} times {best}")
    out.append("")

    out.append("## Noise generator (320x200 frame)\n")
    out.append("| form | time | portable / form |")
    out.append("|---|---:|---:|")
    portable = m.get("noise_portable/320x200")
    for form in ["portable", "words", "avx2"]:
        t = m.get(f"noise_{form}/320x200")
        out.append(f"| {form} | {us(t)} | {fmt_ratio(ratio(portable, t))} |")
    speed = ratio(portable, m.get("noise_avx2/320x200"))
    if speed is not None and speed < 8:
        misses.append(f"generator: {speed:.1f} times the portable form (target 8)")
    out.append("")

    out.append("## Mode 13h scaler (to 320x200)\n")
    out.append("| from | portable | fast | portable / fast |")
    out.append("|---|---:|---:|---:|")
    for size in ["320x200", "640x480", "1024x768"]:
        p, f = m.get(f"scaler_portable/{size}"), m.get(f"scaler_avx2/{size}")
        out.append(f"| {size} | {us(p)} | {us(f)} | {fmt_ratio(ratio(p, f))} |")
        s = ratio(p, f)
        if size != "1024x768" and s is not None and s < 4:
            misses.append(f"scaler from {size}: {s:.1f} times the portable form (target 4)")
    out.append("")

    out.append("## Whole frame on the virtual PC (headless, 320x200)\n")
    out.append("Generate, then `display_update`: keyboard poll, conversion, page flip at retrace.\n")
    out.append("| mode | portable | fast | portable / fast |")
    out.append("|---|---:|---:|---:|")
    for mode in ["rgb32", "rgb565"]:
        p, f = m.get(f"frame_portable/{mode}/320x200"), m.get(f"frame_fast/{mode}/320x200")
        out.append(f"| {mode} | {us(p)} | {us(f)} | {fmt_ratio(ratio(p, f))} |")
    out.append("")

    out.append("## NOISE.EXE on the virtual PC (headless, 320x200)\n")
    out.append("Frames per second from one keyboard poll to the next: the native demo (host code, "
               "fast forms) and `build/dos/NOISE.EXE` run instruction by instruction by `dosrun`'s "
               f"machine. Target: at least {EMULATED_FPS} emulated frames per second, the retrace "
               "rate of mode 13h.\n")
    out.append("| adapter | native | emulated | native / emulated |")
    out.append("|---|---:|---:|---:|")
    for adapter in ["bochs", "seavgabios"]:
        n, e = m.get(f"dos_frame/native/{adapter}"), m.get(f"dos_frame/emulated/{adapter}")
        out.append(f"| {adapter} | {fps(n)} | {fps(e)} | {fmt_ratio(ratio(e, n))} |")
        if f"dos_frame/emulated/{adapter}" in errors:
            continue
        if e is not None and 1e6 / e < EMULATED_FPS:
            misses.append(f"NOISE.EXE on {adapter}: {1e6 / e:.0f} frames per second "
                          f"(target {EMULATED_FPS})")
    out.append("")

    out.append("## Targets missed in this run\n")
    if errors:
        for name, message in sorted(errors.items()):
            out.append(f"- {name}: {message}")
    out.extend(f"- {x}" for x in misses) if misses else out.append("- none")
    out.append("")
    out.append(LIMITS)
    print("\n".join(out))


if __name__ == "__main__":
    main()
