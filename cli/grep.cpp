// grep: the lines (or the matches) of files that match a pattern, with GNU
// grep's options, output formats and exit statuses.
//
// Each block of whole lines is searched at once, and the matches are mapped
// to lines afterwards: no line is searched on its own unless a match that
// the block search found crosses a line feed, and then only that line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "cli/search.h"
#include "cli/worker.h"
#include "zynch.hpp"

namespace cli {

namespace {

// run looks options up by these long names, so a name changed here must change there too. -I has
// no long name and is looked up as "I".
const Option kOptions[] = {
    {'e', "regexp", "PATTERN", "search for PATTERN; repeat for several (a line matching any is selected)"},
    {'f', "file", "FILE", "search for the patterns of FILE, one a line"},
    {'F', "fixed-strings", nullptr, "the patterns are plain text, not regular expressions"},
    {'E', "extended-regexp", nullptr, "accepted for grep's sake: patterns are always the library's (Perl-like)"},
    {'P', "perl-regexp", nullptr, "the same as -E"},
    {'i', "ignore-case", nullptr, "ignore case (also (?i) in a pattern)"},
    {0, "dot-all", nullptr, "dot also matches a line feed (also (?s); matches cross lines only with -U)"},
    {0, "extended", nullptr, "white space and # comments in the patterns are ignored (also (?x))"},
    {'w', "word-regexp", nullptr, "select only matches that are whole words"},
    {'x', "line-regexp", nullptr, "select only matches that are whole lines"},
    {'v', "invert-match", nullptr, "select the lines that do not match"},
    {'U', "multiline", nullptr, "matches may cross lines: files are searched whole, a match selects its lines"},
    {'c', "count", nullptr, "print only the number of selected lines of each file"},
    {'l', "files-with-matches", nullptr, "print only the names of files with a selected line"},
    {'L', "files-without-match", nullptr, "print only the names of files without a selected line"},
    {'q', "quiet", nullptr, "print nothing; exit 0 at the first selected line"},
    {0, "silent", nullptr, "the same as --quiet"},
    {'s', "no-messages", nullptr, "no messages about missing or unreadable files"},
    {'o', "only-matching", nullptr, "print only the matches, one per line"},
    {'g', "group", "N", "print only group N of every match, one per line (0 is the whole match)"},
    {'n', "line-number", nullptr, "prefix each output line with its line number"},
    {'H', "with-filename", nullptr, "prefix each output line with its file name"},
    {'h', "no-filename", nullptr, "no file name prefixes"},
    {'m', "max-count", "NUM", "stop reading a file after NUM selected lines"},
    {'r', "recursive", nullptr, "search directories recursively (the working directory without FILE)"},
    {'R', "dereference-recursive", nullptr, "the same as -r"},
    {'A', "after-context", "NUM", "print NUM lines of context after each selected line"},
    {'B', "before-context", "NUM", "print NUM lines of context before each selected line"},
    {'C', "context", "NUM", "print NUM lines of context around each selected line"},
    {0, "color", "[=WHEN]", "mark matches, names and numbers: never, always or auto (a terminal)"},
    {0, "colour", "[=WHEN]", "the same as --color"},
    {'a', "text", nullptr, "search binary files as text"},
    {'I', "", nullptr, "skip binary files"},
    {0, "line-buffered", nullptr, "write each output line at once (the default on a terminal)"},
    {0, "format", "0|1", "step start positions by bytes (0) or by UTF-8 characters (1, the default)"},
    {0, "match-limit", "N", "the backtracking depth a match may reach (default: what the stack holds)"},
    {0, "timeout", "SECONDS", "end a search that runs longer than SECONDS on one block with status 2"},
};

// SGR sequences of GNU grep's default colours.
constexpr std::string_view kMatchColor = "\33[01;31m\33[K";
constexpr std::string_view kNameColor = "\33[35m\33[K";
constexpr std::string_view kNumberColor = "\33[32m\33[K";
constexpr std::string_view kSeparatorColor = "\33[36m\33[K";
constexpr std::string_view kColorEnd = "\33[m\33[K";

constexpr std::size_t kReadSize = 1 << 20;
// Matches a block search takes at a time: it grows while the matches are
// used and shrinks when a match across lines ends the batch early, lest the
// matches after it be searched again and again.
constexpr std::size_t kLargestBatch = 4096;
constexpr std::size_t kSmallestBatch = 8;
// A line is selected by its first match; the matches after it on the same
// line are found for nothing. Where a batch holds this many matches a line
// or more, a search per line, which takes only the first, costs less than
// the matches it leaves out; a batch every so many lines checks that the
// matches stay that dense.
constexpr std::size_t kDenseMatches = 4;
constexpr std::size_t kLinesAlone = 256;

// What the options ask for, filled in by run and read by Grep through a reference. A maxCount of
// -1 means no limit. With -o or -g printsLines still holds, as matches are printed in place of
// lines.
struct Settings {
    bool invert = false;
    bool count = false;
    bool listMatching = false;
    bool listMissing = false;
    bool quiet = false;
    bool noMessages = false;
    bool matchesOnly = false;  // -o or -g
    std::size_t group = 0;
    bool numbers = false;
    bool names = false;
    long maxCount = -1;
    std::size_t after = 0;
    std::size_t before = 0;
    bool color = false;
    bool text = false;
    bool skipBinary = false;
    bool lineBuffered = false;
    bool multiline = false;
    bool printsLines() const { return !count && !listMatching && !listMissing && !quiet; }
};

// Line feeds in [begin, end), eight bytes at a time.
std::size_t countLines(const char* begin, const char* end)
{
    std::size_t lines = 0;
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; end - begin >= 8; begin += 8) {
        uint64_t word;
        std::memcpy(&word, begin, sizeof word);
        // The XOR turns line feeds into zero bytes and leaves other bytes non-zero.
        const uint64_t x = word ^ (ones * '\n');
        // High bit set in each byte of x that is zero; their sum by a multiply,
        // which needs no population-count instruction.
        const uint64_t zero = ~(((x & low7) + low7) | x | low7);
        // Shifted down, each byte of zero holds 1 or 0. The multiply adds all eight into the top
        // byte, which a sum of at most 8 cannot overflow: "a\nb\nc\n\nd" gives 4.
        lines += static_cast<std::size_t>(((zero >> 7) * ones) >> 56);
    }
    for (; begin < end; ++begin)
        lines += *begin == '\n';
    return lines;
}

// The index of the line's feed, or text.size() for a last line without one. Callers go on at end +
// 1, which may then be one past the size.
std::size_t lineEnd(std::string_view text, std::size_t from)
{
    const void* feed = std::memchr(text.data() + from, '\n', text.size() - from);
    return feed == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
}

// Searches inputs one after another with one pattern. search resets the per-file state;
// processBlock then has matchedLines find the lines with matches, sends those to visit and the
// stretches between them to visitGap. visit passes a line to select or, as possible context, to
// skip. stop_ ends the current file and done_ the whole run. Settings and pattern are held by
// reference and must outlive the object.
class Grep {
public:
    Grep(const Settings& settings, Pattern& pattern) : settings_(settings), pattern_(pattern) {}

