// scan: the matches of a set of patterns, searched together over each file.
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "zynch.hpp"

namespace cli {

namespace {

// Entries with a null third field are tested with has(), the others read with number(). A new
// letter needs its handling in run() as well, since the loop there names the flags it passes on.
const Option kOptions[] = {
    {'g', "", nullptr, "every match of each pattern (else each pattern's leftmost match)"},
    {'i', "", nullptr, "ignore case"},
    {'m', "", nullptr, "multi-line: ^ and $ also match at line breaks"},
    {'s', "", nullptr, "dot also matches a line feed"},
    {'x', "", nullptr, "extended: white space and # comments in the patterns are ignored"},
    {'j', "", "N", "search with N threads (the set is divided among them when it has more than N patterns)"},
    {0, "format", "0|1", "step start positions by bytes (0) or by UTF-8 characters (1, the default)"},
};

int run(const Parsed& parsed)
{
    // The largest size_t as upper bound means any number of files.
    requireOperands(parsed, 1, static_cast<std::size_t>(-1), "PATTERNS_FILE");
    std::string options = parsed.has("g") ? "g" : "";
    for (const char letter : {'i', 'm', 's', 'x'})
        if (parsed.has(std::string_view(&letter, 1)))
            options += letter;
    const auto stepFormat = parsed.number("format", 0, 1);
    // The core library reads its thread count from the environment at every
    // set search, so setting it here, before any search, is enough.
    if (const auto threads = parsed.number("j", 1, 4096))
        ::setenv("ZYNCORE_NUM_THREADS", std::to_string(*threads).c_str(), 1);

    // One pattern a line; empty lines are skipped, and a pattern is known by
    // its line number.
    Input patternsInput("scan", parsed.operands[0]);
    if (!patternsInput.isOpen())
        return kError;
    // Declared before the set, so the patterns are also destroyed after it.
    std::deque<zynch::regex> patterns;  // stable addresses for the set
    // Runs parallel to patterns: lines[i] is the line of patterns[i]. A file "foo", empty line,
    // "bar" gives 1 and 3, because number also counts the skipped line.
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
            // One bad pattern ends the run before any file is searched, so no partial results are
            // printed.
            try {
                patterns.emplace_back(pattern, options.c_str());
            } catch (const zynch::error& e) {
                reportPattern("scan", pattern, e,
                              patternsInput.name() + ":" + std::to_string(number) + ": the pattern");
                return kError;
            }
            if (stepFormat)
                patterns.back().set_format(static_cast<int32_t>(*stepFormat));
            lines.push_back(number);
        }
        // next() returns false both at the end and on a read error; without this test a half-read
        // pattern list would be searched as if complete.
        if (reader.failed())
            return kError;
    }
    if (patterns.empty()) {
        report("scan", patternsInput.name() + ": no pattern");
        return kError;
    }
    zynch::pattern_set set(patterns.size());
    // The line number is given as the pattern's id and comes back as r.id in the results printed
    // below.
    for (std::size_t i = 0; i < patterns.size(); ++i)
        set.add(patterns[i], lines[i]);

    std::vector<std::string_view> files(parsed.operands.begin() + 1, parsed.operands.end());
    if (files.empty())
        files.push_back("-");
    // Depends on the number of files named, not on how many can be opened, so the output format
    // stays the same when one fails.
    const bool names = files.size() > 1;
    bool failed = false;
    bool found = false;
    for (const std::string_view file : files) {
        Input input("scan", file);
        Whole whole;
        // isOpen() goes first, as load() needs an open descriptor. Either failure has already been
        // reported, so the loop just goes on with the remaining files.
        if (!input.isOpen() || !whole.load(input)) {
            failed = true;
            continue;
        }
        // A view into whole, which lives for this pass of the loop only; the matches have to be
        // printed before it ends.
        const std::string_view text = whole.text();
        const std::string prefix = names ? input.name() + ":" : std::string();
        for (const zynch::pattern_set::result& r : set.find(text)) {
            for (const zynch::match& m : r.matches) {
                found = true;
                out(prefix + std::to_string(r.id) + ":" + std::to_string(m.position()) + ":");
                out(m.str());
                out('\n');
            }
        }
    }
    // An unreadable file outweighs matches found in others: the status is kError even though their
    // lines were printed.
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
    "offset; several FILEs prefix each line with the file name. -j sets the core library's thread\n"
    "count (ZYNCORE_NUM_THREADS) for the search.\n",
    run};

}  // namespace cli
