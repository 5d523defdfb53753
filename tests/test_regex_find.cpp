// Pattern find: tables of (pattern, options, subject, capacity) -> status and
// records, one table per area of the matcher and the search driver.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "regex/pattern.h"
#include "regex/work_area.h"
#include "support/guard.h"
#include "support/regex_run.h"
#include "support/small_stack.h"
#include "zynch.h"

namespace {

using zyn::test::CompiledPattern;
using zyn::test::findIn;

struct Case {
    const char* pattern;
    const char* options;
    std::string subject;
    // Each record is written as "offset,length" in bytes, separated by spaces. A group that took
    // no part is "-". Without g the whole match comes first, then the groups in order: "(a)(b)?"
    // on "a" gives "0,1 0,1 -".
    const char* expected;  // records; "" for no match
    // The number of records the search may fill, counting records and not matches: one match with
    // two groups needs three without g.
    int32_t capacity = 32;
    ZynStatus status = StatusOk;
};

// A pattern that does not compile ends the table, since there would be nothing to search with.
// Wrong results only mark their row, and the remaining rows still run.
void runTable(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        CompiledPattern p(c.pattern, c.options);
        ASSERT_EQ(p.status(), StatusOk) << c.pattern;
        const auto r = findIn(p.state(), c.subject, c.capacity);
        EXPECT_EQ(r.status, c.status) << "/" << c.pattern << "/" << c.options << " on '" << c.subject << "'";
        EXPECT_EQ(r.records, c.expected) << "/" << c.pattern << "/" << c.options << " on '" << c.subject << "'";
    }
}

TEST(RegexFind, SingleItemsAndAnchors)
{
    // Repeating an assertion matters only for its minimum: "^+a" still needs the line start and
    // fails on "ba", while "^*a" may use it zero times and matches at 1. "$" and "\Z" accept one
    // newline at the end of the text, "\z" accepts none. In "(a)|b\1" the group is unset when "b"
    // is tried, so the back-reference fails.
    runTable({
        {"a", "", "", ""},
        {"a*", "", "", "0,0"},
        {"abc", "", "xxabcabc", "2,3"},
        {"K", "i", "k", "0,1"},
        {"ABC", "i", "xabc", "1,3"},
        {"[a-c]", "i", "B", "0,1"},
        {"\\bfoo\\b", "", "foo", "0,3"},
        {"\\bfoo\\b", "", "afoo foo", "5,3"},
        {"\\Bo", "", "o oo", "3,1"},
        {"^b", "", "ab\nb", ""},
        {"^b", "m", "ab\nb", "3,1"},
        {"a$", "", "a\n", "0,1"},
        {"a$", "", "a\n\n", ""},
        {"a$", "m", "a\nb", "0,1"},
        {"a\\Z", "", "a\n", "0,1"},
        {"a\\z", "", "a\n", ""},
        {"\\Aa", "", "ba", ""},
        {"^+a", "", "ba", ""},
        {"^*a", "", "ba", "1,1"},
        {"\\b{2}a", "", "a", "0,1"},
        {".", "", "\n", ""},
        {".", "s", "\n", "0,1"},
        {"\\d\\D\\s\\S\\w\\W", "", "1a x_!", "0,6"},
        {"\\s", "", "\v ", "1,1"},
        {"\\C\\C", "", "\xC3\xA9", "0,2"},
        {".", "", "\xC3\xA9", "0,2"},
        {"[^a]", "", "\xC3\xA9", "0,2"},
        {"\\w", "", "\xC3\xA9x", "2,1"},
        {"\\x{E9}", "", "\xC3\xA9", "0,2"},
        {"\\x{C9}", "i", "\xC3\xA9", "0,2"},
        {"\\p{Lu}", "", "a\xC3\x89", "1,2"},
        {"\\X", "", "e\xCC\x81x", "0,3"},
        {"\\X", "", "\xCC\x81", ""},
        {"(a)\\1", "", "aa", "0,2 0,1"},
        {"(a)\\1", "i", "aA", "0,2 0,1"},
        {"(a)|b\\1", "", "b", ""},
        {"x{0}y", "", "y", "0,1"},
    });
}

TEST(RegexFind, ClassMembers)
{
    // In the default format the two bytes C3 A9 are read as the one character E9. The class member
    // \xE9 therefore matches both bytes, and \xC3 does not match half of them. In "\xC3y" no
    // continuation byte follows, so C3 stands as a character of its own and the member matches.
    runTable({
        {"[\xC3\xA9]", "", "\xC3\xA9", "0,2"},
        {"[^\xC3\xA9]", "", "\xC3\xA9", ""},
        // A byte member against a character of two bytes compares its value.
        {"[\\xE9x]", "", "\xC3\xA9", "0,2"},
        {"[^\\xE9x]", "", "\xC3\xA9", ""},
        {"[\\xC3x]", "", "\xC3\xA9", ""},
        {"[\\xC3x]", "", "\xC3y", "0,1"},
        {"[\\d-]+", "", "a1-2b", "1,3"},
        {"[^[:alpha:]]", "", "ab1", "2,1"},
        {"[\\x{0}-\\x{FFFFFFFF}]", "", "\xF0\x9F\x98\x80", "0,4"},
        {"[\xC3\xA0-\xC3\xBF]", "i", "\xC3\x89", "0,2"},
    });
}

TEST(RegexFind, RepeatsOfOneItem)
{
    // A back-reference to an unset group cannot match, but zero copies of it can: "(b)?\1*c" finds
    // "c" while "(b)?\1+c" does not. ".{1,3}\xA9" fails on two letters of two bytes each, because
    // giving back a repetition moves by whole characters and never leaves the position in front of
    // a lone A9.
    runTable({
        {"a*", "", "bbb", "0,0"},
        {"a+", "", "baaa", "1,3"},
        {"a{2,3}", "", "aaaa", "0,3"},
        {"a{2,3}?", "", "aaaa", "0,2"},
        {"a*?b?c", "", "aac", "0,3"},
        {"a+?b", "", "aaab", "0,4"},
        {".*b", "", "aab\nab", "0,3"},
        {".+", "", "\xC3\xA9\xC3\xA9x", "0,5"},
        {".{2}x", "", "\xC3\xA9\xC3\xA9x", "0,5"},
        {"\\w+nn\\b", "", "Quinn finned", "0,5"},
        {"[^x]*y", "", "\xC3\xA9\xC3\xA9y", "0,5"},
        {".{1,3}\\xA9", "", "\xC3\xA9\xC3\xA9", ""},
        {"\\X+", "", "e\xCC\x81\xCC\x82z", "0,6"},
        {"\\X+?z", "", "e\xCC\x81z", "0,4"},
        {"(a)\\1*", "", "aaaa", "0,4 0,1"},
        {"(a)\\1{2}", "", "aaaa", "0,3 0,1"},
        {"(b)?\\1*c", "", "c", "0,1 -"},
        {"(b)?\\1+c", "", "c", ""},
        {"()\\1*c", "", "c", "0,1 0,0"},
        // An empty copy repeats at the end of the text too.
        {"()\\1{1}", "", "", "0,0 0,0"},
        {"()\\1+", "", "", "0,0 0,0"},
        {"x()\\1{2}", "", "x", "0,1 1,0"},
        {"\\d\\d\\d", "", "12345", "0,3"},
    });
}

