// The automaton prefilter: it may only skip start positions where no match
// of any depth begins, so every search must give the results of the search
// without it, whatever the cache does; and where it can prove that no match
// remains, it must.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "regex/dfa.h"
#include "support/regex_run.h"
#include "zynch.h"

namespace {

using zyn::regex::AutomatonTestMode;
using zyn::test::CompiledPattern;
using zyn::test::findIn;

class ModeScope {
public:
    explicit ModeScope(AutomatonTestMode mode) { set(mode); }
    ~ModeScope() { set(AutomatonTestMode::Normal); }
    static void set(AutomatonTestMode mode)
    {
        zyn::regex::automatonTestMode.store(static_cast<int32_t>(mode));
    }
};

constexpr AutomatonTestMode kModes[] = {AutomatonTestMode::Normal, AutomatonTestMode::Always,
                                        AutomatonTestMode::TinyCache, AutomatonTestMode::GiveUp};

// Every mode of the automaton against the search without it.
void expectSameAsPlain(const std::string& pattern, const char* options, const std::vector<std::string>& subjects,
                       int32_t capacity = 64)
{
    CompiledPattern p(pattern, options);
    ASSERT_EQ(p.status(), StatusOk) << pattern;
    for (const std::string& subject : subjects) {
        for (int format = 0; format <= 1; ++format) {
            zynsRegExpSetFormat(format, p.state());
            ModeScope::set(AutomatonTestMode::Off);
            const auto expected = findIn(p.state(), subject, capacity);
            for (AutomatonTestMode mode : kModes) {
                ModeScope::set(mode);
                const auto got = findIn(p.state(), subject, capacity);
                ASSERT_EQ(got.status, expected.status) << "/" << pattern << "/" << options;
                ASSERT_EQ(got.records, expected.records)
                    << "/" << pattern << "/" << options << " format " << format << " mode "
                    << static_cast<int>(mode) << " on '" << subject << "'";
            }
        }
    }
    ModeScope::set(AutomatonTestMode::Normal);
}

std::string randomPattern(std::mt19937& rng, int depth)
{
    static const char* atoms[] = {
        "a", "b", "c", "ab", "abc", "x", " ", "\\n", ".", "[a-c]", "[^b]", "[ab\xC3\xA9]", "\\d", "\\w", "\\s",
        "\\W", "\\S", "\\D", "\\b", "\\B", "^", "$", "\\A", "\\z", "\\Z", "\xC3\xA9", "\xA9", "(?i)A", "(?m)^",
        "(?m)$", "(?s).", "\\pL", "\\p{Greek}", "\\P{L}", "[[:alpha:]]", "[^[:digit:]x]", "\\x{e9}", "\\x{3a9}",
        "\\X", "\\C", "[\\x{100}-\\x{10ffff}]", "[^\\x{100}-\\x{200}]", "(?=a)", "(?!b)", "(?<=a)", "(?<!c)",
        "(?=ab|c)", "(?=\\w\\b)", "(?![a-c])", "(?<=\\s)", "(?<![b\\d])", "(?!\\x{e9})", "(?=\\pL)", "\\1", "(?(1)a|b)", "(?(?=a)ab|c)", "[a\\d]", "(?i:[k-l])", "\\x{212a}"};
    static const char* repeats[] = {"", "", "", "", "*", "+", "?", "{1,3}", "{2}", "*?", "+?", "{0,2}?", "{3,}",
                                    "{0,20}", "??"};
    std::string out;
    const int items = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < items; ++k) {
        const unsigned pick = rng() % 9;
        if (pick == 0 && depth < 3) {
            static const char* opens[] = {"(", "(?:", "(?>", "(?i:", "(?s:"};
            out.append(opens[rng() % 5]);
            out.append(randomPattern(rng, depth + 1));
            out.push_back(')');
            // Unbounded repeats of groups only one level deep: nested ones
            // take exponential time on texts that fail, without the automaton.
            static const char* groupRepeats[] = {"", "?", "{2}", "{0,2}", "??", "*", "+", "{1,}?"};
            out += groupRepeats[rng() % (depth == 0 ? 8 : 5)];
        } else {
            out += atoms[rng() % (sizeof(atoms) / sizeof(atoms[0]))];
            out += repeats[rng() % (sizeof(repeats) / sizeof(repeats[0]))];
        }
    }
    if (rng() % 4 == 0) {
        out.push_back('|');
        out.append(randomPattern(rng, depth + 1));
    }
    return out;
}