    // False after an error was reported for this input.
    bool search(Input& input);
    bool selectedAny() const { return selectedAny_; }
    // -q found its line: the remaining files need no search.
    bool done() const { return done_; }

private:
    // A line that may be printed as before-context. text points into the block until processBlock
    // copies the line to owned and points text there.
    struct Context {
        std::size_t number;
        std::string_view text;
        std::string owned;  // the text, once its block is gone
    };

    bool searchBlocks(Input& input);
    bool searchWhole(Input& input);
    void startFile(const Input& input);
    void finishFile(const Input& input);
    void processBlock(std::string_view block);
    // Calls line(start, end) for every line of block that holds a match, in
    // order, while it returns true.
    template <class Line>
    void matchedLines(std::string_view block, Line&& line);
    // The line [start, end) at number, matched or not; false ends the file.
    bool visit(std::string_view block, std::size_t start, std::size_t end, std::size_t number, bool matched);
    // Lines [from, to) that hold no match, the first at number.
    bool visitGap(std::string_view block, std::size_t from, std::size_t to, std::size_t number);
    bool select(std::string_view line, std::size_t number);
    bool selectMatch(const ZynMatchRecord* match, std::size_t number, bool newLine);
    // -U -o: every match, at the line it starts on.
    void printEveryMatch(std::string_view text);
    void skip(std::string_view line, std::size_t number);
    void printLine(std::string_view line, std::size_t number, char separator, bool marked);
    void printMatches(std::string_view line, std::size_t number);
    void printPrefix(std::size_t number, char separator);
    void printGroupSeparator();
    void printSeparated(std::string_view text, std::string_view color, char separator);
    // The matches of one line, searched alone.
    template <class Each>
    void lineMatches(std::string_view line, Each&& each);
    bool lineMatches(std::string_view line);
    bool meetsBatch(std::string_view block, std::size_t from, const ZynMatchRecord* next);

    const Settings& settings_;
    Pattern& pattern_;
    std::vector<ZynMatchRecord> records_;      // a batch of matches of a block
    std::vector<ZynMatchRecord> lineRecords_;  // searches made amid a batch
    bool selectedAny_ = false;
    bool done_ = false;
    bool printedAny_ = false;  // for the "--" between groups of context

