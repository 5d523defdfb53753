// scan: the matches of a set of patterns, searched together over each file.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <memory>
#include <optional>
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

constexpr std::size_t kSmallestChunk = 1 << 20;
// Bytes a chunk's search starts before its chunk, so that \b, ^ and the
// like see the text before it.
constexpr std::size_t kLeadIn = 4096;

// Chunk starts at line starts, a few chunks a thread, and the text end.
std::vector<std::size_t> chunkBounds(std::string_view text, std::size_t threads)
{
    std::vector<std::size_t> bounds{0};
    const std::size_t size = std::max(kSmallestChunk, text.size() / (4 * threads) + 1);
    for (std::size_t at = size; at < text.size(); at = bounds.back() + size) {
        const std::size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos || feed + 1 >= text.size())
            break;
        bounds.push_back(feed + 1);
    }
    bounds.push_back(text.size());
    return bounds;
}

// The matches that start in chunk c. A match of a pattern that stays within
// lines neither crosses the line feed before a chunk start nor looks past
// it, so the one pass over the whole text meets the chunk start between two
// matches and tries the same positions after it as a search of the chunk
// alone; that search begins a little before the chunk, at a line start, for
// what \b and ^ see before it.
void searchChunk(Pattern& pattern, std::string_view text, const std::vector<std::size_t>& bounds, std::size_t c,
                 std::vector<ZynMatchRecord>& matches)
{
    const std::size_t begin = bounds[c], end = bounds[c + 1];
    const bool last = c + 2 == bounds.size();  // it holds an empty match at the very end
    std::size_t from = 0;
    if (begin > kLeadIn) {
        const std::size_t feed = text.rfind('\n', begin - kLeadIn);
        from = feed == std::string_view::npos ? 0 : feed + 1;
    }
    pattern.forEach(text.substr(from, end - from), [&](const ZynMatchRecord* m) {
        const std::size_t start = offsetIn(text, *m);
        if (start >= begin && (start < end || last))
            matches.push_back(*m);
    });
}

int run(const Parsed& parsed)
{
    requireOperands(parsed, 1, static_cast<std::size_t>(-1), "PATTERNS_FILE");
    const bool global = parsed.has("global");
    std::string options;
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
    std::vector<std::string> texts;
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
            texts.push_back(pattern);
        }
        if (reader.failed())
            return kError;
    }
    if (patterns.empty()) {
        report("scan", patternsInput.name() + ": no pattern");
        return kError;
    }
    auto compile = [&](std::size_t i) {
        auto pattern = std::make_unique<Pattern>(texts[i], options);
        pattern->setMatchLimit(stackMatchLimit());
        if (stepFormat)
            pattern->setFormat(static_cast<int32_t>(*stepFormat));
        return pattern;
    };
    std::vector<std::string_view> files(parsed.operands.begin() + 1, parsed.operands.end());
    if (files.empty())
        files.push_back("-");
    const bool names = files.size() > 1;
    bool failed = false;
    std::atomic<bool> found{false};
    for (const std::string_view file : files) {
        Input input("scan", file);
        Whole whole;
        if (!input.isOpen() || !whole.load(input)) {
            failed = true;
            continue;
        }
        const std::string_view text = whole.text();
        const std::string prefix = names ? input.name() + ":" : std::string();
        const std::vector<std::size_t> bounds = chunkBounds(text, threads);
        const std::size_t chunks = bounds.size() - 1;
        // The work: every chunk of every pattern whose matches stay within
        // their lines, the whole text for the others. Each thread takes the
        // next piece and searches with its own copy of the pattern.
        struct Piece {
            std::size_t pattern;
            std::size_t chunk;  // chunks: the whole text
            std::vector<ZynMatchRecord> matches;
            std::string output;  // the lines of the matches, written in piece order
        };
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (global && chunks > 1 && patterns[i].withinLines())
                for (std::size_t c = 0; c < chunks; ++c)
                    pieces.push_back({i, c, {}, {}});
            else
                pieces.push_back({i, chunks, {}, {}});
        }
        std::atomic<std::size_t> next{0};
        runThreads(std::min(threads, pieces.size()), [&](std::size_t) {
            std::vector<std::unique_ptr<Pattern>> own(patterns.size());
            std::vector<ZynMatchRecord> records;
            for (std::size_t k; (k = next.fetch_add(1)) < pieces.size();) {
                Piece& piece = pieces[k];
                if (!own[piece.pattern])
                    own[piece.pattern] = compile(piece.pattern);
                Pattern& pattern = *own[piece.pattern];
                if (!global) {
                    if (pattern.find(text, records))
                        piece.matches.push_back(records[0]);
                } else if (piece.chunk == chunks) {
                    pattern.forEach(text, [&](const ZynMatchRecord* m) { piece.matches.push_back(*m); });
                } else {
                    searchChunk(pattern, text, bounds, piece.chunk, piece.matches);
                }
                for (const ZynMatchRecord& m : piece.matches) {
                    char number[24];
                    std::string& line = piece.output;
                    line.append(prefix);
                    line.append(number, std::to_chars(number, number + sizeof number, lines[piece.pattern]).ptr);
                    line.push_back(':');
                    line.append(number, std::to_chars(number, number + sizeof number, offsetIn(text, m)).ptr);
                    line.push_back(':');
                    line.append(reinterpret_cast<const char*>(m.start), static_cast<std::size_t>(m.length));
                    line.push_back('\n');
                }
                if (!piece.matches.empty())
                    found = true;
                piece.matches = {};
            }
        });
        for (const Piece& piece : pieces)
            out(piece.output);
    }
    if (failed)
        return kError;
    return found ? kFound : kNotFound;
}

int runOnStack(const Parsed& parsed)
{
    return runOnLargeStack([&] { return run(parsed); });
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
    "threads of -j, and so is the text, in chunks of whole lines, for a pattern whose matches stay\n"
    "within lines (with -g); the output is the same whatever the number of threads.\n",
    runOnStack};

}  // namespace cli
