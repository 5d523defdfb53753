#!/usr/bin/env python3
"""Builds the benchmarks (default and native builds), runs every bench_*
program and writes the ratio table to docs/performance.md.

Ratio = peer time / zynch time for the same case: above 1 means zynch is
faster. Benchmarks are named "<export>/<case>/<implementation>".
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
BUILDS = {
    "default": ("Default build (SSE2/SSSE3 kernels)", []),
    "native": ("Native build (-DZYNCH_NATIVE=ON, -march=native)", ["-DZYNCH_NATIVE=ON"]),
}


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


def build(kind, directory):
    flags = BUILDS[kind][1]
    subprocess.run(["cmake", "-S", ROOT, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
                    "-DZYNCH_TESTS=OFF", "-DZYNCH_EXAMPLES=OFF"] + flags, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "-j", str(min(8, os.cpu_count() or 2))], check=True,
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


def run_once(path, min_time, repetitions, fastest):
    out = subprocess.run([path, "--benchmark_format=json", f"--benchmark_min_time={min_time}",
                          f"--benchmark_repetitions={repetitions}"],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        time = to_ns(b["real_time"], b["time_unit"])
        fastest[name] = min(time, fastest.get(name, time))


def run_programs(directories, program_filter, min_time, repetitions, processes):
    """results[kind][program] = [(case, ns, "ns")], the fastest repetition of
    each case over several processes: the machine may be shared, and a
    process can draw buffer and code addresses that slow both sides of a
    short case for its whole run. The builds take turns, program by program,
    so that a slow spell of the machine falls on both alike."""
    results = {kind: {} for kind in directories}
    first = next(iter(directories.values()))
    for program in programs(first, program_filter):
        fastest = {kind: {} for kind in directories}
        for _ in range(processes):
            for kind, directory in directories.items():
                run_once(os.path.join(directory, "bench", program), min_time, repetitions, fastest[kind])
        for kind in directories:
            results[kind][program] = [(name, time, "ns") for name, time in fastest[kind].items()]
    return results


def to_ns(value, unit):
    return value * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def table(entries):
    cases = {}
    order = []
    for name, value, unit in entries:
        case, _, impl = name.rpartition("/")
        if case not in cases:
            cases[case] = {}
            order.append(case)
        cases[case][impl] = to_ns(value, unit)
    lines = ["| case | zynch ns | peer | peer ns | ratio |", "|---|---:|---|---:|---:|"]
    for case in order:
        impls = cases[case]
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
    for name, value, unit in entries:
        case, _, impl = name.rpartition("/")
        base, _, threads = case.rpartition("/threads:")
        if impl != "zynch" or not threads.isdigit():
            continue
        times.setdefault(base, {})[int(threads)] = to_ns(value, unit)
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
    its own (or added at the end of their build), so that a run of a few
    programs keeps the figures of the others."""
    def parse(text):
        head, builds, build, program = [], {}, None, None
        for line in text.splitlines():
            if line.startswith("## "):
                build, program = line, None
                builds.setdefault(build, {})
            elif line.startswith("### ") and build is not None:
                program = line
                builds[build][program] = []
            elif build is None:
                head.append(line)
            elif program is not None:
                builds[build][program].append(line)
        return head, builds

    head, builds = parse(open(path).read())
    _, new = parse(fresh)
    for build, programs in new.items():
        for program, lines in programs.items():
            builds.setdefault(build, {})[program] = [lines[0], note] + lines[1:] if lines else [note]
    out = list(head)
    for build, programs in builds.items():
        out.append(build)
        out.append("")
        for program, lines in programs.items():
            out.append(program)
            out.extend(lines)
    return "\n".join(out).rstrip("\n") + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--builds", default="default,native", help="comma-separated: default,native")
    parser.add_argument("--filter", default="",
                        help="run only programs whose name contains this; the other sections of --out are kept")
    parser.add_argument("--min-time", default="0.05", help="seconds per benchmark")
    parser.add_argument("--repetitions", default="2", help="runs per benchmark in each process; the fastest counts")
    parser.add_argument("--processes", type=int, default=3, help="runs of each program; the fastest counts")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    args = parser.parse_args()

    command = "python3 bench/run.py " + " ".join(sys.argv[1:])
    directories = {kind: os.path.join(ROOT, f"build-bench-{kind}") for kind in args.builds.split(",")}
    for kind, directory in directories.items():
        build(kind, directory)
    results = run_programs(directories, args.filter, args.min_time, args.repetitions, args.processes)
    sections = []
    for kind in directories:
        sections.append(f"## {BUILDS[kind][0]}\n")
        for program, entries in results[kind].items():
            sections.append(f"### {program}\n")
            sections.extend(table(entries))
            sections.append("")
            rows = scaling(entries)
            if rows:
                sections.append("Scaling: speedup = time at 1 thread / time at n threads; efficiency = speedup / n.\n")
                sections.extend(rows)
                sections.append("")
    header = [
        "# Performance",
        "",
        "Ratio = peer time / zynch time for the same case (above 1: zynch is faster).",
        "",
        f"- Machine: {machine()}",
        f"- Command: `{command.strip()}`",
        f"- Date: {datetime.date.today().isoformat()}",
        f"- Each time is the fastest of {args.processes} processes x {args.repetitions} repetitions of at least "
        f"{args.min_time} s; the builds take turns program by program.",
        "",
    ]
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