TEST(RegexAutomaton, RandomPatternsAgreeWithThePlainSearch)
{
    // ZYNCH_TEST_SEED runs another sequence on demand.
    const char* seed = std::getenv("ZYNCH_TEST_SEED");
    std::mt19937 rng(seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20270101u);
    static const char* pieces[] = {"a", "b", "c", "x", " ", "\n", "\xC3\xA9", "\xA9", "\xC3", "ab", "abc", "A",
                                   "\xCE\xA9", "\xE2\x84\xAA", "\xF0\x9F\x98\x80", "\xCC\x81", "1", "_", "K"};
    static const char* optionSets[] = {"", "g", "gi", "i", "gm", "s"};
    int compared = 0;
    // Leading items that a match in progress may come back to, in front of
    // items that the search's filters find quickly.
    static const char* leads[] = {"", "", "", ".*", "\\w*", "a?", "(?:ab)*", "\\s*", "[^x]*?", "(?m)^.*"};
    for (int round = 0; round < 2000; ++round) {
        // Behind a lead, groups get bounded repeats only (see randomPattern).
        const std::string lead = leads[rng() % 10];
        const std::string pattern = lead + randomPattern(rng, lead.empty() ? 0 : 1);
        const char* options = optionSets[rng() % 6];
        CompiledPattern probe(pattern, options);
        if (probe.status() != StatusOk)
            continue;
        std::vector<std::string> subjects;
        for (int t = 0; t < 3; ++t) {
            std::string subject;
            const int length = static_cast<int>(rng() % 20);
            for (int k = 0; k < length; ++k)
                subject += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
            subjects.push_back(subject);
        }
        expectSameAsPlain(pattern, options, subjects);
        if (HasFatalFailure())
            return;
        ++compared;
    }
    EXPECT_GT(compared, 1300);
}

// The automaton ends the search at once where the backtracker would take
// exponential time: no start position survives.
TEST(RegexAutomaton, ProvesThatNoMatchRemains)
{
    struct Case {
        const char* pattern;
        std::string subject;
    };
    const std::vector<Case> cases = {
        {"(a|aa)+$", std::string(39, 'a') + "x"},
        {"(\\w+\\s?)+$", std::string(29, 'a') + "!"},
        {"(a*)*[bc]", std::string(26, 'a')},
        {"(x+x+)+y", std::string(40, 'x')},
        {"(a|a)*b", std::string(40, 'a')},
        {"^(\\d+)*$", std::string(39, '1') + "x"},
        // A final look-ahead reads as its text, one of one character as a
        // test of the byte after the run.
        {"(a|aa)+(?=b)", std::string(40, 'a') + "x"},
        {"(a|aa)+(?![a!])", std::string(40, 'a') + "!"},
    };
    for (const Case& c : cases) {
        CompiledPattern p(c.pattern);
        ASSERT_EQ(p.status(), StatusOk);
        EXPECT_EQ(findIn(p.state(), c.subject).records, "") << c.pattern;
    }
    // "(\d+)*$" matches the empty string at the end only.
    CompiledPattern digits("(\\d+)*$");
    EXPECT_EQ(findIn(digits.state(), std::string(39, '1') + "x").records, "40,0 -");
    // grep's case: one match after a long hopeless run.
    CompiledPattern grep("(a*)*b", "g");
    EXPECT_EQ(findIn(grep.state(), std::string(30, 'a') + "cb").records, "31,0");
}