// Runs of a repeated item of every length, ending at a refused byte, a
// byte from 0x80 up or the end of the text, then given back to where what
// follows can begin, against a plain count of the bytes the item accepts:
// the matcher counts ASCII runs in blocks, hands long ones to the vector
// scan and steps back over them sixteen bytes at a time.
TEST(RegexFind, LongRunsOfOneItem)
{
    using ByteTest = bool (*)(unsigned char);
    const ByteTest lowAbc = [](unsigned char b) { return b >= 'a' && b <= 'c'; };
    const ByteTest word = [](unsigned char b) { return std::isalnum(b) != 0 || b == '_'; };
    const ByteTest notNewline = [](unsigned char b) { return b != '\n'; };
    struct Run {
        const char* pattern;
        ByteTest accepts;
        size_t least;
        size_t most;
        ByteTest follows;  // what must follow the run, if anything
        size_t followWidth;
    };
    const Run runs[] = {
        {"[a-c]*", lowAbc, 0, SIZE_MAX, nullptr, 0},
        {"\\w+", word, 1, SIZE_MAX, nullptr, 0},
        {"[^\\n<]*", [](unsigned char b) { return b != '\n' && b != '<'; }, 0, SIZE_MAX, nullptr, 0},
        {".*", notNewline, 0, SIZE_MAX, nullptr, 0},
        {"\\s*", [](unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f'; }, 0,
         SIZE_MAX, nullptr, 0},
        {"(?:a|b|c)*", lowAbc, 0, SIZE_MAX, nullptr, 0},
        {"[A-Za-z_]{0,40}", [](unsigned char b) { return std::isalpha(b) != 0 || b == '_'; }, 0, 40, nullptr, 0},
        {"[a-c]{2,33}", lowAbc, 2, 33, nullptr, 0},
        {"[a-c]*b", lowAbc, 0, SIZE_MAX, [](unsigned char b) { return b == 'b'; }, 1},
        {"(?i)[a-c]*B", [](unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'c'; }, 0, SIZE_MAX, [](unsigned char b) { return (b | 0x20) == 'b'; }, 1},
        {".*<", notNewline, 0, SIZE_MAX, [](unsigned char b) { return b == '<'; }, 1},
        {"\\w+(?=@)", word, 1, SIZE_MAX, [](unsigned char b) { return b == '@'; }, 0},
        {".+[ _x]", notNewline, 1, SIZE_MAX, [](unsigned char b) { return b == ' ' || b == '_' || b == 'x'; }, 1},
        // A byte from 0x80 up that is no character's start may end a run of
        // one-byte units; the second byte of the two-byte stop is inside one.
        {".*(?=\\W)", notNewline, 0, SIZE_MAX, [](unsigned char b) { return b != 0xA9 && std::isalnum(b) == 0 && b != '_'; }, 0},
        {"\\w{3,}(?=\\W)", word, 3, SIZE_MAX, [](unsigned char b) { return !(std::isalnum(b) != 0 || b == '_'); },
         0},
    };
    const std::string stops[] = {"<", "\n", " ", "d", "\xC3\xA9", "\x80", "\xFF", "Z"};
    std::mt19937 random(7);
    for (const Run& run : runs) {
        CompiledPattern p(std::string("^") + run.pattern);
        ASSERT_EQ(p.status(), StatusOk) << run.pattern;
        for (int n = 0; n < 300; ++n) {
            std::string subject(random() % 150, 'a');
            for (char& c : subject)
                c = "abc_xyzABC <@"[random() % (n % 3 == 0 ? 13 : 3)];
            if (random() % 4 != 0)
                subject += stops[random() % 8];
            subject += std::string(random() % 20, 'b');
            size_t length = 0;
            while (length < subject.size() && length < run.most &&
                   run.accepts(static_cast<unsigned char>(subject[length])))
                ++length;
            bool found = length >= run.least;
            if (found && run.follows != nullptr) {
                while (length > run.least &&
                       (length >= subject.size() || !run.follows(static_cast<unsigned char>(subject[length]))))
                    --length;
                found = length < subject.size() && run.follows(static_cast<unsigned char>(subject[length]));
                length += run.followWidth;
            }
            const std::string want = found ? "0," + std::to_string(length) : "";
            ASSERT_EQ(findIn(p.state(), subject, 1).records, want) << run.pattern << " on '" << subject << "'";
        }
    }
}

TEST(RegexFind, GroupsAndCaptures)
{
    // Alternatives are taken in order, not by length. For "(a|ab)(c|bcd)(d*)" on "abcd" the first
    // group keeps "a", the second has to use "bcd", and the third is empty at 4. A group keeps its
    // last value when a later round goes another way: "(?:(a)|b)*" on "ab" still reports 0,1. With
    // room for one record, the match is reported and the status says that groups were cut.
    runTable({
        {"(a)|b", "", "b", "0,1 -"},
        {"(a*)*", "", "b", "0,0 0,0"},
        {"(a|ab)(c|bcd)(d*)", "", "abcd", "0,4 0,1 1,3 4,0"},
        {"(a)(b)?", "", "a", "0,1 0,1 -", 5},
        {"(a)(b)?", "", "a", "0,1", 1, StatusRecordsTruncated},
        {"(ab)+", "", "ababx", "0,4 2,2"},
        {"(ab)+?", "", "ababx", "0,2 0,2"},
        {"(a|b)*c", "", "abac", "0,4 2,1"},
        {"(a|b)*?c", "", "abac", "0,4 2,1"},
        {"(a){2}", "", "aaa", "0,2 1,1"},
        {"(a){0}b", "", "ab", "1,1 -"},
        {"(a?)+b", "", "aab", "0,3 2,0"},
        {"(?:a|ab)c", "", "abc", "0,3"},
        {"(?i)ab", "", "AB", "0,2"},
        {"a(?i)b|c", "", "C", "0,1"},
        {"a(?i)b|c", "", "aB", "0,2"},
        {"(?i:a)b", "", "Ab AB", "0,2"},
        {"(a(?i)b)c", "", "aBc aBC", "0,3 0,2"},
        {"(?:(a)|b)*", "", "ab", "0,2 0,1"},
        {"(?:(a)|(b))+", "", "ab", "0,2 0,1 1,1"},
        {"((a)|b)+", "", "ab", "0,2 1,1 0,1"},
        {"(a+|b+)*c", "", "aabbc", "0,5 2,2"},
        {"(?:(a)|b)(?:(a)|b)", "", "ba", "0,2 - 1,1"},
        {"(?:a(b)?)+", "", "aba", "0,3 1,1"},
    });
}

TEST(RegexFind, AssertionsAndOnceOnly)
{
    // What a group captured is undone when its path is given up: "(?=(a))b|a" matches through the
    // second alternative and reports "-". A once-only group is not entered again after it has
    // matched, so "(?>a|ab)c" fails on "abc": it settles for "a" and never tries "ab".
    runTable({
        {"(?<=ab)c", "", "abc", "2,1"},
        {"(?<=ab)c", "", "c", ""},
        {"(?<!ab)c", "", "c", "0,1"},
        {"(?<!ab)c", "", "abc", ""},
        {"(?<=\xC3\xA9)x", "", "\xC3\xA9x", "2,1"},
        {"(?<=\xC3\xA9{1})x", "", "\xC3\xA9x", "2,1"},
        {"(?<=a|b)c", "", "bc", "1,1"},
        {"a(?=b)", "", "acab", "2,1"},
        {"a(?!b)", "", "abac", "2,1"},
        {"(?=.*c)a+b", "", "abc", "0,2"},
        {"(?=(a))b|a", "", "a", "0,1 -"},
        {"(?=(a))a", "", "a", "0,1 0,1"},
        {"(?!(a)b)a", "", "ab a", "3,1 -"},
        {"(?>a*)*?b", "", "aac", ""},
        {"(?>a+)b", "", "aab", "0,3"},
        {"(?>a+)a", "", "aaa", ""},
        {"(?>a|ab)c", "", "abc", ""},
        {"(?>(a)|b)+c", "", "abc", "0,3 0,1"},
        {"(?>(a))*b", "", "b", "0,1 -"},
        {"(?>a)*b", "", "aaab", "0,4"},
        {"(?>a){2,}b", "", "ab aab", "3,3"},
        {"(?>a)*?b", "", "aab", "0,3"},
        {"(?>a){2}?", "", "aaa", "0,2"},
    });
}

TEST(RegexFind, Conditions)
{
    // The condition is either a group number, true if that group has matched, or a look-around
    // tested at the current position. Without a second branch a false condition matches nothing
    // and goes on, so "(a)?(?(1)b)c" finds "c" alone.
    runTable({
        {"(a)?(?(1)b|c)", "", "ab", "0,2 0,1"},
        {"(a)?(?(1)b|c)", "", "c", "0,1 -"},
        {"(a)?(?(1)b)c", "", "c", "0,1 -"},
        {"(?(?=a)ab|cd)", "", "cd ab", "0,2"},
        {"(?(?=a)ab|cd)", "", "ab", "0,2"},
        {"(?(?<=x)a|b)", "", "xa", "1,1"},
        {"(?(?=(a))a|b)", "", "b", "0,1 -"},
    });
}

// With g, a pattern that has groups reports the groups of each match and not the match itself:
// "(a)(b)?" on "aab" gives "0,1 -" for the first match and "1,1 2,1" for the second. A pattern
// without groups reports whole matches.
TEST(RegexFind, GlobalSearch)
{
    // After an empty match the search first looks for a non-empty one at the same position and
    // only then moves on by one character. So "a*?" on "aa" gives 0,0 then 0,1, and the empty
    // pattern steps over both bytes of a two-byte letter. A full array ends the search with
    // StatusOk once the first match has fitted; if that one does not fit, the status is
    // StatusRecordsTruncated.
    runTable({
        {"a*", "g", "baa", "0,0 1,2 3,0"},
        {"a*?", "g", "aa", "0,0 0,1 1,0 1,1 2,0"},
        {"(a)", "g", "aa", "0,1 1,1"},
        {"x*|ab", "g", "ab", "0,0 0,2 2,0"},
        {"x*|a$", "g", "ab", "0,0 1,0 2,0"},
        {"", "g", "\xC3\xA9", "0,0 2,0"},
        {"cat|dog", "g", "hotdog catalog", "3,3 7,3"},
        {"(a)(b)?", "g", "aab", "0,1 - 1,1 2,1"},
        {"(a)(b)", "g", "abab", "0,1", 1, StatusRecordsTruncated},
        {"(a)(b)", "g", "abab", "0,1 1,1 2,1", 3},
        {"a", "g", "aaaa", "0,1 1,1", 2},
        {"^a", "g", "aaa", "0,1"},
        {"^a", "gm", "a\na\nb", "0,1 2,1"},
        {"\\ba", "g", "a aa", "0,1 2,1"},
        {"Sherlock", "g", "Sherlock and Sherlock", "0,8 13,8"},
        {"s|h", "gi", "SHs", "0,1 1,1 2,1"},
    });
}

TEST(RegexFind, SearchShortcutsKeepResults)
{
    runTable({
        // Literal alternatives: the leftmost occurrence, the earlier
        // alternative at equal positions.
        {"cat|dog", "", "hotdog catalog", "3,3", 32},
        {"ab|abc", "", "xabc", "1,2"},
        {"abc|ab", "", "xabc", "1,3"},
        {"b|ab", "i", "xAB", "1,2"},
        {"\xA9", "", "\xC3\xA9\xA9", "2,1"},
        {"\xA9|q", "", "\xC3\xA9\xA9", "2,1"},
        {"\xA9|q", "g", "\xC3\xA9\xA9", "2,1"},
        // Groups of an optional assertion the compiler dropped take no part,
        // as in the general search.
        {"(?=(a)|(b))?c|d", "", "xbcd", "2,1 - -"},
        {"(?=(b))?b|d", "", "xbd", "1,1", 1, StatusRecordsTruncated},
        // The trailing literal never shortens the text that end anchors and
        // look-aheads see.
        {"$\n", "", "\n\nz", ""},
        {"a(?=b)|c", "", "ab", "0,1"},
        {"x.*a", "", "xaaa", "0,4"},
        {"x.*?a", "i", "XbA", "0,3"},
        {"x[^a]*A", "i", "x1a2", "0,3"},
        // Programs of assertions alone: every match empty, one per place.
        {"^", "gm", "a\n\nb", "0,0 2,0 3,0"},
        {"\\b(?m)$", "g", "ab c\nd", "4,0 6,0"},
        {"\\B", "g", "ab c", "1,0"},
        // The implicit line-start anchor before ".*".
        {".*x", "", "ab\ncx", "3,2"},
        {".*x", "g", "x\nx\nax", "0,1 2,1 4,2"},
        // The line-start anchor the compiler puts before ".*" also holds
        // where an all-matches search goes on after a match.
        {".*", "g", "ab", "0,2 2,0"},
        {".*", "g", "ab\ncd", "0,2 2,0 3,2 5,0"},
        {".+", "g", "ab\nc", "0,2 3,1"},
        // A once-only group may look past the last required literal.
        {"(?>ab|)a", "", "ab", ""},
        {"(?>ab|)a", "", "aba", "0,3"},
        {"(?>(\n.))*\n", "", "\nA", "0,1 -"},
        {"(?>(\\D{2}))?a", "g", "baaa\naaA", "0,2 3,2 -"},
    });
}

// Caseless literals are searched in blocks: occurrences in every block
// position, across block ends and at the very end of the text.
TEST(RegexFind, CaselessLiteralsInLongTexts)
{
    CompiledPattern p("sherLOCK", "gi");
    // The same literal behind an empty alternative, which keeps the block search from being used,
    // gives the reference result for each text.
    CompiledPattern q("(?:|)sherLOCK", "gi");
    for (int length = 8; length < 200; length += 7) {
        // Together the steps of 7 and 5 move the literal through many alignments and distances
        // from the end. The background letter 'k' is also the literal's last letter, so a search
        // keyed to that letter alone finds false candidates everywhere.
        for (int at = 0; at + 8 <= length; at += 5) {
            std::string text(static_cast<size_t>(length), 'k');
            text.replace(static_cast<size_t>(at), 8, at % 2 ? "SHERLOCK" : "sHeRlOcK");
            // The last byte is changed only if the literal does not cover it. An 's' there looks
            // like the start of another occurrence with no room left for the rest.
            if (at + 8 < length)
                text[static_cast<size_t>(length - 1)] = at % 3 ? 'k' : 's';
            const auto fast = findIn(p.state(), text, 64);
            EXPECT_EQ(fast.records, findIn(q.state(), text, 64).records) << length << " " << at;
            // Only the first record is compared with the planted position. With a single record
            // find() returns npos and substr() then takes the whole text.
            EXPECT_EQ(fast.records.substr(0, fast.records.find(' ')), std::to_string(at) + ",8") << length << " " << at;
        }
    }
}

TEST(RegexFind, Formats)
{
    CompiledPattern p("\\x{A9}");
    ASSERT_EQ(p.status(), StatusOk);
    EXPECT_EQ(findIn(p.state(), "\xC3\xA9").records, "");
    // Format 0 treats each byte as a character, so A9 is found at offset 1, inside what the
    // default format reads as one letter. The empty pattern then also stops at offset 1.
    ASSERT_EQ(zynsRegExpSetFormat(0, p.state()), StatusOk);
    EXPECT_EQ(findIn(p.state(), "\xC3\xA9").records, "1,1");

    CompiledPattern empty("", "g");
    ASSERT_EQ(zynsRegExpSetFormat(0, empty.state()), StatusOk);
    EXPECT_EQ(findIn(empty.state(), "\xC3\xA9").records, "0,0 1,0 2,0");

    EXPECT_EQ(zynsRegExpSetFormat(2, p.state()), StatusBadFormat);
    EXPECT_EQ(zynsRegExpSetFormat(-1, p.state()), StatusBadFormat);
    EXPECT_EQ(zynsRegExpSetFormat(1, nullptr), StatusNullPointer);
}

TEST(RegexFind, MatchLimit)
{
    CompiledPattern p("a+");
    ASSERT_EQ(zynsRegExpSetMatchLimit(0, p.state()), StatusOk);
    EXPECT_EQ(findIn(p.state(), "aaa").records, "");
    EXPECT_EQ(zynsRegExpSetMatchLimit(-1, p.state()), StatusBadLength);
    EXPECT_EQ(findIn(p.state(), "aaa").records, "");
    EXPECT_EQ(zynsRegExpSetMatchLimit(5, nullptr), StatusNullPointer);

    // The literal-alternatives answer does not run the matcher; with g the
    // matcher's limit holds, whichever filter finds the literals.
    for (const char* pattern : {"cat|dog", "cat|dog|do", "cat|dog|cow|ant|bee|elk|gnu|yak|owl|pig"}) {
        CompiledPattern alternatives(pattern);
        ASSERT_EQ(zynsRegExpSetMatchLimit(0, alternatives.state()), StatusOk);
        EXPECT_EQ(findIn(alternatives.state(), "a dog").records, "2,3") << pattern;
        CompiledPattern global(pattern, "g");
        ASSERT_EQ(zynsRegExpSetMatchLimit(0, global.state()), StatusOk);
        EXPECT_EQ(findIn(global.state(), "a dog").records, "") << pattern;
        ASSERT_EQ(zynsRegExpSetMatchLimit(2, global.state()), StatusOk);
        EXPECT_EQ(findIn(global.state(), "a dog").records, "2,3") << pattern;
    }

    // A path of n repetitions of a two-node group needs about 2n levels.
    CompiledPattern deep("(?:ab)+$");
    std::string text;
    for (int k = 0; k < 100; ++k)
        text += "ab";
    ASSERT_EQ(zynsRegExpSetMatchLimit(150, deep.state()), StatusOk);
    const std::string shorter = findIn(deep.state(), text).records;
    EXPECT_NE(shorter, "0,200");
    ASSERT_EQ(zynsRegExpSetMatchLimit(1000, deep.state()), StatusOk);
    EXPECT_EQ(findIn(deep.state(), text).records, "0,200");
}

// A program of one literal is answered by the substring search alone: the
// leftmost occurrence at a character start, as the matcher finds it, and
// nothing below the two levels of limit the matcher needs for it.
TEST(RegexFind, LoneLiteralsAnswerLikeTheMatcher)
{
    const char* literals[] = {"a", "abc", "HoLmes", "\\xA9", "\\x{e9}", "\\Q.*\\E"};
    const char* subjects[] = {"", "ab", "xxabcABC", "\xC3\xA9\xA9", "aaholmesHOLMES", ".*h\xC3\x89olmes\xA9.*"};
    for (const char* literal : literals) {
        for (const char* options : {"", "i"}) {
            CompiledPattern lone(literal, options);
            CompiledPattern plain(std::string("(?:|)") + literal, options);
            ASSERT_EQ(zyn::regex::asBlock(lone.state())->header.nodeCount, 1) << literal;
            for (int32_t format = 0; format <= 1; ++format) {
                zynsRegExpSetFormat(format, lone.state());
                zynsRegExpSetFormat(format, plain.state());
                for (int32_t limit : {0, 1, 2, 3, 10000}) {
                    zynsRegExpSetMatchLimit(limit, lone.state());
                    for (const char* subject : subjects) {
                        const auto found = findIn(lone.state(), subject);
                        EXPECT_EQ(found.status, StatusOk);
                        EXPECT_EQ(found.records, limit < 2 ? "" : findIn(plain.state(), subject).records)
                            << literal << "/" << options << " format " << format << " limit " << limit << " on "
                            << subject;
                    }
                }
            }
        }
    }
}

// On "z" the empty match comes first; the second try at 0 must be non-empty and finds neither 'x'
// nor 'y', so the search moves to 1 and matches empty at the end of the text.
TEST(RegexFind, NotEmptyAlternatives)
{
    // After the empty match at 0, 'x*|y' has no non-empty match at 0.
    runTable({{"x*|y", "g", "z", "0,0 1,0"}});
}

TEST(RegexFind, ArgumentChecks)
{
    CompiledPattern p("a");
    ZynMatchRecord records[2];
    int32_t count = 2;
    const Zyn8u text[] = {'a'};
    EXPECT_EQ(zynsRegExpFind_8u(nullptr, 1, p.state(), records, &count), StatusNullPointer);
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, nullptr, records, &count), StatusNullPointer);
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, p.state(), nullptr, &count), StatusNullPointer);
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, p.state(), records, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsRegExpFind_8u(text, -1, p.state(), records, &count), StatusBadLength);
    // The count is the array's capacity on entry. Zero is refused, and the value is left as it
    // was.
    count = 0;
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, p.state(), records, &count), StatusBadSize);
    EXPECT_EQ(count, 0);

    // A zeroed block carries no tag, so the search must recognise that it was never compiled.
    std::vector<unsigned char> raw(40052, 0);
    auto* uncompiled = reinterpret_cast<ZynPatternState*>(raw.data());
    count = 2;
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, uncompiled, records, &count), StatusRegExpBadState);
    count = 0;
    // With both faults present the capacity is reported, which fixes the order of the two checks.
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, uncompiled, records, &count), StatusBadSize);

    // A failed compile leaves a block that find refuses.
    int32_t err = 0;
    std::vector<unsigned char> block(40052 + 20 * 4, 0);
    auto* state = reinterpret_cast<ZynPatternState*>(block.data());
    // The first compile has to succeed so that the block holds a tag and a usable program for the
    // failing compile to invalidate. The same is done again before the bad option letter.
    ASSERT_EQ(zynsRegExpInit("a", nullptr, state, &err), StatusOk);
    EXPECT_EQ(zynsRegExpInit("(a", nullptr, state, &err), StatusRegExpBadGroup);
    count = 2;
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, state, records, &count), StatusRegExpBadState);
    ASSERT_EQ(zynsRegExpInit("a", nullptr, state, &err), StatusOk);
    EXPECT_EQ(zynsRegExpInit("a", "q", state, &err), StatusRegExpBadOption);
    EXPECT_EQ(zynsRegExpFind_8u(text, 1, state, records, &count), StatusRegExpBadState);
}

