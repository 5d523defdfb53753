#!/usr/bin/env python3
"""Builds the benchmarks, runs every bench_* program at each instruction-set
level of this machine and writes docs/performance.md: a summary table of
ratios, plots of throughput against size for the main scans, and the full
tables.

Ratio = peer time / zynch time for the same case: above 1 means zynch is
faster. Benchmarks are named "<export>/<case>/<implementation>", where the
case starts with the string size in bytes when it has one. The level is
chosen by the core library's feature mask (ZYNCORE_CPU_FEATURES); "best" runs
without one, so the library takes the widest level the processor has.

The plots need Debian's matplotlib (python3-matplotlib), so run this with the
system interpreter: /usr/bin/python3 bench/run.py.
"""
import argparse
import datetime
import json
import math
import os
import platform
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# name: (title, feature mask or None for the machine's own)
LEVELS = {
    "best": ("Best level of this machine", None),
    "avx2": ("AVX2 level (feature mask 0x110)", "0x110"),
    "ssse3": ("SSSE3 level (feature mask 0x10)", "0x10"),
}
SIZES = [16, 256, 4096, 65536, 1048576]
SIZE_NAMES = {16: "16 B", 256: "256 B", 4096: "4 KiB", 65536: "64 KiB", 1048576: "1 MiB"}
# The main scans plotted: export, the case after the size, peer.
PLOTS = [
    ("FindC_8u", "none", "memchr"),
    ("FindRevC_8u", "none", "memrchr"),
    ("FindCAny_8u", "s4/none", "strpbrk"),
    ("Find_8u", "n8/none", "memmem"),
    ("Compare_8u", "", "memcmp"),
    ("CompareIgnoreCaseLatin_8u", "", "strncasecmp"),
]


def machine():
    model = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} logical processors, {platform.system()} {platform.release()}"