// Anchors and boundaries that the automaton models exactly, at the edges of
// the text and of a search that starts after a previous match.
TEST(RegexAutomaton, AnchorsAndBoundaries)
{
    const std::vector<std::string> subjects = {"", "a", "ab\n", "\nab", "a\nb\n", "ab ab", " ab_", "x\n\n",
                                               "\xC3\xA9" "ab", "ab\xC3\xA9"};
    for (const char* pattern : {"\\bab\\b", "\\Bb", "b\\B", "^ab", "ab$", "(?m)^a", "(?m)b$", "\\Aab", "ab\\z",
                                "ab\\Z", "$", "^", "\\b", "\\B", "(?m)^$", "a$|^b", "(?m)(?:^|\\b)b"}) {
        for (const char* options : {"", "g", "gm"}) {
            expectSameAsPlain(pattern, options, subjects);
            if (HasFatalFailure())
                return;
        }
    }
}

// Look-arounds the automaton reads as more than empty (a look-ahead that
// ends the pattern as its text, one character ahead as a byte test), the
// search for what every match ends with, and line-anchored patterns that use
// the automaton only for that search: at the edges of the text, after a
// previous match, and where the text is cut in the middle of a character.
TEST(RegexAutomaton, LookaroundsAndTrailingParts)
{
    const std::vector<std::string> subjects = {
        "",
        "a@b x_1@ @c w@",
        "sing bring ing singing thing\nking",
        "1234 12345 x1234y 2027-01-01 9999",
        "ab\nAB abab\n\n abc",
        "2026 ERROR x\nline ERROR\nERROR\n ERRORS x ERROR",
        "t WARN a timeout\nt WARN b\ntimeout t WARN timeout",
        "\xC3\xA9@ \xC3\xA9ing \xE2\x84\xAAing \xA9@\n\xC3",
        std::string(14, 'a') + "!",
    };
    for (const char* pattern :
         {"\\b\\w+(?=@)", "\\w+(?=ing\\b)", "(?<!\\d)\\d{4}(?!\\d)", "\\w+(?=ing|@)", "a(?=b)b", "(?=ab)a",
          "(?=a)", "x(?=)", "(?i)\\w+(?=ING)", "\\w(?=\\w*@)", "(?<=\\s)\\w+", "(?<![a-z])\\d+", "(?<=\\xC3\\xA9)\\w",
          "\\w(?!\\xC3\\xA9)", ".(?=\\pL)", "(\\w+)(?=(@))", "(?m)^\\S+\\s+ERROR", "(?m)^\\S+ WARN .*timeout",
          "(?m)^\\w+$", "(?m)^.*ing", "ERROR\\b", "(?i)error", "[a-z]+ing", "(a|aa)+@", "^(a|aa)+(?=[bc])",
          "(?m)^(a|aa)+(?!a)", "\\d{4}-\\d\\d", "ing\\b|@"}) {
        for (const char* options : {"", "g", "gm", "gi"}) {
            expectSameAsPlain(pattern, options, subjects);
            if (HasFatalFailure())
                return;
        }
    }
}

// Behind a literal filter the automaton is taken up in the middle of a
// search, once most attempts fail: the matches before and after that point
// are those of the plain search.
TEST(RegexAutomaton, TakenUpWhenAttemptsFail)
{
    std::string calls;
    std::string runs;
    for (int k = 0; k < 300; ++k) {
        calls += k % 37 == 0 ? "go(a, b) " : "f(x) ";
        runs += k % 41 == 0 ? "abcdx " : "azzzx ";
    }
    expectSameAsPlain("(\\w+)\\((\\w+), (\\w+)\\)", "g", {calls, calls + "h(a, b)"}, 4096);
    expectSameAsPlain("[a-q][^u-z]{3}x", "g", {runs, "\xC3\xA9" + runs}, 4096);
}

