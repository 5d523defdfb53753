// grep: the lines (or the matches) of files that match a pattern.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "zynch.hpp"

namespace cli {

namespace {

// The lettered options have empty long names, so run asks for them by letter; format has no letter
// and goes by its long name.
const Option kOptions[] = {
    {'i', "", nullptr, "ignore case"},
    {'m', "", nullptr, "multi-line: ^ and $ also match at line breaks (searches whole files)"},
    {'s', "", nullptr, "dot also matches a line feed (searches whole files)"},
    {'x', "", nullptr, "extended: white space and # comments in PATTERN are ignored"},
    {'o', "", nullptr, "print only the matches, one per line"},
    {'c', "", nullptr, "print only the number of matching lines"},
    {'n', "", nullptr, "prefix each output line with its line number"},
    {'g', "", "N", "print group N of every match (0 is the whole match)"},
    {'r', "", nullptr, "search directories recursively"},
    {0, "format", "0|1", "step start positions by bytes (0) or by UTF-8 characters (1, the default)"},
};

struct Settings {
    // Takes precedence over matchesOnly: with both set, matching lines are counted and no match is
    // printed.
    bool count = false;
    bool numbers = false;
    bool names = false;
    bool matchesOnly = false;  // -o or -g
    // run checks it against the pattern's group_count before any search.
    std::size_t group = 0;
    bool wholeFile = false;
};

// Searches one input after another, by line or as a whole, as the settings say. It holds
// references, so the settings and both regexes must outlive it.
class Searcher {
public:
    Searcher(const Settings& settings, zynch::regex& line, zynch::regex& all)
        : settings_(settings), line_(line), all_(all)
    {
    }

    // False after an error was reported for this input.
    bool search(Input& input);
    bool selected() const { return selected_; }

private:
    bool searchLines(Input& input);
    bool searchWhole(Input& input);
    // The text is written as it is: a match that spans lines gets the prefix on its first line
    // only.
    void emit(const std::string& name, std::size_t lineNumber, std::string_view text)
    {
        if (settings_.names)
            out(name + ":");
        if (settings_.numbers)
            out(std::to_string(lineNumber) + ":");
        out(text);
        out('\n');
    }
    void emitCount(const std::string& name, std::size_t count)
    {
        out((settings_.names ? name + ":" : std::string()) + std::to_string(count) + "\n");
    }
    // Prints the values of the chosen group of every match; whether any.
    bool emitMatches(const zynch::match_list& matches, const std::string& name, std::size_t lineNumber,
                     std::string_view text);