// Every read stays inside the subject: the text ends at an inaccessible page
// and begins right after one, and the search finds what it finds in an
// ordinary copy of the text.
TEST(RegexFind, ReadsStayInsideTheText)
{
    const char* patterns[] = {"a\\b",     "x$",     "(?<=\xC3\xA9)",  "\\X+",   ".*\xC3",  "[^a]+$",
                              "(a+)\\1z", "(?!.)",  "\\w+\\B",        "(?<!a)", "\xC3\xA9|b", "y|\xC3\xA9"};
    const std::string subjects[] = {"a",      "aa",        "\xC3",  "\xC3\xA9", "e\xCC", "xa\xF0\x9F\x98", "\xE2\x82",
                                    std::string(40, 'a'), std::string(70, 'a') + "\xC3"};
    for (const char* pattern : patterns) {
        for (const char* options : {"", "g", "i", "gm"}) {
            CompiledPattern p(pattern, options);
            ASSERT_EQ(p.status(), StatusOk) << pattern;
            for (const std::string& s : subjects) {
                const zyn::test::FindResult plain = zyn::test::findIn(p.state(), s, 8);
                ASSERT_GE(plain.status, 0) << pattern;
                for (auto edge : {zyn::test::GuardedBuffer::Edge::End, zyn::test::GuardedBuffer::Edge::Start}) {
                    zyn::test::GuardedBuffer buffer(s.size(), edge);
                    std::memcpy(buffer.data(), s.data(), s.size());
                    ZynMatchRecord records[8];
                    int32_t count = 8;
                    ASSERT_EQ(zynsRegExpFind_8u(buffer.data(), static_cast<int32_t>(s.size()), p.state(), records,
                                                &count),
                              plain.status)
                        << pattern;
                    EXPECT_EQ(zyn::test::describe(buffer.data(), records, count), plain.records) << pattern;
                }
            }
        }
    }
}