def build(directory):
    subprocess.run(["cmake", "-S", ROOT, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
                    "-DZYNCH_TESTS=OFF", "-DZYNCH_EXAMPLES=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "-j", str(min(4, os.cpu_count() or 2))], check=True,
                   stdout=subprocess.DEVNULL)


def programs(directory, program_filter):
    bench_dir = os.path.join(directory, "bench")
    for program in sorted(os.listdir(bench_dir)):
        path = os.path.join(bench_dir, program)
        if not program.startswith("bench_") or not os.access(path, os.X_OK) or os.path.isdir(path):
            continue
        if program_filter and program_filter not in program:
            continue
        yield program


def to_ns(value, unit):
    return value * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def run_once(path, mask, min_time, repetitions, fastest):
    env = dict(os.environ)
    env.pop("ZYNCORE_CPU_FEATURES", None)
    if mask is not None:
        env["ZYNCORE_CPU_FEATURES"] = mask
    out = subprocess.run([path, "--benchmark_format=json", f"--benchmark_min_time={min_time}",
                          f"--benchmark_repetitions={repetitions}"],
                         check=True, capture_output=True, text=True, env=env).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        time = to_ns(b["real_time"], b["time_unit"])
        fastest[name] = min(time, fastest.get(name, time))


def run_programs(directory, levels, program_filter, min_time, repetitions, processes):
    """results[level][program][name] = ns, the fastest repetition of each case over
    several processes: the machine may be shared, and a process can draw
    buffer and code addresses that slow both sides of a short case for its
    whole run. The levels take turns, program by program, so that a slow
    spell of the machine falls on all alike."""
    results = {level: {} for level in levels}
    for program in programs(directory, program_filter):
        for _ in range(processes):
            for level in levels:
                run_once(os.path.join(directory, "bench", program), LEVELS[level][1], min_time, repetitions,
                         results[level].setdefault(program, {}))
    return results


def split(name):
    """(export, size or None, rest of the case, implementation)."""
    case, _, impl = name.rpartition("/")
    export, _, rest = case.partition("/")
    head, _, tail = rest.partition("/")
    if head.isdigit():
        return export, int(head), tail, impl
    return export, None, rest, impl


def pairs(times):
    """{(export, peer): {(size, rest): ratio}} for every case with a zynch entry."""
    ours = {}
    for name, ns in times.items():
        export, size, rest, impl = split(name)
        if impl == "zynch":
            ours[(export, size, rest)] = ns
    out = {}
    for name, ns in times.items():
        export, size, rest, impl = split(name)
        if impl == "zynch" or (export, size, rest) not in ours:
            continue
        out.setdefault((export, impl), {})[(size, rest)] = ns / ours[(export, size, rest)]
    return out


def summary(results, levels):
    """The lowest ratio over the sub-cases of each size, at the best and the
    SSSE3 level (the others are in the full tables and the plots)."""
    levels = [level for level in levels if level in ("best", "ssse3")] or levels
    by_level = {level: pairs(results[level]) for level in levels}
    keys = list(by_level[levels[0]])
    sized = [k for k in keys if any(size is not None for size, _ in by_level[levels[0]][k])]
    other = [k for k in keys if k not in sized]
    head = "| export | peer | " + " | ".join(f"{SIZE_NAMES[s]} {level}" for level in levels for s in SIZES) + " |"
    lines = [head, "|---|---|" + "---:|" * (len(SIZES) * len(levels))]
    for export, peer in sized:
        cells = []
        for level in levels:
            ratios = by_level[level].get((export, peer), {})
            for s in SIZES:
                values = [r for (size, _), r in ratios.items() if size == s]
                cells.append(f"{min(values):.2f}" if values else "")
        lines.append(f"| {export} | {peer} | " + " | ".join(cells) + " |")
    lines += ["", "Exports measured on whole texts rather than sizes (lowest ratio over the cases named):", "",
              "| export | peer | cases | " + " | ".join(levels) + " |", "|---|---|---|" + "---:|" * len(levels)]
    for export, peer in other:
        cases = sorted({rest for _, rest in by_level[levels[0]][(export, peer)]})
        cells = []
        for level in levels:
            values = list(by_level[level].get((export, peer), {}).values())
            cells.append(f"{min(values):.2f}" if values else "")
        lines.append(f"| {export} | {peer} | {', '.join(cases)} | " + " | ".join(cells) + " |")
    return lines


def full_table(times):
    cases = {}
    for name, ns in times.items():
        case, _, impl = name.rpartition("/")
        cases.setdefault(case, {})[impl] = ns
    lines = ["| case | zynch ns | peer | peer ns | ratio |", "|---|---:|---|---:|---:|"]
    for case, impls in cases.items():
        ours = impls.get("zynch")
        for peer, theirs in impls.items():
            if peer == "zynch" or ours is None:
                continue
            lines.append(f"| {case} | {ours:.1f} | {peer} | {theirs:.1f} | {theirs / ours:.2f} |")
    # One figure per peer over all of its cases: the geometric mean of the ratios.
    logs = {}
    for impls in cases.values():
        ours = impls.get("zynch")
        for peer, theirs in impls.items():
            if peer != "zynch" and ours:
                logs.setdefault(peer, []).append(math.log(theirs / ours))
    if logs:
        means = ", ".join(f"{peer} {math.exp(sum(v) / len(v)):.2f}" for peer, v in logs.items())
        lines += ["", f"Geometric mean of the ratios: {means}."]
    return lines


def scaling(entries):
    """Rows of the scaling table for cases named "<base>/threads:<n>": the
    zynch time at n threads, the speedup over 1 thread and the parallel
    efficiency (speedup / n)."""
    times = {}
    for name, ns in entries.items():
        case, _, impl = name.rpartition("/")
        base, _, threads = case.rpartition("/threads:")
        if impl != "zynch" or not threads.isdigit():
            continue
        times.setdefault(base, {})[int(threads)] = ns
    lines = []
    for base, by_threads in times.items():
        one = by_threads.get(1)
        if one is None:
            continue
        if not lines:
            lines = ["| case | threads | zynch ns | speedup | efficiency |", "|---|---:|---:|---:|---:|"]
        for threads in sorted(by_threads):
            speedup = one / by_threads[threads]
            lines.append(f"| {base} | {threads} | {by_threads[threads]:.1f} | {speedup:.2f} | "
                         f"{speedup / threads:.2f} |")
    return lines


def merge(path, fresh, note):
    """The file at path with the program sections of fresh put in place of
    its own (or added at the end of their level's full table), so that a run
    of a few programs keeps the figures of the others; the sections without
    programs (the summary, the plots) stay as they were."""
    def parse(text):
        head, builds, build, program = [], {}, None, None
        for line in text.splitlines():
            if line.startswith("## "):
                build, program = line, None
                builds.setdefault(build, {None: []})
            elif line.startswith("### ") and build is not None:
                program = line
                builds[build][program] = []
            elif build is None:
                head.append(line)
            else:
                builds[build][program].append(line)
        return head, builds

    head, builds = parse(open(path).read())
    _, new = parse(fresh)
    for build, programs in new.items():
        for program, lines in programs.items():
            if program is not None:
                builds.setdefault(build, {None: [""]})[program] = [lines[0], note] + lines[1:] if lines else [note]
    out = list(head)
    for build, programs in builds.items():
        out.append(build)
        for program, lines in programs.items():
            if program is not None:
                out.append(program)
            out.extend(lines)
    return "\n".join(out).rstrip("\n") + "\n"


def plots(results, levels, out_dir):
    """One throughput plot per main scan; returns the Markdown lines."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    os.makedirs(out_dir, exist_ok=True)
    lines = []
    for export, rest, peer in PLOTS:
        def name(size, impl):
            return "/".join(p for p in (export, str(size), rest, impl) if p)
        if not all(name(s, "zynch") in results[levels[0]] for s in SIZES):
            continue
        figure, axes = plt.subplots(figsize=(6, 3.6))
        for level in levels:
            axes.plot(SIZES, [s / results[level][name(s, "zynch")] for s in SIZES], marker="o",
                      label=f"zynch, {level}")
        peer_ns = [min(results[level].get(name(s, peer), math.inf) for level in levels) for s in SIZES]
        axes.plot(SIZES, [s / ns for s, ns in zip(SIZES, peer_ns)], marker="s", linestyle="--", color="black",
                  label=peer)
        axes.set_xscale("log", base=2)
        axes.set_xticks(SIZES, [SIZE_NAMES[s] for s in SIZES])
        axes.set_ylabel("bytes per ns")
        axes.set_title(f"{export} ({'/'.join(p for p in (rest,) if p) or 'all'}) against {peer}")
        axes.grid(True, alpha=0.3)
        axes.legend(fontsize="small")
        figure.tight_layout()
        file = f"{export}.png"
        figure.savefig(os.path.join(out_dir, file), dpi=100)
        plt.close(figure)
        lines.append(f"![{export} against {peer}](performance/{file})")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--levels", default="best,avx2,ssse3", help="comma-separated: " + ",".join(LEVELS))
    parser.add_argument("--filter", default="",
                        help="run only programs whose name contains this; the other sections of --out are kept")
    parser.add_argument("--min-time", default="0.05", help="seconds per benchmark")
    parser.add_argument("--repetitions", default="2", help="runs per benchmark in each process; the fastest counts")
    parser.add_argument("--processes", type=int, default=3, help="runs of each program; the fastest counts")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    args = parser.parse_args()

    levels = args.levels.split(",")
    command = "python3 bench/run.py " + " ".join(sys.argv[1:])
    directory = os.path.join(ROOT, "build-bench")
    build(directory)
    results = run_programs(directory, levels, args.filter, args.min_time, args.repetitions, args.processes)
    out_dir = os.path.join(os.path.dirname(os.path.abspath(args.out)), "performance")
    header = [
        "# Performance",
        "",
        "Ratio = peer time / zynch time for the same case (above 1: zynch is faster). One build, run at each",
        "instruction-set level: \"best\" is the widest level this machine has (chosen at load), the others are",
        "forced with the core library's feature mask.",
        "",
        f"- Machine: {machine()}",
        f"- Command: `{command.strip()}`",
        f"- Date: {datetime.date.today().isoformat()}",
        f"- Each time is the fastest of {args.processes} processes x {args.repetitions} repetitions of at least "
        f"{args.min_time} s; the levels take turns program by program.",
        "",
    ]
    sections = []
    if not args.filter:
        # The summary and the plots cover every program: a filtered run keeps
        # those of the file.
        flat = {level: {name: ns for times in results[level].values() for name, ns in times.items()}
                for level in levels}
        sections += ["## Summary", "",
                     "The lowest ratio over the sub-cases of each size (match at the end or none, needle and set "
                     "sizes).", ""]
        sections += summary(flat, levels) + ["", "## Throughput of the main scans", ""]
        sections += plots(flat, levels, out_dir) + [""]
    for level in levels:
        sections += [f"## Full table: {LEVELS[level][0]}", ""]
        for program, times in results[level].items():
            sections += [f"### {program}", ""] + full_table(times) + [""]
            rows = scaling(times)
            if rows:
                sections += ["Scaling: speedup = time at 1 thread / time at n threads; efficiency = speedup / n.", ""]
                sections += rows + [""]
    text = "\n".join(header + sections) + "\n"
    if args.filter and os.path.exists(args.out):
        text = merge(args.out, text, f"Updated {datetime.date.today().isoformat()} by `{command.strip()}`, "
                                     f"fastest of {args.processes} processes x {args.repetitions} repetitions.\n")
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as out:
        out.write(text)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
