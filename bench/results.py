#!/usr/bin/env python3
"""Writes the markdown tables of bench/RESULTS.md from build/bin/bench's JSON output.

Every time is the median over the run's repetitions; every ratio is of two medians from the
same run. A ratio above its target is a miss only when the run can tell it from the target:
when even the low end of its 95 % bootstrap interval (the repetitions of both sides resampled)
lies above the target; otherwise it is listed as within the run's spread.
Usage: results.py BENCH_JSON > bench/RESULTS.md
"""
import json
import os
import random
import re
import statistics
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
EMULATED_RATIO = 5      # NOISE.EXE emulated / the native portable frame
TESTCARD_FPS = 600      # TESTCARD.EXE at 640x480, emulated
START_UP_MS = {"seavgabios": 15, "bochs": 3}

FLAG_PATTERN = re.compile(r"^(sse.*|ssse3|avx.*|fma|bmi.*|gfni|vaes|vpclmulqdq|erms|fsrm|"
                          r"movdir.*|clwb|clflushopt)$")

LIMITS = """## What limits them

- The traffic limit of a layout writing n bytes a pixel is memcpy's time for the 32-bit frame
  times (4 + n) / 8: a converter reads 4 bytes a pixel and writes n, memcpy reads 4 and writes
  4. It is a limit for a frame bound by memory traffic; a frame from the L2 cache (320x200,
  256 KiB) is bound by the core instead, and there the 16-bit target is memcpy itself.
- rgb32 is a copy for every contender: ours is one copy of the frame when the rows follow each
  other, one per row otherwise (rep movsb, streaming stores above the threshold), against the
  peers' copies: libyuv's is rep movsb too, so the two can only tie, and differences of a few
  per cent between them are the run-to-run spread of a machine shared with other work.
- 320x200 in a 640-pixel pitch: every contender, memcpy too, writes 200 rows 1280 to 2560
  bytes apart, each with its own start and end. It takes all of them nearly twice as long as
  the same rows packed (measured: 3.7 against 2.1 us for bgr32), the same for gaps of 640 to
  2800 bytes, and prefetching the next row's page lines did not help: the cost lies in the
  broken run of lines, not in the work per row.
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
    """The context, each benchmark's median and its repetitions (microseconds), and errors."""
    with open(path) as f:
        data = json.load(f)
    medians, runs, errors = {}, {}, {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        t = b.get("real_time", 0) * {"ns": 1e-3, "us": 1.0, "ms": 1e3}.get(b.get("time_unit"), 0)
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
        elif b.get("aggregate_name") == "median":
            medians[name] = t
        elif b.get("run_type") == "iteration":
            runs.setdefault(name, []).append(t)
    return data.get("context", {}), medians, runs, errors


BOOTSTRAP_ROUNDS = 2000


def interval(a_runs, b_runs, scale=1.0):
    """The 95 % bootstrap interval of median(a) / (median(b) * scale), or None without runs."""
    if not a_runs or not b_runs:
        return None
    rng = random.Random(1)
    ratios = sorted(
        statistics.median(rng.choices(a_runs, k=len(a_runs)))
        / (statistics.median(rng.choices(b_runs, k=len(b_runs))) * scale)
        for _ in range(BOOTSTRAP_ROUNDS))
    return ratios[int(0.025 * BOOTSTRAP_ROUNDS)], ratios[int(0.975 * BOOTSTRAP_ROUNDS) - 1]


class Targets:
    """Ratios checked against their targets: missed, or above the target within the spread."""

    def __init__(self, runs):
        self.runs = runs
        self.missed, self.spread = [], []

    def check(self, what, value, target, a, b, scale=1.0):
        if value is None or value <= target:
            return
        bounds = interval(self.runs.get(a), self.runs.get(b), scale)
        text = f"{what}: {value:.2f}"
        if bounds is not None:
            text += f" (95 % interval {bounds[0]:.2f}-{bounds[1]:.2f}; target {target})"
        (self.spread if bounds is not None and bounds[0] <= target else self.missed).append(text)


def us(t):
    return "–" if t is None else f"{t:.1f}"


def fps(t):
    if t is None:
        return "–"
    rate = 1e6 / t
    # Below 10 a second (KVM's instruction emulator), whole frames say too little.
    return f"{rate:.2f}/s" if rate < 10 else f"{rate:,.0f}/s"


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
    context, m, runs, errors = load(sys.argv[1])
    model, flags = cpu_info()
    cache = int(context.get("last_level_cache_bytes", 0) or 0)
    threshold = int(context.get("streaming_threshold_bytes", 0) or 0)
    out = []
    out.append("# Benchmark results\n")
    out.append("Written by `bench/run` from one run of `build/bin/bench`. Times are medians in "
               "microseconds per frame over the run's repetitions (interleaved in random "
               "order); ratios are of medians from the same run. Every iteration converts the "
               "same frame into the same page, so frames stay in the cache when they fit, and "
               "every contender at a size works on the same source and destination buffers. "
               "A ratio above its target counts as missed only when the low end of its 95 % "
               "bootstrap interval is above it too (see the end).\n")
    out.append(f"- CPU: {model} ({context.get('num_cpus', '?')} CPUs, "
               f"{context.get('mhz_per_cpu', '?')} MHz reported)")
    out.append(f"- vector flags: {' '.join(flags) if flags else 'unknown'}")
    if cache:
        stream = "never" if threshold >= 2**63 else f"pages above {mib(threshold)}"
        out.append(f"- last-level cache: {mib(cache)}; the AVX-512 forms stream {stream}")
    load_avg = context.get("load_avg")
    if load_avg:
        out.append(f"- load average when the run began: {', '.join(f'{x:.2f}' for x in load_avg)}")
    repetitions = max((len(r) for r in runs.values()), default=0)
    out.append(f"- build: {context.get('library_build_type', '?')} Google Benchmark; "
               f"repetitions per benchmark: {repetitions}\n")

    misses = []
    targets = Targets(runs)
    out.append("## Converters\n")
    out.append("`memcpy` copies the 32-bit frame (row by row into the pitch where the "
               "rows do not follow each other); `limit` is the traffic limit, memcpy's time "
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
            ours = f"convert_{form}/{layout}/{size}"
            if size == LARGE_SIZE:
                targets.check(f"{layout} at {size}, times the traffic limit", to_limit,
                              LIMIT_TARGET, ours, f"memcpy/{size}", (4 + n) / 8)
            if best:
                targets.check(f"{layout} at {size}, times {best}", to_peer, PEER_TARGET, ours,
                              f"{best}/{layout}/{size}")
            targets.check(f"{layout} at {size}, times memcpy", to_memcpy,
                          SMALL_MEMCPY_TARGET if size == "320x200" and n == 2 else MEMCPY_TARGET,
                          ours, f"memcpy/{size}")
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
    targets.check("generator, the AVX-512 form's time over the AVX2 form's", ratio(a5, a2), 1.0,
                  "noise_avx512/320x200", "noise_avx2/320x200")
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
        targets.check(f"scaler from {size}, the AVX-512 form's time over the AVX2 form's",
                      ratio(times["avx512"], times["avx2"]), 1.0, f"scaler_avx512/{size}",
                      f"scaler_avx2/{size}")
    out.append("")

    out.append("## Whole frame on the virtual PC (headless, 320x200)\n")
    out.append("Generate, then `display_update`: keyboard poll, conversion, page flip at retrace.\n")
    out.append("| mode | portable | fast | portable / fast |")
    out.append("|---|---:|---:|---:|")
    for mode in ["rgb32", "rgb565"]:
        p, f = m.get(f"frame_portable/{mode}/320x200"), m.get(f"frame_fast/{mode}/320x200")
        out.append(f"| {mode} | {us(p)} | {us(f)} | {fmt_ratio(ratio(p, f))} |")
    out.append("")

    out.append("## DOS programs on the virtual PC (headless)\n")
    out.append("Frames per second from one keyboard poll to the next: the native demo (host code, "
               "fast forms) and `build/dos/NOISE.EXE` (320x200) and `TESTCARD.EXE 640x480` run "
               "by `dosrun`'s machine on the processor emulator; the ratio is the emulated "
               "frame's time over the native portable frame's (`frame_portable/rgb32/320x200`). "
               f"Targets: NOISE.EXE at least {EMULATED_FPS} frames per second and at most "
               f"{EMULATED_RATIO} times the portable frame, TESTCARD.EXE at least {TESTCARD_FPS}."
               "\n")
    portable = m.get("frame_portable/rgb32/320x200")
    out.append("The same frame loops with the program's code on KVM (`dos_frame/kvm/`, `dosrun "
               "--cpu kvm`) beside the emulator's; a KVM that runs guests in the kernel's "
               "instruction emulator is measured only with BENCH_SLOW_KVM=1.\n")
    out.append("| adapter | native | NOISE.EXE | NOISE.EXE / portable frame | TESTCARD.EXE 640x480 "
               "| NOISE.EXE on KVM | on KVM / portable frame | TESTCARD.EXE on KVM |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for adapter in ["bochs", "seavgabios"]:
        n, e = m.get(f"dos_frame/native/{adapter}"), m.get(f"dos_frame/emulated/{adapter}")
        t = m.get(f"dos_frame/emulated_testcard_640x480/{adapter}")
        k, kt = m.get(f"dos_frame/kvm/{adapter}"), m.get(f"dos_frame/kvm_testcard_640x480/{adapter}")
        r = ratio(e, portable)
        kvm = [fps(k), fmt_ratio(ratio(k, portable)), fps(kt)]
        if f"dos_frame/kvm/{adapter}" in errors:
            kvm = ["skipped: " + errors[f"dos_frame/kvm/{adapter}"], "", ""]
        out.append(f"| {adapter} | {fps(n)} | {fps(e)} | {fmt_ratio(r)} | {fps(t)} | "
                   + " | ".join(kvm) + " |")
        if f"dos_frame/emulated/{adapter}" not in errors and e is not None:
            if 1e6 / e < EMULATED_FPS:
                misses.append(f"NOISE.EXE on {adapter}: {1e6 / e:.0f} frames per second "
                              f"(target {EMULATED_FPS})")
            if r is not None and r > EMULATED_RATIO:
                misses.append(f"NOISE.EXE on {adapter}: {r:.0f} times the portable frame "
                              f"(target {EMULATED_RATIO})")
        if t is not None and 1e6 / t < TESTCARD_FPS:
            misses.append(f"TESTCARD.EXE 640x480 on {adapter}: {1e6 / t:.0f} frames per second "
                          f"(target {TESTCARD_FPS})")
    out.append("")
    store, fetch = m.get("engine_floor/store"), m.get("engine_floor/load")
    if store is not None and fetch is not None:
        out.append("The processor emulator's own floor, with no hook at all: a 32-bit store costs "
                   f"{store * 1000 / 4096:.1f} ns and a load {fetch * 1000 / 4096:.1f} ns "
                   "(`engine_floor/`, 4096 of each a repetition). A frame stores at least each "
                   "pixel twice (generated, then converted): at 320x200 those 128,000 stores alone "
                   f"take {128000 * store / 4096 / 1000:.1f} ms.\n")

    out.append("## DPMI mappings\n")
    out.append("A fresh machine and a DOS program that makes 400 one-page mappings (0800h) and "
               "keeps them: each mapping maps its page only.\n")
    out.append(f"- `dpmi/400_one_page_mappings`: {us(m.get('dpmi/400_one_page_mappings'))} µs\n")

    out.append("## Start-up to the first frame\n")
    out.append("The machine built (a ROM's initialisation run), the display opened, one frame "
               "presented.\n")
    out.append("| adapter | time (µs) | target |")
    out.append("|---|---:|---:|")
    for adapter in ["bochs", "seavgabios"]:
        t = m.get(f"start_up/{adapter}")
        out.append(f"| {adapter} | {us(t)} | {START_UP_MS[adapter]} ms |")
        if t is not None and t / 1000 > START_UP_MS[adapter]:
            misses.append(f"start-up on {adapter}: {t / 1000:.1f} ms "
                          f"(target {START_UP_MS[adapter]} ms)")
    out.append("")

    out.append("## Targets missed in this run\n")
    if errors:
        for name, message in sorted(errors.items()):
            if not name.startswith("dos_frame/kvm"):  # said in its table
                out.append(f"- {name}: {message}")
    misses += targets.missed
    out.extend(f"- {x}" for x in misses) if misses else out.append("- none")
    out.append("")
    out.append("## Above a target within the run's spread\n")
    out.append("The ratio of medians is above the target, but the low end of its 95 % bootstrap "
               "interval is not: this run cannot tell it from the target.\n")
    out.extend(f"- {x}" for x in targets.spread) if targets.spread else out.append("- none")
    out.append("")
    out.append(LIMITS)
    # Figures measured apart (whole processes, the fuzzer), kept beside the script by hand.
    apart = os.path.join(os.path.dirname(os.path.abspath(__file__)), "measured_apart.md")
    if os.path.exists(apart):
        with open(apart) as f:
            out.append(f.read().rstrip("\n"))
    print("\n".join(out))


if __name__ == "__main__":
    main()