// With the limit at its largest, the matcher stops where the thread's stack
// ends instead of overflowing it.
TEST(RegexFind, DeepPatternsInASmallStack)
{
    struct Deep {
        std::string pattern;
        std::string subject;
    };
    std::vector<Deep> deep;
    deep.push_back({"(?:\\s\\s)+x", std::string(34000, ' ')});
    deep.push_back({"(a*)*b", std::string(20000, 'a')});
    deep.push_back({"(?:a|b)*c", std::string(100000, 'a')});
    deep.push_back({"(?>a)*c", std::string(100000, 'a')});
    deep.push_back({"(?>(a))*c", std::string(100000, 'a')});
    // With a look-ahead the text is not shortened to the last "c": every
    // start position recurses as deep as the stack allows.
    deep.push_back({"(?:(?=a)a)*c", std::string(3000, 'a')});
    deep.push_back({std::string(300, '(') + "a" + std::string(300, ')') + "*b", std::string(5000, 'a')});

    for (const Deep& d : deep) {
        CompiledPattern p(d.pattern);
        ASSERT_EQ(p.status(), StatusOk) << d.pattern;
        ASSERT_EQ(zynsRegExpSetMatchLimit(2147483647, p.state()), StatusOk);
        ZynStatus status = -1;
        ASSERT_TRUE(zyn::test::runInThread(256 * 1024, [&] {
            ZynMatchRecord records[4];
            int32_t count = 4;
            status = zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(d.subject.data()),
                                       static_cast<int32_t>(d.subject.size()), p.state(), records, &count);
        }));
        EXPECT_EQ(status, StatusOk) << d.pattern;
    }
}

