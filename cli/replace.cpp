// replace: a file with the first match, or every match, of a pattern replaced.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "zynch.hpp"

namespace cli {

namespace {

const Option kOptions[] = {
    {'g', "", nullptr, "replace every match (else only the first)"},
    {'i', "", nullptr, "ignore case"},
    {'m', "", nullptr, "multi-line: ^ and $ also match at line breaks"},
    {'s', "", nullptr, "dot also matches a line feed"},
    {'x', "", nullptr, "extended: white space and # comments in PATTERN are ignored"},
    {0, "format", "0|1", "step start positions by bytes (0) or by UTF-8 characters (1, the default)"},
};

// The output room of one call and the matches it takes at most: memory
// stays bounded whatever the file size. Every call searches on until its
// records are full, so the record capacity follows the matches the last
// call could use, lest sparse matches be searched again and again.
constexpr std::size_t kOutputSize = 1 << 16;
constexpr std::size_t kMatchesPerCall = 1024;
constexpr std::size_t kFewestMatchesPerCall = 8;

class Replacer {
public:
    Replacer(zynch::regex& pattern, const zynch::format& format)
        : pattern_(pattern),
          format_(format),
          groups_(pattern.group_count()),
          buffer_(kOutputSize),
          records_(groups_ * kMatchesPerCall)
    {
    }

    // Writes the replaced text; whether anything matched.
    bool run(std::string_view text);

private:
    std::size_t offset(const ZynMatchRecord& r, std::string_view text) const
    {
        return static_cast<std::size_t>(reinterpret_cast<const char*>(r.start) - text.data());
    }

