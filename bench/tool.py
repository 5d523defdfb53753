#!/usr/bin/env python3
"""Times the zynch tool against the programs it stands in for.

grep: `zynch grep -c` against `grep -P -c` and `rg -c` on 200 MB of
bench/data/sherlock.txt repeated, for twelve patterns, with the counts
checked equal. replace against `sed -E` and `perl -pe`, scan (-j 1/2/4/8)
against `rg -f`, convert against iconv, on 20 MB of the same text. The texts
are written to a temporary directory at run time.

Usage: bench/tool.py [--tool PATH] [--write] (PATH defaults to
build/x86-64/cli/zynch; --write puts the tables into the "Command-line tool"
section of docs/performance.md, which bench/run.py keeps as it stands).
"""
import argparse
import hashlib
import os
import pathlib
import platform
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "bench" / "data" / "sherlock.txt"
DOC = ROOT / "docs" / "performance.md"
HEADING = "## Command-line tool"

GREP_PATTERNS = [
    ("literal", "Sherlock Holmes"),
    ("caseless literal", "(?i)sherlock holmes"),
    ("3-word alternation", "Sherlock|Holmes|Watson"),
    ("word ending in ing", "[a-zA-Z]+ing"),
    ("word ending in nn", r"\w+nn\b"),
    ("spaced ing word", r"\s[a-zA-Z]{0,12}ing\s"),
    ("no match", "zqzqzqzq"),
    ("line start", "^"),
    ("any line", ".*"),
    ("two capitalised words", "[A-Z][a-z]+ [A-Z][a-z]+"),
    ("word before Holmes", r"(\w+) Holmes"),
    ("Holmes then Watson", "Holmes.{10,25}Watson"),
]

SCAN_PATTERNS = [
    "Sherlock", "Holmes", "Watson", "Irene", "Adler", r"\b\w+ing\b", "[A-Z][a-z]+ [A-Z][a-z]+",
    "Baker Street", r"\d+", r"Mr\. \w+", "Lestrade", "(?i)moriarty", "Scotland Yard", r"\w+ly\b", "said",
    r"the \w+ of", "Professor", "London", "door", "night",
]


