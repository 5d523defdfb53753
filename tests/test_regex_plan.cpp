// The start analysis of compiled programs, compared as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/pattern.h"
#include "regex/start_plan.h"
#include "support/regex_run.h"

namespace {

using namespace zyn::regex;
using zyn::test::CompiledPattern;

std::string planOf(const std::string& pattern, const char* options = "")
{
    CompiledPattern compiled(pattern, options);
    EXPECT_EQ(compiled.status(), StatusOk) << pattern;
    StartPlan plan;
    buildStartPlan(asBlock(compiled.state()), &plan);
    return startPlanText(asBlock(compiled.state()), plan);
}

struct PlanCase {
    const char* pattern;
    const char* options;
    const char* text;
};

TEST(RegexPlan, StartAnalysis)
{
    const std::vector<PlanCase> cases = {
        {"", "", "starts: every position, may be empty\n"},
        {"abc", "i",
         "starts: every position\ntrailing literal: node 0\nanchor: \"abc\" at 0..0 caseless\nfirst bytes: 'A' 'a'\n"},
        {"^foo", "m", "starts: line starts, line starts only\ntrailing literal: node 1\nanchor: \"foo\" at 0..0\nfirst bytes: 'f'\n"},
        {"\\Afoo|bar", "", "starts: every position\nanchor: \"foo\" at 0..0\nanchor: \"bar\" at 0..0\nliteral set: 2 literals, 128 bytes\nfirst bytes: 'b' 'f'\n"},
        {"\\d{4}-\\d\\d", "", "starts: every position\nanchor: \"-\" at 4..4\nfirst bytes: '0'-'9'\n"},
        {"(?:ab|cd)e", "",
         "starts: every position\ntrailing literal: node 5\nanchor: \"ab\" at 0..0\nanchor: \"cd\" at 0..0\nliteral set: 2 literals, 128 bytes\nfirst bytes: 'a' 'c'\n"},
        {".*x", "", "starts: every position, line starts only\ntrailing literal: node 3\nfirst bytes: 0x00-0x09 0x0b-0xff\n"},
        {"[a-f]+z", "",
         "starts: every position\nlead item: node 0\ntrailing literal: node 3\nanchor: \"z\" after a run of 1 or more\n"
         "first bytes: 'a'-'f'\n"},
        // Classes under i match the characters that fold into them: none
        // beyond ASCII for a-f, the Kelvin sign for k, both cases of Cyrillic.
        {"[a-f]+z", "i", "starts: every position\nlead item: node 0\ntrailing literal: node 3\nfirst bytes: 'A'-'F' 'a'-'f'\n"},
        {"[j-l]+z", "i", "starts: every position\nlead item: node 0\ntrailing literal: node 3\nfirst bytes: 'J'-'L' 'j'-'l' 0xe2\n"},
        {"[\xD0\xB0-\xD1\x8F]{5,}", "i", "starts: every position\nlead item: node 0\nfirst bytes: 0xd0-0xd1\n"},
        {"\\x{434}", "i", "starts: every position\nfirst bytes: 0xd0\n"},
        // Through a leading capture, and to the literal after its end.
        {"(\\w+)=(\\w+)", "",
         "starts: every position\nlead item: node 1\nanchor: \"=\" after a run of 1 or more\n"
         "first bytes: '0'-'9' 'A'-'Z' '_' 'a'-'z'\n"},
        {"(?:[a-z]{3,})@", "", "starts: every position\nlead item: node 1\ntrailing literal: node 5\n"
                               "anchor: \"@\" after a run of 3 or more\nfirst bytes: 'a'-'z'\n"},
        // A run that may be followed by a group with alternatives has none.
        {"\\w+(?:=|:)", "", "starts: every position\nlead item: node 0\nfirst bytes: '0'-'9' 'A'-'Z' '_' 'a'-'z'\n"},
        // A look-behind's literal before the start; the match may be empty.
        {"(?<=user=)\\w*", "",
         "starts: every position, may be empty\nanchor: \"user=\" at -5..-5\n"},
        {"(?<=user=)\\w+", "",
         "starts: every position\nlead item: node 3\nanchor: \"user=\" at -5..-5\nfirst bytes: '0'-'9' 'A'-'Z' '_' 'a'-'z'\n"},
        // Many alternatives beginning with literals: one filter on their
        // first bytes, also behind zero-width tests and in a leading group.
        {"cat|dog|bird|fish|cow", "", "starts: every position\nprefix filter: width 3\nliteral set: 5 literals, 152 bytes\nfirst bytes: 'b'-'d' 'f'\n"},
        {"\\b(?:cat|dog|bird|fish|cow|a)\\b", "i",
         "starts: every position\nprefix filter: width 1\nliteral set: 6 literals, 160 bytes\nfirst bytes: 'A'-'D' 'F' 'a'-'d' 'f'\n"},
        {"(?:cat|dog|bird|fish|cow)s|\\d", "", "starts: every position\nfirst bytes: '0'-'9' 'b'-'d' 'f'\n"},
        // Options restored at a group end decide how the literal after it
        // compares.
        {"((?-i)a)bc", "i", "starts: every position\ntrailing literal: node 4\nanchor: \"bc\" at 1..1 caseless\nfirst bytes: 'a'\n"},
        {"x*y(?=z)", "", "starts: every position\nfirst bytes: 'x'-'y'\n"},
        {"a|\\d*", "", "starts: every position, may be empty\n"},
    };
    for (const PlanCase& c : cases)
        EXPECT_EQ(planOf(c.pattern, c.options), c.text) << "/" << c.pattern << "/" << c.options;
}

}  // namespace

namespace {

TEST(RegexPlan, LargestProgramsStayBounded)
{
    // 999 nested groups: the first-byte analysis stops looking in at a
    // fixed depth; the anchor walk reads groups of one alternative through.
    const std::string nested = std::string(999, '(') + "ab" + std::string(999, ')');
    EXPECT_EQ(planOf(nested), "starts: every position\nanchor: \"ab\" at 0..0\n");
    // A long alternation of literals: one filter on their first bytes.
    std::string words;
    for (int k = 0; k < 3000; ++k)
        words += (k > 0 ? "|w" : "w") + std::to_string(k);
    EXPECT_EQ(planOf(words), "starts: every position\nprefix filter: width 2\nliteral set: 3000 literals, 28720 bytes\nfirst bytes: 'w'\n");
}

}  // namespace
