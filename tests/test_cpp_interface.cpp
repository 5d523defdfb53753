// The C++ interface of zynch.hpp: main paths and error paths.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zynch.hpp"

namespace {

using namespace std::string_view_literals;

TEST(CppInterface, SearchCompareHash)
{
    EXPECT_EQ(zynch::find("hotdog catalog", "cat"), 7u);
    // "bc" starts at 1 and at 4. The search from the end reports the start of the last occurrence,
    // not its end.
    EXPECT_EQ(zynch::rfind("abcabc", "bc"), 4u);
    EXPECT_EQ(zynch::find("abc", "x"), zynch::npos);
    // An empty needle counts as not found, unlike std::string_view::find, which would return 0.
    EXPECT_EQ(zynch::find("abc", ""), zynch::npos);
    EXPECT_EQ(zynch::find("a,b;c", ';'), 3u);
    // The second argument is a set of characters, not a substring: its members stand at 1, 3 and
    // 5, and the last one wins.
    EXPECT_EQ(zynch::rfind_any("a,b;c,d", ",;"), 5u);
    EXPECT_EQ(zynch::find_any(u"x\u00e9y"sv, u"\u00e9"sv), 1u);
    // Both units have the high byte 0x01 and are the two cases of one letter, so index 1 shows
    // that whole units are compared and that case counts.
    EXPECT_EQ(zynch::find(u"\u0141\u0142"sv, u'\u0142'), 1u);

    // Views with a null data pointer are empty strings, not errors.
    EXPECT_EQ(zynch::find(std::string_view(), 'a'), zynch::npos);
    // With no characters to mix in, the result is the starting value of this hash, 5381.
    EXPECT_EQ(zynch::hash(std::string_view(), zynch::hash_kind::mscs), 5381u);

    // The tests check the sign, not the size, of the result. When one string is a prefix of the
    // other, the shorter one sorts first.
    EXPECT_LT(zynch::compare("abc", "abd"), 0);
    EXPECT_LT(zynch::compare("ab", "abc"), 0);
    EXPECT_GT(zynch::compare("abc", "ab"), 0);
    EXPECT_EQ(zynch::compare("", ""), 0);
    EXPECT_EQ(zynch::compare_icase_latin("HeLLo", "hello"), 0);
    // The lower case of U+0130 is a plain i, so a non-ASCII unit and an ASCII unit compare as
    // equal here.
    EXPECT_EQ(zynch::compare_icase(u"\u0130"sv, u"i"sv), 0);
    EXPECT_TRUE(zynch::equal("abc", "abc"));
    EXPECT_FALSE(zynch::equal("abc", "abcd"));

    // The value follows from h = 2 * h ^ c starting at 0: 0x61, then 0xC2 ^ 0x62 = 0xA0, then
    // 0x140 ^ 0x63 = 0x123.
    EXPECT_EQ(zynch::hash("abc"), 0x123u);
    // This one multiplies by 31 and adds: 97 * 961 + 98 * 31 + 99 = 96354.
    EXPECT_EQ(zynch::hash("abc", zynch::hash_kind::sj2), 96354u);
    // Starting from 5381, h = h * 33 ^ c gives 177604, 5860902 and 193409669.
    EXPECT_EQ(zynch::hash(u"abc"sv, zynch::hash_kind::mscs), 193409669u);
}

TEST(CppInterface, CaseConversionAndSplit)
{
    // The literal is cut in two because a hex escape takes every hex digit that follows: joined
    // up, the e would become part of \x9f. The Latin conversion changes the ASCII letters and
    // leaves the two UTF-8 bytes of the sharp s as they are.
    std::string latin = "Stra\xc3\x9f" "e";
    zynch::to_upper_latin(std::span<char>(latin));
    EXPECT_EQ(latin, "STRA\xc3\x9f" "E");
    // The upper case of U+00FF lies outside Latin-1, at U+0178. U+01C5 is a title case letter: it
    // goes up to U+01C4 and then down to U+01C6, so upper and lower in turn do not bring back the
    // start.
    std::u16string text = u"\u00ff\u01c5a";
    zynch::to_upper(std::span<char16_t>(text));
    EXPECT_EQ(text, u"\u0178\u01c4A");
    zynch::to_lower(std::span<char16_t>(text));
    EXPECT_EQ(text, u"\u00ff\u01c6a");

    EXPECT_EQ(zynch::split("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
    // An empty piece before a delimiter is kept, but a delimiter at the very end opens no further
    // piece: ",a," gives two pieces, not three.
    EXPECT_EQ(zynch::split(",a,", ','), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(zynch::split("", ',').empty());
    EXPECT_EQ(zynch::split(u"x\u2028y"sv, u'\u2028'), (std::vector<std::u16string>{u"x", u"y"}));
}

TEST(CppInterface, Utf)
{
    // Two UTF-8 bytes become one unit and four bytes become a surrogate pair, so seven bytes turn
    // into four units.
    EXPECT_EQ(zynch::to_utf16("A\xc3\xa9\xf0\x9f\x98\x80"), u"A\u00e9\U0001F600");
    EXPECT_EQ(zynch::to_utf8(u"A\u00e9\U0001F600"), "A\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(zynch::to_utf16("A", zynch::byte_order::swapped), u"\u4100");
    // Into a buffer: stops before the character that does not fit.
    char16_t units[2];
    // The A takes one of the two units. The next character needs a surrogate pair, and no half of
    // it is written. The consumed count is in source bytes and the written count in destination
    // units, so a caller can go on from there.
    const zynch::convert_result r = zynch::convert("A\xf0\x9f\x98\x80", std::span<char16_t>(units));
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(r.written, 1u);
}

TEST(CppInterface, RegexFind)
{
    zynch::regex re("(\\w+)@(\\w+)?");
    // The whole match counts as group 0, so two pairs of parentheses give 3.
    EXPECT_EQ(re.group_count(), 3u);
    const std::string_view text = "mail: joe@ or ann@site";
    auto m = re.find(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(), "joe@");
    EXPECT_EQ(m->position(), 6u);
    EXPECT_EQ(m->size(), 3u);
    EXPECT_EQ((*m)[1], "joe"sv);
    // A group that took no part in the match gives nullopt and the position npos, which keeps it
    // apart from a group that matched the empty string. An index past the last group gives nullopt
    // too and does not throw.
    EXPECT_EQ((*m)[2], std::nullopt);
    EXPECT_EQ(m->position(2), zynch::npos);
    EXPECT_EQ((*m)[7], std::nullopt);
    EXPECT_FALSE(re.find("no address"));
    // The pattern was compiled without "g", and find_all requires it. The reverse holds as well:
    // find throws for a pattern compiled with "g".
    EXPECT_THROW(re.find_all(text), std::logic_error);

    zynch::regex icase(std::string("CAT|dog"), "i");
    EXPECT_EQ(icase.find("hot Dog, cat")->str(), "Dog");

    // Moves transfer the compiled pattern.
    zynch::regex moved = std::move(icase);
    EXPECT_EQ(moved.find("a cat")->position(), 2u);
    static_assert(!std::is_copy_constructible_v<zynch::regex>);

    zynch::regex limited("a+");
    // With a limit of 0 the search gives up before it can match. That is reported as no match, not
    // as an exception, although "aaa" fits the pattern.
    limited.set_match_limit(0);
    EXPECT_FALSE(limited.find("aaa"));
    // By default the text is read as UTF-8, where these two bytes are the single character U+00E9
    // and not U+00A9. After set_format(0) each byte stands alone, so the second byte, 0xA9,
    // matches at index 1.
    zynch::regex bytes("\\x{A9}");
    EXPECT_FALSE(bytes.find("\xc3\xa9"));
    bytes.set_format(0);
    EXPECT_EQ(bytes.find("\xc3\xa9")->position(), 1u);
}

TEST(CppInterface, RegexFindAll)
{
    zynch::regex words("\\w+", "g");
    std::vector<std::string_view> found;
    for (const zynch::match& m : words.find_all("one two  three"))
        found.push_back(m.str());
    EXPECT_EQ(found, (std::vector<std::string_view>{"one", "two", "three"}));
    EXPECT_TRUE(words.find_all("").empty());
    EXPECT_THROW(words.find(""), std::logic_error);

    // More matches than the first record array holds.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "ab ";
    EXPECT_EQ(words.find_all(many).size(), 1000u);

    // At 0 the pattern matches the empty string before the b, at 1 it takes "aa", and at 3 it
    // matches the empty string at the end. The search has to step on after an empty match, or it
    // would stay at 0.
    zynch::regex empty("a*", "g");
    const zynch::match_list all = empty.find_all("baa");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].position(), 1u);
    EXPECT_EQ(all[1].str(), "aa");
    EXPECT_EQ(all[2].position(), 3u);
}

TEST(CppInterface, FindAllWithGroups)
{
    // m[0] is the whole match also when the pattern has groups.
    zynch::regex pairs("(\\w)=(\\d)?", "g");
    const zynch::match_list all = pairs.find_all("a=1 b= c=3");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].str(), "a=1");
    EXPECT_EQ(all[1].str(), "b=");
    EXPECT_EQ(all[1][1], "b"sv);
    EXPECT_EQ(all[1][2], std::nullopt);
    // Positions count from the start of the whole text: the third match starts at 7, and its digit
    // stands at 9.
    EXPECT_EQ(all[2].position(2), 9u);
    EXPECT_EQ(all[2].size(), 3u);
    // The empty text: its one empty match, with its groups.
    zynch::regex empty("(x)?", "g");
    const zynch::match_list none = empty.find_all("");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].str(), "");
    EXPECT_EQ(none[0][1], std::nullopt);
}

