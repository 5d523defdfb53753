// Pattern find over whole texts, many kinds of pattern: every match (option
// g) of 66 patterns in 13 categories, against the PCRE2 interpreter, PCRE2
// JIT, RE2, Vectorscan and std::regex.
//
// Texts: sherlock.txt, the regex-redux DNA text, and generated ones (service
// log lines, multilingual UTF-8 prose, C-like source; bench/texts.h), plus the
// short texts on which backtracking engines take exponential time.
//
// Before anything is timed, every engine counts the matches of every case in
// a child process limited to --case_timeout seconds (default 2). A count
// that differs from zynch's, an engine error (such as PCRE2's match limit), a
// timeout or a crash is registered as a benchmark that reports the reason as
// its error, so bench/run.py shows it rather than a ratio. Vectorscan counts
// every match end, so it is timed only where that count equals zynch's.
// Benchmarks are named "RegExpFind_8u/<category>/<text>/<case>/<engine>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/engines.h"
#include "bench/texts.h"

namespace {

using zyn::bench::Engine;

// One row of the table. Category, text and name together form the middle of the benchmark name, so
// that triple has to be unique: "300-words" over sherlock appears twice and only the category,
// alternation or caseless, keeps the two apart.
struct Case {
    const char* category;
    // Key for text(), not the text itself; a key that text() does not know ends the program when
    // the case is registered.
    const char* text;
    const char* name;
    // Held as a bare pointer, so the characters must live as long as the table. String literals
    // do, and hundredsOfWords() returns a pointer into a static string for the same reason.
    const char* pattern;
    const char* options;  // i, m; u: the text is UTF-8 and the peers run in their UTF-8 modes
};

// Fifty names and words of the stories, for an alternation of many literals.
#define FIFTY_WORDS                                                                                                   \
    "Holmes|Watson|Lestrade|Moriarty|Adler|Irene|Baker|Street|London|Hudson|Mycroft|Gregson|Hopkins|Jabez|Wilson|" \
    "Merryweather|Hosmer|Angel|Windibank|McCarthy|Openshaw|Boone|Ryder|Roylott|Stoner|Hatherley|Simon|Doran|"      \
    "Holder|Rucastle|Hunter|Toller|Fowler|Cusack|Baskerville|inspector|detective|violin|pipe|cab|hansom|carriage|" \
    "telegram|revolver|lantern|jewel|coronet|beryl|thumb|engineer"

// The first 300 distinct words of five or more letters of sherlock.txt, in
// alternation: a set of literals too large for one bucket per literal.
const char* hundredsOfWords()
{
    // Built on the first call only, by the lambda called in place. The initialiser of kCases asks
    // for the pattern twice and gets the same pointer both times.
    static const std::string pattern = [] {
        const std::string& text = zyn::bench::dataFile("sherlock.txt");
        std::vector<std::string> words;
        std::string out;
        // The loop header has no step: each turn moves i itself, by one byte over a non-letter or
        // to the end of a word. The scan stops at 300 collected words or at the end of the text,
        // whichever comes first.
        for (size_t i = 0; i < text.size() && words.size() < 300;) {
            const auto letter = [&](size_t at) {
                // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61. The
                // neighbours stay outside the range, as '@' becomes 0x60 and '[' becomes 0x7B.
                // Bytes from 0x80 up fail the test whether char is signed or not, so a multibyte
                // character ends a word.
                const char b = static_cast<char>(text[at] | 0x20);
                return b >= 'a' && b <= 'z';
            };
            if (!letter(i)) {
                ++i;
                continue;
            }
            // Byte i is known to be a letter here, so end finishes at least one past i and the
            // outer loop is sure to advance.
            size_t end = i;
            while (end < text.size() && letter(end))
                ++end;
            // The word keeps its case, so "Which" and "which" would count as two words and both
            // enter the alternation.
            const std::string word = text.substr(i, end - i);
            // A linear search is enough for a list that never exceeds 300 words, and the vector
            // keeps the words in order of first appearance.
            bool seen = false;
            for (const std::string& w : words)
                seen = seen || w == word;
            if (word.size() >= 5 && !seen) {
                // The separator depends on words still being empty for the first word, so this
                // must come before the push_back. Words consist of ASCII letters alone, so nothing
                // needs escaping in the pattern.
                out += (words.empty() ? "" : "|") + word;
                words.push_back(word);
            }
            // Also reached for short and repeated words, which are skipped whole; resuming inside
            // one would collect its tail as a word.
            i = end;
        }
        return out;
    }();
    return pattern.c_str();
}

// Rows run in this order. The catastrophic rows pair a pattern with a text on which the match
// fails late: for (a|aa)+$ on 39 letters a and an x, there are 102,334,155 ways to split the 39
// letters into ones and twos, and each of them fails at the x.
const Case kCases[] = {
    {"literal", "sherlock", "Sherlock", "Sherlock", ""},
    {"literal", "sherlock", "Sherlock-Holmes", "Sherlock Holmes", ""},
    {"literal", "log", "ERROR", "ERROR", ""},
    {"literal", "dna", "alu-prefix", "GGCCGGGCGCGG", ""},

    {"alternation", "sherlock", "3-names", "Sherlock|Holmes|Watson", ""},
    {"alternation", "sherlock", "7-names", "Sherlock|Holmes|Watson|Irene|Adler|John|Baker", ""},
    {"alternation", "sherlock", "50-words", FIFTY_WORDS, ""},
    {"alternation", "sherlock", "300-words", hundredsOfWords(), ""},
    {"alternation", "log", "methods", "POST|PUT|DELETE", ""},
    {"alternation", "dna", "variant1", "agggtaaa|tttaccct", "i"},

    {"caseless", "sherlock", "sherlock", "sherlock", "i"},
    {"caseless", "sherlock", "sherlock-holmes", "sherlock holmes", "i"},
    {"caseless", "sherlock", "ing-letters", "[a-z]+ing", "i"},
    {"caseless", "log", "error-warn", "error|warn", "i"},
    {"caseless", "sherlock", "300-words", hundredsOfWords(), "i"},

    {"classes", "sherlock", "class-run", "[a-q][^u-z]{13}x", ""},
    {"classes", "sherlock", "two-capitals", "[A-Z][a-z]+ [A-Z][a-z]+", ""},
    {"classes", "source", "hex", "0x[0-9A-F]+", ""},
    {"classes", "dna", "variant2", "[cgt]gggtaaa|tttaccc[acg]", "i"},

    {"words", "sherlock", "nn-words", "\\b\\w+nn\\b", ""},
    {"words", "sherlock", "ing-words", "\\b\\w+ing\\b", ""},
    {"words", "log", "key-value", "\\w+=\\w+", ""},
    {"words", "source", "snake-case", "\\b[a-z]+_[a-z]+\\b", ""},

    {"bounded", "sherlock", "long-words", "\\w{12,}", ""},
    {"bounded", "sherlock", "ing-spaced", "\\s[a-zA-Z]{0,12}ing\\s", ""},
    {"bounded", "sherlock", "near-names", "Holmes.{10,25}Watson|Watson.{10,25}Holmes", ""},
    {"bounded", "log", "ipv4", "\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}", ""},
    {"bounded", "dna", "class-12", "[acgt]{12}gggtaaa", "i"},

    {"unicode", "multilingual", "cyrillic", "\\p{Cyrillic}+", "u"},
    {"unicode", "multilingual", "greek", "\\p{Greek}+", "u"},
    {"unicode", "multilingual", "han", "\\p{Han}+", "u"},
    {"unicode", "multilingual", "capitalised", "\\p{Lu}\\p{Ll}+", "u"},
    {"unicode", "multilingual", "cyrillic-range", "[а-яё]+", "u"},
    {"unicode", "multilingual", "cyrillic-caseless", "[а-я]{5,}", "iu"},
    {"unicode", "multilingual", "non-ascii", "[^\\x00-\\x7F]+", "u"},
    {"unicode", "multilingual", "dot-greek", "\\w+ .\\p{Greek}", "u"},

    {"captures", "log", "key-value", "(\\w+)=(\\w+)", ""},
    {"captures", "log", "date", "(\\d{4})-(\\d{2})-(\\d{2})", ""},
    {"captures", "log", "user", "user=(\\w+)", ""},
    {"captures", "log", "email", "(\\w+)@([\\w.]+)", ""},
    {"captures", "sherlock", "group-names", "([A-Za-z]awyer|[A-Za-z]inn)\\s", ""},
    {"captures", "sherlock", "two-words", "([A-Z][a-z]+) ([A-Z][a-z]+)", ""},
    {"captures", "source", "call", "(\\w+)\\((\\w+), (\\w+)\\)", ""},

    {"anchored", "log", "error-line", "^\\S+\\s+ERROR", "m"},
    {"anchored", "sherlock", "capital-line", "^[A-Z][a-z]+", "m"},
    {"anchored", "source", "return-line", "^\\s+return\\b", "m"},
    {"anchored", "log", "warn-timeout", "^\\S+ WARN .*timeout", "m"},

    {"backrefs", "sherlock", "doubled-word", "\\b(\\w+)\\s+\\1\\b", ""},
    {"backrefs", "source", "tag-pair", "<(\\w+)>[^<]*</\\1>", ""},
    {"backrefs", "source", "quoted", "(['\"])[^'\"]*\\1", ""},

    {"lookaround", "log", "after-user", "(?<=user=)\\w+", ""},
    {"lookaround", "sherlock", "before-ing", "\\w+(?=ing\\b)", ""},
    {"lookaround", "log", "four-digits", "(?<!\\d)\\d{4}(?!\\d)", ""},
    {"lookaround", "sherlock", "holmes-not-said", "Holmes(?! said)", ""},
    {"lookaround", "log", "before-at", "\\b\\w+(?=@)", ""},

    {"catastrophic", "a39x", "a-or-aa", "(a|aa)+$", ""},
    {"catastrophic", "a29!", "words-spaces", "(\\w+\\s?)+$", ""},
    {"catastrophic", "a26", "star-star", "(a*)*[bc]", ""},
    {"catastrophic", "x40", "x-plus-x-plus", "(x+x+)+y", ""},
    {"catastrophic", "a40", "a-or-a", "(a|a)*b", ""},
    {"catastrophic", "d39x", "digits-star", "(\\d+)*$", ""},
    {"catastrophic", "redos", "dot-star-eq", ".*.*=.*", ""},

    {"nomatch", "sherlock", "literal", "Sherlock Holmess", ""},
    {"nomatch", "sherlock", "word-qz", "\\bqz\\w+", ""},
    {"nomatch", "log", "status-6xx", "status=6\\d\\d", ""},
    {"nomatch", "multilingual", "arabic", "\\p{Arabic}+", "u"},
};

// Makes each text on first request and keeps it for the rest of the run. The timing lambdas hold
// references to the result, which stay valid because a std::map does not move its elements when
// others are added.
const std::string& text(const std::string& name)
{
    static std::map<std::string, std::string> texts;
    auto found = texts.find(name);
    if (found != texts.end())
        return found->second;
    std::string made;
    if (name == "sherlock")
        made = zyn::bench::dataFile("sherlock.txt");
    else if (name == "dna")
        made = zyn::bench::dnaText();
    else if (name == "log")
        made = zyn::bench::logText(6000);
    else if (name == "multilingual")
        made = zyn::bench::multilingualText(600000);
    else if (name == "source")
        made = zyn::bench::sourceText(600000);
    else if (name == "a39x")
        made = std::string(39, 'a') + "x";
    else if (name == "a29!")
        made = std::string(29, 'a') + "!";
    else if (name == "a26")
        made = std::string(26, 'a');
    else if (name == "x40")
        made = std::string(40, 'x');
    else if (name == "a40")
        made = std::string(40, 'a');
    else if (name == "d39x")
        made = std::string(39, '1') + "x";
    else if (name == "redos")
        made = "x=" + std::string(9999, 'x');
    else {
        // Stops the whole run, so a misspelt key in the table shows at once rather than as an
        // empty text.
        std::fprintf(stderr, "no text %s\n", name.c_str());
        std::exit(1);
    }
    return texts.emplace(name, std::move(made)).first->second;
}

// The engine is shared because the vector of contenders is gone once addCase returns, while the
// registered timing lambda still needs it.
struct Contender {
    const char* name;
    std::shared_ptr<Engine> engine;
};

// Builds fresh engines for one case. Zynch must stay first: addCase takes the reference count from
// it and can only compare the engines that come after.
std::vector<Contender> contenders(const Case& c, size_t textLength)
{
    std::vector<Contender> out;
    out.push_back({"zynch", std::make_shared<zyn::bench::ZynchCounter>(c.pattern, c.options, textLength)});
#ifdef ZYNCH_BENCH_PCRE2
    // The two PCRE2 rows differ only in the last argument, false for the interpreter and true for
    // JIT.
    out.push_back({"pcre2", std::make_shared<zyn::bench::Pcre2Counter>(c.pattern, c.options, false)});
    out.push_back({"pcre2-jit", std::make_shared<zyn::bench::Pcre2Counter>(c.pattern, c.options, true)});
#endif
#ifdef ZYNCH_BENCH_RE2
    out.push_back({"re2", std::make_shared<zyn::bench::Re2Counter>(c.pattern, c.options)});
#endif
#ifdef ZYNCH_BENCH_HS
    out.push_back({"vectorscan", std::make_shared<zyn::bench::VectorscanCounter>(c.pattern, c.options)});
#endif
    out.push_back({"std::regex", std::make_shared<zyn::bench::StdRegexCounter>(c.pattern, c.options)});
    return out;
}

// Counts with every engine, prints the counts, registers the timings and
// the failures. Returns the number of peers whose count differs from
// zynch's, Vectorscan aside.
int addCase(const Case& c, double timeout)
{
    const std::string& subject = text(c.text);
    const std::string base = std::string("RegExpFind_8u/") + c.category + "/" + c.text + "/" + c.name + "/";
    std::string line = std::string(c.category) + " " + c.text + " " + c.name + " '" + c.pattern + "':";
    // Stays -1 if zynch is unsupported, times out, crashes or reports an error. The peers of that
    // case are then timed without a comparison, and no mismatch is counted.
    long reference = -1;
    int mismatches = 0;
    for (const Contender& contender : contenders(c, subject.size())) {
        const std::string name = base + contender.name;
        const std::shared_ptr<Engine> engine = contender.engine;
        // Asked before count() is called, so a pattern the engine cannot take costs no child
        // process and is not a mismatch.
        if (!engine->unsupported().empty()) {
            zyn::bench::addFailure(name, "unsupported: " + engine->unsupported());
            line += std::string(" ") + contender.name + " unsupported;";
            continue;
        }
        // The count runs once under the time limit before the same call is registered for timing,
        // where this code sets no limit; only engines that got through here reach that point.
        const zyn::bench::Probe result =
            zyn::bench::probe([&] { return engine->count(subject.data(), subject.size()); }, timeout);
        // An empty reason means the engine may be timed. The order of the tests matters: the count
        // is looked at only after timeout and crash are ruled out, and a negative count is an
        // error code that the engine turns into text. The default limit of 2.0 prints as "2.00".
        std::string reason;
        if (result.kind == zyn::bench::Probe::Timeout)
            reason = "timeout: more than " + std::to_string(timeout).substr(0, 4) + " s";
        else if (result.kind == zyn::bench::Probe::Crashed)
            reason = "crashed (signal " + std::to_string(result.signal) + ")";
        else if (result.count < 0)
            reason = engine->error(result.count);
        else if (contender.name == std::string("zynch"))
            reference = result.count;
        else if (reference >= 0 && result.count != reference) {
            // Vectorscan reports every end offset, so [0-9]+ on "123" gives three ends where the
            // others count one match. The difference is expected and gets its own wording.
            const bool vectorscan = contender.name == std::string("vectorscan");
            reason = (vectorscan ? "not comparable: " : "count differs: ") + std::to_string(result.count) +
                     (vectorscan ? " match ends" : "") + " against zynch's " + std::to_string(reference);
            mismatches += vectorscan ? 0 : 1;
        }
        // A finished count is printed as a number even when it differs from zynch's; the
        // explanation then goes only into the failed benchmark.
        line += std::string(" ") + contender.name + " " +
                (result.kind == zyn::bench::Probe::Done && result.count >= 0 ? std::to_string(result.count) : reason) +
                ";";
        if (!reason.empty()) {
            zyn::bench::addFailure(name, reason);
            continue;
        }
        // The lambda runs after this function has returned. It copies the engine pointer to keep
        // the engine alive, and can refer to the subject because text() keeps that string.
        // DoNotOptimize stops the compiler from dropping a count nobody reads.
        zyn::bench::add(name, subject.size(),
                        [&subject, engine] { benchmark::DoNotOptimize(engine->count(subject.data(), subject.size())); });
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return mismatches;
}

// --case_timeout=<seconds>, taken out of the arguments before the
// benchmark library sees them.
double gTimeout = 2.0;

// Compacts argv in place: kept never passes i, so no argument is overwritten before it is read.
// With "prog --case_timeout=5 --x", argc goes from 3 to 2 and argv[1] becomes "--x". If the option
// is repeated, the last one wins.
void takeTimeout(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // 15 is the length of the prefix including the equals sign, so both numbers must change
        // with the option's name. A value given as a separate argument does not match and is
        // passed on.
        if (std::strncmp(argv[i], "--case_timeout=", 15) == 0)
            gTimeout = std::atof(argv[i] + 15);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

// Does all the counting as well as the registering, so the probes of every case, up to the time
// limit for each engine, are spent here.
void registerAll()
{
#ifndef ZYNCH_BENCH_PCRE2
    std::fprintf(stderr, "PCRE2 was not found at configure time: its columns are skipped\n");
#endif
#ifndef ZYNCH_BENCH_RE2
    std::fprintf(stderr, "RE2 was not found at configure time: its columns are skipped\n");
#endif
#ifndef ZYNCH_BENCH_HS
    std::fprintf(stderr, "Vectorscan was not found at configure time: its columns are skipped\n");
#endif
    int mismatches = 0;
    for (const Case& c : kCases)
        mismatches += addCase(c, gTimeout);
    // Counts pairs of case and engine, so one pattern on which two peers differ adds 2. The total
    // is only reported; it does not change the exit status.
    if (mismatches > 0)
        std::fprintf(stderr, "DISAGREEMENT: %d peer count(s) differ from zynch's (see above)\n", mismatches);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come first: registerAll reads gTimeout, and runBenchmarks is handed the shortened
    // argument list.
    takeTimeout(argc, argv);
    return zyn::bench::runBenchmarks(argc, argv, registerAll);
}