    // The file being searched.
    const std::string* name_ = nullptr;
    std::size_t nextLine_ = 1;  // number of the first line of the next block
    std::size_t selected_ = 0;
    std::size_t lastPrinted_ = 0;  // line number, 0 when none yet
    std::size_t afterLeft_ = 0;
    // maxCount lines are selected: from here on lines are context at most, and the file ends once
    // afterLeft_ has run out.
    bool maxReached_ = false;
    bool stop_ = false;
    bool binary_ = false;
    bool binaryMatched_ = false;
    std::deque<Context> before_;
};

// selectedAny_, done_ and printedAny_ are not reset, as they belong to the whole run: printedAny_
// set while lastPrinted_ is 0 tells printLine that another file's output came before. name_ points
// at the input's own string, so input must live until the search ends.
void Grep::startFile(const Input& input)
{
    name_ = &input.name();
    nextLine_ = 1;
    selected_ = 0;
    lastPrinted_ = 0;
    afterLeft_ = 0;
    maxReached_ = false;
    stop_ = false;
    binary_ = false;
    binaryMatched_ = false;
    before_.clear();
}

void Grep::finishFile(const Input& input)
{
    selectedAny_ = selectedAny_ || selected_ > 0;
    // Comes first so that -q prints nothing even beside -c or -l.
    if (settings_.quiet) {
        done_ = selected_ > 0;
        return;
    }
    if (settings_.count) {
        if (settings_.names)
            printSeparated(input.name(), kNameColor, ':');
        out(std::to_string(selected_) + "\n");
    }
    if ((settings_.listMatching && selected_ > 0) || (settings_.listMissing && selected_ == 0)) {
        if (settings_.color)
            out(std::string(kNameColor) + input.name() + std::string(kColorEnd) + "\n");
        else
            out(input.name() + "\n");
    }
    if (binaryMatched_)
        report("grep", input.name() + ": binary file matches");
}

bool Grep::search(Input& input)
{
    startFile(input);
    // -m 0 selects nothing and reads nothing.
    const bool ok = settings_.maxCount == 0 || (settings_.multiline ? searchWhole(input) : searchBlocks(input));
    finishFile(input);
    if (settings_.lineBuffered)
        std::fflush(stdout);
    return ok;
}

bool Grep::searchBlocks(Input& input)
{
    BlockReader reader(input, kReadSize);
    std::string_view block;
    bool first = true;
    while (!stop_ && reader.next(block)) {
        if (first) {
            first = false;
            const std::string_view head = reader.firstRead();
            // Decided once, from the first read; a zero byte in a later block changes nothing. It
            // has to come before processBlock, since select and skip test binary_.
            binary_ = !settings_.text && std::memchr(head.data(), '\0', head.size()) != nullptr;
            if (binary_ && settings_.skipBinary)
                return true;
        }
        processBlock(block);
        if (settings_.lineBuffered)
            std::fflush(stdout);
    }
    // A file left early on purpose counts as a success, whatever state the reader is in.
    return stop_ || !reader.failed();
}

bool Grep::searchWhole(Input& input)
{
    Whole whole;
    if (!whole.load(input))
        return false;
    const std::string_view text = whole.text();
    binary_ = !settings_.text && std::memchr(text.data(), '\0', std::min<std::size_t>(text.size(), kReadSize)) != nullptr;
    if (binary_ && settings_.skipBinary)
        return true;
    // -U with -o prints matches, not lines, and so goes past the line logic. With -v, or when
    // counts or names are wanted, the text is handled as one big block.
    if (settings_.matchesOnly && settings_.printsLines() && !settings_.invert)
        printEveryMatch(text);
    else
        processBlock(text);
    return true;
}

template <class Each>
void Grep::lineMatches(std::string_view line, Each&& each)
{
    watch::Scope scope(*name_, nextLine_);
    pattern_.forEach(line, each);
}

bool Grep::lineMatches(std::string_view line)
{
    watch::Scope scope(*name_, nextLine_);
    // Uses lineRecords_ because records_ still holds the batch that matchedLines is walking
    // through; writing there would destroy the matches not yet taken.
    return pattern_.find(line, lineRecords_);
}

// Whether a search from `from` finds `next` first. Where nothing looks
// behind a start, the searches then go on alike from that match, so a batch
// whose match at `next` follows one that hid lines holds, from `next` on,
// the matches of a search from `from`.
bool Grep::meetsBatch(std::string_view block, std::size_t from, const ZynMatchRecord* next)
{
    // The search below starts at `from` and cannot see the text before it. A pattern that looks
    // behind could then match differently, so it always gets a new search.
    if (next == nullptr || pattern_.looksBehind())
        return false;
    watch::Scope scope(*name_, nextLine_);
    if (pattern_.findMany(block.substr(from), 1, lineRecords_) == 0)
        return false;
    // The starts are addresses in the same text, so they compare directly though the two searches
    // began at different places.
    return lineRecords_[0].start == next->start && lineRecords_[0].length == next->length;
}

template <class Line>
void Grep::matchedLines(std::string_view block, Line&& line)
{
    if (settings_.multiline) {
        // Every line a match touches, once; an empty match after the final
        // line feed lies on no line.
        std::size_t next = 0;  // a line start: the lines before are reported
        bool go = true;
        watch::Scope scope(*name_, 1);
        pattern_.forEach(block, [&](const ZynMatchRecord* m) {
            const std::size_t start = offsetIn(block, *m);
            if (!go || (start == block.size() && (block.empty() || block.back() == '\n')))
                return;
            // The last byte covered, so a match that ends with a line feed does not select the
            // line after it. In "ab\ncd\nef\n" the match "b\nc" has start 1 and last 3: the lines
            // at 0 and 3 are reported and next becomes 6. A later match "d" at 4 then has from 6,
            // above its last 4, and adds nothing.
            const std::size_t last = m->length > 0 ? start + static_cast<std::size_t>(m->length) - 1 : start;
            const std::size_t from = std::max(start, next);
            if (from > last)
                return;
            const void* back = from > next ? ::memrchr(block.data() + next, '\n', from - next) : nullptr;
            std::size_t lineStart =
                back == nullptr ? next : static_cast<std::size_t>(static_cast<const char*>(back) - block.data()) + 1;
            while (go) {
                const std::size_t end = lineEnd(block, lineStart);
                go = line(lineStart, end);
                next = end + 1;
                if (end >= last || end == block.size())
                    break;
                lineStart = end + 1;
            }
        });
        return;
    }
    // Each round searches from position for up to `wanted` matches and maps them to lines. done
    // moves past each line dealt with, and matches that start before it are passed over, so a line
    // is reported once. restart ends a round early when a match may have hidden others, and the
    // next round begins at done.
    std::size_t position = 0;  // a line start: the search goes on from here
    std::size_t batch = kSmallestBatch;
    std::size_t linesAlone = 0;  // lines left to search one search each
    while (position < block.size()) {
        const std::string_view rest = block.substr(position);
        const std::size_t wanted = linesAlone > 0 ? 1 : batch;
        std::size_t found;
        {
            watch::Scope scope(*name_, nextLine_);
            found = pattern_.findMany(rest, wanted, records_);
        }
        if (found == 0)
            return;
        const std::size_t groups = pattern_.groups();
        std::size_t done = position;  // the lines before are handled
        std::size_t lines = 0;        // lines the matches taken fell on
        bool restart = false;
        std::size_t k = 0;
        for (; k < found && !restart; ++k) {
            const ZynMatchRecord& m = records_[k * groups];
            const std::size_t start = position + offsetIn(rest, m);
            // In "ab\ncd\n" with the matches "a" and "b\nc", the first reports the line at 0 and
            // sets done to 3. The second starts at 1 but ends at 4, beyond done, so a match inside
            // "cd" may have been swallowed and the search may have to begin again at 3.
            if (start < done || start == block.size()) {
                // A match of a line already selected that runs over its
                // line feed hides the lines it covers from this search.
                restart = start < done && start + static_cast<std::size_t>(m.length) > done &&
                          !meetsBatch(block, done, k + 1 < found ? &records_[(k + 1) * groups] : nullptr);
                continue;
            }
            ++lines;
            const void* back = start > done ? ::memrchr(block.data() + done, '\n', start - done) : nullptr;
            const std::size_t lineStart =
                back == nullptr ? done : static_cast<std::size_t>(static_cast<const char*>(back) - block.data()) + 1;
            const std::size_t end = lineEnd(block, start);
            // end is the place of the feed, so a match that takes in the feed itself counts as
            // crossing. With b\n? on "ab\n", start 1 plus length 2 is 3, above end 2; "ab" is
            // searched alone, "b" is found, and the line is still reported.
            if (start + static_cast<std::size_t>(m.length) > end) {
                // The match runs into the next line: this line is searched
                // alone, and the block search starts again after it, unless
                // a search from there meets the batch's next match first.
                if (lineMatches(block.substr(lineStart, end - lineStart)) && !line(lineStart, end))
                    return;
                done = end + 1;
                restart = !meetsBatch(block, done, k + 1 < found ? &records_[(k + 1) * groups] : nullptr);
                continue;
            }
            if (!line(lineStart, end))
                return;
            done = end + 1;
        }
        // Fewer matches than asked for means that the text is searched to its end. After a restart
        // that does not hold, as the lines from done on need a new search.
        if (!restart && found < wanted)
            return;
        position = done;
        if (linesAlone > 0) {
            --linesAlone;
            continue;
        }
        // k is now the number of matches taken. Eight matches on two lines reach four a line, so
        // the next 256 rounds ask for one match each and go on at the line after it; then a batch
        // of 8 measures again.
        if (k >= kDenseMatches * std::max<std::size_t>(lines, 1)) {
            linesAlone = kLinesAlone;
            batch = kSmallestBatch;
            continue;
        }
        // Full batches double: 8, 16, 32, up to 4096. One cut short after 3 of 64 matches gives 2
        // * 3 = 6, raised to 8.
        batch = std::clamp(2 * k, kSmallestBatch, kLargestBatch);
    }
}

void Grep::processBlock(std::string_view block)
{
    std::size_t cursor = 0;  // the first line not visited
    std::size_t number = nextLine_;
    auto onLine = [&](std::size_t start, std::size_t end) {
        const std::size_t gap = countLines(block.data() + cursor, block.data() + start);
        if (!visitGap(block, cursor, start, number))
            return false;
        number += gap;
        const bool go = visit(block, start, end, number, true);
        // A last line without a feed has end + 1 beyond the block; min keeps cursor inside it for
        // the count below.
        cursor = std::min(end + 1, block.size());
        ++number;
        return go;
    };
    matchedLines(block, onLine);
    if (!stop_)
        visitGap(block, cursor, block.size(), number);
    // `number` is the line at `cursor`: only the rest is counted.
    nextLine_ = number + countLines(block.data() + cursor, block.data() + block.size());
    // Before-context lines outlive their block.
    for (Context& c : before_) {
        // A line copied earlier has owned filled and is left alone. text may point into owned
        // because a deque does not move its elements when lines are added at the back and dropped
        // at the front; in a vector short strings would move and leave text dangling.
        if (c.owned.empty() && !c.text.empty()) {
            c.owned.assign(c.text);
            c.text = c.owned;
        }
    }
}

// Lines in [from, to), where `to` is a line start or the end of the block.
std::size_t linesIn(std::string_view block, std::size_t from, std::size_t to)
{
    const std::size_t feeds = countLines(block.data() + from, block.data() + to);
    // A last line without a feed is a line too: "a\nb" holds one feed and two lines.
    return to > from && block[to - 1] != '\n' ? feeds + 1 : feeds;
}

bool Grep::visitGap(std::string_view block, std::size_t from, std::size_t to, std::size_t number)
{
    if (stop_)
        return false;
    if (from >= to)
        return true;
    if (settings_.invert) {
        // Every line of the gap is selected.
        if (settings_.count && settings_.maxCount < 0) {
            // A plain count needs no look at single lines. With a limit the loop below runs
            // instead, so that select can stop at it.
            selected_ += linesIn(block, from, to);
            return true;
        }
        for (std::size_t start = from; start < to; ++number) {
            const std::size_t end = lineEnd(block, start);
            if (!visit(block, start, end, number, false))
                return false;
            start = end + 1;
        }
        return !stop_;
    }
    // Context: after-context from the front, before-context from the back.
    std::size_t start = from;
    // Where lines are printed, skip prints one and counts afterLeft_ down, so the loop ends as
    // soon as the context owed is out.
    for (; start < to && afterLeft_ > 0 && !stop_; ++number) {
        const std::size_t end = lineEnd(block, start);
        skip(block.substr(start, end - start), number);
        start = end + 1;
    }
    if (stop_)
        return false;
    if (maxReached_) {
        stop_ = true;
        return false;
    }
    if (start >= to || settings_.before == 0 || !settings_.printsLines() || binary_)
        return true;
    std::size_t last = number + linesIn(block, start, to) - 1;
    std::size_t end = to > start && block[to - 1] == '\n' ? to - 1 : to;  // of the last line
    std::deque<Context> lines;
    while (lines.size() < settings_.before) {
        const void* back = end > start ? ::memrchr(block.data() + start, '\n', end - start) : nullptr;
        const std::size_t lineStart =
            back == nullptr ? start : static_cast<std::size_t>(static_cast<const char*>(back) - block.data()) + 1;
        lines.push_front({last--, block.substr(lineStart, end - lineStart), {}});
        if (lineStart == start)
            break;
        end = lineStart - 1;
    }
    for (const Context& c : lines)
        skip(c.text, c.number);
    return true;
}

bool Grep::visit(std::string_view block, std::size_t start, std::size_t end, std::size_t number, bool matched)
{
    const std::string_view line = block.substr(start, end - start);
    // Under -v the lines without a match are the ones selected. Once the -m limit is reached,
    // lines of either kind are treated as context.
    if (matched != settings_.invert && !maxReached_)
        return select(line, number);
    skip(line, number);
    return !stop_;
}

bool Grep::select(std::string_view line, std::size_t number)
{
    ++selected_;
    // The order of the cases matters. One line settles -q, -l and -L; -c counts on, in binary
    // files too; without these a binary file stops at its first selected line, which is noted for
    // finishFile's message and not printed.
    if (settings_.quiet || settings_.listMatching || settings_.listMissing) {
        stop_ = true;
        return false;
    }
    const bool last = settings_.maxCount >= 0 && selected_ >= static_cast<std::size_t>(settings_.maxCount);
    if (settings_.count) {
        if (last)
            stop_ = true;
        return !stop_;
    }
    if (binary_) {
        binaryMatched_ = true;
        stop_ = true;
        return false;
    }
    // Under -v the context lines are those with matches, so the colour marks go there and not on
    // the selected line.
    for (const Context& c : before_)
        printLine(c.text, c.number, '-', settings_.invert);
    before_.clear();
    if (settings_.matchesOnly)
        printMatches(line, number);
    else
        printLine(line, number, ':', !settings_.invert);
    afterLeft_ = settings_.after;
    if (last) {
        maxReached_ = true;
        // With after-context still owed, the file goes on until skip has printed it.
        stop_ = afterLeft_ == 0;
    }
    return !stop_;
}

void Grep::printEveryMatch(std::string_view text)
{
    std::size_t at = 0;  // the start of the previous match
    std::size_t number = 1;
    std::size_t lastLine = 0;
    watch::Scope scope(*name_, 1);
    pattern_.forEach(text, [&](const ZynMatchRecord* m) {
        const std::size_t start = offsetIn(text, *m);
        if (start == text.size() && (text.empty() || text.back() == '\n'))
            return true;
        number += countLines(text.data() + at, text.data() + start);
        at = start;
        const bool newLine = number != lastLine;
        lastLine = number;
        return selectMatch(m, number, newLine);
    });
}

// A match of -U -o: -m counts the lines the matches start on.
bool Grep::selectMatch(const ZynMatchRecord* match, std::size_t number, bool newLine)
{
    if (newLine) {
        // Tested before the count goes up, so all matches on the last allowed line are printed and
        // the first one on a further line ends the search.
        if (settings_.maxCount >= 0 && selected_ >= static_cast<std::size_t>(settings_.maxCount)) {
            stop_ = true;
            return false;
        }
        ++selected_;
    }
    if (binary_) {
        binaryMatched_ = true;
        stop_ = true;
        return false;
    }
    // run has refused a group number that the pattern lacks, so the index is in range. A group
    // without a positive length prints nothing, though its line is already counted.
    const ZynMatchRecord& value = match[settings_.group];
    if (value.length > 0) {
        printPrefix(number, ':');
        if (settings_.color)
            out(kMatchColor);
        out(std::string_view(reinterpret_cast<const char*>(value.start), static_cast<std::size_t>(value.length)));
        if (settings_.color)
            out(kColorEnd);
        out('\n');
    }
    return true;
}

void Grep::skip(std::string_view line, std::size_t number)
{
    if (!settings_.printsLines() || settings_.matchesOnly || binary_)
        return;
    // After-context goes first: a line printed here is not also kept in before_, or it would come
    // out twice when a line soon after it is selected.
    if (afterLeft_ > 0) {
        printLine(line, number, '-', settings_.invert);
        if (--afterLeft_ == 0 && maxReached_)
            stop_ = true;
        return;
    }
    if (maxReached_) {
        stop_ = true;
        return;
    }
    if (settings_.before == 0)
        return;
    before_.push_back({number, line, {}});
    if (before_.size() > settings_.before)
        before_.pop_front();
}

void Grep::printSeparated(std::string_view text, std::string_view color, char separator)
{
    if (settings_.color) {
        out(color);
        out(text);
        out(kColorEnd);
        out(kSeparatorColor);
        out(separator);
        out(kColorEnd);
    } else {
        out(text);
        out(separator);
    }
}

void Grep::printGroupSeparator()
{
    if (settings_.color) {
        out(kSeparatorColor);
        out("--");
        out(kColorEnd);
        out('\n');
    } else {
        out("--\n");
    }
}

void Grep::printPrefix(std::size_t number, char separator)
{
    if (settings_.names)
        printSeparated(*name_, kNameColor, separator);
    if (settings_.numbers)
        printSeparated(std::to_string(number), kNumberColor, separator);
}

void Grep::printLine(std::string_view line, std::size_t number, char separator, bool marked)
{
    const bool context = settings_.after > 0 || settings_.before > 0;
    // Groups apart, also those of different files, are separated.
    if (context && printedAny_ && (lastPrinted_ == 0 || lastPrinted_ + 1 != number))
        printGroupSeparator();
    printedAny_ = true;
    lastPrinted_ = number;
    printPrefix(number, separator);
    if (!settings_.color || !marked) {
        out(line);
        out('\n');
        return;
    }
    // The end of the text put out so far. For "xaby" with the match "ab", "x" goes out plain and
    // "ab" in colour, written becomes 3, and "y" follows after the search.
    std::size_t written = 0;
    lineMatches(line, [&](const ZynMatchRecord* m) {
        const std::size_t start = offsetIn(line, *m);
        // An empty match would give colour codes around nothing, and a start below written would
        // make start - written wrap round.
        if (m->length <= 0 || start < written)
            return;
        out(line.substr(written, start - written));
        out(kMatchColor);
        out(line.substr(start, static_cast<std::size_t>(m->length)));
        out(kColorEnd);
        written = start + static_cast<std::size_t>(m->length);
    });
    out(line.substr(written));
    out('\n');
}

void Grep::printMatches(std::string_view line, std::size_t number)
{
    auto print = [&](std::string_view value) {
        printPrefix(number, ':');
        if (settings_.color)
            out(kMatchColor);
        out(value);
        if (settings_.color)
            out(kColorEnd);
        out('\n');
    };
    // No context lines with -o, but the "--" between groups that would not
    // touch if they were printed.
    if ((settings_.after > 0 || settings_.before > 0) && printedAny_) {
        const std::size_t groupStart = number > settings_.before ? number - settings_.before : 1;
        if (lastPrinted_ == 0 || groupStart > lastPrinted_ + settings_.after + 1)
            printGroupSeparator();
    }
    printedAny_ = true;
    lastPrinted_ = number;
    const std::size_t group = settings_.group;
    lineMatches(line, [&](const ZynMatchRecord* m) {
        if (group < pattern_.groups() && m[group].length > 0)
            print(std::string_view(reinterpret_cast<const char*>(m[group].start),
                                   static_cast<std::size_t>(m[group].length)));
    });
}

std::string escapeFixed(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        // strchr also finds the zero that ends its list, so a zero byte is ruled out separately.
        // "a.b" becomes "a\.b".
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr && c != '\0')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The files to search: the operands, with directories expanded when
// recursing (in name order; links to directories followed with -R); errors
// are reported on the way.
std::vector<std::string> expand(const std::vector<std::string_view>& operands, bool recurse, bool follow, bool quiet,
                                bool& failed)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string_view operand : operands) {
        std::error_code ec;
        // An operand that is not a directory is passed on unchecked, so a missing file shows up in
        // run, when it does not open.
        if (!recurse || operand == "-" || !fs::is_directory(fs::path(operand), ec)) {
            files.emplace_back(operand);
            continue;
        }
        std::vector<std::string> found;
        const auto options = follow ? fs::directory_options::follow_directory_symlink : fs::directory_options::none;
        fs::recursive_directory_iterator it(fs::path(operand), options, ec), end;
        // An error ends the walk of this operand, but the files found before it are still
        // searched.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError))
                found.push_back(it->path().string());
        }
        if (ec) {
            if (!quiet)
                report("grep", std::string(operand) + ": " + ec.message());
            failed = true;
        }
        // The iterator gives entries in no specified order. Sorting each operand's files by
        // themselves keeps the operands in the order given.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