TEST(CppInterface, Replace)
{
    zynch::regex swap("(\\w+) (\\w+)", "g");
    // Text between and after the matches is copied through: the space after "cd" and the final "
    // i", which has no second word to pair with.
    EXPECT_EQ(swap.replace("ab cd ef gh i", zynch::format("$2 $1")), "cd ab gh ef i");
    zynch::regex first("b+");
    EXPECT_EQ(first.replace("abbcb", zynch::format("[$&]")), "a[bb]cb");
    EXPECT_EQ(first.replace("xyz", zynch::format("-")), "xyz");
    EXPECT_EQ(first.replace("", zynch::format("-")), "");
    zynch::regex anchor("^", "g");
    // An empty text is still searched, so a pattern that can match nothing inserts its replacement
    // there, while "b+" above leaves the empty text empty.
    EXPECT_EQ(anchor.replace("", zynch::format("X")), "X");
    // Outputs and match counts beyond the first buffers and record arrays.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "ab ";
    zynch::regex word("\\w+", "g");
    const std::string doubled = word.replace(many, zynch::format("$&$&\\$"));
    // Each "ab" becomes "abab$", five characters for two, so every one of the 5000 matches adds
    // three. The escaped dollar stands for itself and starts no reference.
    EXPECT_EQ(doubled.size(), many.size() + 5000 * 3);
    EXPECT_EQ(doubled.substr(0, 12), "abab$ abab$ ");
    try {
        // The replacement text is checked when the format is built, before any text is searched.
        // FAIL is reached only if the constructor does not throw.
        zynch::format bad("$0");
        FAIL() << "no exception";
    } catch (const zynch::error& e) {
        EXPECT_EQ(e.status(), StatusRegExpBadReference);
    }
    static_assert(!std::is_copy_constructible_v<zynch::format>);
    zynch::format moved = zynch::format("<$&>");
    zynch::format target = std::move(moved);
    EXPECT_EQ(first.replace("abc", target), "a<b>c");
}

