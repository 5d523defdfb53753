// Pattern find: count every match (option g) of a pattern over a whole text,
// against the PCRE2 interpreter, PCRE2 JIT, RE2 and std::regex.
//
// Texts: sherlock.txt (English prose) and the regex-redux DNA text made from
// regex-redux-100000.fasta the way that benchmark does: header lines and line
// ends removed. The patterns over the DNA text are the benchmark's variants,
// matched without regard to case.
//
// Before anything is timed, every engine counts the matches of every case and
// the counts are printed; a count that differs from zynch's is printed as a
// DISAGREEMENT and the case is not registered, so no ratio rests on engines
// doing different work. All engines, std::regex included, search the whole
// texts (std::regex takes up to about 0.15 s a search there).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"
#include "bench/engines.h"
#include "bench/texts.h"

namespace {

struct Case {
    const char* name;
    const char* pattern;
    bool ignoreCase;
};

const Case kSherlockCases[] = {
    {"literal", "Sherlock", false},
    {"literal-2words", "Sherlock Holmes", false},
    {"alternation", "Sherlock|Holmes|Watson", false},
    {"ing-words", "[a-zA-Z]+ing", false},
    {"ing-spaced", "\\s[a-zA-Z]{0,12}ing\\s", false},
    {"nn-words", "\\b\\w+nn\\b", false},
    {"class-run", "[a-q][^u-z]{13}x", false},
    {"group-names", "([A-Za-z]awyer|[A-Za-z]inn)\\s", false},
    {"near-names", "Holmes.{10,25}Watson|Watson.{10,25}Holmes", false},
    {"two-capitals", "[A-Z][a-z]+ [A-Z][a-z]+", false},
    {"literal-nocase", "sherlock", true},
};

const Case kDnaCases[] = {
    {"variant1", "agggtaaa|tttaccct", true},
    {"variant2", "[cgt]gggtaaa|tttaccc[acg]", true},
    {"variant3", "a[act]ggtaaa|tttacc[agt]t", true},
    {"variant4", "ag[act]gtaaa|tttac[agt]ct", true},
    {"variant5", "agg[act]taaa|ttta[agt]cct", true},
    {"variant6", "aggg[acg]aaa|ttt[cgt]ccct", true},
    {"variant7", "agggt[cgt]aa|tt[acg]accct", true},
    {"variant8", "agggta[cgt]a|t[acg]taccct", true},
    {"variant9", "agggtaa[cgt]|[acg]ttaccct", true},
};

void addEngine(const std::string& name, const std::string& text, std::shared_ptr<zyn::bench::Engine> engine)
{
    zyn::bench::add(name, text.size(), [&text, engine] { benchmark::DoNotOptimize(engine->count(text.data(), text.size())); });
}

// Checks that the engines agree, prints the counts, and registers the case.
// Returns false on a disagreement.
bool addCase(const char* textName, const std::string& text, const Case& c)
{
    const std::string options = c.ignoreCase ? "i" : "";
    const std::pair<const char*, std::shared_ptr<zyn::bench::Engine>> engines[] = {
        {"zynch", std::make_shared<zyn::bench::ZynchCounter>(c.pattern, options, text.size())},
        {"pcre2", std::make_shared<zyn::bench::Pcre2Counter>(c.pattern, options, false)},
        {"pcre2-jit", std::make_shared<zyn::bench::Pcre2Counter>(c.pattern, options, true)},
        {"re2", std::make_shared<zyn::bench::Re2Counter>(c.pattern, options)},
        {"std::regex", std::make_shared<zyn::bench::StdRegexCounter>(c.pattern, options)},
    };
    std::string counts;
    long first = 0;
    bool agree = true;
    for (const auto& [name, engine] : engines) {
        if (!engine->unsupported().empty()) {
            std::fprintf(stderr, "%s cannot compile %s: %s\n", name, c.pattern, engine->unsupported().c_str());
            std::exit(1);
        }
        const long n = engine->count(text.data(), text.size());
        if (name == engines[0].first)
            first = n;
        agree = agree && n >= 0 && n == first;
        counts += std::string(counts.empty() ? "" : ", ") + name + " " + std::to_string(n);
    }
    std::fprintf(stderr, "%-8s %-14s %-42s %s%s\n", textName, c.name, c.pattern, counts.c_str(),
                 agree ? "" : "   <== DISAGREEMENT: case not timed");
    if (!agree)
        return false;

    const std::string base = std::string("RegExpFind_8u/") + textName + "/" + c.name + "/";
    for (const auto& [name, engine] : engines)
        addEngine(base + name, text, engine);
    return true;
}

void registerAll()
{
    static const std::string& sherlock = zyn::bench::dataFile("sherlock.txt");
    static const std::string dna = zyn::bench::dnaText();
    int disagreements = 0;
    for (const Case& c : kSherlockCases)
        disagreements += addCase("sherlock", sherlock, c) ? 0 : 1;
    for (const Case& c : kDnaCases)
        disagreements += addCase("dna", dna, c) ? 0 : 1;
    if (disagreements > 0)
        std::fprintf(stderr, "DISAGREEMENT: %d case(s) where the engines count differently (see above)\n",
                     disagreements);
}

}  // namespace

int main(int argc, char** argv) { return zyn::bench::runBenchmarks(argc, argv, registerAll); }