    zynch::regex& pattern_;
    const zynch::format& format_;
    std::size_t groups_;
    std::vector<char> buffer_;
    std::vector<ZynMatchRecord> records_;
    std::size_t capacity_ = kMatchesPerCall;  // matches the next call takes
};

// Each call covers the rest of the text from q and reports how much of it it
// consumed; the next call starts there, as the export intends. Besides
// that, three things keep the result that of one call over the whole text:
// a search stopped by the record capacity leaves the text after its last
// match copied unsearched, which is taken back; an empty match at the
// resumption point that one call expanded is found again by the next,
// whose copy of its expansion is dropped; and a call that makes no progress
// (the text before the next match, or one piece of the expansion, longer
// than the room) has that text written straight from the file, or gets
// more room.
bool Replacer::run(std::string_view text)
{
    const bool global = pattern_.global();
    bool matched = false;
    std::size_t q = 0;
    bool emptyDone = false;  // an empty match at q was expanded already
    while (q < text.size()) {
        const std::string_view rest = text.substr(q);
        int32_t srcLen = static_cast<int32_t>(rest.size());
        int32_t dstLen = static_cast<int32_t>(buffer_.size());
        int32_t count = static_cast<int32_t>(capacity_ * groups_);
        const ZynStatus status =
            zynsRegExpReplace_8u(reinterpret_cast<const Zyn8u*>(rest.data()), &srcLen,
                                 reinterpret_cast<Zyn8u*>(buffer_.data()), &dstLen, records_.data(), &count,
                                 pattern_.state(), format_.state());
        if (status < 0)
            throw zynch::error(status);
        if (count == 0) {
            // Nothing matches in the rest.
            out(rest);
            break;
        }
        matched = true;
        std::size_t consumed = static_cast<std::size_t>(srcLen);
        std::size_t written = static_cast<std::size_t>(dstLen);
        const std::size_t matches = (static_cast<std::size_t>(count) + groups_ - 1) / groups_;
        if (global && static_cast<std::size_t>(count) == capacity_ * groups_) {
            const ZynMatchRecord& last = records_[(matches - 1) * groups_];
            const std::size_t lastEnd = offset(last, rest) + static_cast<std::size_t>(last.length);
            if (consumed > lastEnd) {
                written -= consumed - lastEnd;
                consumed = lastEnd;
            }
        }
        // Walk the matches with their output offsets up to the resumption
        // point: which were expanded, and where the repeated one ends.
        std::size_t skip = 0;      // output bytes of a repeated empty match at 0
        std::size_t first = 0;     // the first match not repeated
        bool firstDone = false;    // that match is replaced and behind the resumption point
        bool nextEmptyDone = false;
        std::size_t outAt = 0;
        std::size_t used = 0;      // matches expanded
        std::size_t end = 0;       // of the previous match in the source
        for (std::size_t k = 0; k < matches; ++k) {
            const ZynMatchRecord* m = &records_[k * groups_];
            const std::size_t s = offset(*m, rest);
            if (s > consumed)
                break;
            const std::size_t available = std::min(groups_, static_cast<std::size_t>(count) - k * groups_);
            const std::size_t size = format_.expanded_size(m, available, groups_);
            outAt += s - end;
            const bool expanded = outAt + size <= written;
            if (k == 0 && s == 0 && m->length == 0 && emptyDone) {
                skip = expanded ? size : 0;
                first = 1;
            } else if (k == first) {
                firstDone = expanded && s + static_cast<std::size_t>(m->length) <= consumed;
            }
            if (!expanded)
                break;
            ++used;
            nextEmptyDone = m->length == 0 && s == consumed && size > 0;
            outAt += size;
            end = s + static_cast<std::size_t>(m->length);
        }
        if (consumed == 0) {
            // No progress: the text before the next match is written from
            // the file, or the piece that did not fit gets more room.
            const std::size_t gap = first < matches ? offset(records_[first * groups_], rest) : rest.size();
            const bool repeated = first > 0;
            emptyDone = false;
            if (gap > 0) {
                out(rest.substr(0, gap));
                q += gap;
            } else if (buffer_.size() <= static_cast<std::size_t>(INT32_MAX) / 2) {
                buffer_.resize(buffer_.size() * 2);
                emptyDone = repeated;
            } else {
                throw zynch::error(StatusBadSize);
            }
            continue;
        }
        capacity_ = std::clamp(2 * used, kFewestMatchesPerCall, kMatchesPerCall);
        out(std::string_view(buffer_.data() + skip, written - skip));
        q += consumed;
        emptyDone = nextEmptyDone;
        if (!global && firstDone) {
            out(text.substr(q));
            break;
        }
    }
    return matched;
}

int run(const Parsed& parsed)
{
    requireOperands(parsed, 2, 3, "PATTERN and FORMAT");
    std::string once;  // the options without g
    for (const char letter : {'i', 'm', 's', 'x'})
        if (parsed.has(std::string_view(&letter, 1)))
            once += letter;
    const std::string options = (parsed.has("g") ? "g" : "") + once;
    const auto stepFormat = parsed.number("format", 0, 1);
    const std::string pattern(parsed.operands[0]);
    std::optional<zynch::regex> compiled;
    try {
        compiled.emplace(pattern, options.c_str());
    } catch (const zynch::error& e) {
        reportPattern("replace", pattern, e, "the pattern");
        return kError;
    }
    if (stepFormat)
        compiled->set_format(static_cast<int32_t>(*stepFormat));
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
    Whole whole;
    if (!whole.load(input))
        return kError;
    const std::string_view text = whole.text();
    if (text.empty()) {
        // The export takes no empty text; the C++ interface expands the
        // empty match an empty text may hold.
        out(compiled->replace(text, *format));
        return zynch::regex(pattern, once.c_str()).find(text) ? kFound : kNotFound;
    }
    Replacer replacer(*compiled, *format);
    return replacer.run(text) ? kFound : kNotFound;
}

}  // namespace

const Command replaceCommand = {
    "replace", "PATTERN FORMAT [FILE]",
    "Print FILE (or standard input) with the first match of PATTERN, or every match with -g, replaced.", kOptions,
    "FORMAT: \"$&\" is the whole match, \"$1\" .. \"$n\" the groups (a group that took no part, or\n"
    "does not exist, gives nothing), \"\\\" makes the next byte literal; any other '$' is an error.\n"
    "The input is searched whole (files are memory-mapped) through an output buffer of 64 KiB: when\n"
    "it fills, the search resumes where the output stopped, at the start or end of a match, as a new\n"
    "text. There, ^ (without -m), \\A, \\b and look-behind see the start of a text, so a pattern that\n"
    "looks behind its match may match differently at a resumption point. Exit status 1 when\n"
    "nothing matched (the input is printed unchanged).\n",
    run};

}  // namespace cli
