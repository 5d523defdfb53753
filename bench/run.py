#!/usr/bin/env python3
"""Builds the benchmarks, runs the bench_* programs at each instruction-set
level of this machine, keeps every figure in docs/performance/results.json and
writes two documents from it: docs/performance.md (method, machine, summary
tables of strings, patterns and the tool, and plots) and
docs/performance-full.md (every case at every level).

Ratio = peer time / zynch time for the same case: above 1 means zynch is
faster. Benchmarks are named "<export>/<case>/<implementation>", where the
case starts with the string size in bytes when it has one. A benchmark that
reports an error (a count that differs from zynch's, a timeout, an engine
error) is listed with its reason instead of a time. The level is chosen by the
core library's feature mask (ZYNCORE_CPU_FEATURES); "best" runs without one,
so the library takes the widest level the processor has.

--filter runs only some programs and keeps the stored figures of the others;
--baseline first keeps the stored figures of the programs about to run as
their "before", which the pattern tables then show next to the new figures.

The plots need Debian's matplotlib (python3-matplotlib), so run this with the
system interpreter: /usr/bin/python3 bench/run.py.
"""
import argparse
import datetime
import json
import math
import os
import platform
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = os.path.join(ROOT, "docs")
STORE = os.path.join(DOCS, "performance", "results.json")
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
WIDE = "bench_regex_wide"
LINES = "bench_regex_lines"
PATTERN_PEERS = ["pcre2", "pcre2-jit", "re2", "vectorscan", "std::regex"]
# The patterns of the short-subject benchmark, in the order of its table.
LINE_PATTERNS = ["literal", "caseless", "alternation-3", "ing-words", "date-groups", "user-group", "error-line",
                 "ipv4-groups", "never", "dot-star"]
# The section that bench/tool.py --write fills.
TOOL_HEADING = "## Command-line tool"
# The programs that time several threads: one core would serialise them.
THREADED = {"bench_regex_sets"}
# The categories of the wide pattern benchmark, in the order of its table.
CATEGORIES = ["literal", "alternation", "caseless", "classes", "words", "bounded", "unicode", "captures", "anchored",
              "backrefs", "lookaround", "catastrophic", "nomatch"]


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
    wanted = [f for f in program_filter.split(",") if f]
    for program in sorted(os.listdir(bench_dir)):
        path = os.path.join(bench_dir, program)
        if not program.startswith("bench_") or not os.access(path, os.X_OK) or os.path.isdir(path):
            continue
        if wanted and not any(f in program for f in wanted):
            continue
        yield program


