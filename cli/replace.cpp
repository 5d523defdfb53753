// replace: a file with the first match, or every match, of a pattern replaced.
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "cli/search.h"
#include "cli/worker.h"
#include "zynch.hpp"

namespace cli {

namespace {

// run() looks these up by their long names, so a name changed here must change there too. An entry
// whose letter is 0 has only its long form.
const Option kOptions[] = {
    {'g', "global", nullptr, "replace every match (else only the first)"},
    {'i', "ignore-case", nullptr, "ignore case (also (?i) in PATTERN)"},
    {'m', "multi-line", nullptr, "^ and $ also match at line breaks (also (?m))"},
    {'s', "dot-all", nullptr, "dot also matches a line feed (also (?s))"},
    {'x', "extended", nullptr, "white space and # comments in PATTERN are ignored (also (?x))"},
    {0, "format", "0|1", "step start positions by bytes (0) or by UTF-8 characters (1, the default)"},
    {0, "match-limit", "N", "the backtracking depth a match may reach (default: what the stack holds)"},
};

constexpr std::size_t kReadSize = 1 << 20;

// Copies text to the output with the matches swapped for the expanded format. One object serves a
// whole input, however many blocks run() is called with, because matched_ carries over between
// calls.
class Replacer {
public:
    Replacer(Pattern& pattern, const zynch::format& format, bool global)
        : pattern_(pattern), format_(format), global_(global)
    {
    }

    // Writes text with its matches replaced; whether anything matched.
    bool run(std::string_view text)
    {
        // Everything before this offset is already output or replaced. With pattern b, format X
        // and text "abcabc", the matches at 1 and 4 write "a", "X", "ca", "X" and move it to 2,
        // then 5; the tail "c" completes "aXcaXc".
        std::size_t written = 0;  // of text
        auto replace = [&](const ZynMatchRecord* match) {
            // A record points into text itself, so the offset holds even when forEach found the
            // match in a later part of it.
            const std::size_t start = offsetIn(text, *match);
            out(text.substr(written, start - written));
            expansion_.clear();
            format_.expand(match, pattern_.groups(), pattern_.groups(), expansion_);
            out(expansion_);
            written = start + static_cast<std::size_t>(match->length);
            matched_ = true;
        };
        // Without -g, a match in an earlier block stops the searching: later blocks are copied as
        // they are.
        if (global_) {
            pattern_.forEach(text, replace);
        } else if (!matched_ && pattern_.find(text, records_)) {
            replace(records_.data());
        }
        out(text.substr(written));
        return matched_;
    }

private:
    // Both are references: the pattern and the format must outlive the Replacer.
    Pattern& pattern_;
    const zynch::format& format_;
    bool global_;
    bool matched_ = false;
    std::string expansion_;
    std::vector<ZynMatchRecord> records_;
};

int run(const Parsed& parsed)
{
    // The operands at 0 and 1 are read below without a further check.
    requireOperands(parsed, 2, 3, "PATTERN and FORMAT");
    std::string options;
    // The first letter of each name picks the option letter, and ignore-case is the fallback: -i
    // with -s gives "is".
    for (const char* name : {"ignore-case", "multi-line", "dot-all", "extended"})
        if (parsed.has(name))
            options += name[0] == 'm' ? 'm' : (name[0] == 'd' ? 's' : (name[0] == 'e' ? 'x' : 'i'));
    const auto stepFormat = parsed.number("format", 0, 1);
    const auto matchLimit = parsed.number("match-limit", 0, INT32_MAX);
    const std::string pattern(parsed.operands[0]);
    // Pattern hands the text on as a C string, which would end at the zero byte and compile only
    // the part before it.
    if (pattern.find('\0') != std::string::npos)
        throw UsageError("PATTERN holds a zero byte");
    // Pattern can't be copied and its constructor throws, so the optional lets it be built inside
    // the try and used after it.
    std::optional<Pattern> compiled;
    try {
        compiled.emplace(pattern, options);
    } catch (const zynch::error& e) {
        reportPattern("replace", pattern, e, "the pattern");
        return kError;
    }
    // Tests whether the option was given, not its value: an explicit 0 is passed on as 0.
    compiled->setMatchLimit(matchLimit ? static_cast<int32_t>(*matchLimit) : stackMatchLimit());
    if (stepFormat)
        compiled->setFormat(static_cast<int32_t>(*stepFormat));
    std::optional<zynch::format> format;
    try {
        format.emplace(parsed.operands[1]);
    } catch (const zynch::error& e) {
        throw UsageError(std::string(e.name()) + " in FORMAT '" + std::string(parsed.operands[1]) +
                         "': '$' takes '&' or a group number from 1, '\\' quotes the next byte");
    }

    Input input("replace", inputPath(parsed, 2));
    if (!input.isOpen())
        return kError;
    Replacer replacer(*compiled, *format, parsed.has("global"));
    bool matched = false;
    // A regular file is loaded completely before the first output, so a failed load prints none of
    // it.
    if (input.isRegular()) {
        Whole whole;
        if (!whole.load(input))
            return kError;
        matched = replacer.run(whole.text());
    } else {
        // A stream is replaced block by block as its lines come.
        BlockReader reader(input, kReadSize);
        std::string_view block;
        while (reader.next(block)) {
            // Plain assignment is enough, since run() returns whether any block so far has
            // matched.
            matched = replacer.run(block);
            std::fflush(stdout);
        }
        // next() also returns false on a read error; the blocks before it have been replaced by
        // then, but the status is still kError.
        if (reader.failed())
            return kError;
    }
    return matched ? kFound : kNotFound;
}

int runOnStack(const Parsed& parsed)
{
    return runOnLargeStack([&] { return run(parsed); });
}

}  // namespace

const Command replaceCommand = {
    "replace", "PATTERN FORMAT [FILE]",
    "Print FILE (or standard input) with the first match of PATTERN, or every match with -g, replaced.", kOptions,
    "FORMAT: \"$&\" is the whole match, \"$1\" .. \"$n\" the groups (a group that took no part, or\n"
    "does not exist, gives nothing), \"\\\" makes the next byte literal; any other '$' is an error.\n"
    "A file is searched whole, in one pass: the result is that of one replacement of the whole text.\n"
    "A pipe or terminal is replaced as its lines come, each block of whole lines read at once as a\n"
    "text of its own (a match does not cross from one block into the next). Exit status 1 when\n"
    "nothing matched (the input is printed unchanged).\n",
    runOnStack};

}  // namespace cli
