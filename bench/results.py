#!/usr/bin/env python3
"""Writes the markdown tables of bench/RESULTS.md from build/bin/bench's JSON output.

Every time is the median over the run's repetitions; every ratio is of two medians from the
same run. Usage: results.py BENCH_JSON > bench/RESULTS.md
"""
import json
import re
import sys

SIZES = ["320x200", "640x480", "1024x768", "1920x1080", "320x200_in_640"]
LAYOUTS = ["rgb32", "bgr32", "rgb24", "bgr24", "rgb565", "bgr565", "rgb555", "bgr555"]
BYTES_PER_PIXEL = {"rgb32": 4, "bgr32": 4, "rgb24": 3, "bgr24": 3,
                   "rgb565": 2, "bgr565": 2, "rgb555": 2, "bgr555": 2}
PEERS = ["libyuv", "pixman", "sdl2"]
FORMS = ["portable", "avx2", "avx512"]  # slowest first; the last one present is the chosen one
SCALER_SIZES = ["320x200", "640x480", "1024x768"]
STORE_SIZES = ["640x480", "1024x768", "1280x1024", "1600x1200", "1920x1080", "2560x1440",
               "2560x2048", "3840x2160"]
STORE_LAYOUTS = ["rgb32", "rgb24", "rgb565"]

LARGE_SIZE = "1920x1080"
LIMIT_TARGET = 1.05     # chosen / traffic limit at LARGE_SIZE
PEER_TARGET = 1.0       # chosen / fastest peer at every size
SMALL_MEMCPY_TARGET = 1.0  # 16-bit chosen / memcpy at 320x200
MEMCPY_TARGET = 1.2     # chosen / memcpy at every size (the AVX2 forms' target)

EMULATED_FPS = 70

FLAG_PATTERN = re.compile(r"^(sse.*|ssse3|avx.*|fma|bmi.*|gfni|vaes|vpclmulqdq|erms|fsrm|"
                          r"movdir.*|clwb|clflushopt)$")

LIMITS = """## What limits them

- The traffic limit of a layout writing n bytes a pixel is memcpy's time for the 32-bit frame
  times (4 + n) / 8: a converter reads 4 bytes a pixel and writes n, memcpy reads 4 and writes
  4. It is a limit for a frame bound by memory traffic; a frame from the L2 cache (320x200,
  256 KiB) is bound by the core instead, and there the 16-bit target is memcpy itself.
- rgb32 is a copy for every contender: ours is one copy of the frame when the rows follow each
  other, one per row otherwise (rep movsb up to 4 MiB, memcpy above, streaming stores above
  the threshold), against the peers' copies; differences of a few per cent between them, and between ours and the memcpy it is
  measured against, are the run-to-run spread of a machine shared with other work.
- 320x200 in a 640-pixel pitch: memcpy copies one contiguous block, while every converter
  (ours and the peers alike) writes 200 rows 1280 to 2560 bytes apart, each with its own start
  and end.
- Streaming stores: the AVX-512 converters stream a page larger than the threshold in the
  header. Below it a frame's source and page stay in the last-level cache from one frame to
  the next, so regular stores win there (the `stores_` table); the header says which of the
  sizes above lie beyond it.
"""


def cpu_info():
    model, flags = "unknown", []
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name") and model == "unknown":
                    model = line.split(":", 1)[1].strip()
                elif line.startswith("flags") and not flags:
                    flags = [x for x in line.split(":", 1)[1].split() if FLAG_PATTERN.match(x)]
    except OSError:
        pass
    return model, flags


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


def mib(n):
    return f"{n / 2**20:.1f} MiB"


def chosen_form(m, kind, size_key):
    present = [f for f in FORMS if m.get(f"{kind}_{f}/{size_key}") is not None]
    return present[-1] if present else None