// With the default limit and an ordinary stack, the limit decides, not the
// stack: a path of 4000 group repetitions (about 8000 levels) matches.
TEST(RegexFind, DefaultLimitFitsTheStack)
{
    CompiledPattern p("(?:ab)+$");
    std::string text;
    for (int k = 0; k < 4000; ++k)
        text += "ab";
    std::string result;
    // The search runs in a new thread so that it gets an ordinary thread stack, whatever the main
    // thread has. The result may be read only after the join.
    std::thread worker([&] { result = findIn(p.state(), text).records; });
    worker.join();
    EXPECT_EQ(result, "0,8000");
}

// Separate states searched from separate threads at once do not interfere.
TEST(RegexFind, SeparateStatesInParallel)
{
    // Each thread gets its own user numbers, so a result that leaked from another thread's search
    // would differ in length or offsets. 200 addresses with two groups each give exactly the 400
    // records allowed.
    const auto text = [](int t) {
        std::string s;
        for (int k = 0; k < 200; ++k)
            s += "user" + std::to_string(t * 1000 + k) + "@host.com ";
        return s;
    };
    std::vector<std::string> expected;
    // The expected records are computed one after another before any thread starts.
    for (int t = 0; t < 8; ++t) {
        CompiledPattern p("(\\w+)@(\\w+)\\.com", "g");
        expected.push_back(findIn(p.state(), text(t), 400).records);
    }
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write to the same element. The checks are made
    // after all threads have been joined.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures, &expected, &text] {
            CompiledPattern p("(\\w+)@(\\w+)\\.com", "g");
            const std::string subject = text(t);
            for (int round = 0; round < 20; ++round)
                if (findIn(p.state(), subject, 400).records != expected[static_cast<size_t>(t)])
                    ++failures[static_cast<size_t>(t)];
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

// The search's shortcuts (literal anchors, first bytes, skipped runs) must
// give the results of trying every start position. "(?:|)" in front of a
// pattern keeps its meaning but hides every shortcut that reads the
// program's start, so both forms must agree on random patterns and texts.
std::string randomPattern(std::mt19937& rng, int depth)
{
    static const char* atoms[] = {"a", "b", "c", "ab", "abc", "ba", "\xC3\xA9", "\xA9", "x", " ", "\\n", ".",
                                  "[a-c]", "[^b]", "[ab\xC3\xA9]", "\\d", "\\w", "\\s", "\\W", "\\b", "\\B",
                                  "[\xC3\xA9-\xC4\x80]", "\\x{e9}", "[\\x{100}-\\x{2000}b]", "[\\x{A9}c]", "\\p{Lu}",
                                  "\\p{Greek}", "[\\p{Ll}\\d]", "\\p{InLatin1Supplement}",
                                  "^", "$", "\\A", "\\z"};
    static const char* repeats[] = {"", "", "", "*", "+", "?", "{1,3}", "{2}", "*?", "+?", "{0,2}?", "{2,}"};
    // Zero-width tests and groups that the start analysis reads through:
    // look-behinds on literals, leading captured runs, option changes.
    static const char* structures[] = {"(?<=a)", "(?<=ab)", "(?<!a)", "(?<=\\d)", "(?=a)", "(?i)", "(?-i)",
                                       "(\\w+)", "([a-c]+)", "(?:b+)", "(a)", "(?:ab)", "=", "\\w+=", "[a-c]{2,}="};
    // Groups of one-character alternatives, repeated as items. The marker
    // \x01 before the closing parenthesis is where hideUnions adds an
    // alternative that never matches, which keeps the group's meaning and
    // its nesting but makes it an ordinary group (disjoint alternatives
    // keep that form fast).
    static const char* unions[] = {"(?:a|b\x01)", "(a|[bc]\x01)", "(?:\\d|=\x01)", "([ab]|\\x{e9}\x01)",
                                   "(\\s|\\w\x01)", "(?:\\p{Greek}|c|\xC3\xA9\x01)", "(?:a|\\p{Lu}\x01)"};
    static const char* unionRepeats[] = {"*", "+", "*?", "+?", "{2,}", "{0,3}", "{2}", "?"};
    std::string out;
    const int items = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < items; ++k) {
        const unsigned pick = rng() % 11;
        if (pick == 10) {
            out += unions[rng() % (sizeof(unions) / sizeof(unions[0]))];
            out += unionRepeats[rng() % (sizeof(unionRepeats) / sizeof(unionRepeats[0]))];
        } else if (pick == 1) {
            out += structures[rng() % (sizeof(structures) / sizeof(structures[0]))];
        } else if (pick == 0 && depth < 2) {
            out.append(rng() % 2 ? "(" : "(?:");
            out.append(randomPattern(rng, depth + 1));
            out.push_back(')');
            // Bounded repeats of groups only: nested unbounded repeats take
            // exponential time on texts that fail.
            static const char* groupRepeats[] = {"", "?", "{2}", "{0,2}", "??"};
            out += groupRepeats[rng() % (sizeof(groupRepeats) / sizeof(groupRepeats[0]))];
        } else {
            out += atoms[rng() % (sizeof(atoms) / sizeof(atoms[0]))];
            out += repeats[rng() % (sizeof(repeats) / sizeof(repeats[0]))];
        }
    }
    if (rng() % 4 == 0) {
        out.push_back('|');
        out.append(randomPattern(rng, depth + 1));
    }
    // Now and then many literal alternatives, which the search filters by
    // their first bytes together.
    if (depth == 0 && rng() % 8 == 0) {
        static const char* words[] = {"a", "ab", "ba", "abc", "cab", "bb", "c", "x=", "ac", "A", "b\xC3\xA9"};
        const int count = 4 + static_cast<int>(rng() % 12);
        std::string alternatives = rng() % 2 ? "\\b(?:" : "(?:";
        for (int k = 0; k < count; ++k) {
            if (k > 0)
                alternatives += '|';
            alternatives += words[rng() % (sizeof(words) / sizeof(words[0]))];
        }
        alternatives += ')';
        if (rng() % 2)
            alternatives += out;
        out = alternatives;
    }
    return out;
}

