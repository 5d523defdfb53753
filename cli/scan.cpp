// scan: the matches of a set of patterns, searched together over each file.
#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "cli/search.h"
#include "cli/worker.h"
#include "zynch.hpp"

namespace cli {

namespace {

const Option kOptions[] = {
    {'g', "global", nullptr, "every match of each pattern (else each pattern's leftmost match)"},
    {'i', "ignore-case", nullptr, "ignore case (also (?i) in a pattern)"},
    {'m', "multi-line", nullptr, "^ and $ also match at line breaks (also (?m))"},
    {'s', "dot-all", nullptr, "dot also matches a line feed (also (?s))"},
    {'x', "extended", nullptr, "white space and # comments in the patterns are ignored (also (?x))"},
    {'j', "threads", "N", "search with N threads (default: one a processor), each taking the next pattern"},
    {0, "format", "0|1", "step start positions by bytes (0) or by UTF-8 characters (1, the default)"},
};

int run(const Parsed& parsed)
{
    requireOperands(parsed, 1, static_cast<std::size_t>(-1), "PATTERNS_FILE");
    const bool global = parsed.has("global");
    std::string options = global ? "g" : "";
    for (const char* name : {"ignore-case", "multi-line", "dot-all", "extended"})
        if (parsed.has(name))
            options += name[0] == 'm' ? 'm' : (name[0] == 'd' ? 's' : (name[0] == 'e' ? 'x' : 'i'));
    const auto stepFormat = parsed.number("format", 0, 1);
    const auto threadOption = parsed.number("threads", 1, 4096);
    const std::size_t threads =
        threadOption ? static_cast<std::size_t>(*threadOption) : std::max(1u, std::thread::hardware_concurrency());

    // One pattern a line; empty lines are skipped, and a pattern is known by
    // its line number.
    Input patternsInput("scan", parsed.operands[0]);
    if (!patternsInput.isOpen())
        return kError;
    std::deque<Pattern> patterns;
    std::vector<int32_t> lines;
    {
        LineReader reader(patternsInput);
        std::string_view line;
        int32_t number = 0;
        while (reader.next(line)) {
            ++number;
            if (line.empty())
                continue;
            const std::string pattern(line);
            if (pattern.find('\0') != std::string::npos) {
                report("scan", patternsInput.name() + ":" + std::to_string(number) + ": the pattern holds a zero byte");
                return kError;
            }
            try {
                patterns.emplace_back(pattern, options.c_str());
            } catch (const zynch::error& e) {
                reportPattern("scan", pattern, e,
                              patternsInput.name() + ":" + std::to_string(number) + ": the pattern");
                return kError;
            }
            patterns.back().setMatchLimit(stackMatchLimit());
            if (stepFormat)
                patterns.back().setFormat(static_cast<int32_t>(*stepFormat));
            lines.push_back(number);
        }
        if (reader.failed())
            return kError;
    }
    if (patterns.empty()) {
        report("scan", patternsInput.name() + ": no pattern");
        return kError;
    }
    std::vector<std::string_view> files(parsed.operands.begin() + 1, parsed.operands.end());
    if (files.empty())
        files.push_back("-");
    const bool names = files.size() > 1;
    bool failed = false;
    bool found = false;
    for (const std::string_view file : files) {
        Input input("scan", file);
        Whole whole;
        if (!input.isOpen() || !whole.load(input)) {
            failed = true;
            continue;
        }
        const std::string_view text = whole.text();
        const std::string prefix = names ? input.name() + ":" : std::string();
        // Each thread takes the next pattern not yet searched; every pattern
        // is used by one thread only.
        std::vector<std::vector<ZynMatchRecord>> matches(patterns.size());
        std::atomic<std::size_t> next{0};
        runThreads(std::min(threads, patterns.size()), [&](std::size_t) {
            std::vector<ZynMatchRecord> records;
            for (std::size_t i; (i = next.fetch_add(1)) < patterns.size();) {
                Pattern& pattern = patterns[i];
                if (global)
                    pattern.forEach(text, [&](const ZynMatchRecord* m) { matches[i].push_back(*m); });
                else if (pattern.find(text, records))
                    matches[i].push_back(records[0]);
            }
        });
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            for (const ZynMatchRecord& m : matches[i]) {
                found = true;
                out(prefix + std::to_string(lines[i]) + ":" + std::to_string(offsetIn(text, m)) + ":");
                out(std::string_view(reinterpret_cast<const char*>(m.start), static_cast<std::size_t>(m.length)));
                out('\n');
            }
        }
    }
    if (failed)
        return kError;
    return found ? kFound : kNotFound;
}

}  // namespace

const Command scanCommand = {
    "scan", "PATTERNS_FILE [FILE...]",
    "Print the matches of a set of patterns (one a line in PATTERNS_FILE) in the FILEs (or standard input).",
    kOptions,
    "Each file is searched whole by all patterns together. Output lines are\n"
    "PATTERN-LINE:OFFSET:MATCH: the pattern's line number in PATTERNS_FILE (empty lines are\n"
    "skipped), the byte offset of the match in the file, and the match itself, by pattern, then by\n"
    "offset; several FILEs prefix each line with the file name. The patterns are divided among the\n"
    "threads of -j, each searching the whole file with one pattern at a time.\n",
    run};

}  // namespace cli
