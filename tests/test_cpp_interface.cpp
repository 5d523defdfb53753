// The C++ interface of zynch.hpp: the string families, the regex and its
// ranges against the C exports, the per-search blocks from several threads,
// errors, formats and pattern sets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "zynch.hpp"

namespace {

using namespace std::string_view_literals;
using Groups = std::vector<std::optional<std::string>>;

// The groups of a match as owned strings, std::nullopt where a group took
// no part.
Groups groupsOf(const zynch::match& m)
{
    Groups out;
    // Indexing with m[k] keeps the difference between a group that took no part and one that
    // matched an empty string. str(k) would give "" for both, so comparisons built on it could not
    // tell them apart.
    for (std::size_t k = 0; k < m.size(); ++k)
        out.push_back(m[k] ? std::optional<std::string>(std::string(*m[k])) : std::nullopt);
    return out;
}

// Runs the whole range and copies each match into owned strings, so the result can be compared
// after the range and its matches are gone. The order is the order in which find_all yields the
// matches.
std::vector<Groups> allOf(const zynch::regex& re, std::string_view text)
{
    std::vector<Groups> out;
    for (const zynch::match& m : re.find_all(text))
        out.push_back(groupsOf(m));
    return out;
}

// The C library's own answers: a pattern compiled with g and without, and
// record arrays and outputs large enough for every match.
class CPattern {
public:
    // Compiles the same pattern twice, because the replacement needs the state with g to visit
    // every match, while the single find on an empty text uses the state without it. The "g" is
    // appended here, so callers pass the options without it.
    CPattern(const char* pattern, const std::string& options)
    {
        int32_t offset = -1;
        EXPECT_EQ(zynsRegExpInitAlloc(pattern, (options + "g").c_str(), &every_, &offset), StatusOk);
        EXPECT_EQ(zynsRegExpInitAlloc(pattern, options.c_str(), &first_, &offset), StatusOk);
        // The group count is read straight out of the compiled pattern, at the 32-bit word with
        // index PatternWordGroupCount. Copying the bytes avoids reading the opaque state through a
        // pointer of another type.
        std::memcpy(&groups_, reinterpret_cast<const unsigned char*>(every_) + 4 * PatternWordGroupCount,
                    sizeof groups_);
    }
    ~CPattern()
    {
        zynsRegExpFree(every_);
        zynsRegExpFree(first_);
    }
    // The destructor frees both states, so a copied object would free them a second time.
    CPattern(const CPattern&) = delete;
    CPattern& operator=(const CPattern&) = delete;

    // Whole match and groups of every match, from the replacement's search.
    std::vector<Groups> all(std::string_view text) const
    {
        // Room for 2n + 2 matches of groups_ records each. With a text of 3 bytes and 3 records
        // per match that is (3 * 2 + 2) * 3 = 24 records, enough for empty matches between the
        // non-empty ones.
        std::vector<ZynMatchRecord> records((text.size() * 2 + 2) * static_cast<std::size_t>(groups_));
        // Counts records, not matches. It goes in as the capacity of the array and comes back as
        // the number of records filled.
        int32_t count = static_cast<int32_t>(records.size());
        if (text.empty()) {
            // The replacement takes no empty text: its one possible match.
            EXPECT_EQ(zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(""), 0, first_, records.data(), &count), 0);
        } else {
            // A null format is passed when only the match records are wanted. The one-byte string
            // merely gives the call a valid output pointer, and its content is not used.
            std::string out(1, '\0');
            replace(text, nullptr, records, count, out);
        }
        std::vector<Groups> found;
        // Each match takes groups_ consecutive records, the whole match first. With a count of 6
        // and 3 records per match, m takes the values 0 and 3. A count of 0 leaves the result
        // empty.
        for (int32_t m = 0; m + groups_ <= count; m += groups_) {
            Groups g;
            for (int32_t k = 0; k < groups_; ++k) {
                const ZynMatchRecord r = records[static_cast<std::size_t>(m + k)];
                // A negative length marks a group that took no part, while a length of zero is a
                // group that matched an empty string. The order of the test matters, since a
                // negative length cast to size_t would become a huge string size.
                if (r.length < 0)
                    g.push_back(std::nullopt);
                else
                    g.push_back(
                        std::string(reinterpret_cast<const char*>(r.start), static_cast<std::size_t>(r.length)));
            }
            found.push_back(g);
        }
        return found;
    }