// Programs at the compiler's limits: the automaton gives up on what it
// cannot hold, and the results stay those of the plain search.
// Without g, literal alternatives are answered by the literal set whatever
// the match limit: a forced automaton must not hand them to the matcher,
// which would fail below the limit such a match needs.
TEST(RegexAutomaton, LiteralAlternativesIgnoreTheLimitInEveryMode)
{
    for (int32_t limit : {0, 1, 2, 10000}) {
        CompiledPattern p("x\xff|\xff|T\ru\xff", "m");
        ASSERT_EQ(p.status(), StatusOk);
        zynsRegExpSetMatchLimit(limit, p.state());
        const std::string subject = "\\\ru\xff\\XE";
        ModeScope::set(AutomatonTestMode::Off);
        const auto expected = findIn(p.state(), subject, 8);
        for (AutomatonTestMode mode : kModes) {
            ModeScope::set(mode);
            EXPECT_EQ(findIn(p.state(), subject, 8).records, expected.records)
                << "limit " << limit << " mode " << static_cast<int>(mode);
        }
        ModeScope::set(AutomatonTestMode::Normal);
    }
}

TEST(RegexAutomaton, PatternsAtTheLimits)
{
    std::string nested;
    for (int k = 0; k < 999; ++k)
        nested += "(?:";
    nested += "ab";
    for (int k = 0; k < 999; ++k)
        nested += ")";
    expectSameAsPlain(nested, "g", {"xxabxab", "", "a"});

    std::string groups;
    for (int k = 0; k < 999; ++k)
        groups += "(a)?";
    groups += "b";
    expectSameAsPlain(groups, "", {"aab", "xb", std::string(50, 'a')});

    expectSameAsPlain("a{65535}", "", {std::string(65536, 'a'), std::string(3000, 'a') + "b"});
    expectSameAsPlain("(?:ab|c){3,65535}d", "g", {"ababcd", "abcxd", std::string(300, 'c') + "d"});
    expectSameAsPlain("x{2,65535}?y", "g", {"xxy xy xxxxy", std::string(1000, 'x')});

    std::string words;
    for (int k = 0; k < 400; ++k)
        words.append(k > 0 ? "|w" : "w").append(std::to_string(k * 7919 % 100000)).append("z");
    std::string text;
    for (int k = 0; k < 200; ++k)
        text.append("w").append(std::to_string(k * 13)).append("z ");
    expectSameAsPlain(words, "g", {text, "w0z"}, 512);
    expectSameAsPlain("(?:" + words + ")\\b", "gi", {text}, 512);
}

// Classes and properties whose characters are three bytes long or longer,
// in texts of every sequence length, malformed ones included: the byte
// ranges the automaton builds for them may only leave out characters that
// the item rejects, whether it models them exactly or by a coarser form.
TEST(RegexAutomaton, LongCharactersOfClassesAndProperties)
{
    static const char* pieces[] = {
        "a", " ", "\xD0\xB0", "\xD0\x96", "\xD1\x91", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xE3\x81\x82",
        "\xEF\xBC\xA1", "\xEF\xBD\x9A", "\xE2\x84\xAA", "\xED\xA0\x80", "\xE0\x80\x80", "\xE4\xB8",
        "\xEF\xBF\xBD", "\xEE\x80\x80", "\xE0\xA4\x95", "\xF0\x9F\x98\x80", "\xF0\x90\x90\x80",
        "\xC3\xA9", "\xCE\xA9", "k", "K", "\x80", "\xF8\x88\x80\x80\x80"};
    std::mt19937 rng(511);
    std::vector<std::string> subjects;
    for (int t = 0; t < 12; ++t) {
        std::string subject;
        const int length = 1 + static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k)
            subject += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        subjects.push_back(subject);
    }
    struct Case {
        const char* pattern;
        const char* options;
    };
    static const Case cases[] = {
        {"[\xD0\xB0-\xD1\x8F]{2,}", "gi"},
        {"[\xD0\xB0-\xD1\x8F\xD1\x91]+", "g"},
        {"\\p{Han}+", "g"},
        {"\\p{Lu}\\p{Ll}+", "g"},
        {"[^\\x00-\\x7F]+", "g"},
        {"[\\x{800}-\\x{FFFF}]+", "g"},
        {"[\\x{4e00}-\\x{4e0f}\\x{3042}\\x{ff21}-\\x{ff3a}]+", "gi"},
        {"(?i)[\\x{212a}]", "g"},
        {"[\\p{Greek}\\p{Han}]{2}", "g"},
        {"\\P{L}+", "g"},
        {"[\\x{E000}-\\x{F8FF}\\x{FFFD}]", "g"},
        {"[\\x{D7FF}-\\x{E000}]", "g"},
        {"\\p{Cs}|\\p{Cn}", "g"},
        {"[\\x{800}\\x{1801}\\x{2802}\\x{3803}\\x{4804}\\x{5805}\\x{6806}\\x{4e2d}]", "g"},
        {"\\p{L}{2}\\P{Han}", "g"},
        {"[\\x{10000}-\\x{10FFFF}]|\\p{Devanagari}", "g"},
        {"\\w+ .\\p{Greek}", "g"},
        {"(?s).\\p{Han}", "g"},
    };
    for (const Case& c : cases) {
        expectSameAsPlain(c.pattern, c.options, subjects);
        if (HasFatalFailure())
            return;
    }
}

