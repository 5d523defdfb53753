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
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/common.h"
#include "zynch.h"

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

// The regex-redux input: the sequence lines of the FASTA file joined.
std::string dnaText()
{
    const std::string& fasta = zyn::bench::dataFile("regex-redux-100000.fasta");
    std::string out;
    out.reserve(fasta.size());
    for (size_t at = 0; at < fasta.size();) {
        size_t end = fasta.find('\n', at);
        if (end == std::string::npos)
            end = fasta.size();
        if (fasta[at] != '>')
            out.append(fasta, at, end - at);
        at = end + 1;
    }
    return out;
}

class Zynch {
public:
    Zynch(const Case& c, const std::string& text)
    {
        int32_t offset = 0;
        if (zynsRegExpInitAlloc(c.pattern, c.ignoreCase ? "gi" : "g", &state_, &offset) != StatusOk) {
            std::fprintf(stderr, "zynch cannot compile %s\n", c.pattern);
            std::exit(1);
        }
        // Every match takes at least one byte, so one record per byte (and
        // one more) holds all of them: a single call reports every match.
        records_.resize(text.size() + 1);
        // With groups, the option g reports only groups 1..n per match.
        uint32_t groups = 0;
        int error = 0;
        PCRE2_SIZE at = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern), PCRE2_ZERO_TERMINATED, 0,
                                         &error, &at, nullptr);
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
        pcre2_code_free(code);
        perMatch_ = groups == 0 ? 1 : static_cast<int32_t>(groups);
    }
    ~Zynch() { zynsRegExpFree(state_); }
    Zynch(const Zynch&) = delete;
    Zynch& operator=(const Zynch&) = delete;

    long count(const char* text, size_t length)
    {
        int32_t written = static_cast<int32_t>(records_.size());
        const ZynStatus status = zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(text), static_cast<int32_t>(length),
                                                   state_, records_.data(), &written);
        if (status != StatusOk || written == static_cast<int32_t>(records_.size()))
            return -1;
        return written / perMatch_;
    }

private:
    ZynPatternState* state_ = nullptr;
    std::vector<ZynMatchRecord> records_;
    int32_t perMatch_ = 1;
};

class Pcre2 {
public:
    Pcre2(const Case& c, bool jit)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern), PCRE2_ZERO_TERMINATED,
                              c.ignoreCase ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
        if (code_ == nullptr || (jit && pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) != 0)) {
            std::fprintf(stderr, "pcre2 cannot compile %s\n", c.pattern);
            std::exit(1);
        }
        data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
        options_ = jit ? 0 : PCRE2_NO_JIT;
    }
    ~Pcre2()
    {
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }
    Pcre2(const Pcre2&) = delete;
    Pcre2& operator=(const Pcre2&) = delete;

    long count(const char* text, size_t length)
    {
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
        long matches = 0;
        for (PCRE2_SIZE at = 0; at <= length;) {
            const int rc = pcre2_match(code_, subject, length, at, options_, data_, nullptr);
            if (rc == PCRE2_ERROR_NOMATCH)
                break;
            if (rc < 0)
                return -1;
            ++matches;
            at = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
        }
        return matches;
    }

private:
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
    uint32_t options_ = 0;
};

class Re2 {
public:
    explicit Re2(const Case& c) : regex_(c.pattern, options(c)) {}
    bool ok() const { return regex_.ok(); }

    long count(const char* text, size_t length)
    {
        const re2::StringPiece subject(text, length);
        re2::StringPiece match;
        long matches = 0;
        for (size_t at = 0; at <= length;) {
            if (!regex_.Match(subject, at, length, RE2::UNANCHORED, &match, 1))
                break;
            ++matches;
            const size_t end = static_cast<size_t>(match.data() - text) + match.size();
            at = match.empty() ? end + 1 : end;
        }
        return matches;
    }

private:
    static RE2::Options options(const Case& c)
    {
        // Bytes, as PCRE2 without its UTF mode sees them.
        RE2::Options o(RE2::Latin1);
        o.set_case_sensitive(!c.ignoreCase);
        return o;
    }
    RE2 regex_;
};

class StdRegex {
public:
    explicit StdRegex(const Case& c)
        : regex_(c.pattern, c.ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript)
    {
    }

    long count(const char* text, size_t length)
    {
        return static_cast<long>(std::distance(std::cregex_iterator(text, text + length, regex_), std::cregex_iterator()));
    }

private:
    std::regex regex_;
};

template <typename Engine>
void addEngine(const std::string& name, const std::string& text, std::shared_ptr<Engine> engine)
{
    zyn::bench::add(name, text.size(), [&text, engine] { benchmark::DoNotOptimize(engine->count(text.data(), text.size())); });
}

// Checks that the engines agree, prints the counts, and registers the case.
// Returns false on a disagreement.
bool addCase(const char* textName, const std::string& text, const Case& c)
{
    auto zynch = std::make_shared<Zynch>(c, text);
    auto interpreter = std::make_shared<Pcre2>(c, false);
    auto jit = std::make_shared<Pcre2>(c, true);
    auto re2 = std::make_shared<Re2>(c);
    auto stdRegex = std::make_shared<StdRegex>(c);
    if (!re2->ok()) {
        std::fprintf(stderr, "re2 cannot compile %s\n", c.pattern);
        std::exit(1);
    }
    const long counts[] = {zynch->count(text.data(), text.size()), interpreter->count(text.data(), text.size()),
                           jit->count(text.data(), text.size()), re2->count(text.data(), text.size()),
                           stdRegex->count(text.data(), text.size())};
    bool agree = counts[0] >= 0;
    for (long n : counts)
        agree = agree && n == counts[0];
    std::fprintf(stderr, "%-8s %-14s %-42s zynch %ld, pcre2 %ld, pcre2-jit %ld, re2 %ld, std::regex %ld%s\n", textName,
                 c.name, c.pattern, counts[0], counts[1], counts[2], counts[3], counts[4],
                 agree ? "" : "   <== DISAGREEMENT: case not timed");
    if (!agree)
        return false;

    const std::string base = std::string("RegExpFind_8u/") + textName + "/" + c.name + "/";
    addEngine(base + "zynch", text, zynch);
    addEngine(base + "pcre2", text, interpreter);
    addEngine(base + "pcre2-jit", text, jit);
    addEngine(base + "re2", text, re2);
    addEngine(base + "std::regex", text, stdRegex);
    return true;
}

int registerAll()
{
    static const std::string& sherlock = zyn::bench::dataFile("sherlock.txt");
    static const std::string dna = dnaText();
    int disagreements = 0;
    for (const Case& c : kSherlockCases)
        disagreements += addCase("sherlock", sherlock, c) ? 0 : 1;
    for (const Case& c : kDnaCases)
        disagreements += addCase("dna", dna, c) ? 0 : 1;
    return disagreements;
}

}  // namespace

int main(int argc, char** argv)
{
    const int disagreements = registerAll();
    if (disagreements > 0)
        std::fprintf(stderr, "DISAGREEMENT: %d case(s) where the engines count differently (see above)\n",
                     disagreements);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