    // The replacement as the C export writes it, cut to the bytes it reports. The text must not be
    // empty, since the export takes none; the random test skips that case before it calls this.
    std::string replaceAll(std::string_view text, const char* format) const
    {
        std::vector<ZynMatchRecord> records((text.size() * 2 + 2) * static_cast<std::size_t>(groups_));
        int32_t count = static_cast<int32_t>(records.size());
        // A generous upper bound for the output, because the written size is only known
        // afterwards. For 400 bytes of text and the format "[$&]" it is 400 * 5 * 2 + 64 = 4064
        // bytes.
        std::string out(text.size() * (std::strlen(format) + 1) * 2 + 64, '\0');
        const int32_t written = replace(text, format, records, count, out);
        out.resize(static_cast<std::size_t>(written));
        return out;
    }

private:
    // The bytes written.
    int32_t replace(std::string_view text, const char* format, std::vector<ZynMatchRecord>& records, int32_t& count,
                    std::string& out) const
    {
        // The format is parsed in two steps: the first call reports how many bytes the parsed form
        // needs, the second fills a buffer of that size. The buffer must stay alive until the
        // replacement below has returned.
        int32_t formatSize = 0;
        zynsRegExpReplaceGetSize(format, &formatSize);
        std::vector<unsigned char> parsed(static_cast<std::size_t>(formatSize));
        EXPECT_EQ(zynsRegExpReplaceInit(format, reinterpret_cast<ZynReplaceState*>(parsed.data())), StatusOk);
        // Both lengths go in and out. srcLen starts as the text size and returns the bytes
        // consumed, dstLen starts as the output capacity and returns the bytes written.
        int32_t srcLen = static_cast<int32_t>(text.size());
        int32_t dstLen = static_cast<int32_t>(out.size());
        EXPECT_EQ(zynsRegExpReplace_8u(reinterpret_cast<const Zyn8u*>(text.data()), &srcLen,
                                       reinterpret_cast<Zyn8u*>(out.data()), &dstLen, records.data(), &count, every_,
                                       reinterpret_cast<const ZynReplaceState*>(parsed.data())),
                  0);
        // Strictly less, because a completely full array could not be told from one that ran out
        // of room and dropped later matches.
        EXPECT_LT(count, static_cast<int32_t>(records.size()));
        // Without a format the caller looks only at the records, so the consumed length is checked
        // just for real replacements, where it proves that the whole text was handled.
        if (format != nullptr) {
            EXPECT_EQ(srcLen, static_cast<int32_t>(text.size()));
        }
        return dstLen;
    }

    ZynPatternState* every_ = nullptr;
    ZynPatternState* first_ = nullptr;
    // Records per match, the whole match at index 0 included. It is the stride through every
    // record array in this class.
    int32_t groups_ = 0;
};

TEST(CppInterface, SearchCompareHash)
{
    EXPECT_EQ(zynch::find("hotdog catalog", "cat"), 7u);
    EXPECT_EQ(zynch::rfind("abcabc", "bc"), 4u);
    EXPECT_EQ(zynch::find("abc", "x"), zynch::npos);
    // An empty search string is never found, unlike std::string::find, which would return 0.
    EXPECT_EQ(zynch::find("abc", ""), zynch::npos);
    EXPECT_EQ(zynch::find("a,b;c", ';'), 3u);
    // Separators stand at 1, 3 and 5, and the search from the end returns the last of them,
    // whichever character of the set it is.
    EXPECT_EQ(zynch::rfind_any("a,b;c,d", ",;"), 5u);
    EXPECT_EQ(zynch::find_any(u"x\u00e9y"sv, u"\u00e9"), 1u);
    EXPECT_EQ(zynch::find(u"\u0141\u0142", u'\u0142'), 1u);
    EXPECT_EQ(zynch::find(std::string("xxab"), "ab"sv), 2u);
    // Positions in UTF-8 text count bytes, not characters: the three ASCII letters take 0 to 2, so
    // the two-byte letter starts at 3.
    EXPECT_EQ(zynch::find(u8"caf\u00e9", u8"\u00e9"), 3u);
    EXPECT_EQ(zynch::rfind(std::u8string(u8"a.b.c"), u8'.'), 3u);

    // Views with a null data pointer are empty strings, not errors.
    EXPECT_EQ(zynch::find(std::string_view(), 'a'), zynch::npos);
    // The hash of an empty string is the start value of the computation, here 5381.
    EXPECT_EQ(zynch::hash(std::string_view(), zynch::hash_kind::mscs), 5381u);

    EXPECT_LT(zynch::compare("abc", "abd"), 0);
    EXPECT_LT(zynch::compare("ab", "abc"), 0);
    EXPECT_GT(zynch::compare("abc", "ab"), 0);
    EXPECT_EQ(zynch::compare("", ""), 0);
    EXPECT_EQ(zynch::compare_icase_latin("HeLLo", "hello"), 0);
    EXPECT_EQ(zynch::compare_icase(u"\u0130", u"i"), 0);
    EXPECT_TRUE(zynch::equal("abc", "abc"));
    EXPECT_FALSE(zynch::equal("abc", "abcd"));
    EXPECT_TRUE(zynch::equal(u8"\u00e9", u8"\u00e9"));

    // The value fits doubling and exclusive or for each character: 0x61, then 0xC2 ^ 0x62 = 0xA0,
    // then 0x140 ^ 0x63 = 0x123.
    EXPECT_EQ(zynch::hash("abc"), 0x123u);
    // Here each step multiplies by 31 and adds the character: 97, then 97 * 31 + 98 = 3105, then
    // 3105 * 31 + 99 = 96354.
    EXPECT_EQ(zynch::hash("abc", zynch::hash_kind::sj2), 96354u);
    // Each step multiplies by 33 and applies exclusive or: from 5381 to 177604, then 5860902, then
    // 193409669. The 16-bit units of the text are the input, one per step.
    EXPECT_EQ(zynch::hash(u"abc", zynch::hash_kind::mscs), 193409669u);
    EXPECT_EQ(zynch::hash(u8"abc", zynch::hash_kind::sj2), 96354u);
}