// A long text, so that the cache fills and resets in the middle of a scan
// (and gives up after too many resets) while the results stay the same.
TEST(RegexAutomaton, LongTextsAcrossCacheResets)
{
    std::mt19937 rng(7);
    std::string text;
    static const char* words[] = {"alpha", "beta", "gamma", "x=1", "user=bob", "\xCE\xB1\xCE\xB2", "2027-01-01",
                                  "\n", " ", "ERROR", "q.q@r.org"};
    for (int k = 0; k < 4000; ++k)
        text += words[rng() % (sizeof(words) / sizeof(words[0]))];
    for (const char* pattern : {"(\\w+)=(\\w+)", "\\b\\w+a\\b", "(?i)error\\s+\\S+", "\\d{4}-\\d\\d-(\\d\\d)",
                                "[\\w.]+@\\w+\\.org", "(?<=user=)\\w+", "(a|b|g)[a-z]{2,4}(?=\\s)",
                                "\\p{Greek}+", "^\\S+\\s+ERROR", "(?m)^\\S+$", "(\\w)\\1"}) {
        expectSameAsPlain(pattern, "g", {text}, 100000);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace

// The automaton kept in a block is only used for the compile that built it:
// a block compiled again (with another pattern or the same one), or given
// another limit or format, finds what a fresh block finds; a block copied
// byte for byte keeps working at its new address.
TEST(RegexAutomaton, KeptAutomatonFollowsTheBlock)
{
    const std::string text = "key=value (a|b) aaab xyz=1\n" + std::string(40, 'a') + "x";
    const char* patterns[] = {"(\\w+)=(\\w+)", "(a|aa)+b", "\\bx\\w*", "(a|aa)+$"};
    std::vector<unsigned char> block(4096 * 16);
    auto* state = reinterpret_cast<ZynPatternState*>(block.data());
    for (int round = 0; round < 3; ++round) {
        for (const char* pattern : patterns) {
            int32_t error = 0;
            ASSERT_EQ(zynsRegExpInit(pattern, "g", state, &error), StatusOk);
            CompiledPattern fresh(pattern, "g");
            const std::string expected = findIn(fresh.state(), text).records;
            EXPECT_EQ(findIn(state, text).records, expected) << pattern;
            zynsRegExpSetMatchLimit(40, state);
            zynsRegExpSetMatchLimit(40, fresh.state());
            EXPECT_EQ(findIn(state, text).records, findIn(fresh.state(), text).records) << pattern;
            zynsRegExpSetFormat(0, state);
            EXPECT_EQ(findIn(state, text).records, findIn(fresh.state(), text).records) << pattern;
            std::vector<unsigned char> copy(block);
            EXPECT_EQ(findIn(reinterpret_cast<ZynPatternState*>(copy.data()), text).records, findIn(state, text).records)
                << pattern;
        }
    }
}