    const Settings& settings_;
    // Compiled without "g"; asked only whether a line matches.
    zynch::regex& line_;
    // Compiled with "g", for find_all.
    zynch::regex& all_;
    // Adds up over all inputs and is not reset between them, since it decides the exit status of
    // the whole run.
    bool selected_ = false;
};

bool Searcher::search(Input& input)
{
    return settings_.wholeFile ? searchWhole(input) : searchLines(input);
}

// In line mode lineNumber is the number of the line searched; in whole-file mode it is the number
// of the first line and is advanced here. The result tells whether there were matches, even if the
// chosen group was unset or empty in each of them and nothing was printed.
bool Searcher::emitMatches(const zynch::match_list& matches, const std::string& name, std::size_t lineNumber,
                           std::string_view text)
{
    std::size_t position = 0;
    for (const zynch::match& m : matches) {
        const auto value = m[settings_.group];
        if (!value || value->empty())
            continue;
        if (!settings_.wholeFile) {
            emit(name, lineNumber, *value);
            continue;
        }
        // Line numbers in a whole file: count the line feeds passed so far.
        const std::size_t start = m.position(settings_.group);
        lineNumber += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(position),
                                                          text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
        position = start;
        emit(name, lineNumber, *value);
    }
    return !matches.empty();
}

bool Searcher::searchLines(Input& input)
{
    LineReader reader(input);
    std::string_view line;
    std::size_t number = 0;
    std::size_t count = 0;
    while (reader.next(line)) {
        ++number;
        bool matched;
        // Only printing matches needs all of them; for plain output and for counting, the first
        // match in the line is enough.
        if (settings_.matchesOnly && !settings_.count)
            matched = emitMatches(all_.find_all(line), input.name(), number, line);
        else
            matched = line_.find(line).has_value();
        if (!matched)
            continue;
        ++count;
        if (!settings_.count && !settings_.matchesOnly)
            emit(input.name(), number, line);
    }
    if (settings_.count)
        emitCount(input.name(), count);
    selected_ = selected_ || count > 0;
    // Lines read before a failure have been printed and counted by now; false makes run end with
    // kError.
    return !reader.failed();
}

// Patterns that may cross lines see the whole file; a match selects every
// line it touches.
bool Searcher::searchWhole(Input& input)
{
    // Text and the matches' positions refer to this buffer, so it has to live until the function
    // returns.
    Whole whole;
    if (!whole.load(input))
        return false;
    const std::string_view text = whole.text();
    const zynch::match_list matches = all_.find_all(text);
    if (settings_.matchesOnly && !settings_.count) {
        // emitMatches stands first because || would skip the call, and its output, once an earlier
        // file had set selected_.
        selected_ = emitMatches(matches, input.name(), 1, text) || selected_;
        return true;
    }
    std::size_t count = 0;
    std::size_t lineStart = 0;   // of the line holding `position`
    std::size_t lineNumber = 1;  // of that line
    std::size_t printed = 0;     // the last line printed
    for (const zynch::match& m : matches) {
        const std::size_t start = m.position();
        if (start == zynch::npos)
            continue;
        const std::size_t length = m.str().size();
        // The last byte of the match, not the one after it: a match ending in a line feed then
        // stays on the line that this feed ends and does not select the next.
        const std::size_t last = length > 0 ? start + length - 1 : start;
        // An empty match after the final line feed lies on no line.
        if (start == text.size() && (text.empty() || text.back() == '\n'))
            continue;
        while (true) {
            const std::size_t feed = text.find('\n', lineStart);
            const std::size_t lineEnd = feed == std::string_view::npos ? text.size() : feed;
            // Lines that end before the match are passed over. The test against printed keeps a
            // line with several matches from being printed or counted twice.
            if (lineEnd >= start && lineNumber > printed) {
                ++count;
                printed = lineNumber;
                if (!settings_.count)
                    emit(input.name(), lineNumber, text.substr(lineStart, lineEnd - lineStart));
            }
            // Stays on this line, as the next match may start on it too. Without a further line
            // feed there is no next line to step to.
            if (lineEnd >= last || feed == std::string_view::npos)
                break;
            lineStart = lineEnd + 1;
            ++lineNumber;
        }
    }
    if (settings_.count)
        emitCount(input.name(), count);
    selected_ = selected_ || count > 0;
    return true;
}

// The files to search: the operands, with directories expanded when
// recursing (in name order); errors are reported on the way.
std::vector<std::string> expand(const std::vector<std::string_view>& operands, bool recurse, bool& failed)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string_view operand : operands) {
        std::error_code ec;
        // The error_code overload does not throw; a path that does not exist counts as no
        // directory and is passed on as a file, to be dealt with when it is opened.
        if (!recurse || operand == "-" || !fs::is_directory(fs::path(operand), ec)) {
            files.emplace_back(operand);
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(fs::path(operand), ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError))
                found.push_back(it->path().string());
        }
        // An error ends the walk of this operand only; the files found up to then are still
        // searched.
        if (ec) {
            report("grep", std::string(operand) + ": " + ec.message());
            failed = true;
        }
        // Directory iteration has no defined order. Each operand is sorted on its own, so the
        // operands keep the order they were given in.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

int run(const Parsed& parsed)
{
    requireOperands(parsed, 1, static_cast<std::size_t>(-1), "PATTERN");
    Settings settings;
    settings.count = parsed.has("c");
    settings.numbers = parsed.has("n");
    settings.matchesOnly = parsed.has("o") || parsed.has("g");
    settings.wholeFile = parsed.has("s") || parsed.has("m");
    const auto group = parsed.number("g", 0, 1000);
    settings.group = group ? static_cast<std::size_t>(*group) : 0;
    const auto format = parsed.number("format", 0, 1);

    std::string options;
    for (const char letter : {'i', 'm', 's', 'x'})
        if (parsed.has(std::string_view(&letter, 1)))
            options += letter;
    const std::string pattern(parsed.operands[0]);
    if (pattern.find('\0') != std::string::npos)
        throw UsageError("PATTERN holds a zero byte");

    std::optional<zynch::regex> line;
    std::optional<zynch::regex> all;
    try {
        // Either constructor may throw for a bad pattern, so both are inside the try, and the
        // optionals keep the regexes alive after it.
        line.emplace(pattern, options.c_str());
        all.emplace(pattern, (options + "g").c_str());
    } catch (const zynch::error& e) {
        reportPattern("grep", pattern, e, "the pattern");
        return kError;
    }
    // group_count includes group 0, the whole match: "(a)(b)" has 3, so -g 2 is the highest
    // allowed and the message reports 2 groups.
    if (settings.group >= all->group_count())
        throw UsageError("-g " + std::to_string(settings.group) + ": the pattern has " +
                         std::to_string(all->group_count() - 1) + " group(s)");
    // Set on both regexes so that they agree on where a match may start; without the option both
    // keep the library's default.
    if (format) {
        line->set_format(static_cast<int32_t>(*format));
        all->set_format(static_cast<int32_t>(*format));
    }

    const bool recurse = parsed.has("r");
    std::vector<std::string_view> operands(parsed.operands.begin() + 1, parsed.operands.end());
    if (operands.empty())
        operands.push_back(recurse ? "." : "-");
    bool failed = false;
    const std::vector<std::string> files = expand(operands, recurse, failed);
    // Uses the expanded list; with -r the name is shown even if only one file was found.
    settings.names = files.size() > 1 || recurse;

    Searcher searcher(settings, *line, *all);
    // A file that fails does not stop the others, but the exit status is then kError even if
    // matches were found.
    for (const std::string& file : files) {
        Input input("grep", file);
        if (!input.isOpen() || !searcher.search(input))
            failed = true;
    }
    if (failed)
        return kError;
    return searcher.selected() ? kFound : kNotFound;
}

}  // namespace

const Command grepCommand = {
    "grep", "PATTERN [FILE...]",
    "Print the lines of the FILEs (or standard input) that hold a match of PATTERN.", kOptions,
    "Input is read line by line (line feeds end lines; any other byte is text). With -s or -m a\n"
    "match may cross lines: the whole file is searched at once and a match selects every line it\n"
    "touches. Several FILEs or -r prefix each output line with its file name.\n",
    run};

}  // namespace cli