def to_ns(value, unit):
    return value * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def run_once(path, mask, min_time, repetitions, taskset, into):
    env = dict(os.environ)
    env.pop("ZYNCORE_CPU_FEATURES", None)
    if mask is not None:
        env["ZYNCORE_CPU_FEATURES"] = mask
    command = ["taskset", "-c", taskset] if taskset else []
    out = subprocess.run(command + [path, "--benchmark_format=json", f"--benchmark_min_time={min_time}",
                                    f"--benchmark_repetitions={repetitions}"],
                         check=True, capture_output=True, text=True, env=env).stdout
    times, counters, errors = into["times"], into["counters"], into["errors"]
    for b in json.loads(out)["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        if b.get("run_type", "iteration") != "iteration":
            continue
        time = to_ns(b["real_time"], b["time_unit"])
        times[name] = min(time, times.get(name, time))
        if "lines" in b:
            counters[name] = {"lines": b["lines"]}


def run_programs(directory, levels, program_filter, min_time, repetitions, processes, taskset, taskset_threads):
    """{program: {level: {"times", "counters", "errors"}}}, the fastest
    repetition of each case over several processes: the machine may be
    shared, and a process can draw buffer and code addresses that slow both
    sides of a short case for its whole run. The levels take turns, program
    by program, so that a slow spell of the machine falls on all alike."""
    results = {}
    for program in programs(directory, program_filter):
        print(f"running {program}", file=sys.stderr, flush=True)
        per_level = {level: {"times": {}, "counters": {}, "errors": {}} for level in levels}
        for _ in range(processes):
            for level in levels:
                run_once(os.path.join(directory, "bench", program), LEVELS[level][1], min_time, repetitions,
                         taskset_threads if program in THREADED else taskset, per_level[level])
        results[program] = per_level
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


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def fmt_ratio(value, bound=False):
    if value is None:
        return ""
    text = f"{value:.2g}" if value < 0.01 else f"{value:.2f}" if value < 100 else f"{value:.0f}"
    return ("≤" if bound else "") + text


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def level_data(store, program, level="best", key="levels"):
    return store["programs"].get(program, {}).get(key, {}).get(level, {"times": {}, "counters": {}, "errors": {}})


def string_programs(store):
    return [p for p in sorted(store["programs"]) if not p.startswith("bench_regex_")]


def strings_summary(store):
    """Best level by size against the strongest peer of each export, the
    lowest ratio over the sub-cases of each size;
    the lowest over the whole-text cases of the exports measured that way;
    and the lowest at SSSE3 over all cases."""
    flat = {level: {} for level in ("best", "ssse3")}
    for program in string_programs(store):
        for level in flat:
            flat[level].update(level_data(store, program, level)["times"])
    best, ssse3 = pairs(flat["best"]), pairs(flat["ssse3"])
    # Against the strongest peer of each export (the lowest ratio): the
    # others are in the full tables.
    strongest = {}
    for key, ratios in best.items():
        if key[0] not in strongest or min(ratios.values()) < min(best[strongest[key[0]]].values()):
            strongest[key[0]] = key
    lines = ["| export | strongest peer | " + " | ".join(SIZE_NAMES[s] for s in SIZES) +
             " | whole texts | SSSE3, lowest |", "|---|---|" + "---:|" * (len(SIZES) + 2)]
    for key in strongest.values():
        ratios = best[key]
        cells = []
        for size in SIZES + [None]:
            values = [r for (s, _), r in ratios.items() if s == size]
            cells.append(fmt_ratio(min(values)) if values else "")
        low = list(ssse3.get(key, {}).values())
        cells.append(fmt_ratio(min(low)) if low else "")
        lines.append(f"| {key[0]} | {key[1]} | " + " | ".join(cells) + " |")
    return lines


def timeout_ns(message):
    found = re.match(r"timeout: more than ([0-9.]+) s", message or "")
    return float(found.group(1)) * 1e9 if found else None


def wide_ratios(data):
    """{(category, case): {peer: (ratio, bound)}}: a zynch timeout counts as
    the time limit, so the ratio it gives is an upper bound."""
    times, errors = data["times"], data["errors"]
    out = {}
    for name in list(times) + list(errors):
        if not name.endswith("/zynch"):
            continue
        _, category, text, case, _ = name.split("/", 4)
        ours, bound = times.get(name), False
        if ours is None:
            ours, bound = timeout_ns(errors.get(name)), True
        if ours is None:
            continue
        base = name[: -len("zynch")]
        for peer in PATTERN_PEERS:
            theirs = times.get(base + peer)
            if theirs is not None:
                out.setdefault((category, f"{text}/{case}"), {})[peer] = (theirs / ours, bound)
    return out


def wide_summary(store, level="best"):
    now = wide_ratios(level_data(store, WIDE, level))
    before = wide_ratios(level_data(store, WIDE, level, key="baseline"))
    categories = [c for c in CATEGORIES if any(k[0] == c for k in now)]
    categories += sorted({k[0] for k in now} - set(categories))
    cases = {c: sum(1 for k in now if k[0] == c) for c in categories}

    def cell(ratios, keys, peer):
        values = [ratios[k][peer] for k in keys if peer in ratios.get(k, {})]
        if not values:
            return ""
        text = fmt_ratio(geomean([r for r, _ in values]), any(b for _, b in values))
        return text + (f" ({len(values)})" if len(values) < len(keys) else "")

    def both(keys, peer):
        ahead = cell(before, keys, peer) if before else ""
        return f"{ahead} → {cell(now, keys, peer)}" if ahead else cell(now, keys, peer)

    lines = ["| category | cases | " + " | ".join(PATTERN_PEERS) + " |", "|---|---:|" + "---:|" * len(PATTERN_PEERS)]
    for category in categories:
        keys = [k for k in now if k[0] == category]
        lines.append(f"| {category} | {cases[category]} | " + " | ".join(both(keys, p) for p in PATTERN_PEERS) + " |")
    keys = [k for k in now if k[0] != "catastrophic"]
    lines.append(f"| **all but catastrophic** | {len(keys)} | " + " | ".join(both(keys, p) for p in PATTERN_PEERS)
                 + " |")
    keys = list(now)
    lines.append(f"| **all** | {len(keys)} | " + " | ".join(both(keys, p) for p in PATTERN_PEERS) + " |")
    return lines


def per_call(data, name):
    ns, counters = data["times"].get(name), data["counters"].get(name)
    return ns / counters["lines"] if ns is not None and counters else None


def lines_summary(store, level="best"):
    """One row per pattern, the texts side by side: zynch's ns per call and
    the ratios, before → now when there is a baseline."""
    now, before = level_data(store, LINES, level), level_data(store, LINES, level, key="baseline")
    texts, patterns = [], []
    for name in list(now["times"]) + list(now["errors"]):
        _, _, text, case, _ = name.split("/", 4)
        texts += [text] if text not in texts else []
        patterns += [case] if case not in patterns else []
    texts.sort(key=lambda t: t != "sherlock")
    patterns.sort(key=lambda p: LINE_PATTERNS.index(p) if p in LINE_PATTERNS else len(LINE_PATTERNS))
    peers = ["pcre2", "pcre2-jit", "re2"]
    head = "| pattern | " + " | ".join(f"{t}: zynch ns | " + " | ".join(peers) for t in texts) + " |"
    lines = [head, "|---|" + "---:|" * ((1 + len(peers)) * len(texts))]

    def ratio(data, base, peer):
        ours, theirs = data["times"].get(base + "/zynch"), data["times"].get(base + "/" + peer)
        return theirs / ours if ours and theirs else None

    def change(old, new, show):
        return (show(old) + " → " if old else "") + (show(new) if new else "")

    for case in patterns:
        cells = []
        for text in texts:
            base = f"RegExpFind_8u/lines/{text}/{case}"
            ours = per_call(now, base + "/zynch")
            cells.append(change(per_call(before, base + "/zynch"), ours, lambda v: f"{v:.0f}")
                         if ours else short_error(now["errors"].get(base + "/zynch", "")))
            for peer in peers:
                cells.append(change(ratio(before, base, peer), ratio(now, base, peer), fmt_ratio)
                             or short_error(now["errors"].get(base + "/" + peer, "")))
        lines.append(f"| {case} | " + " | ".join(cells) + " |")
    return lines


def short_error(message):
    if message.startswith("timeout"):
        return "timeout (>" + message.split("more than ", 1)[1] + ")"
    if message.startswith("not comparable"):
        return "n/c"
    if message.startswith("unsupported"):
        return "unsupported"
    return message


def catastrophic_summary(store):
    now, before = level_data(store, WIDE), level_data(store, WIDE, key="baseline")
    engines = ["zynch"] + PATTERN_PEERS
    lines = ["| case | text | " + " | ".join(engines) + " |", "|---|---|" + "---:|" * len(engines)]
    bases = sorted({n.rpartition("/")[0] for n in list(now["times"]) + list(now["errors"])
                    if n.startswith("RegExpFind_8u/catastrophic/")})
    for base in bases:
        _, _, text, case = base.split("/", 3)
        cells = []
        for engine in engines:
            name = f"{base}/{engine}"
            value = fmt_time(now["times"][name]) if name in now["times"] else short_error(now["errors"].get(name, ""))
            if engine == "zynch" and (name in before["times"] or name in before["errors"]):
                old = before["times"].get(name)
                value = (fmt_time(old) if old else short_error(before["errors"][name])) + " → " + value
            cells.append(value)
        lines.append(f"| `{case}` | {text} | " + " | ".join(cells) + " |")
    return lines


def pattern_failures(store):
    """Counts that differ from zynch's (Vectorscan aside, which counts match
    ends) and zynch's own errors other than timeouts."""
    out = []
    for program in (WIDE, LINES):
        for name, message in sorted(level_data(store, program)["errors"].items()):
            impl = name.rpartition("/")[2]
            if (message.startswith("count differs") or message.startswith("results differ")
                    or (impl == "zynch" and not message.startswith("timeout"))):
                out.append(f"- `{name}`: {message}")
    return out


def other_pattern_programs(store):
    """Per program and export: the geometric mean and the lowest ratio for
    each peer."""
    lines = ["| program | export | geometric mean (lowest) per peer | measured |", "|---|---|---|---|"]
    for program in sorted(store["programs"]):
        if not program.startswith("bench_regex_") or program in (WIDE, LINES):
            continue
        by_export = {}
        for (export, peer), ratios in pairs(level_data(store, program)["times"]).items():
            values = list(ratios.values())
            by_export.setdefault(export, []).append(
                f"{peer} {fmt_ratio(geomean(values))} ({fmt_ratio(min(values))})")
        for export, cells in by_export.items():
            lines.append(f"| {program.removeprefix('bench_')} | {export} | {', '.join(cells)} | "
                         f"{label(store['programs'][program])} |")
    return lines


def full_table(data):
    cases = {}
    for name, ns in data["times"].items():
        case, _, impl = name.rpartition("/")
        cases.setdefault(case, {})[impl] = ns
    lines = ["| case | zynch ns | peer | peer ns | ratio |", "|---|---:|---|---:|---:|"]
    for case, impls in cases.items():
        ours = impls.get("zynch")
        for peer, theirs in impls.items():
            if peer == "zynch":
                continue
            if ours is None:
                lines.append(f"| {case} | | {peer} | {theirs:.1f} | |")
            else:
                lines.append(f"| {case} | {ours:.1f} | {peer} | {theirs:.1f} | {theirs / ours:.2f} |")
    for name, message in data["errors"].items():
        case, _, impl = name.rpartition("/")
        ours = cases.get(case, {}).get("zynch")
        lines.append(f"| {case} | {f'{ours:.1f}' if ours and impl != 'zynch' else ''} | {impl} | {message} | |")
    # One figure per peer over all of its cases: the geometric mean of the ratios.
    logs = {}
    for impls in cases.values():
        ours = impls.get("zynch")
        for peer, theirs in impls.items():
            if peer != "zynch" and ours:
                logs.setdefault(peer, []).append(theirs / ours)
    if logs:
        means = ", ".join(f"{peer} {geomean(v):.2f}" for peer, v in logs.items())
        lines += ["", f"Geometric mean of the ratios: {means}."]
    return lines


def scaling(times):
    """Rows of the scaling table for cases named "<base>/threads:<n>": the
    zynch time at n threads, the speedup over 1 thread and the parallel
    efficiency (speedup / n)."""
    by_base = {}
    for name, ns in times.items():
        case, _, impl = name.rpartition("/")
        base, _, threads = case.rpartition("/threads:")
        if impl != "zynch" or not threads.isdigit():
            continue
        by_base.setdefault(base, {})[int(threads)] = ns
    lines = []
    for base, by_threads in by_base.items():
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


def plots(store, out_dir):
    """One throughput plot per main scan; returns the Markdown lines."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    levels = list(LEVELS)
    flat = {level: {} for level in levels}
    for program in string_programs(store):
        for level in levels:
            flat[level].update(level_data(store, program, level)["times"])
    os.makedirs(out_dir, exist_ok=True)
    lines = []
    for export, rest, peer in PLOTS:
        def name(size, impl):
            return "/".join(p for p in (export, str(size), rest, impl) if p)
        shown = [level for level in levels if all(name(s, "zynch") in flat[level] for s in SIZES)]
        if not shown:
            continue
        figure, axes = plt.subplots(figsize=(6, 3.6))
        for level in shown:
            axes.plot(SIZES, [s / flat[level][name(s, "zynch")] for s in SIZES], marker="o", label=f"zynch, {level}")
        peer_ns = [min(flat[level].get(name(s, peer), math.inf) for level in shown) for s in SIZES]
        axes.plot(SIZES, [s / ns for s, ns in zip(SIZES, peer_ns)], marker="s", linestyle="--", color="black",
                  label=peer)
        axes.set_xscale("log", base=2)
        axes.set_xticks(SIZES, [SIZE_NAMES[s] for s in SIZES])
        axes.set_ylabel("bytes per ns")
        axes.set_title(f"{export} ({rest or 'all'}) against {peer}")
        axes.grid(True, alpha=0.3)
        axes.legend(fontsize="small")
        figure.tight_layout()
        file = f"{export}.png"
        figure.savefig(os.path.join(out_dir, file), dpi=100)
        plt.close(figure)
        lines.append(f"![{export} against {peer}](performance/{file})")
    return lines


def plot_lines(out_dir):
    return [f"![{export} against {peer}](performance/{export}.png)" for export, _, peer in PLOTS
            if os.path.exists(os.path.join(out_dir, f"{export}.png"))]


def tool_section(path):
    """The tool's section of the summary, which bench/tool.py --write fills:
    kept as it stands, up to the next section."""
    kept, inside = [], False
    for line in (open(path).read().splitlines() if os.path.exists(path) else []):
        if line.startswith("## "):
            inside = line == TOOL_HEADING
        if inside:
            kept.append(line)
    while kept and not kept[-1].strip():
        kept.pop()
    return kept or [TOOL_HEADING, "", "Not measured yet: `bench/tool.py --write` fills this section."]


def label(entry):
    """When and on which commit a program was measured."""
    return entry["date"] + (f" at {entry['commit']}" if entry.get("commit") else "")


def measured(store, names):
    dates = {}
    for program in names:
        entry = store["programs"].get(program)
        if entry:
            dates.setdefault((label(entry), entry["command"]), []).append(program)
    return [f"  - {date}, `{command}`: {', '.join(p.removeprefix('bench_') for p in programs)}"
            for (date, command), programs in sorted(dates.items())]


def summary_document(store, plot_markdown, tool):
    regex = [p for p in sorted(store["programs"]) if p.startswith("bench_regex_")]
    lines = [
        "# Performance",
        "",
        "Ratio = peer time / zynch time for the same case (above 1: zynch is faster), both measured in the same",
        "process. One build, run at each instruction-set level: \"best\" is the widest level this machine has",
        "(chosen at load), the others are forced with the core library's feature mask. Each time is the fastest",
        "of several processes x repetitions; the programs run pinned to one core (`taskset`; the pattern-set",
        "program, which times threads, unpinned) while other work may run on the other cores, so only the ratios",
        "are compared, never times across runs. Pattern results are",
        "checked before any timing: a count that differs, a timeout or an engine error is shown instead of a",
        "ratio. Every case at every level: [performance-full.md](performance-full.md).",
        "",
        f"- Machine: {store.get('machine', machine())}",
        "- Measured:",
    ]
    lines += measured(store, string_programs(store) + regex)
    lines += ["- Regenerate: `/usr/bin/python3 bench/run.py` (all), or with `--filter regex_wide,regex_lines` to rerun",
              "  some programs and keep the stored figures of the others (docs/performance/results.json).", ""]
    lines += ["## Strings", "", "Best level, lowest ratio over the sub-cases of each size (match at the end or none, "
              "needle and set sizes) or over the whole texts of the exports measured on texts; last column: the "
              "lowest at SSSE3 over all cases.", ""]
    lines += strings_summary(store) + [""]
    if WIDE in store["programs"]:
        baseline = store["programs"][WIDE].get("baseline_date")
        cases = wide_ratios(level_data(store, WIDE))
        lines += ["## Patterns", "",
                  f"Every match (option g) of {len(cases)} patterns in {len({c for c, _ in cases})} categories over "
                  "sherlock.txt, the DNA text and generated",
                  "log, multilingual and source texts (`bench/bench_regex_wide.cpp`), best level: geometric mean of the",
                  "ratios per category; (n): cases the peer could run with the same count (Vectorscan counts match",
                  "ends, std::regex lacks look-behind and Unicode); ≤: includes zynch timeouts counted as the limit."
                  + (f" Before → now: {baseline} → {label(store['programs'][WIDE])}." if baseline else ""), ""]
        lines += wide_summary(store) + [""]
        if level_data(store, WIDE, "ssse3")["times"]:
            lines += ["The same at the SSSE3 level (feature mask 0x10), the oldest processors the build serves:", ""]
            lines += wide_summary(store, "ssse3") + [""]
        lines += ["Exponential backtracking cases: time of one search (every match) of the short text.", ""]
        lines += catastrophic_summary(store) + [""]
    if LINES in store["programs"]:
        baseline = store["programs"][LINES].get("baseline_date")
        lines += ["One find (without g) per line of sherlock.txt (13052 lines) and of 200000 generated log lines, with",
                  "the groups (`bench/bench_regex_lines.cpp`), best level; ns per call."
                  + (f" Before → now: {baseline} → {label(store['programs'][LINES])}." if baseline else ""), ""]
        lines += lines_summary(store) + [""]
        if level_data(store, LINES, "ssse3")["times"]:
            lines += ["The same at the SSSE3 level:", ""] + lines_summary(store, "ssse3") + [""]
    failures = pattern_failures(store)
    lines += ["Results that differ from zynch's: " + ("none." if not failures else ""), ""]
    lines += failures + ([""] if failures else [])
    lines += ["The other pattern programs (the project's find table over sherlock.txt and DNA, compiler, "
              "replacement, pattern sets):", ""]
    lines += other_pattern_programs(store) + [""]
    lines += tool + [""]
    lines += ["## Throughput of the main scans", ""] + plot_markdown
    return "\n".join(lines).rstrip("\n") + "\n"


def full_document(store):
    lines = ["# Performance: every case", "",
             "Generated by `bench/run.py` with [performance.md](performance.md), which explains the method. "
             "Ratio = peer time / zynch time.", ""]
    for level, (title, _) in LEVELS.items():
        lines += [f"## {title}", ""]
        for program in sorted(store["programs"]):
            entry = store["programs"][program]
            data = entry["levels"].get(level)
            if not data:
                continue
            lines += [f"### {program}", "",
                      f"Measured {label(entry)} by `{entry['command']}`, fastest of {entry['processes']} processes x "
                      f"{entry['repetitions']} repetitions of at least {entry['min_time']} s.", ""]
            lines += full_table(data) + [""]
            rows = scaling(data["times"])
            if rows:
                lines += ["Scaling: speedup = time at 1 thread / time at n threads; efficiency = speedup / n.", ""]
                lines += rows + [""]
    return "\n".join(lines).rstrip("\n") + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--levels", default="best,avx2,ssse3", help="comma-separated: " + ",".join(LEVELS))
    parser.add_argument("--filter", default="",
                        help="run only programs whose name contains one of these comma-separated words; the "
                             "stored figures of the others are kept")
    parser.add_argument("--baseline", action="store_true",
                        help="keep the stored figures of the programs run as their 'before'")
    parser.add_argument("--min-time", default="0.05", help="seconds per benchmark")
    parser.add_argument("--repetitions", default="2", help="runs per benchmark in each process; the fastest counts")
    parser.add_argument("--processes", type=int, default=3, help="runs of each program; the fastest counts")
    parser.add_argument("--taskset", default="", help="pin the programs to these cores (taskset -c)")
    parser.add_argument("--taskset-threads", default="",
                        help="the cores of the programs that time several threads (default: not pinned)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"),
                        help="where to build (one per run that overlaps another)")
    parser.add_argument("--no-run", action="store_true", help="only write the documents from the stored figures")
    args = parser.parse_args()

    out_dir = os.path.join(DOCS, "performance")
    ran = {}
    if not args.no_run:
        levels = args.levels.split(",")
        command = "python3 bench/run.py " + " ".join(sys.argv[1:])
        commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True).stdout.strip()
        directory = os.path.abspath(args.build_dir)
        build(directory)
        ran = run_programs(directory, levels, args.filter, args.min_time, args.repetitions, args.processes,
                           args.taskset, args.taskset_threads)
    # Read after the run, so that runs of other programs that ended meanwhile
    # keep their figures.
    store = json.load(open(STORE)) if os.path.exists(STORE) else {"programs": {}}
    if ran:
        for program, per_level in ran.items():
            old = store["programs"].get(program, {})
            entry = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
                     "commit": commit, "command": command.strip(),
                     "processes": args.processes, "repetitions": args.repetitions, "min_time": args.min_time,
                     "levels": per_level}
            if args.baseline and old:
                entry["baseline"], entry["baseline_date"] = old["levels"], label(old)
            elif "baseline" in old:
                entry["baseline"], entry["baseline_date"] = old["baseline"], old["baseline_date"]
            store["programs"][program] = entry
        store["machine"] = machine()
        os.makedirs(out_dir, exist_ok=True)
        with open(STORE, "w") as out:
            json.dump(store, out, indent=0, sort_keys=True)
            out.write("\n")
    # The plots change only when the programs they show ran.
    plotted = any(p in ran for p in ("bench_search", "bench_compare"))
    plot_markdown = plots(store, out_dir) if plotted else plot_lines(out_dir)
    summary_path = os.path.join(DOCS, "performance.md")
    text = summary_document(store, plot_markdown, tool_section(summary_path))
    with open(summary_path, "w") as out:
        out.write(text)
    with open(os.path.join(DOCS, "performance-full.md"), "w") as out:
        out.write(full_document(store))
    print(f"wrote {summary_path} and docs/performance-full.md")


if __name__ == "__main__":
    main()