TEST(CppInterface, CaseConversionAndSplit)
{
    // The literal is split because a hex escape takes as many hex digits as follow, and the final
    // "e" would otherwise be read as part of \x9f.
    std::string latin = "Stra\xc3\x9f" "e";
    zynch::to_upper_latin(latin);
    EXPECT_EQ(latin, "STRA\xc3\x9f" "E");
    std::u8string utf8 = u8"Gr\u00fc\u00dfe";
    zynch::to_lower_latin(utf8);
    EXPECT_EQ(utf8, u8"gr\u00fc\u00dfe");
    // U+00FF has its capital outside Latin-1, at U+0178. U+01C5 is a titlecase letter with
    // separate upper and lower forms, so lowering the raised text gives U+01C6 and not the
    // original character.
    std::u16string text = u"\u00ff\u01c5a";
    zynch::to_upper(text);
    EXPECT_EQ(text, u"\u0178\u01c4A");
    zynch::to_lower(text);
    EXPECT_EQ(text, u"\u00ff\u01c6a");

    EXPECT_EQ(zynch::split("a,b,,c", ','), (std::vector<std::string>{"a", "b", "", "c"}));
    // An empty piece is kept at the start and between two separators, but not after a final
    // separator. Code that joins the pieces again therefore loses a trailing separator.
    EXPECT_EQ(zynch::split(",a,", ','), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(zynch::split("", ',').empty());
    EXPECT_EQ(zynch::split(u"x\u2028y", u'\u2028'), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_EQ(zynch::split(u8"\u00e9;\u00e8", u8';'), (std::vector<std::u8string>{u8"\u00e9", u8"\u00e8"}));
}

TEST(CppInterface, TrimInsertRemoveConcat)
{
    struct TrimCase {
        std::string_view text, set;
        std::string both, start, end;
    };
    // The last rows fix the limits: a text made only of characters from the set becomes empty, an
    // empty text stays empty, and an empty set removes nothing.
    const TrimCase trims[] = {
        {"  a b  ", " ", "a b", "a b  ", "  a b"},
        {"\t a\n", " \t\n", "a", "a\n", "\t a"},
        {"xx", "x", "", "", ""},
        {"", "x", "", "", ""},
        {"abc", "", "abc", "abc", "abc"},
    };
    for (const TrimCase& c : trims) {
        EXPECT_EQ(zynch::trim(c.text, c.set), c.both) << c.text;
        EXPECT_EQ(zynch::trim_start(c.text, c.set), c.start) << c.text;
        EXPECT_EQ(zynch::trim_end(c.text, c.set), c.end) << c.text;
    }
    EXPECT_EQ(zynch::trim("--a-b--", '-'), "a-b");
    EXPECT_EQ(zynch::trim(u"\u3000x\u3000", u'\u3000'), u"x");

    EXPECT_EQ(zynch::insert("abc", 0, "XY"), "XYabc");
    EXPECT_EQ(zynch::insert("abc", 3, "XY"), "abcXY");
    EXPECT_EQ(zynch::insert(u"ac", 1, u"b"), u"abc");
    // The arguments are a start and a count, not a start and an end: from index 2 the three
    // characters "cde" go, which leaves "abf".
    EXPECT_EQ(zynch::remove("abcdef", 2, 3), "abf");
    EXPECT_EQ(zynch::remove("abcdef", 0, 6), "");
    EXPECT_EQ(zynch::remove(u"abc", 1, 0), u"abc");
    // Each pair reaches outside the six characters: 4 + 3 ends at 7, 7 starts past the end even
    // with a count of 0, and 1 + npos wraps round to 0. The last one would slip through a check
    // that simply adds start and count.
    for (const auto& bad : {std::pair<std::size_t, std::size_t>{4, 3}, {7, 0}, {1, zynch::npos}}) {
        try {
            zynch::remove("abcdef", bad.first, bad.second);
            ADD_FAILURE() << "no exception";
        } catch (const zynch::error& e) {
            EXPECT_EQ(e.status(), StatusBadLength);
        }
    }
    // Position 3, the end of the text, is still valid for an insertion as shown above; 4 is the
    // first one refused.
    EXPECT_THROW(zynch::insert("abc", 4, "x"), zynch::error);

    EXPECT_EQ(zynch::concat("ab", "cd"), "abcd");
    EXPECT_EQ(zynch::concat("", ""), "");
    // The separator goes between neighbours whether or not they are empty, so the empty middle
    // piece leaves two commas side by side.
    EXPECT_EQ(zynch::concat({"a", "", "b"}, ','), "a,,b");
    EXPECT_EQ(zynch::concat({"x"}, ','), "x");
    // The list type is spelled out because empty braces give the compiler nothing to deduce a
    // character type from.
    EXPECT_EQ(zynch::concat(std::initializer_list<std::string_view>{}), "");
    const std::vector<std::string> words = {"one", "two", "three"};
    EXPECT_EQ(zynch::concat(words), "onetwothree");
    EXPECT_EQ(zynch::concat(words, ' '), "one two three");
    EXPECT_EQ(zynch::concat({u"\u00e9", u"t\u00e9"}, u'-'), u"\u00e9-t\u00e9");
}

TEST(CppInterface, Utf)
{
    EXPECT_EQ(zynch::to_utf16("A\xc3\xa9\xf0\x9f\x98\x80"), u"A\u00e9\U0001F600");
    EXPECT_EQ(zynch::to_utf16(u8"A\u00e9\U0001F600"), u"A\u00e9\U0001F600");
    EXPECT_EQ(zynch::to_utf8(u"A\u00e9\U0001F600"), "A\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(zynch::to_u8string(u"A\u00e9\U0001F600"), u8"A\u00e9\U0001F600");
    // Swapped byte order turns the unit 0x0041 into 0x4100.
    EXPECT_EQ(zynch::to_utf16("A", zynch::byte_order::swapped), u"\u4100");
    // Into a buffer: stops before the character that does not fit.
    char16_t units[2];
    // "A" fills one of the two units. The next character needs a surrogate pair, and only one unit
    // is left, so neither its four bytes are consumed nor half a pair is written.
    const zynch::convert_result r = zynch::convert("A\xf0\x9f\x98\x80", std::span<char16_t>(units));
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(r.written, 1u);
}

TEST(CppInterface, SearchAndMatch)
{
    struct Case {
        const char* pattern;
        const char* options;
        std::string_view text;
        std::size_t from;
        std::optional<Groups> search;  // of search(text, from)
    };
    // In the row starting at 10 the search begins just behind "joe@", so the second address is
    // found. A start equal to the text size searches an empty remainder, where "$" still matches,
    // while a start beyond the size gives no match.
    const Case cases[] = {
        {"(\\w+)@(\\w+)?", "", "mail: joe@ or ann@site", 0, Groups{"joe@", "joe", std::nullopt}},
        {"(\\w+)@(\\w+)?", "", "mail: joe@ or ann@site", 10, Groups{"ann@site", "ann", "site"}},
        {"(\\w+)@(\\w+)?", "", "no address", 0, std::nullopt},
        {"CAT|dog", "i", "hot Dog, cat", 0, Groups{"Dog"}},
        {"a*", "", "", 0, Groups{""}},
        {"a", "", "", 0, std::nullopt},
        {"b", "", "abc", 4, std::nullopt},
        {"$", "", "abc", 3, Groups{""}},
        // The text from `from` on is searched as a text of its own.
        {"^b", "", "ab", 1, Groups{"b"}},
        {"\\bb", "", "ab", 1, Groups{"b"}},
        // The option g changes nothing.
        {"(a)(b)?", "g", "xa", 0, Groups{"a", "a", std::nullopt}},
    };
    for (const Case& c : cases) {
        const zynch::regex re(c.pattern, c.options);
        const auto m = re.search(c.text, c.from);
        // Has to be an ASSERT: once both sides agree on whether there is a match, the check below
        // may dereference c.search as soon as m holds a value.
        ASSERT_EQ(m.has_value(), c.search.has_value()) << c.pattern << " on " << c.text;
        if (m) {
            EXPECT_EQ(groupsOf(*m), *c.search) << c.pattern << " on " << c.text;
        }
    }

    // Positions count from the start of the text, also with `from`.
    const zynch::regex mail("(\\w+)@(\\w+)?");
    const std::string_view text = "mail: joe@ or ann@site";
    const auto second = mail.search(text, 10);
    ASSERT_TRUE(second);
    // The match starts 4 characters after the start index 10, and the reported position is 14.
    EXPECT_EQ(second->position(), 14u);
    EXPECT_EQ(second->length(2), 4u);
    EXPECT_EQ(second->str(1), "ann");
    const auto first = mail.search(text);
    ASSERT_TRUE(first);
    // size() includes the whole match and group_count() does not, hence 3 against 2.
    EXPECT_EQ(first->size(), 3u);
    EXPECT_EQ(mail.group_count(), 2u);
    // A group that took no part reports npos, length 0 and an empty string. Length and text alone
    // look like an empty match, so callers have to ask matched(), position() or the index
    // operator.
    EXPECT_EQ(first->position(2), zynch::npos);
    EXPECT_EQ(first->length(2), 0u);
    EXPECT_EQ(first->str(2), "");
    EXPECT_FALSE(first->matched(2));
    // An index beyond the last group is allowed and reads like a group that took no part.
    EXPECT_EQ((*first)[7], std::nullopt);
    // A match keeps its records through later searches with the same regex.
    EXPECT_EQ(first->str(), "joe@");
    EXPECT_EQ(second->str(), "ann@site");

    struct Whole {
        const char* pattern;
        const char* options;
        std::string_view text;
        bool matches;
    };
    // match() must cover the whole text, and rows differ in how they tempt it to stop early. In
    // those that end in a "#" comment or an open \Q, text appended to the pattern, such as an end
    // anchor, would be swallowed by the comment or the quotation.
    const Whole wholes[] = {
        {"a|ab", "", "ab", true},  // the match takes the second alternative
        {"a", "", "ab", false},
        {"b", "", "ab", false},
        {"", "", "", true},
        {"a*", "", "", true},
        {"a*", "", "aab", false},
        {"(a)(b)?", "", "a", true},
        {"a b", "x", "ab", true},
        {"ab # a comment", "x", "ab", true},
        {"(?x)ab # a comment", "", "ab", true},
        {"(?x)a(?-x) b", "", "a b", true},
        {"(?x)a(?-x) b", "", "a b\n", false},
        {"\\Qa)", "", "a)", true},
        {"^a$", "m", "a\nb", false},
        {"a$", "", "a\n", false},  // "$" holds before the final line feed, the end does not
        {"A+", "i", "aaA", true},
    };
    for (const Whole& c : wholes) {
        const zynch::regex re(c.pattern, c.options);
        const auto m = re.match(c.text);
        EXPECT_EQ(m.has_value(), c.matches) << c.pattern << " on " << c.text;
        if (m) {
            EXPECT_EQ(m->position(), 0u);
            EXPECT_EQ(m->length(), c.text.size());
            EXPECT_EQ(m->size(), re.group_count() + 1);
        }
    }
    const auto parts = zynch::regex("(\\d+)-(\\d+)").match("12-345");
    ASSERT_TRUE(parts);
    EXPECT_EQ(groupsOf(*parts), (Groups{"12-345", "12", "345"}));

    // Settings reach the blocks of both forms.
    zynch::regex limited("a+");
    // A limit of 0 is accepted, and both calls then report no match instead of throwing.
    limited.set_match_limit(0);
    EXPECT_EQ(limited.match_limit(), 0);
    EXPECT_FALSE(limited.search("aaa"));
    EXPECT_FALSE(limited.match("aaa"));
    // By default the two bytes are read as UTF-8 and form the single character U+00E9, which is
    // not U+00A9. With format 0 each byte stands for itself, so the second one matches at position
    // 1.
    zynch::regex bytes("\\x{A9}");
    EXPECT_FALSE(bytes.search("\xc3\xa9"));
    bytes.set_format(0);
    EXPECT_EQ(bytes.step_format(), 0);
    EXPECT_EQ(bytes.search("\xc3\xa9")->position(), 1u);

    // Moves transfer the compiled pattern; ranges share it, so they survive
    // the move or the end of the regex.
    zynch::regex words("\\w+");
    // Taken before the move on purpose, and counted only after words has given up its pattern.
    auto range = words.find_all("ab cd");
    zynch::regex moved = std::move(words);
    EXPECT_EQ(std::ranges::distance(range), 2);
    std::vector<std::string_view> found;
    // The temporary regex is not the range expression itself, so before C++23 it can be destroyed
    // before the loop body runs. The collected views point into the literal and stay valid.
    for (const zynch::match& m : zynch::regex("\\w+").find_all("ab cd"))
        found.push_back(m.str());
    EXPECT_EQ(found, (std::vector<std::string_view>{"ab", "cd"}));
    EXPECT_EQ(moved.search("  x")->position(), 2u);
    EXPECT_EQ(moved.pattern(), "\\w+");
}

TEST(CppInterface, Utf8Text)
{
    const zynch::regex re(u8"((?:\u00e9)+)(t)?");
    const std::u8string text = u8"caf\u00e9\u00e9 \u00e9t\u00e9";
    const auto m = re.search(text);
    // The character type of the text selects the match type, so a char8_t text yields u8match and
    // its views are char8_t views.
    static_assert(std::is_same_v<decltype(m), const std::optional<zynch::u8match>>);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(1), u8"\u00e9\u00e9");
    EXPECT_EQ(m->position(), 3u);
    // The views point into text, which has to outlive them.
    std::vector<std::u8string_view> found;
    for (const zynch::u8match& each : re.find_all(text))
        found.push_back(each.str());
    EXPECT_EQ(found, (std::vector<std::u8string_view>{u8"\u00e9\u00e9", u8"\u00e9t", u8"\u00e9"}));
    // The format writes only group 1, so the "t" taken by group 2 disappears from the result.
    EXPECT_EQ(re.replace_all(text, u8"<$1>"), u8"caf<\u00e9\u00e9> <\u00e9><\u00e9>");
    EXPECT_TRUE(zynch::regex(u8"\\w+\u00e9").match(u8"caf\u00e9"));
}

// find_all and replace_all against the C exports over random texts, long
// enough that the range searches again with larger capacities.
TEST(CppInterface, FindAllAndReplaceAllAgainstTheExports)
{
    struct Pattern {
        const char* pattern;
        const char* options;
    };
    // Patterns such as a*, \b and the empty one can match without taking a character. They check
    // that the range and the export step past an empty match in the same way.
    const Pattern patterns[] = {
        {"a*", ""},          {"a*?", ""},         {"\\b", ""},          {"^", "m"},
        {"(a)|(b)", ""},     {"(a)(b)?", ""},     {"(?<=a)b*", ""},     {"\\w+", ""},
        {"$", "m"},          {"x*|b", ""},        {".*", ""},           {"(?:ab)+|c", "i"},
        {"\\Ba", ""},        {"((a)|b)+", ""},    {"", ""},             {"\\Ga", ""},
    };
    // Some formats name groups that some patterns lack, and both sides must treat those alike.
    // "\\$" stands for a literal dollar sign.
    const char* formats[] = {"[$&]", "$2$1", "", "\\$-$3"};
    // A fixed seed makes every run use the same texts, so a failure can be repeated.
    std::mt19937 rng(22);
    for (const Pattern& p : patterns) {
        const CPattern model(p.pattern, p.options);
        const zynch::regex re(p.pattern, p.options);
        for (int round = 0; round < 12; ++round) {
            // The first four rounds use 0 to 7 characters, where empty texts and edges are
            // frequent, the others up to 399.
            std::string text(rng() % (round < 4 ? 8 : 400), ' ');
            // The alphabet has seven characters, and the remainder of 7 keeps the literal's
            // closing zero out of the text. Line feeds and both letter cases are in it for the m
            // and i patterns.
            for (char& c : text)
                c = "ab \nAcB"[rng() % 7];
            ASSERT_EQ(allOf(re, text), model.all(text)) << p.pattern << " on " << text;
            const char* format = formats[rng() % 4];
            if (text.empty())
                continue;  // the export takes no empty text; Replace covers it
            ASSERT_EQ(re.replace_all(text, format), model.replaceAll(text, format))
                << p.pattern << " / " << format << " on " << text;
        }
    }

    // Reading part of a range costs only its first search.
    const zynch::regex letters("[a-z]");
    const std::string many(100000, 'q');
    auto range = letters.find_all(many);
    auto it = range.begin();
    EXPECT_EQ(it->position(), 0u);
    ++it;
    EXPECT_EQ(it->position(), 1u);
    static_assert(std::ranges::input_range<zynch::match_range>);
    EXPECT_EQ(std::ranges::distance(letters.find_all(many)), 100000);
    // The pattern needs one letter, so the range over an empty text is empty, too.
    EXPECT_EQ(std::ranges::distance(letters.find_all("")), 0);
}

TEST(CppInterface, Replace)
{
    const zynch::regex swap("(\\w+) (\\w+)");
    // Each match takes two words. The lone "i" at the end finds no partner and is copied
    // unchanged.
    EXPECT_EQ(swap.replace_all("ab cd ef gh i", "$2 $1"), "cd ab gh ef i");
    EXPECT_EQ(swap.replace("ab cd ef gh i", "$2 $1"), "cd ab ef gh i");
    const zynch::regex first("b+");
    const zynch::format brackets("[$&]");
    EXPECT_EQ(first.replace("abbcb", brackets), "a[bb]cb");
    EXPECT_EQ(first.replace_all("abbcb", brackets), "a[bb]c[b]");
    // Without a match the result is the text itself, not an empty string.
    EXPECT_EQ(first.replace("xyz", "-"), "xyz");
    EXPECT_EQ(first.replace("", "-"), "");
    EXPECT_EQ(zynch::regex("^").replace_all("", "X"), "X");
    // For "b" the first group took no part, and group 9 does not exist in the pattern. Both insert
    // nothing, which gives "<>".
    EXPECT_EQ(zynch::regex("(a)|b").replace_all("ab", "<$1$9>"), "<a><>");
    // Outputs and match counts beyond the first record arrays.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "ab ";
    const std::string doubled = zynch::regex("\\w+").replace_all(many, "$&$&\\$");
    // Each "ab" of 2 characters becomes "abab$" of 5, which adds 3 characters for each of the 5000
    // matches: 15000 grows to 30000.
    EXPECT_EQ(doubled.size(), many.size() + 5000 * 3);
    EXPECT_EQ(doubled.substr(0, 12), "abab$ abab$ ");

    static_assert(!std::is_copy_constructible_v<zynch::format>);
    zynch::format moved = zynch::format("<$&>");
    zynch::format target = std::move(moved);
    EXPECT_EQ(first.replace("abc", target), "a<b>c");
}

TEST(CppInterface, Errors)
{
    struct Case {
        const char* pattern;
        const char* options;
        ZynStatus status;
        int32_t offset;
        const char* what;
    };
    // Offsets count bytes, but the caret counts displayed characters. In the second row the letter
    // takes two bytes and the tab is shown as "?", so offset 3 puts the caret only two columns
    // into the excerpt. An option error shows no excerpt, since its offset does not refer to the
    // pattern.
    const Case cases[] = {
        {"Holmes (", "", StatusRegExpBadGroup, 8,
         "a bad or unbalanced group at offset 8 of the pattern (StatusRegExpBadGroup)\n  Holmes (\n          ^"},
        {"\xc3\xa9\t)", "", StatusRegExpBadGroup, 3,
         "a bad or unbalanced group at offset 3 of the pattern (StatusRegExpBadGroup)\n  \xc3\xa9?)\n    ^"},
        {"a\\1", "", StatusRegExpBadReference, 2,
         "a reference to a group that does not exist at offset 2 of the pattern (StatusRegExpBadReference)\n"
         "  a\\1\n    ^"},
        {"a", "iq", StatusRegExpBadOption, 0, "an option letter other than s, m, i, x and g (StatusRegExpBadOption)"},
    };
    for (const Case& c : cases) {
        try {
            const zynch::regex bad(c.pattern, c.options);
            ADD_FAILURE() << "no exception for " << c.pattern;
        } catch (const zynch::error& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.offset(), c.offset);
            EXPECT_EQ(e.pattern(), c.pattern);
            EXPECT_STREQ(e.what(), c.what);
        }
    }
    try {
        // The escaped dollar at offset 4 is accepted, and the error points at the second one, at
        // 11. Group numbers start at 1, and the whole match is written as "$&".
        zynch::format bad("ok \\$ then $0");
        FAIL() << "no exception";
    } catch (const zynch::error& e) {
        EXPECT_EQ(e.status(), StatusRegExpBadReference);
        EXPECT_EQ(e.offset(), 11);
        EXPECT_STREQ(e.what(),
                     "a '$' followed by neither '&' nor a group number from 1 at offset 11 of the format "
                     "(StatusRegExpBadReference)\n  ok \\$ then $0\n             ^");
    }
    zynch::regex re("a");
    try {
        re.set_format(2);
        FAIL() << "no exception";
    } catch (const zynch::error& e) {
        EXPECT_EQ(e.status(), StatusBadFormat);
        // Errors that concern no pattern or format text carry the offset -1 and an empty pattern.
        EXPECT_EQ(e.offset(), -1);
        EXPECT_EQ(e.pattern(), "");
        EXPECT_STREQ(e.what(), "a text format other than 0 and 1 (StatusBadFormat)");
    }
    EXPECT_THROW(re.set_match_limit(-1), zynch::error);
    EXPECT_THROW(zynch::regex(static_cast<const char*>(nullptr)), zynch::error);
    // The sv suffix keeps the embedded zero in the view; as a C string the pattern would end after
    // "a". This refusal has a different exception type from the null pointer above, so a handler
    // for one does not necessarily catch the other.
    EXPECT_THROW(zynch::regex("a\0b"sv), std::invalid_argument);
    EXPECT_STREQ(zynch::status_name(StatusPieceTruncated), "StatusPieceTruncated");
    EXPECT_STREQ(zynch::status_name(-1000), "Status<unknown>");
}

// Functions that return views into their text refuse a temporary string.
template <class T>
concept SearchesTemporaries = requires(const zynch::regex& re, zynch::pattern_set& set) {
    // T() is a temporary, so these calls are valid only for types whose temporaries the functions
    // accept.
    re.search(T());
    re.find_all(T());
    re.match(T());
    set.search(T());
};
static_assert(!SearchesTemporaries<std::string>);
static_assert(!SearchesTemporaries<std::u8string>);
// Views own no characters, so a temporary view is harmless and must be accepted. These checks also
// show that the concept can hold at all; a misspelt call in it would make the negated ones above
// pass for the wrong reason.
static_assert(SearchesTemporaries<std::string_view>);
static_assert(SearchesTemporaries<std::u8string_view>);

// One const regex searched from several threads: each search borrows a
// block, copies are made while searches overlap, and every thread sees
// exactly the answers of a search on its own.
TEST(CppInterface, ConcurrentSearches)
{
    const zynch::regex re("(\\w+)@(\\w+)");
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "user" + std::to_string(i) + "@host" + std::to_string(i % 7) + " ";
    // The expected answers are computed on this thread before the others start, and afterwards
    // they are only read.
    const std::vector<Groups> expectedAll = allOf(re, text);
    const std::string expectedReplaced = re.replace_all(text, "$2");
    ASSERT_EQ(expectedAll.size(), 200u);

    // Atomic because all threads may increment it; it is read after they have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The largest start is 7 * 37 + 19 * 11 = 468, far before the end of the text. An
                // address therefore always follows, even when the start falls inside a word.
                const std::size_t from = static_cast<std::size_t>(t * 37 + round * 11) % text.size();
                const auto m = re.search(text, from);
                const auto whole = re.match("me@here");
                // The order of the tests matters: m and whole are checked for a value before they
                // are dereferenced.
                if (allOf(re, text) != expectedAll || re.replace_all(text, "$2") != expectedReplaced || !m ||
                    m->position() < from || !whole || whole->str(2) != "here")
                    ++failures;
            }
        });
    }
    // Destroying a thread that is still joinable ends the program, so every one is joined before
    // the vector goes.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(CppInterface, PatternSet)
{
    const zynch::regex fish("fish");
    const zynch::regex colours("(r|bl)(\\w+)");
    const zynch::regex none("zebra");
    zynch::pattern_set set(4);
    EXPECT_EQ(set.capacity(), 4u);
    set.add(fish, 10);
    set.add(colours, 20);
    set.add(none, 30);
    set.add(fish, 10);  // the same pattern and identifier in a second slot
    // Counts filled slots, not distinct patterns or identifiers, so the repeated pair counts twice
    // and the set of 4 is now full.
    EXPECT_EQ(set.size(), 4u);
    try {
        set.add(none, 50);
        FAIL() << "no exception";
    } catch (const zynch::error& e) {
        EXPECT_EQ(e.status(), StatusSetFull);
    }
    EXPECT_THROW(zynch::pattern_set(1).add(fish, 0), zynch::error);
    // No slot holds the identifier 99, and both calls throw instead of doing nothing.
    EXPECT_THROW(set.remove(99), zynch::error);
    EXPECT_THROW(set.modify(fish, 99), zynch::error);

    const std::string text = "one fish red fish blue fish " + std::string(200, 'q');
    struct Found {
        int32_t id;
        std::size_t slot;
        Groups groups;
        std::size_t position;
        bool operator==(const Found&) const = default;
    };
    // Turns the results into owned, comparable values. The groups are copied into strings, so
    // expected lists can be written as literals.
    auto search = [&](std::string_view in) {
        std::vector<Found> out;
        for (const zynch::pattern_set::result& r : set.search(in))
            out.push_back({r.id, r.slot, groupsOf(r.found), r.found.position()});
        return out;
    };
    // Results come in slot order and only for slots that matched: "zebra" in slot 2 is left out.
    // Each slot reports just its first match, so "blue" does not appear for the second pattern.
    EXPECT_EQ(search(text), (std::vector<Found>{{10, 0, {"fish"}, 4},
                                                {20, 1, {"red", "r", "ed"}, 9},
                                                {10, 3, {"fish"}, 4}}));

    // Modify and remove act on the lowest slot with the identifier; a freed
    // slot is the next one filled.
    set.modify(colours, 10);
    // Frees slot 2 while slot 3 stays filled, so the pattern added next must land in 2. The
    // results below confirm it with identifier 40 in slot 2.
    set.remove(30);
    const zynch::regex queues("q+$");
    set.add(queues, 40);
    // Only slot 0 was changed by modify, so slot 3 still finds "fish" under the same identifier
    // 10. The run of q starts at 28, the length of the words before it.
    EXPECT_EQ(search(text), (std::vector<Found>{{10, 0, {"red", "r", "ed"}, 9},
                                                {20, 1, {"red", "r", "ed"}, 9},
                                                {40, 2, {std::string(200, 'q')}, 28},
                                                {10, 3, {"fish"}, 4}}));
    // The empty text, which the set search itself does not take.
    const zynch::regex empty("^$");
    // The set is full again, so one slot has to be freed before the next pattern can be added.
    set.remove(40);
    set.add(empty, 50);
    EXPECT_EQ(search(""), (std::vector<Found>{{50, 2, {""}, 0}}));

    // More slots than threads: the slots are searched in parallel, one
    // pattern in many slots included, since each slot has its own copy.
    zynch::pattern_set wide(64);
    const zynch::regex shared("(\\w)(\\w)");
    // Entry i matches exactly i + 1 letters q. The text ends in 200 of them, so all 32 patterns
    // match, and with the shared ones all 64 slots give a result.
    std::vector<zynch::regex> own;
    for (int i = 0; i < 32; ++i)
        own.emplace_back("q{" + std::to_string(i + 1) + "}");
    for (int i = 0; i < 32; ++i) {
        // Identifiers of the shared pattern start at 1000 and those of the own patterns run from 1
        // to 32. The check below relies on this gap to find the regex for a result, with index id
        // - 1 for the own ones.
        wide.add(shared, 1000 + i);
        wide.add(own[static_cast<std::size_t>(i)], i + 1);
    }
    const std::vector<zynch::pattern_set::result> all = wide.search(text);
    ASSERT_EQ(all.size(), 64u);
    for (const zynch::pattern_set::result& r : all) {
        // A search with the single regex serves as the reference for what its slot found.
        const auto alone = (r.id >= 1000 ? shared : own[static_cast<std::size_t>(r.id - 1)]).search(text);
        ASSERT_TRUE(alone);
        EXPECT_EQ(groupsOf(r.found), groupsOf(*alone)) << r.id;
    }

    // The slots hold copies: the regex objects may go.
    zynch::pattern_set copies(2);
    {
        const zynch::regex word(u8"\\S+");
        copies.add(word, 1);
    }
    // The set is searched after word has been destroyed, so a slot that only pointed to the regex
    // would fail here.
    const std::vector<zynch::pattern_set::u8result> found = copies.search(u8"  caf\u00e9");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].found.str(), u8"caf\u00e9");
}

}  // namespace