def main():
    context, m, errors = load(sys.argv[1])
    model, flags = cpu_info()
    cache = int(context.get("last_level_cache_bytes", 0) or 0)
    threshold = int(context.get("streaming_threshold_bytes", 0) or 0)
    out = []
    out.append("# Benchmark results\n")
    out.append("Written by `bench/run` from one run of `build/bin/bench`. Times are medians in "
               "microseconds per frame over the run's repetitions (interleaved in random "
               "order); ratios are of medians from the same run. Every iteration converts the "
               "same frame into the same page, so frames stay in the cache when they fit.\n")
    out.append(f"- CPU: {model} ({context.get('num_cpus', '?')} CPUs, "
               f"{context.get('mhz_per_cpu', '?')} MHz reported)")
    out.append(f"- vector flags: {' '.join(flags) if flags else 'unknown'}")
    if cache:
        stream = "never" if threshold >= 2**63 else f"pages above {mib(threshold)}"
        out.append(f"- last-level cache: {mib(cache)}; the AVX-512 forms stream {stream}")
    load_avg = context.get("load_avg")
    if load_avg:
        out.append(f"- load average when the run began: {', '.join(f'{x:.2f}' for x in load_avg)}")
    out.append(f"- build: {context.get('library_build_type', '?')} Google Benchmark; "
               f"repetitions per benchmark: see `bench/run`\n")

    misses = []
    out.append("## Converters\n")
    out.append("`memcpy` copies the 32-bit frame; `limit` is the traffic limit, memcpy's time "
               "times (4 + n) / 8 for n bytes a pixel. `chosen` is the form mode setup takes on "
               "this CPU, the last of portable, AVX2 and AVX-512 present. libyuv has no "
               "function for bgr565 and bgr555; for rgb32 it is `ARGBCopy`, for rgb555 "
               "`ARGBToARGB1555`. Each peer's rows were checked equal to ours before it was "
               "timed, on a frame with top bytes 0. Targets: chosen / limit at most "
               f"{LIMIT_TARGET} at {LARGE_SIZE}; chosen / fastest peer at most {PEER_TARGET} at "
               f"every size; the 16-bit layouts' chosen / memcpy at most {SMALL_MEMCPY_TARGET} "
               f"at 320x200; chosen / memcpy at most {MEMCPY_TARGET} everywhere.\n")
    out.append("| size | layout | memcpy | limit | portable | avx2 | avx512 | libyuv | pixman | "
               "SDL2 | chosen / limit | chosen / memcpy | chosen / fastest peer | "
               "avx2 / avx512 |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for size in SIZES:
        memcpy = m.get(f"memcpy/{size}")
        for layout in LAYOUTS:
            n = BYTES_PER_PIXEL[layout]
            limit = None if memcpy is None else memcpy * (4 + n) / 8
            times = {f: m.get(f"convert_{f}/{layout}/{size}") for f in FORMS}
            form = chosen_form(m, "convert", f"{layout}/{size}")
            chosen = times.get(form) if form else None
            peers = {p: m.get(f"{p}/{layout}/{size}") for p in PEERS}
            present = {p: t for p, t in peers.items() if t is not None}
            best = min(present, key=present.get) if present else None
            to_limit = ratio(chosen, limit)
            to_memcpy = ratio(chosen, memcpy)
            to_peer = ratio(chosen, present[best]) if best else None
            cells = ["differs" if f"{p}/{layout}/{size}" in errors else us(peers[p])
                     for p in PEERS]
            out.append(f"| {size} | {layout} | {us(memcpy)} | {us(limit)} | "
                       + " | ".join(us(times[f]) for f in FORMS) + " | "
                       + " | ".join(cells)
                       + f" | {fmt_ratio(to_limit)} | {fmt_ratio(to_memcpy)}"
                       + f" | {fmt_ratio(to_peer)}" + (f" ({best})" if best else "")
                       + f" | {fmt_ratio(ratio(times['avx2'], times['avx512']))} |")
            if size == LARGE_SIZE and to_limit is not None and to_limit > LIMIT_TARGET:
                misses.append(f"{layout} at {size}: {to_limit:.2f} times the traffic limit")
            if to_peer is not None and to_peer > PEER_TARGET:
                misses.append(f"{layout} at {size}: {to_peer:.2f} times {best}")
            if (size == "320x200" and n == 2 and to_memcpy is not None
                    and to_memcpy > SMALL_MEMCPY_TARGET):
                misses.append(f"{layout} at {size}: {to_memcpy:.2f} times memcpy (target "
                              f"{SMALL_MEMCPY_TARGET})")
            elif to_memcpy is not None and to_memcpy > MEMCPY_TARGET:
                misses.append(f"{layout} at {size}: {to_memcpy:.2f} times memcpy")
    out.append("")

    out.append("## Regular and streaming stores, AVX-512 forms\n")
    out.append("Forced either way, whatever the threshold; the page is the frame's image, the "
               "source four bytes a pixel more. `chosen` is what the threshold picks.\n")
    out.append("| layout | size | page | regular | streaming | streaming / regular | chosen |")
    out.append("|---|---|---:|---:|---:|---:|---|")
    for layout in STORE_LAYOUTS:
        for size in STORE_SIZES:
            w, h = (int(x) for x in size.split("x"))
            page = w * h * BYTES_PER_PIXEL[layout]
            r = m.get(f"stores_regular/{layout}/{size}")
            s = m.get(f"stores_streaming/{layout}/{size}")
            if r is None and s is None:
                continue
            pick = "streaming" if cache and page > threshold else "regular"
            out.append(f"| {layout} | {size} | {mib(page)} | {us(r)} | {us(s)} | "
                       f"{fmt_ratio(ratio(s, r))} | {pick} |")
    out.append("")

    out.append("## Noise generator (320x200 frame)\n")
    out.append("| form | time | portable / form |")
    out.append("|---|---:|---:|")
    portable = m.get("noise_portable/320x200")
    for form in ["portable", "words", "avx2", "avx512"]:
        t = m.get(f"noise_{form}/320x200")
        if t is not None:
            out.append(f"| {form} | {us(t)} | {fmt_ratio(ratio(portable, t))} |")
    fastest = m.get("noise_avx512/320x200") or m.get("noise_avx2/320x200")
    speed = ratio(portable, fastest)
    if speed is not None and speed < 8:
        misses.append(f"generator: {speed:.1f} times the portable form (target 8)")
    a2, a5 = m.get("noise_avx2/320x200"), m.get("noise_avx512/320x200")
    if a2 is not None and a5 is not None and a5 > a2:
        misses.append(f"generator: the AVX-512 form takes {a5 / a2:.2f} times the AVX2 form's")
    out.append("")

    out.append("## Mode 13h scaler (to 320x200)\n")
    out.append("| from | portable | avx2 | avx512 | portable / chosen | avx2 / avx512 |")
    out.append("|---|---:|---:|---:|---:|---:|")
    for size in SCALER_SIZES:
        times = {f: m.get(f"scaler_{f}/{size}") for f in FORMS}
        form = chosen_form(m, "scaler", size)
        chosen = times.get(form) if form else None
        out.append(f"| {size} | " + " | ".join(us(times[f]) for f in FORMS)
                   + f" | {fmt_ratio(ratio(times['portable'], chosen))}"
                   + f" | {fmt_ratio(ratio(times['avx2'], times['avx512']))} |")
        s = ratio(times["portable"], chosen)
        if size != "1024x768" and s is not None and s < 4:
            misses.append(f"scaler from {size}: {s:.1f} times the portable form (target 4)")
        if times["avx2"] is not None and times["avx512"] is not None \
                and times["avx512"] > times["avx2"]:
            misses.append(f"scaler from {size}: the AVX-512 form takes "
                          f"{times['avx512'] / times['avx2']:.2f} times the AVX2 form's")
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
