// scan: the matches of a set of patterns, searched together over each file.
#include <algorithm>
#include <atomic>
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

// The matches that start in chunk c of a one-pass search begun a little
// before the chunk (at a line start), and the first match after it.
void searchChunk(Pattern& pattern, std::string_view text, const std::vector<std::size_t>& bounds, std::size_t c,
                 std::vector<ZynMatchRecord>& matches, std::optional<ZynMatchRecord>& overflow)
{
    const std::size_t begin = bounds[c];
    // The last chunk holds an empty match at the very end.
    const std::size_t end = c + 2 == bounds.size() ? bounds[c + 1] + 1 : bounds[c + 1];
    std::size_t from = 0;
    if (begin > kLeadIn) {
        const std::size_t feed = text.rfind('\n', begin - kLeadIn);
        from = feed == std::string_view::npos ? 0 : feed + 1;
    }
    pattern.forEach(text.substr(from), [&](const ZynMatchRecord* m) {
        const std::size_t start = offsetIn(text, *m);
        if (start < begin)
            return true;
        if (start >= end) {
            overflow = *m;
            return false;
        }
        matches.push_back(*m);
        return true;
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
        const std::vector<std::size_t> bounds = chunkBounds(text, threads);
        const std::size_t chunks = bounds.size() - 1;
        // The work: every chunk of every pattern that can be searched in
        // chunks, the whole text for the others. Each thread takes the next
        // piece and searches with its own copy of the pattern.
        struct Piece {
            std::size_t pattern;
            std::size_t chunk;  // chunks: the whole text
            std::vector<ZynMatchRecord> matches;
            std::optional<ZynMatchRecord> overflow;  // the first match after the chunk
        };
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (global && chunks > 1 && !patterns[i].looksFarBehind())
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
                    searchChunk(pattern, text, bounds, piece.chunk, piece.matches, piece.overflow);
                }
            }
        });
        // The chunks of a pattern join where the first match after a chunk,
        // as its own search found it, is the first match the next chunk's
        // search found: from there on both searches try the same positions.
        // Where they do not meet, the pattern is searched whole.
        std::vector<std::vector<ZynMatchRecord>> matches(patterns.size());
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            Piece& piece = pieces[k];
            std::vector<ZynMatchRecord>& joined = matches[piece.pattern];
            joined.insert(joined.end(), piece.matches.begin(), piece.matches.end());
            if (piece.chunk + 1 >= chunks)
                continue;
            const Piece& after = pieces[k + 1];
            const std::optional<ZynMatchRecord> first =
                !after.matches.empty() ? std::optional<ZynMatchRecord>(after.matches[0]) : after.overflow;
            const bool meet = piece.overflow.has_value() == first.has_value() &&
                              (!first || (piece.overflow->start == first->start &&
                                          piece.overflow->length == first->length));
            if (!meet) {
                joined.clear();
                patterns[piece.pattern].forEach(text, [&](const ZynMatchRecord* m) { joined.push_back(*m); });
                while (k + 1 < pieces.size() && pieces[k + 1].pattern == piece.pattern)
                    ++k;
            }
        }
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
    "threads of -j, and so is the text, in chunks of whole lines, for a pattern without look-behind\n"
    "(with -g); the output is the same whatever the number of threads.\n",
    runOnStack};

}  // namespace cli