std::size_t contextNumber(const Parsed& parsed, std::string_view name)
{
    const auto value = parsed.number(name, 0, 1L << 30);
    return value ? static_cast<std::size_t>(*value) : 0;
}

// The patterns of -e, -f or the first operand.
std::vector<std::string> collectPatterns(const Parsed& parsed, bool& fromOperand, bool& failed)
{
    std::vector<std::string> patterns;
    // Patterns of -e come before those of -f whatever their order on the command line, which also
    // settles how groups are numbered once several patterns are joined.
    for (const std::string_view p : parsed.values("regexp"))
        patterns.emplace_back(p);
    for (const std::string_view path : parsed.values("file")) {
        Input input("grep", path);
        if (!input.isOpen()) {
            failed = true;
            continue;
        }
        LineReader reader(input);
        std::string_view line;
        while (reader.next(line))
            patterns.emplace_back(line);
        failed = failed || reader.failed();
    }
    // Asks for the options and not whether patterns is empty: an empty -f file gives no pattern,
    // yet the first operand is still a file to search.
    fromOperand = !parsed.has("regexp") && !parsed.has("file");
    if (fromOperand) {
        requireOperands(parsed, 1, static_cast<std::size_t>(-1), "PATTERN");
        patterns.emplace_back(parsed.operands[0]);
    }
    return patterns;
}