// The pattern as searched (markers dropped) and in its plain form, where
// each marked group gets an alternative that never matches.
std::string dropMarkers(std::string pattern)
{
    std::erase(pattern, '\x01');
    return pattern;
}
std::string hideUnions(const std::string& pattern)
{
    std::string out;
    for (char c : pattern)
        if (c == '\x01')
            out += "|(?!)x";
        else
            out.push_back(c);
    return out;
}

// Drops the search plan cached in the block: the next search builds it.
void dropCachedPlan(ZynPatternState* state)
{
    using namespace zyn::regex;
    int32_t size = 0;
    openCache(asBlock(state), CacheKind::Plan, CompileIdentity{~uint64_t{0}, 0}, &size);
}

TEST(RegexFind, SkippedRunsKeepStartsInsideCharacters)
{
    // Stepping by bytes, a start inside a character reads its continuation
    // bytes as characters of their own: a failed attempt at the character's
    // start says nothing about it.
    struct FormatCase {
        const char* pattern;
        int32_t format;
        const char* subject;
        const char* expected;
    };
    const FormatCase cases[] = {
        {"[^a]+\x98(?=)", 0, "\xF0\x9F\x98\x80", "1,2"},
        {"[^a]+\x98(?=)", 1, "\xF0\x9F\x98\x80", ""},
        {".{3,}(?=)", 0, "\xF0\x9F\x98\x80", "1,3"},
        {".{5,}(?=)", 0, "\xF0\x9F\x98\x80 x", "1,5"},
        {"\\w{3,}:", 0, "ab abc abcd:", "7,5"},
        {"\\w{3,}:", 1, "ab a\xC3\xA9 abcd:", "7,5"},
    };
    for (const FormatCase& c : cases) {
        CompiledPattern p(c.pattern);
        ASSERT_EQ(zynsRegExpSetFormat(c.format, p.state()), StatusOk);
        EXPECT_EQ(findIn(p.state(), c.subject).records, c.expected) << c.pattern << " format " << c.format;
    }
}