def best(command, runs, stdin=None):
    """Best wall time of `runs` runs, and the output of the last."""
    times = []
    output = b""
    for _ in range(runs):
        with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
            start = time.perf_counter()
            done = subprocess.run(command, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            times.append(time.perf_counter() - start)
        if done.returncode not in (0, 1):
            sys.exit(f"{' '.join(command)}: status {done.returncode}: {done.stderr.decode(errors='replace')}")
        output = done.stdout
        if times[-1] > 5:  # a slow run is measured once
            break
    return min(times), output


def digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


def seconds(value):
    return f"{value:.3f}"


def grep_table(tool, text, runs):
    rows = ["| pattern | count | zynch grep -c | grep -P -c | rg -c | zynch / grep -P | zynch / rg |",
            "|---|---:|---:|---:|---:|---:|---:|"]
    for name, pattern in GREP_PATTERNS:
        z, zout = best([tool, "grep", "-c", pattern, text], runs)
        g, gout = best(["grep", "-P", "-c", pattern, text], runs)
        r, rout = best(["rg", "-c", pattern, text], runs)
        counts = {zout.strip() or b"0", gout.strip() or b"0", rout.strip() or b"0"}
        if len(counts) != 1:
            sys.exit(f"{pattern}: counts differ: zynch {zout!r}, grep -P {gout!r}, rg {rout!r}")
        rows.append(f"| {name}: `{pattern.replace('|', chr(92) + '|')}` | {zout.decode().strip()} | {seconds(z)} | "
                    f"{seconds(g)} | {seconds(r)} | {g / z:.2f}x | {r / z:.2f}x |")
    return rows


def replace_table(tool, text, runs):
    cases = [
        ("literal", [tool, "replace", "-g", "Holmes", "H.", text], ["sed", "-E", "s/Holmes/H./g", text],
         ["perl", "-pe", "s/Holmes/H./g", text]),
        ("`(\\w+) Holmes`", [tool, "replace", "-g", r"(\w+) Holmes", "$1 H.", text],
         ["sed", "-E", r"s/(\w+) Holmes/\1 H./g", text], ["perl", "-pe", r"s/(\w+) Holmes/$1 H./g", text]),
    ]
    rows = ["| replace -g | zynch replace | sed -E | perl -pe | same output | zynch / sed |",
            "|---|---:|---:|---:|---|---:|"]
    for name, z_cmd, s_cmd, p_cmd in cases:
        z, zout = best(z_cmd, runs)
        s, sout = best(s_cmd, runs)
        p, pout = best(p_cmd, runs)
        same = "yes" if digest(zout) == digest(sout) == digest(pout) else "no"
        rows.append(f"| {name} | {seconds(z)} | {seconds(s)} | {seconds(p)} | {same} | {s / z:.2f}x |")
    return rows


def scan_table(tool, text, patterns, runs):
    rows = ["| scan -g, 20 patterns | seconds | speed-up over -j 1 |", "|---|---:|---:|"]
    one = None
    reference = None
    for threads in (1, 2, 4, 8):
        t, output = best([tool, "scan", "-g", "-j", str(threads), patterns, text], runs)
        if reference is None:
            reference = output
        elif output != reference:
            sys.exit(f"scan -j {threads} differs from -j 1")
        one = one or t
        rows.append(f"| zynch scan -j {threads} | {seconds(t)} | {one / t:.2f}x |")
    t, _ = best(["rg", "-c", "-f", patterns, text], runs)
    rows.append(f"| rg -c -f (lines with any match) | {seconds(t)} | |")
    return rows


def convert_table(tool, text, runs):
    rows = ["| convert UTF-8 to UTF-16LE | seconds | same output |", "|---|---:|---|"]
    z, zout = best([tool, "convert", "--to", "utf16le", text], runs)
    i, iout = best(["iconv", "-f", "UTF-8", "-t", "UTF-16LE", text], runs)
    same = "yes" if digest(zout) == digest(iout) else "no"
    rows.append(f"| zynch convert | {seconds(z)} | {same} |")
    rows.append(f"| iconv | {seconds(i)} | |")
    t, _ = best([tool, "convert", "--strict", "--to", "utf16le", text], runs)
    rows.append(f"| zynch convert --strict | {seconds(t)} | |")
    return rows


def machine():
    cpu = "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} logical processors, {platform.system()} {platform.release()}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=str(ROOT / "build" / "x86-64" / "cli" / "zynch"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    for program in ("grep", "rg", "sed", "perl", "iconv"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is missing (Debian: apt-get install ripgrep sed perl libc-bin)")
    sample = SAMPLE.read_bytes()
    with tempfile.TemporaryDirectory() as work:
        big = os.path.join(work, "sherlock-200mb.txt")
        small = os.path.join(work, "sherlock-20mb.txt")
        patterns = os.path.join(work, "patterns.txt")
        with open(big, "wb") as f:
            f.write(sample * (200_000_000 // len(sample) + 1))
        with open(small, "wb") as f:
            f.write(sample * (20_000_000 // len(sample) + 1))
        with open(patterns, "w") as f:
            f.write("\n".join(SCAN_PATTERNS) + "\n")
        size = lambda path: f"{os.path.getsize(path) / 1e6:.0f} MB"
        lines = [HEADING, "",
                 "The zynch tool against GNU grep -P, ripgrep, sed, perl and iconv. "
                 f"`bench/tool.py` on {machine()}: best of {args.runs} wall-clock runs in seconds (a run over "
                 f"5 s once), `bench/data/sherlock.txt` repeated to {size(big)} for grep and to {size(small)} "
                 "for the others, the counts and outputs checked equal.", ""]
        lines += grep_table(args.tool, big, args.runs) + [""]
        lines += replace_table(args.tool, small, args.runs) + [""]
        lines += scan_table(args.tool, small, patterns, args.runs) + [""]
        lines += convert_table(args.tool, small, args.runs)
    table = "\n".join(lines) + "\n"
    print(table)
    if args.write:
        doc = DOC.read_text().splitlines() if DOC.exists() else []
        start = next((i for i, line in enumerate(doc) if line.startswith(HEADING)), None)
        if start is None:
            doc += [""] + lines
        else:
            end = next((i for i in range(start + 1, len(doc)) if doc[i].startswith("## ")), len(doc))
            doc[start:end] = lines + [""]
        DOC.write_text("\n".join(doc) + "\n")


if __name__ == "__main__":
    main()