TEST(CppInterface, PatternSet)
{
    zynch::regex fish("fish");
    zynch::regex colours("(r|bl)(\\w+)", "g");
    zynch::regex letters("[a-z]", "g");
    zynch::regex none("zebra");
    zynch::pattern_set set(4);
    set.add(fish, 10);
    set.add(colours, 20);
    set.add(letters, 30);
    set.add(none, 40);
    // The set was made for four patterns, so the fifth add is refused. In the next check the set
    // has room for its one pattern, so it is the id 0 that is refused.
    EXPECT_THROW(set.add(none, 50), zynch::error);
    EXPECT_THROW(zynch::pattern_set(1).add(fish, 0), zynch::error);
    const std::string text = "one fish red fish blue fish " + std::string(200, 'q');
    const std::vector<zynch::pattern_set::result> results = set.find(text);
    // There is one result for each added pattern, in the order of the add calls, even for a
    // pattern without matches. "fish" occurs three times but is compiled without "g", so only its
    // first match is listed.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].id, 10);
    ASSERT_EQ(results[0].matches.size(), 1u);
    EXPECT_EQ(results[0].matches[0].position(), 4u);
    ASSERT_EQ(results[1].matches.size(), 2u);
    EXPECT_EQ(results[1].matches[1].str(), "blue");
    EXPECT_EQ(results[1].matches[1][2], "ue"sv);
    // More matches than the first record array holds.
    EXPECT_EQ(results[2].matches.size(), 22u + 200u);
    EXPECT_TRUE(results[3].matches.empty());
    // The empty text, which the set search itself does not take.
    const std::vector<zynch::pattern_set::result> empty = set.find("");
    EXPECT_TRUE(empty[0].matches.empty() && empty[1].matches.empty());
}

TEST(CppInterface, Errors)
{
    try {
        zynch::regex bad("a(b");
        FAIL() << "no exception";
    } catch (const zynch::error& e) {
        EXPECT_EQ(e.status(), StatusRegExpBadGroup);
        EXPECT_STREQ(e.name(), "StatusRegExpBadGroup");
        // The offset is where the pattern ends with the group still open: index 3, just past the
        // last character of "a(b".
        EXPECT_EQ(e.offset(), 3);
        EXPECT_STREQ(e.what(), "StatusRegExpBadGroup at offset 3");
    }
    try {
        zynch::regex bad("a", "q");
        FAIL() << "no exception";
    } catch (const zynch::error& e) {
        EXPECT_EQ(e.status(), StatusRegExpBadOption);
        // For a bad option the offset counts within the option string, not within the pattern.
        EXPECT_EQ(e.offset(), 0);
    }
    zynch::regex re("a");
    try {
        re.set_format(2);
        FAIL() << "no exception";
    } catch (const zynch::error& e) {
        EXPECT_EQ(e.status(), StatusBadFormat);
        // An error that belongs to no place in a pattern has the offset -1, and then what() is the
        // bare status name.
        EXPECT_EQ(e.offset(), -1);
        EXPECT_STREQ(e.what(), "StatusBadFormat");
    }
    EXPECT_THROW(re.set_match_limit(-1), zynch::error);
    EXPECT_THROW(zynch::regex(static_cast<const char*>(nullptr)), zynch::error);
    EXPECT_STREQ(zynch::status_name(StatusPieceTruncated), "StatusPieceTruncated");
    // A number without a name gives a fixed text and not a null pointer, so the result can be
    // printed without a test.
    EXPECT_STREQ(zynch::status_name(-1000), "Status<unknown>");
}

}  // namespace