TEST(RegexFind, CachedPlanFollowsTheBlock)
{
    // The same block compiled again with another pattern of the same size,
    // after a search cached the first one's plan (anchor "abc").
    CompiledPattern p("abc\\d");
    ASSERT_EQ(findIn(p.state(), "x abc1 xyz2").records, "2,4");
    int32_t offset = 0;
    ASSERT_EQ(zynsRegExpInit("xyz\\d", "", p.state(), &offset), StatusOk);
    EXPECT_EQ(findIn(p.state(), "x abc1 xyz2").records, "7,4");
    // A byte-for-byte copy elsewhere carries its plan along.
    CompiledPattern copy = p;
    EXPECT_EQ(findIn(copy.state(), "xyz3").records, "0,4");
    // The format of the copy changes, the original keeps its own.
    ASSERT_EQ(zynsRegExpSetFormat(0, copy.state()), StatusOk);
    EXPECT_EQ(findIn(copy.state(), "\xC3xyz3").records, "1,4");
    EXPECT_EQ(findIn(p.state(), "\xC3xyz3").records, "1,4");
}

TEST(RegexFind, ShortcutsAgreeWithThePlainWalk)
{
    // ZYNCH_TEST_SEED runs another sequence on demand.
    const char* seed = std::getenv("ZYNCH_TEST_SEED");
    std::mt19937 rng(seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261225u);
    static const char* pieces[] = {"a", "b", "c", "x", " ", "\n", "\xC3\xA9", "\xA9", "\xC3", "ab", "abc", "=", "A", "1", "\xC4\x80", "\xE2\x80\x80", "\xCE\xB1", "\xCE\x91", "\xC3\x89"};
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string marked = randomPattern(rng, 0);
        const std::string pattern = dropMarkers(marked);
        const char* options = rng() % 3 == 0 ? "g" : rng() % 2 ? "gi" : "";
        // A leading ".*" or ".+" gets the implicit line-start anchor, whose
        // meaning the hidden form does not share (format 0 may start inside
        // a character, where ".*" cannot reach from the line start).
        const bool implicitAnchor = (pattern.rfind(".*", 0) == 0 || pattern.rfind(".+", 0) == 0 ||
                                     pattern.rfind("(?:.*)", 0) == 0 || pattern.rfind("(?:.+)", 0) == 0) &&
                                    pattern.rfind(".*?", 0) != 0 && pattern.rfind(".+?", 0) != 0;
        if (implicitAnchor)
            continue;
        CompiledPattern fast(pattern, options);
        std::string hidden = "(?:|)(?:";
        hidden.append(hideUnions(marked));
        hidden.push_back(')');
        CompiledPattern plain(hidden, options);
        if (fast.status() != StatusOk || plain.status() != StatusOk)
            continue;
        for (int t = 0; t < 4; ++t) {
            std::string subject;
            const int length = static_cast<int>(rng() % 24);
            for (int k = 0; k < length; ++k)
                subject += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
            for (int format = 0; format <= 1; ++format) {
                zynsRegExpSetFormat(format, fast.state());
                zynsRegExpSetFormat(format, plain.state());
                // The plan as cached by earlier searches, then built afresh.
                const auto cached = findIn(fast.state(), subject, 64);
                dropCachedPlan(fast.state());
                const auto built = findIn(fast.state(), subject, 64);
                const auto b = findIn(plain.state(), subject, 64);
                for (const auto& a : {cached, built}) {
                    ASSERT_EQ(a.status, b.status) << "/" << pattern << "/" << options << " format " << format;
                    ASSERT_EQ(a.records, b.records)
                        << "/" << pattern << "/" << options << " format " << format << " on '" << subject << "'";
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// Under i a class or code point matches every character whose lowercase
// falls in it, of any length (the Kelvin sign for k, capitals for Cyrillic
// small letters): the first bytes the search filters starts by must hold
// all of their lead bytes. Every character up to U+FFFF is in the text.
TEST(RegexFind, CaselessClassesFindEveryFoldingCharacter)
{
    std::string text;
    for (uint32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            text += static_cast<char>(0xC0 | cp >> 6);
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | cp >> 12);
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    for (const char* pattern : {"[a-f]", "[j-l]", "[s-t]", "[\xD0\xB0-\xD1\x8F]", "\\x{434}", "[\\x{e0}-\\x{fe}]",
                                "\\x{3c9}", "[\\x{1f00}-\\x{1fff}]", "[\\x{1c5}]", "\\x{130}", "[\\x{10d0}-\\x{2d25}]",
                                "[\\x{ff41}-\\x{ff5a}]", "[\\x{2c00}-\\x{2c60}\\x{a640}]"}) {
        CompiledPattern fast(pattern, "gi");
        CompiledPattern plain(std::string("(?:|)(?:") + pattern + ")", "gi");
        ASSERT_EQ(fast.status(), StatusOk) << pattern;
        for (int format = 0; format <= 1; ++format) {
            zynsRegExpSetFormat(format, fast.state());
            zynsRegExpSetFormat(format, plain.state());
            const auto expected = findIn(plain.state(), text, 4096);
            EXPECT_NE(expected.records, "") << pattern;
            EXPECT_EQ(findIn(fast.state(), text, 4096).records, expected.records) << pattern << " format " << format;
        }
    }
}

TEST(RegexFind, LiteralAlternativesAgreeWithThePlainWalk)
{
    // Alternations of literals only, a few to hundreds, are answered from
    // the literal set without the matcher: the first alternative, in the
    // pattern's order, of those that occur at the leftmost position. Words
    // share prefixes and differ in case and by bit 0x20 ('@' '`'), and some
    // are parts of a UTF-8 character.
    std::mt19937 rng(20270101u);
    static const char* pieces[] = {"a", "b", "ab", "ba", "A", "B", "@", "`", "\xC3\xA9", "\xA9", "x", "="};
    static const char* textPieces[] = {"a", "b", "A", "B", "@", "`", "\xC3\xA9", "\xA9", "\xC3", "x", "=", " "};
    for (int round = 0; round < 400; ++round) {
        const int count = 2 + static_cast<int>(rng() % 4 == 0 ? rng() % 300 : rng() % 10);
        std::string pattern;
        for (int j = 0; j < count; ++j) {
            if (j > 0)
                pattern += '|';
            const int length = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < length; ++k)
                pattern += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        }
        const char* options = rng() % 2 ? (rng() % 2 ? "g" : "gi") : (rng() % 2 ? "" : "i");
        CompiledPattern fast(pattern, options);
        CompiledPattern plain("(?:|)(?:" + pattern + ")", options);
        ASSERT_EQ(fast.status(), StatusOk) << pattern;
        ASSERT_EQ(plain.status(), StatusOk) << pattern;
        for (int t = 0; t < 3; ++t) {
            std::string subject;
            const int length = static_cast<int>(rng() % 120);
            for (int k = 0; k < length; ++k)
                subject += textPieces[rng() % (sizeof(textPieces) / sizeof(textPieces[0]))];
            for (int format = 0; format <= 1; ++format) {
                zynsRegExpSetFormat(format, fast.state());
                zynsRegExpSetFormat(format, plain.state());
                const auto cached = findIn(fast.state(), subject, 256);
                dropCachedPlan(fast.state());
                const auto built = findIn(fast.state(), subject, 256);
                const auto b = findIn(plain.state(), subject, 256);
                for (const auto& a : {cached, built}) {
                    ASSERT_EQ(a.status, b.status) << "/" << pattern << "/" << options << " format " << format;
                    ASSERT_EQ(a.records, b.records)
                        << "/" << pattern << "/" << options << " format " << format << " on '" << subject << "'";
                }
            }
        }
    }
}

// On text of ASCII bytes alone, a pattern of ASCII bytes without escapes
// that stand for other bytes (\x, octal) or for byte sequences (\X) finds
// the same matches stepping by bytes as by characters, at every limit.
TEST(RegexFind, FormatsAgreeOnAsciiText)
{
    std::mt19937 rng(20270101u);
    static const char* pieces[] = {"a", "b", "c", "x", " ", "\n", "ab", "abc", "=", "A", "1", "K", "s", "_"};
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string pattern = dropMarkers(randomPattern(rng, 0));
        bool ascii = true;
        for (size_t i = 0; i < pattern.size() && ascii; ++i) {
            const auto c = static_cast<unsigned char>(pattern[i]);
            ascii = c < 0x80 && !(c == '\\' && i + 1 < pattern.size() &&
                                  (pattern[i + 1] == 'x' || pattern[i + 1] == 'X' ||
                                   (pattern[i + 1] >= '0' && pattern[i + 1] <= '9')));
        }
        if (!ascii)
            continue;
        const char* options = rng() % 3 == 0 ? "g" : rng() % 2 ? "gi" : "m";
        CompiledPattern bytes(pattern, options);
        CompiledPattern characters(pattern, options);
        if (bytes.status() != StatusOk)
            continue;
        ASSERT_EQ(zynsRegExpSetFormat(0, bytes.state()), StatusOk);
        for (int t = 0; t < 4; ++t) {
            std::string subject;
            const int length = static_cast<int>(rng() % 24);
            for (int k = 0; k < length; ++k)
                subject += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
            for (int32_t limit : {10000, 3, 12}) {
                zynsRegExpSetMatchLimit(limit, bytes.state());
                zynsRegExpSetMatchLimit(limit, characters.state());
                const auto a = findIn(bytes.state(), subject, 64);
                const auto b = findIn(characters.state(), subject, 64);
                ASSERT_EQ(a.status, b.status) << "/" << pattern << "/" << options << " limit " << limit;
                ASSERT_EQ(a.records, b.records)
                    << "/" << pattern << "/" << options << " limit " << limit << " on '" << subject << "'";
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

TEST(RegexFind, CharacterUnionsNestLikeTheirGroups)
{
    // A repeated group of one-character alternatives runs as one item, yet
    // reaches the depth its group would: under every match limit it finds
    // what the same group made ordinary by a never-matching alternative
    // finds, captures (the last iteration) included.
    struct UnionCase {
        const char* pattern;
        const char* subject;
    };
    const UnionCase cases[] = {
        {"(?:a|b\x01)*c", "ababbabac abc"},
        {"x(a|b\x01)+", "xabba xb"},
        {"(a|b\x01)+?b", "aaab ab"},
        {"((?:[ab]|c\x01)*)d", "abcabcd cd"},
        {"(\\w|-\x01)+@", "john-doe@example"},
        {"(?:a|b\x01){2,5}(a)", "abababab"},
        {"(\\x{e9}|\\p{Greek}\x01){2,}\\b", "\xC3\xA9\xCE\xB1\xC3\xA9 \xCE\xB1"},
        {"(?:\\d|=\x01){1,3}?(=)", "1=2==3"},
        {"(?:(a|b\x01)*c)+", "abcbac"},
        {"(a|\\s\x01)*\\1", "a a  aa"},
    };
    for (const UnionCase& c : cases) {
        for (const char* options : {"", "g", "gi"}) {
            CompiledPattern fast(dropMarkers(c.pattern), options);
            CompiledPattern plain(hideUnions(c.pattern), options);
            ASSERT_EQ(fast.status(), StatusOk) << c.pattern;
            ASSERT_EQ(plain.status(), StatusOk) << c.pattern;
            for (int32_t limit = 0; limit <= 40; ++limit) {
                for (int32_t format = 0; format <= 1; ++format) {
                    for (CompiledPattern* p : {&fast, &plain}) {
                        ASSERT_EQ(zynsRegExpSetMatchLimit(limit, p->state()), StatusOk);
                        ASSERT_EQ(zynsRegExpSetFormat(format, p->state()), StatusOk);
                    }
                    const auto a = findIn(fast.state(), c.subject, 64);
                    const auto b = findIn(plain.state(), c.subject, 64);
                    EXPECT_EQ(a.status, b.status) << c.pattern << " limit " << limit;
                    EXPECT_EQ(a.records, b.records) << c.pattern << "/" << options << " limit " << limit
                                                    << " format " << format;
                }
            }
        }
    }
}

TEST(RegexFind, OneItemCapturesNestLikeTheirGroups)
{
    // A capturing group around one item, repeated or not, runs without its
    // group record, yet charges the depth its group would: under every match
    // limit it finds what the same group with a never-matching alternative
    // finds.
    const char* const cases[][2] = {
        {"\\b(\\w+\x01)\\s+\\1\\b", "the the cat sat sat"},
        {"<(\\w+\x01)>[^<]*</\\1>", "<a>x</b> <b>yy</b>"},
        {"(['\"]\x01)[^'\"]*\\1", "say 'hi\" and \"bye\""},
        {"(a\x01)(b+?\x01)(c*\x01)\\2", "abbcbb abcb"},
        {"x(\\d{2,3}\x01)\\b", "x1 x12 x1234 x123"},
        {"(.\x01)\\1", "abccd \xC3\xA9\xC3\xA9"},
        {"(?:(a*\x01)b)+\\1", "aabab aab"},
        {"(\\w+?\x01)(?=@)", "me@x you@y"},
    };
    for (const auto& c : cases) {
        for (const char* options : {"", "g", "gi"}) {
            CompiledPattern fast(dropMarkers(c[0]), options);
            CompiledPattern plain(hideUnions(c[0]), options);
            ASSERT_EQ(fast.status(), StatusOk) << c[0];
            ASSERT_EQ(plain.status(), StatusOk) << c[0];
            for (int32_t limit = 0; limit <= 30; ++limit) {
                for (CompiledPattern* p : {&fast, &plain})
                    ASSERT_EQ(zynsRegExpSetMatchLimit(limit, p->state()), StatusOk);
                const auto a = findIn(fast.state(), c[1], 64);
                const auto b = findIn(plain.state(), c[1], 64);
                EXPECT_EQ(a.status, b.status) << c[0] << " limit " << limit;
                EXPECT_EQ(a.records, b.records) << dropMarkers(c[0]) << "/" << options << " limit " << limit;
            }
        }
    }
}

}  // namespace
