#!/usr/bin/env python3
"""Writes strings/case_table.cpp, the three-stage case table of the 16-bit
case conversions and the case-insensitive 16-bit comparison.

The mapping is one-to-one per 16-bit unit over the Unicode 2.0 repertoire
(age 1.1 or 2.0 in DerivedAge.txt), from the simple case mappings of
UnicodeData.txt, limited to differences that fit a signed 10-bit delta, with
a few historical rows replaced (OVERRIDES).

  gen_case_table.py                 rewrite strings/case_table.cpp
  gen_case_table.py --check         exit 1 if the committed file differs
  gen_case_table.py --dump FILE     write "unit lower upper" (hex) per unit
"""
import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UCD = os.path.join(ROOT, "data", "ucd-16.0.0")
OUTPUT = os.path.join(ROOT, "strings", "case_table.cpp")

REPERTOIRE_AGES = {"1.1", "2.0"}
DELTA_MIN, DELTA_MAX = -512, 511
LOWER_FLAG, UPPER_FLAG = 1 << 21, 1 << 20
EXPECTED_LOWER_CHANGES, EXPECTED_UPPER_CHANGES = 704, 673

# (first unit, last unit, direction, target of the first unit); a range maps
# unit by unit with the same offset. These keep the mapping of the Unicode 2.0
# era where later data moved or added mappings.
OVERRIDES = [
    (0x018E, 0x018E, "lower", 0x0258),
    (0x019F, 0x019F, "lower", 0x019F),
    (0x01A6, 0x01A6, "lower", 0x01A6),
    (0x10A0, 0x10C5, "lower", 0x10D0),
    (0x0258, 0x0258, "upper", 0x018E),
    (0x01DD, 0x01DD, "upper", 0x01DD),
    (0x0275, 0x0275, "upper", 0x0275),
    (0x0280, 0x0280, "upper", 0x0280),
    (0x0345, 0x0345, "upper", 0x0345),
    (0x03C2, 0x03C2, "upper", 0x03C2),
    (0x1E9B, 0x1E9B, "upper", 0x1E9B),
]


def read_repertoire():
    units = set()
    with open(os.path.join(UCD, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            codes, age = (field.strip() for field in line.split(";"))
            first, _, last = codes.partition("..")
            first = int(first, 16)
            last = int(last, 16) if last else first
            if age in REPERTOIRE_AGES:
                units.update(u for u in range(first, last + 1) if u <= 0xFFFF)
    return units


def read_simple_mappings():
    upper, lower = {}, {}
    with open(os.path.join(UCD, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            code = int(fields[0], 16)
            if fields[12]:
                upper[code] = int(fields[12], 16)
            if fields[13]:
                lower[code] = int(fields[13], 16)
    return upper, lower


def build_mapping():
    """Lowercase and uppercase of every 16-bit unit, as two lists."""
    repertoire = read_repertoire()
    simple_upper, simple_lower = read_simple_mappings()
    lower = list(range(0x10000))
    upper = list(range(0x10000))
    for u in repertoire:
        t = simple_lower.get(u)
        if t is not None and t in repertoire and DELTA_MIN <= t - u <= DELTA_MAX:
            lower[u] = t
        t = simple_upper.get(u)
        if t is not None and t in repertoire and DELTA_MIN <= u - t <= DELTA_MAX:
            upper[u] = t
    for first, last, direction, target in OVERRIDES:
        table = lower if direction == "lower" else upper
        for u in range(first, last + 1):
            table[u] = target + (u - first)
    lower_changes = sum(1 for u in range(0x10000) if lower[u] != u)
    upper_changes = sum(1 for u in range(0x10000) if upper[u] != u)
    if (lower_changes, upper_changes) != (EXPECTED_LOWER_CHANGES, EXPECTED_UPPER_CHANGES):
        sys.exit(f"construction gives {lower_changes} lowercase and {upper_changes} uppercase "
                 f"changes, expected {EXPECTED_LOWER_CHANGES} and {EXPECTED_UPPER_CHANGES}")
    return lower, upper


def record_of(u, lower, upper):
    """The 32-bit record: delta in bits 22..31, lowercase flag 21, uppercase 20.
    One delta serves both directions: lowercase = u + delta, uppercase = u - delta."""
    flags, delta = 0, 0
    if lower[u] != u:
        flags |= LOWER_FLAG
        delta = lower[u] - u
    if upper[u] != u:
        if flags and u - upper[u] != delta:
            sys.exit(f"U+{u:04X}: the two directions need different deltas")
        flags |= UPPER_FLAG
        delta = u - upper[u]
    return ((delta & 0x3FF) << 22) | flags


def build_tables(lower, upper):
    records = [0]
    record_number = {0: 0}
    block_index, block_map, block_start = [], [], {}
    for block in range(1024):
        numbers = []
        for u in range(block * 64, block * 64 + 64):
            record = record_of(u, lower, upper)
            if record not in record_number:
                record_number[record] = len(records)
                records.append(record)
            numbers.append(record_number[record])
        key = tuple(numbers)
        if key not in block_start:
            block_start[key] = len(block_map)
            block_map.extend(numbers)
        block_index.append(block_start[key])
    if len(records) > 256 or len(block_map) > 0x10000:
        sys.exit("table does not fit its 8-bit record numbers or 16-bit block starts")
    return block_index, block_map, records


def rows(values, per_line, fmt):
    return [",".join(fmt.format(v) for v in values[i:i + per_line]) + ","
            for i in range(0, len(values), per_line)]


def render():
    lower, upper = build_mapping()
    block_index, block_map, records = build_tables(lower, upper)
    out = [
        "// Generated by tools/gen_case_table.py from data/ucd-16.0.0; do not edit.",
        "// The case table of the 16-bit case conversions and the case-insensitive",
        f"// comparison: {len(block_map) // 64} distinct 64-unit blocks, {len(records)} distinct records.",
        '#include "strings/case_table.h"',
        "",
        "namespace {",
        "",
        "constexpr uint16_t kBlockIndex[1024] = {",
        *("    " + r for r in rows(block_index, 16, "{:#06x}")),
        "};",
        "",
        f"constexpr uint8_t kBlockMap[{len(block_map)}] = {{",
        *("    " + r for r in rows(block_map, 32, "{}")),
        "};",
        "",
        f"constexpr ZynCaseRecord kRecords[{len(records)}] = {{",
        *("    " + r for r in rows(records, 8, "{:#010x}")),
        "};",
        "",
        "}  // namespace",
        "",
        "const ZynCaseTable ownCaseTable = {kBlockIndex, kBlockMap, kRecords};",
        "",
    ]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare with the committed file")
    parser.add_argument("--dump", metavar="FILE", help="write the mapping of every unit")
    args = parser.parse_args()
    if args.dump:
        lower, upper = build_mapping()
        with open(args.dump, "w") as f:
            f.writelines(f"{u:04x} {lower[u]:04x} {upper[u]:04x}\n" for u in range(0x10000))
        return
    text = render()
    if args.check:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{OUTPUT} is out of date; run tools/gen_case_table.py")
        return
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