int run(const Parsed& parsed)
{
    // The stages build on each other: settings, patterns, the compiled expression, the file list
    // and then the search. The checks that throw UsageError come before any file is searched, and
    // the default for file names has to wait until expand has shown how many files there are.
    Settings settings;
    settings.invert = parsed.has("invert-match");
    settings.count = parsed.has("count");
    settings.listMatching = parsed.has("files-with-matches");
    settings.listMissing = parsed.has("files-without-match");
    settings.quiet = parsed.has("quiet") || parsed.has("silent");
    settings.noMessages = parsed.has("no-messages");
    settings.matchesOnly = parsed.has("only-matching") || parsed.has("group");
    settings.numbers = parsed.has("line-number");
    settings.multiline = parsed.has("multiline");
    settings.text = parsed.has("text");
    settings.skipBinary = parsed.has("I") && !settings.text;
    settings.lineBuffered = parsed.has("line-buffered") || ::isatty(STDOUT_FILENO);
    if (const auto max = parsed.number("max-count", -1, std::numeric_limits<long>::max()))
        settings.maxCount = *max;
    const std::size_t context = contextNumber(parsed, "context");
    // -A and -B override their side of -C in any order: "-A 1 -C 3" gives 1 line after and 3
    // before.
    settings.after = parsed.has("after-context") ? contextNumber(parsed, "after-context") : context;
    settings.before = parsed.has("before-context") ? contextNumber(parsed, "before-context") : context;
    const auto group = parsed.number("group", 0, 999);
    settings.group = group ? static_cast<std::size_t>(*group) : 0;
    std::optional<std::string_view> color;
    // Both spellings share one setting and the later use wins. The orders cannot be equal here, as
    // one is above 0 and two uses never share a position.
    if (parsed.order("color") > 0 || parsed.order("colour") > 0)
        color = parsed.order("color") > parsed.order("colour") ? *parsed.value("color") : *parsed.value("colour");
    if (color) {
        if (*color == "always" || *color == "yes" || *color == "force")
            settings.color = true;
        else if (color->empty() || *color == "auto" || *color == "tty" || *color == "if-tty") {
            const char* term = std::getenv("TERM");
            settings.color = ::isatty(STDOUT_FILENO) && term != nullptr && std::string_view(term) != "dumb";
        } else if (*color != "never" && *color != "no" && *color != "none")
            throw UsageError("--color takes never, always or auto, not '" + std::string(*color) + "'");
    }
    const auto format = parsed.number("format", 0, 1);
    const auto matchLimit = parsed.number("match-limit", 0, INT32_MAX);
    double timeout = 0;
    if (const auto seconds = parsed.value("timeout")) {
        char* end = nullptr;
        const std::string text(*seconds);
        timeout = std::strtod(text.c_str(), &end);
        // Written as !(timeout > 0) to turn down NaN as well, for which the comparison is false;
        // the upper bound turns down infinity. *end is not 0 when text follows the number, as in
        // "5s".
        if (text.empty() || *end != 0 || !(timeout > 0) || timeout > 1e9)
            throw UsageError("--timeout needs a number of seconds above 0, not '" + text + "'");
    }

    bool failed = false;
    bool fromOperand = false;
    const std::vector<std::string> patterns = collectPatterns(parsed, fromOperand, failed);
    if (failed)
        return kError;
    // Set for every search because a block holds many lines, and ^ and $, also those that -x adds
    // below, have to match at each of them.
    std::string options = "m";
    if (parsed.has("ignore-case"))
        options += 'i';
    if (parsed.has("dot-all"))
        options += 's';
    if (parsed.has("extended"))
        options += 'x';
    // Each pattern is compiled alone first, so that an error points into it.
    std::string combined;
    for (const std::string& pattern : patterns) {
        if (pattern.find('\0') != std::string::npos)
            throw UsageError("PATTERN holds a zero byte");
        const std::string body = parsed.has("fixed-strings") ? escapeFixed(pattern) : pattern;
        try {
            Pattern alone(body, options);
        } catch (const zynch::error& e) {
            reportPattern("grep", body, e, "the pattern");
            return kError;
        }
        // "a" and "b|c" become (?:a)|(?:b|c). The brackets do not capture, so group numbers stay
        // as they are, and they keep combined from being empty after an empty first pattern, which
        // would lose the next "|".
        combined += (combined.empty() ? "" : "|") + (patterns.size() > 1 ? "(?:" + body + ")" : body);
    }
    // No pattern, as from an empty -f file, must match nothing, while an empty expression would
    // match everywhere. Under -v all lines are then selected.
    if (patterns.empty())
        combined = "(?!)";
    // The brackets hold the alternatives together: ^a|b$ would accept "ax". -x is tested first and
    // so wins over -w.
    if (parsed.has("line-regexp"))
        combined = "^(?:" + combined + ")$";
    else if (parsed.has("word-regexp"))
        combined = "(?<!\\w)(?:" + combined + ")(?!\\w)";
    Pattern compiled(combined, options);
    // groups() includes the whole match as group 0: for (a)(b) it is 3, so -g 3 is refused with a
    // message that names 2 groups.
    if (settings.group >= compiled.groups())
        throw UsageError("-g " + std::to_string(settings.group) + ": the pattern has " +
                         std::to_string(compiled.groups() - 1) + " group(s)");
    compiled.setMatchLimit(matchLimit ? static_cast<int32_t>(*matchLimit) : stackMatchLimit());
    if (format)
        compiled.setFormat(static_cast<int32_t>(*format));
    watch::start("grep", timeout);

    const bool recurse = parsed.has("recursive") || parsed.has("dereference-recursive");
    std::vector<std::string_view> operands(parsed.operands.begin() + (fromOperand ? 1 : 0), parsed.operands.end());
    const bool implicit = operands.empty();
    if (implicit)
        operands.push_back(recurse ? "." : "-");
    setFileMessages(!settings.noMessages);
    std::vector<std::string> files = expand(operands, recurse, parsed.has("dereference-recursive"),
                                             settings.noMessages, failed);
    // The "." was added above and not typed, so "./src/a" is shown as "src/a". Names found under a
    // typed "." keep their prefix.
    if (implicit && recurse)
        for (std::string& file : files)
            if (file.rfind("./", 0) == 0)
                file.erase(0, 2);
    settings.names = files.size() > 1 || recurse;
    // The later of -H and -h overrides the default; equal orders mean that neither was given.
    if (parsed.order("with-filename") != parsed.order("no-filename"))
        settings.names = parsed.order("with-filename") > parsed.order("no-filename");

    // One object serves all files, as it carries the "--" state and the overall result from one to
    // the next.
    Grep grep(settings, compiled);
    for (const std::string& file : files) {
        Input input("grep", file);
        if (!input.isOpen()) {
            failed = true;
            continue;
        }
        if (!grep.search(input))
            failed = true;
        if (grep.done())
            break;
    }
    // With -q a selected line gives 0 before failed is looked at; otherwise an error outweighs any
    // lines found.
    if (settings.quiet && grep.selectedAny())
        return kFound;
    if (failed)
        return kError;
    return grep.selectedAny() ? kFound : kNotFound;
}

// Gives the command table a plain function pointer while run works on the large stack.
// stackMatchLimit is called inside run, and so on that stack as well.
int runOnStack(const Parsed& parsed)
{
    return runOnLargeStack([&] { return run(parsed); });
}

}  // namespace

const Command grepCommand = {
    "grep", "PATTERN [FILE...]",
    "Print the lines of the FILEs (or standard input) that hold a match of PATTERN.", kOptions,
    "Options, output and exit status are GNU grep's: 0 a line was selected, 1 none, 2 an error (with -q\n"
    "a selected line gives 0 even after an error). PATTERN is a regular expression; (?i), (?s) and\n"
    "(?x) in it set options, and ^ and $ match at the start and end of every line. Lines end at line\n"
    "feeds and a match lies within a line, unless -U lets matches cross lines. A file with a zero byte in its first block is binary: its lines are not\n"
    "printed, \"binary file matches\" goes to standard error instead (-a searches it as text, -I skips\n"
    "it). Several FILEs or -r prefix each output line with its file name. A search that runs over 2 s\n"
    "on one block is reported once on standard error.\n",
    runOnStack};

}  // namespace cli
