// The pattern compiler: whole compiled programs compared as text, every error
// with its offset, the four exports' argument handling, and a randomized run
// over byte strings and syntax-shaped patterns. Every compilation goes through
// compileGuarded(): the pattern ends at an inaccessible page (a read past its
// NUL faults), the block is exactly zynsRegExpGetSize bytes and ends at one
// (a write past it faults), the work areas must come back untouched, and a
// successful program must satisfy the structural invariants below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "regex/pattern.h"
#include "regex/program_text.h"
#include "support/program_check.h"
#include "support/guard.h"
#include "zynch.h"

namespace {

using namespace zyn::regex;
using zyn::test::GuardedBuffer;
using zyn::test::invariantViolation;

// ---- compiling behind guard pages -------------------------------------------

struct Result {
    ZynStatus status = StatusOk;
    // This starts at -1, which no reported error uses, because a successful compile leaves the
    // caller's offset untouched. RandomOptionStrings relies on that: valid options must leave -1
    // here, a bad one must give 0.
    int32_t offset = -1;
    std::string text;       // program text on success
    // Empty means that no check failed. Callers compare it with "" so that a failure message
    // prints the broken rule itself.
    std::string violation;  // broken invariant or untouched-area fault
};

// The fill is not zero, so a work area that the compiler merely clears still counts as written.
constexpr unsigned char kFill = 0xA5;

// Runs one compilation and reports what happened instead of judging it, so that tests which want a
// failure can use it too. The checks of zynsRegExpGetSize are the only ones made here directly; a
// broken rule in the block comes back in Result::violation, and each caller must compare that with
// "".
Result compileGuarded(const std::string& pattern, const char* options = "")
{
    // The extra byte makes the NUL the last byte of the buffer. The pattern itself must hold no
    // NUL: the library measures a C string while the size check below uses pattern.size(), so an
    // embedded NUL would make the two disagree.
    GuardedBuffer text(pattern.size() + 1);
    std::memcpy(text.data(), pattern.c_str(), pattern.size() + 1);
    const char* source = reinterpret_cast<const char*>(text.data());

    int32_t size = 0;
    EXPECT_EQ(zynsRegExpGetSize(source, &size), StatusOk);
    // The block size depends on the pattern's length alone: 40052 bytes plus 20 for each pattern
    // byte. "abc" gives 40052 + 60 = 40112.
    EXPECT_EQ(size, 40052 + 20 * static_cast<int32_t>(pattern.size()));
    GuardedBuffer block(static_cast<size_t>(size));
    // The fill has to come before zynsRegExpInit, since the comparison after it takes any byte
    // that differs from kFill in the work areas for a write.
    std::memset(block.data(), kFill, block.size());

    Result result;
    result.status = zynsRegExpInit(source, options, block.as<ZynPatternState>(), &result.offset);
    const Block* compiled = block.as<Block>();
    // This is the expected content of everything in Block behind its Header. It is static because
    // it has the same size for every pattern and the randomized tests come through here thousands
    // of times. The comparison runs for failed compilations as well as for successful ones.
    static const std::vector<unsigned char> untouched(sizeof(Block) - sizeof(Header), kFill);
    if (std::memcmp(block.data() + sizeof(Header), untouched.data(), untouched.size()) != 0)
        result.violation = "work area written";
    if (result.status == StatusOk) {
        // The expected option bits are worked out here separately from the compiler: s is 1, m is
        // 2, i is 4, x is 8, and whatever is left counts as g, 16. Falling through to g is sound
        // only because this branch runs after a successful compile, which has already refused
        // other letters. "gi" gives 16 + 4 = 20.
        int32_t bits = 0;
        for (const char* o = options; *o != 0; ++o)
            bits |= *o == 's' ? 1 : *o == 'm' ? 2 : *o == 'i' ? 4 : *o == 'x' ? 8 : 16;
        // A work area fault found earlier is kept, since a block that was written in the wrong
        // place makes a later structural message less telling.
        if (result.violation.empty())
            result.violation = invariantViolation(compiled, static_cast<int32_t>(pattern.size()), bits);
        result.text = programText(block.as<ZynPatternState>());
    } else if (hasTag(compiled)) {
        // A tag left behind would let a search accept a half-built program. The find tests check
        // the other side of this rule: a block without its tag is refused with
        // StatusRegExpBadState.
        result.violation = "failed compilation left the tag";
    }
    return result;
}

// ---- whole programs ---------------------------------------------------------

struct ProgramCase {
    const char* pattern;
    const char* options;
    // The expected output of programText(). The first line is the summary, then one node follows
    // per line, indented by its nesting. A group's body= counts all nodes between its opening node
    // and its own GroupEnd, nested ones included: in "(a|(b|c))" the outer group has 7, namely a,
    // Alt, Capture 2, b, Alt, c and GroupEnd 2.
    const char* program;
};

// The checks are EXPECT, not ASSERT, so one wrong row does not hide the rows after it. When a
// pattern fails to compile, its text stays empty and the second check reports it as well; the
// offset printed by the first one is then the useful part.
void expectPrograms(const std::vector<ProgramCase>& cases)
{
    for (const ProgramCase& c : cases) {
        const Result r = compileGuarded(c.pattern, c.options);
        EXPECT_EQ(r.status, StatusOk) << c.pattern << " offset " << r.offset;
        EXPECT_EQ(r.text, c.program) << c.pattern;
        EXPECT_EQ(r.violation, "") << c.pattern;
    }
}

// The number after "required" is an index into the node list, counted from 0 with Repeat and
// GroupEnd nodes included. "(a)b" compiles to Capture, Char, GroupEnd, Char, so its 'b' is 3. It
// is -1 when no literal qualifies, and -2 in these rows when the pattern has a "|" at its top
// level.
TEST(RegexCompile, LiteralsAndRequiredLiteral)
{
    // The c= value of a literal holds its options, and in these tables it appears only on the
    // literal that "required" names: "a b#c\nd" under x marks 'd' with c=8 but not 'a' or 'b'. In
    // the same row the comment runs through the newline, so 'd' is back in the pattern. The byte
    // 0x0b is not skipped as white space, which is why that row stays one String.
    expectPrograms({
        {"", "", "groups 1 required -1 start 0\n"},
        {"a", "", "groups 1 required 0 start 1\nChar 'a'\n"},
        {"abc", "", "groups 1 required 0 start 1\nString \"abc\"\n"},
        {"a]}{x}", "", "groups 1 required 0 start 1\nString \"a]}{x}\"\n"},
        {"\xc3\xa9t\xc3\xa9", "", "groups 1 required 0 start 1\nString \"\\xc3\\xa9t\\xc3\\xa9\"\n"},
        {"abc", "i", "groups 1 required 0 start 1\nString \"abc\" c=4\n"},
        // The candidate is the last top-level literal followed only by repeats.
        {"a\\db", "", "groups 1 required 2 start 1\nChar 'a'\nCharType d\nChar 'b'\n"},
        {"ab\\d", "", "groups 1 required -1 start 1\nString \"ab\"\nCharType d\n"},
        {"(a)b", "", "groups 2 required 3 start 0\nCapture 1 body=1 cap=1\n  Char 'a'\nGroupEnd 1 opts=0\nChar 'b'\n"},
        {"x(ab)", "", "groups 2 required -1 start 1\nChar 'x'\nCapture 1 body=1 cap=1\n  String \"ab\"\nGroupEnd 1 opts=0\n"},
        {"a(?i)b", "", "groups 1 required 2 start 1\nChar 'a'\nSetOptions 4\nChar 'b' c=4\n"},
        {"(a)|b", "", "groups 2 required -2 start 0\nCapture 1 body=1 cap=1\n  Char 'a'\nGroupEnd 1 opts=0\nAlt 0 opts=0\nChar 'b'\n"},
        {"a|b*c", "", "groups 1 required -2 start 0\nChar 'a'\nAlt 0 opts=0\nChar 'b'\nRepeat 0..inf\nChar 'c'\n"},
        {"ab|cd|ef", "", "groups 1 required -2 start 2\nString \"ab\"\nAlt 0 opts=0\nString \"cd\"\nAlt 0 opts=0\nString \"ef\"\n"},
        {"ab|c+", "", "groups 1 required -2 start 0\nString \"ab\"\nAlt 0 opts=0\nChar 'c'\nRepeat 1..inf\n"},
        {"a|", "", "groups 1 required -2 start 0\nChar 'a'\nAlt 0 opts=0\n"},
        // Extended mode: white space and comments end a run and vanish.
        {"a b#c\nd", "x", "groups 1 required 2 start 1\nChar 'a'\nChar 'b'\nChar 'd' c=8\n"},
        {"a\x0b" "b", "x", "groups 1 required 0 start 1\nString \"a\\x0bb\" c=8\n"},
        {"a #", "", "groups 1 required 0 start 1\nString \"a #\"\n"},
        {"(?x)a b(?-x) c", "", "groups 1 required 2 start 1\nChar 'a'\nChar 'b'\nString \" c\"\n"},
    });
}

// A backslash and digits can be an octal value or a back-reference. "\0123" takes two digits after
// the 0, giving 0x0a, and leaves '3' as a literal. "\400" is 4 * 64 = 256, so octal values may
// pass the range of a byte. "\81" has no octal digit to take, so it becomes 0x00 followed by "81".
TEST(RegexCompile, Escapes)
{
    // The control escapes follow plain arithmetic. "\cA" is 65 - 64 = 1 and "\ca" is 97 - 96 = 1,
    // so case does not matter. The backquote gives 96 - 96 = 0, but "{" comes after 'z' and gives
    // 123 - 64 = 59, which is ';'. The byte 1 gives 1 - 64 = -63, so the stored value is signed.
    // "\c?" is 0x7f.
    expectPrograms({
        {"\\0\\012\\0123", "", "groups 1 required 3 start 1\nChar 0x00\nChar 0x0a\nChar 0x0a\nChar '3'\n"},
        {"\\12", "", "groups 1 required 0 start 1\nChar 0x0a\n"},
        {"\\400\\777", "", "groups 1 required 1 start 1\nChar 256\nChar 511\n"},
        {"\\81", "", "groups 1 required 1 start 1\nChar 0x00\nString \"81\"\n"},
        {"\\18", "", "groups 1 required 1 start 1\nChar 0x01\nChar '8'\n"},
        {"\\1(a)", "", "groups 2 required -1 start 0\nBackRef 1\nCapture 1 body=1 cap=1\n  Char 'a'\nGroupEnd 1 opts=0\n"},
        {"\\A\\B\\G\\Z\\b\\z^$", "", "groups 1 required -1 start 0\nAssert A\nAssert B\nAssert G\nAssert Z\nAssert b\nAssert z\nAssert ^\nAssert $\n"},
        {"\\C\\X\\E", "", "groups 1 required -1 start 0\nAnyByte\nExtSeq\n"},
        {"\\a\\e\\f\\n\\r\\t\\v", "", "groups 1 required 6 start 1\nChar 0x07\nChar 0x1b\nChar 0x0c\nChar 0x0a\nChar 0x0d\nChar 0x09\nChar 0x0b\n"},
        {"\\cA\\ca\\c?\\c`\\c{\\c\x01", "", "groups 1 required 5 start 1\nChar 0x01\nChar 0x01\nChar 0x7f\nChar 0x00\nChar ';'\nChar -63\n"},
        {"\\x41\\x\\xg\\x4", "", "groups 1 required 4 start 1\nChar 'A'\nChar 0x00\nChar 0x00\nChar 'g'\nChar 0x04\n"},
        {"\\x{41}\\x{}\\x{FFFFFFFF}", "", "groups 1 required -1 start 0\nCodePoint U+0041\nCodePoint U+0000\nCodePoint U+FFFFFFFF\n"},
        {"\\y\\.ab", "", "groups 1 required 1 start 1\nChar 'y'\nString \".ab\"\n"},
        {"\\Qa.b\\E+c\\Q\\E\\Qd", "", "groups 1 required 4 start 1\nString \"a.\"\nChar 'b'\nRepeat 1..inf\nChar 'c'\nChar 'd'\n"},
        {"\\Qab", "", "groups 1 required 0 start 1\nString \"ab\"\n"},
        {"\\d\\D\\s\\S\\w\\W.", "", "groups 1 required -1 start 0\nCharType d\nCharType D\nCharType s\nCharType S\nCharType w\nCharType W\nCharType .\n"},
        {"\\pL\\PN", "", "groups 1 required -1 start 0\nCategory 0x80\nCategory 0x800 neg\n"},
        {"\\pLu", "", "groups 1 required 1 start 0\nCategory 0x80\nChar 'u'\n"},
        {"[a]#", "", "groups 1 required 1 start 1\nChar 'a'\nChar '#'\n"},
        {"[ab]+", "", "groups 1 required -1 start 0\nClass 2\n  Char 'a'\n  Char 'b'\nRepeat 1..inf\n"},
    });
    // Twelve groups make "\12" a back-reference.
    const Result twelve = compileGuarded("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)\\12");
    // The table above has "\12" with no groups and gets the octal value 0x0a, so the number of
    // groups in the whole pattern decides. The ASSERT stops here on a failed compile, because the
    // search below would only report an empty text.
    ASSERT_EQ(twelve.status, StatusOk);
    EXPECT_NE(twelve.text.find("BackRef 12\n"), std::string::npos) << twelve.text;
}

// Group serials come from one counter. Captures, plain, option and conditional groups carry them
// as positive numbers, look-arounds and once-only groups as negative ones: "(?(?<=a)b|c)" has
// CondGroup 1 and Lookbehind -2. The capture number, cap=, is counted separately, so
// "(?(1)a|b)(x)" gives its capture serial 2 but cap=1.
TEST(RegexCompile, Groups)
{
    // A plain group disappears when its body is a bare literal and nothing repeats it. With a
    // repeat it stays around "abc", since the repeat must cover all three bytes, but not around a
    // single 'a'. Alternatives, an inner repeat or an empty body also keep it. SetOptions holds
    // the whole new set: "(?ims-x)" under x turns 8 into 7, and "(?-i)" then leaves 3.
    expectPrograms({
        {"(?:abc)", "", "groups 1 required -1 start 1\nString \"abc\"\n"},
        {"(?:abc)*", "", "groups 1 required -1 start 0\nGroup 1 body=1\n  String \"abc\"\nGroupEnd 1 opts=0\nRepeat 0..inf\n"},
        {"(?:a)*", "", "groups 1 required -1 start 0\nChar 'a'\nRepeat 0..inf\n"},
        {"(?:a*)", "", "groups 1 required -1 start 0\nGroup 1 body=2\n  Char 'a'\n  Repeat 0..inf\nGroupEnd 1 opts=0 c=1\n"},
        {"(?:)", "", "groups 1 required -1 start 0\nGroup 1 body=0\nGroupEnd 1 opts=0\n"},
        {"(?:a|b)", "", "groups 1 required -1 start 0\nGroup 1 body=3\n  Char 'a'\n  Alt 1 opts=0\n  Char 'b'\nGroupEnd 1 opts=0\n"},
        // A removed group gives its serial back.
        {"(?:ab)(c)", "", "groups 2 required -1 start 1\nString \"ab\"\nCapture 1 body=1 cap=1\n  Char 'c'\nGroupEnd 1 opts=0\n"},
        {"(a|(b|c))", "", "groups 3 required -1 start 0\nCapture 1 body=7 cap=1\n  Char 'a'\n  Alt 1 opts=0\n"
                          "  Capture 2 body=3 cap=2\n    Char 'b'\n    Alt 2 opts=0\n    Char 'c'\n  GroupEnd 2 opts=0\n"
                          "GroupEnd 1 opts=0\n"},
        {"(?=a)(?!b)(?>c|d)", "", "groups 1 required -1 start 0\nLookahead -1 body=1\n  Char 'a'\nGroupEnd -1 opts=0\n"
                                  "NegLookahead -2 body=1\n  Char 'b'\nGroupEnd -2 opts=0\n"
                                  "OnceGroup -3 body=3\n  Char 'c'\n  Alt -3 opts=0\n  Char 'd'\nGroupEnd -3 opts=0\n"},
        {"(?i:a|b)c", "", "groups 1 required 5 start 0\nOptionGroup 1 body=3 opts=4\n  Char 'a'\n  Alt 1 opts=4\n  Char 'b'\n"
                          "GroupEnd 1 opts=0\nChar 'c'\n"},
        {"(?i)abc", "", "groups 1 required 1 start 0\nSetOptions 4\nString \"abc\" c=4\n"},
        {"(?ims-x)(?-i)", "x", "groups 1 required -1 start 0\nSetOptions 7\nSetOptions 3\n"},
        {"(?x)", "", "groups 1 required -1 start 0\n"},
        {"(?-x)", "x", "groups 1 required -1 start 0\n"},
        {"(?#comment)(?)a", "", "groups 1 required 0 start 1\nChar 'a'\n"},
        // An option setting lasts to the end of its group.
        {"((?i)a)b", "", "groups 2 required 4 start 0\nCapture 1 body=2 cap=1\n  SetOptions 4\n  Char 'a'\nGroupEnd 1 opts=0\nChar 'b'\n"},
        {"(?:(?x)ab)c d", "", "groups 1 required 1 start 1\nString \"ab\"\nString \"c d\"\n"},
        {"(?(1)a|b)(x)", "", "groups 2 required -1 start 0\nCondGroup 1 body=4\n  BackRef 1\n  Char 'a'\n  Alt 1 opts=0\n  Char 'b'\n"
                             "GroupEnd 1 opts=0\nCapture 2 body=1 cap=1\n  Char 'x'\nGroupEnd 2 opts=0\n"},
        {"(?(10)a)", "", "groups 1 required -1 start 0\nCondGroup 1 body=2\n  BackRef 10\n  Char 'a'\nGroupEnd 1 opts=0\n"},
        {"(?(?<=a)b|c)", "", "groups 1 required -1 start 0\nCondGroup 1 body=6\n  Lookbehind -2 body=1 len=1\n    Char 'a'\n"
                             "  GroupEnd -2 opts=0\n  Char 'b'\n  Alt 1 opts=0\n  Char 'c'\nGroupEnd 1 opts=0\n"},
    });
}

// A lookbehind needs one fixed length, shown as len=, because the matcher has to know how far to
// step back. Every alternative must therefore come to the same number of characters; "(?<=a|bc)x"
// in the error table is refused for that reason.
TEST(RegexCompile, Lookbehind)
{
    // For "a\d{2}[bc]\C" the length is 1 + 2 + 1 + 1 = 5, while body=7 counts nodes: the Repeat
    // and both class members have their own. In "(?:ab){3}(?=yyy)\b" the group gives 2 * 3 = 6,
    // and the look-ahead and the word boundary add nothing because they consume no text.
    expectPrograms({
        {"(?<=ab|cd)x", "", "groups 1 required 5 start 0\nLookbehind -1 body=3 len=2\n  String \"ab\"\n  Alt -1 opts=0\n"
                            "  String \"cd\"\nGroupEnd -1 opts=0\nChar 'x'\n"},
        // Lengths count characters: a two-byte letter is one.
        {"(?<=\xc3\xa9)x", "", "groups 1 required 3 start 0\nLookbehind -1 body=1 len=1\n  String \"\\xc3\\xa9\"\n"
                               "GroupEnd -1 opts=0\nChar 'x'\n"},
        {"(?<!a\\d{2}[bc]\\C)", "", "groups 1 required -1 start 0\nNegLookbehind -1 body=7 len=5\n  Char 'a'\n  CharType d\n"
                                    "  Repeat 2..2\n  Class 2\n    Char 'b'\n    Char 'c'\n  AnyByte\nGroupEnd -1 opts=0\n"},
        {"(?<=(?:ab){3}(?=yyy)\\b)", "", "groups 1 required -1 start 0\nLookbehind -1 body=8 len=6\n  Group 2 body=1\n"
                                         "    String \"ab\"\n  GroupEnd 2 opts=0\n  Repeat 3..3\n  Lookahead -3 body=1\n"
                                         "    String \"yyy\"\n  GroupEnd -3 opts=0\n  Assert b\nGroupEnd -1 opts=0\n"},
        // Option groups and conditional groups count their bodies like groups.
        {"(?<=(?i:ab)c)", "", "groups 1 required -1 start 0\nLookbehind -1 body=4 len=3\n  OptionGroup 2 body=1 opts=4\n"
                              "    String \"ab\"\n  GroupEnd 2 opts=0\n  Char 'c'\nGroupEnd -1 opts=0\n"},
        {"(?<=(?(?=a)b|c))", "", "groups 1 required -1 start 0\nLookbehind -1 body=8 len=1\n  CondGroup 2 body=6\n"
                                 "    Lookahead -3 body=1\n      Char 'a'\n    GroupEnd -3 opts=0\n    Char 'b'\n"
                                 "    Alt 2 opts=0\n    Char 'c'\n  GroupEnd 2 opts=0\nGroupEnd -1 opts=0\n"},
        {"(?<=a{0}b)", "", "groups 1 required -1 start 0\nLookbehind -1 body=3 len=1\n  Char 'a'\n  Repeat 0..0\n  Char 'b'\n"
                           "GroupEnd -1 opts=0\n"},
    });
}

// Lookbehind lengths: characters split into byte nodes count once, and the
// arithmetic is exact however large the parts get.
TEST(RegexCompile, LookbehindLengthArithmetic)
{
    // Turns one compilation into a string, so that lengths and errors can be compared the same
    // way: "5" for a length, "-186@14" for a failure at offset 14. The first "len=" in the program
    // text belongs to the outer lookbehind, because each pattern used here begins with it.
    const auto lengthOf = [](const std::string& pattern) {
        const Result r = compileGuarded(pattern);
        EXPECT_EQ(r.violation, "") << pattern;
        if (r.status != StatusOk)
            return std::to_string(r.status) + "@" + std::to_string(r.offset);
        const size_t at = r.text.find("len=");
        return r.text.substr(at + 4, r.text.find('\n', at) - at - 4);
    };
    // 65535 * 65535 is 4294836225, which is beyond a signed 32-bit number and just below 2 to the
    // 32nd. Any further repeat of it also leaves the unsigned range: {3} makes 12884508675. The
    // outer plain group is there so that another quantifier can follow.
    const std::string huge = "(?:(?:a{65535}){65535})";
    // The quantifier binds to the last byte of the two-byte letter, so the program holds C3 and a
    // repeated A9 as separate nodes. With {1} they still form one character and count once. With
    // {2} the bytes are C3 A9 A9, one letter and one stray byte, hence 2.
    EXPECT_EQ(lengthOf("(?<=\xc3\xa9{1})x"), "1");
    EXPECT_EQ(lengthOf("(?<=\xc3\xa9{2})x"), "2");  // the second A9 stands alone
    EXPECT_EQ(lengthOf("(?<=x\xe2\x82\xac{1}y)"), "3");
    EXPECT_EQ(lengthOf("(?<=a{65535}b{65535})"), "131070");
    EXPECT_EQ(lengthOf("(?<=abcde" + huge + "{0})y"), "5");
    // Both alternatives come to 12884508675 characters, so they agree, and {0} then cancels them;
    // only 'z' is left. The length has to stay exact through the multiplication for this to give
    // 1.
    EXPECT_EQ(lengthOf("(?<=(?:" + huge + "{3}|" + huge + "{3}){0}z)"), "1");
    // Rejected at the lookbehind's ")": alternatives that differ, and a body
    // longer than any text.
    const std::string differ = "(?<=(?:" + huge + "{3}|" + huge + "{2}a){0}z)";
    // The alternatives are 12884508675 and 8589672451 characters long. The {0} behind the group
    // would cancel either of them, but alternatives are compared before the repeat applies, so the
    // pattern is still refused. The lookbehind's ")" is the last byte, which gives size() - 1.
    EXPECT_EQ(lengthOf(differ), "-186@" + std::to_string(differ.size() - 1));
    const std::string tooLong = "(?<=" + huge + ")";
    // Here nothing cancels the 4294836225 characters. A search takes its text length as an
    // int32_t, so no text could ever be long enough for this lookbehind.
    EXPECT_EQ(lengthOf(tooLong), "-186@" + std::to_string(tooLong.size() - 1));
}

// Braced values are unsigned 32-bit in class ranges.
TEST(RegexCompile, ClassRangesOfBracedValues)
{
    // Read as signed numbers, FFFFFFFF would be -1 and this range would look reversed.
    EXPECT_EQ(compileGuarded("[\\x{0}-\\x{FFFFFFFF}]").status, StatusOk);
    // The opposite case: as a signed number 80000000 would be negative and therefore below 1, and
    // a reversed range would be let through.
    const Result reversed = compileGuarded("[\\x{80000000}-\\x{1}]");
    EXPECT_EQ(reversed.status, StatusRegExpBadClass);
}

// A leading greedy, unbounded "." gets a line-start assertion in front. Without the s option "."
// stops at a newline, so if such a pattern fails at the start of a line, it also fails further
// along the same line and those starts need not be tried. The lazy form and a lone or optional "."
// do not get the assertion.
TEST(RegexCompile, ImplicitLineStartAnchor)
{
    // The added node moves all indexes up by one. In ".*abc" the nodes are Assert, CharType,
    // Repeat and String, so the required literal is 3; in ".*?abc", which has no assertion, it is
    // 2.
    expectPrograms({
        {".*abc", "", "groups 1 required 3 start 0\nAssert line-start\nCharType .\nRepeat 0..inf\nString \"abc\"\n"},
        {".+", "", "groups 1 required -1 start 0\nAssert line-start\nCharType .\nRepeat 1..inf\n"},
        {".*?abc", "", "groups 1 required 2 start 0\nCharType .\nRepeatLazy 0..inf\nString \"abc\"\n"},
        {"(?:.*)x", "", "groups 1 required 5 start 0\nAssert line-start\nGroup 1 body=2\n  CharType .\n  Repeat 0..inf\n"
                        "GroupEnd 1 opts=0 c=1\nChar 'x'\n"},
        {".", "", "groups 1 required -1 start 0\nCharType .\n"},
        {".?", "", "groups 1 required -1 start 0\nCharType .\nRepeat 0..1\n"},
    });
}

// A quantifier takes only the last byte of a literal run, so "abc+" splits into "ab" and a
// repeated 'c'. Braces that do not form a count, such as "{x}" or "{ 1}", are plain text, while
// "{,3}" means 0..3, "{}" means 0..0 and "{,}" means 0..inf.
TEST(RegexCompile, QuantifiersAndFolding)
{
    // Folding adds the bounds of neighbours with the same character type: "\w{2,3}\w" becomes 2 +
    // 1 and 3 + 1, so 3..4. A class such as "[a\d]" does not fold, but "[\d]" is first reduced to
    // its single member and then does. In "(?:x(?=ab)?)(y)" the optional look-ahead goes first,
    // which leaves a bare 'x', so the plain group goes too and (y) receives serial 1.
    expectPrograms({
        {"abc+", "", "groups 1 required 1 start 1\nString \"ab\"\nChar 'c'\nRepeat 1..inf\n"},
        {"ab?", "", "groups 1 required -1 start 1\nChar 'a'\nChar 'b'\nRepeat 0..1\n"},
        {"a+?", "", "groups 1 required 0 start 1\nChar 'a'\nRepeatLazy 1..inf\n"},
        {"a*b", "", "groups 1 required 2 start 0\nChar 'a'\nRepeat 0..inf\nChar 'b'\n"},
        {"a{65535}", "", "groups 1 required 0 start 1\nChar 'a'\nRepeat 65535..65535\n"},
        {"a{,3}b{}c{3,}d{,}", "", "groups 1 required -1 start 0\nChar 'a'\nRepeat 0..3\nChar 'b'\nRepeat 0..0\n"
                                 "Char 'c'\nRepeat 3..inf\nChar 'd'\nRepeat 0..inf\n"},
        {"a{x}a{1,x}a{ 1}", "", "groups 1 required 0 start 1\nString \"a{x}a{1,x}a{ 1}\"\n"},
        {"a{2}?", "", "groups 1 required 0 start 1\nChar 'a'\nRepeatLazy 2..2\n"},
        {"\\x{100}+", "", "groups 1 required -1 start 0\nCodePoint U+0100\nRepeat 1..inf\n"},
        {"\\n+", "", "groups 1 required -1 start 1\nChar 0x0a\nRepeat 1..inf\n"},
        {"^*\\b+", "", "groups 1 required -1 start 0\nAssert ^\nRepeat 0..inf\nAssert b\nRepeat 1..inf\n"},
        {"(a*)*", "", "groups 2 required -1 start 0\nCapture 1 body=2 cap=1\n  Char 'a'\n  Repeat 0..inf\nGroupEnd 1 opts=0 c=-1\n"
                      "Repeat 0..inf\n"},
        {"(a*b)", "", "groups 2 required -1 start 0\nCapture 1 body=3 cap=1\n  Char 'a'\n  Repeat 0..inf\n  Char 'b'\n"
                      "GroupEnd 1 opts=0\n"},
        // Counts after an empty construct add up; the sum is greedy.
        {"a*\\E+?", "", "groups 1 required -1 start 1\nChar 'a'\nRepeat 1..inf\n"},
        {"a{2}(?#c){3}", "", "groups 1 required 0 start 1\nChar 'a'\nRepeat 5..5\n"},
        // Lookarounds: an optional one disappears, a required one loses its repeat.
        {"(?=a)?b", "", "groups 1 required 0 start 1\nChar 'b'\n"},
        {"(?=a)+b", "", "groups 1 required 3 start 0\nLookahead -1 body=1\n  Char 'a'\nGroupEnd -1 opts=0\nChar 'b'\n"},
        {"(a)(?=b)?*", "", "groups 2 required -1 start 0\nCapture 1 body=1 cap=1\n  Char 'a'\nGroupEnd 1 opts=0\nRepeat 0..inf\n"},
        {"(?:x(?=ab)?)(y)", "", "groups 2 required -1 start 1\nChar 'x'\nCapture 1 body=1 cap=1\n  Char 'y'\nGroupEnd 1 opts=0\n"},
        // Runs of one character type fold into one repeat.
        {"\\d\\d\\d", "", "groups 1 required -1 start 0\nCharType d\nRepeat 3..3\n"},
        {"\\d\\d*", "", "groups 1 required -1 start 0\nCharType d\nRepeat 1..inf\n"},
        {"\\d\\d*?", "", "groups 1 required -1 start 0\nCharType d\nRepeat 1..inf\n"},
        {"\\d\\d\\d*", "", "groups 1 required -1 start 0\nCharType d\nRepeat 2..inf\n"},
        {"\\d*\\d", "", "groups 1 required -1 start 0\nCharType d\nRepeat 1..inf\n"},
        {"\\w{2,3}\\w", "", "groups 1 required -1 start 0\nCharType w\nRepeat 3..4\n"},
        {"..+", "", "groups 1 required -1 start 0\nCharType .\nRepeat 2..inf\n"},
        {"\\d\\D\\d", "", "groups 1 required -1 start 0\nCharType d\nCharType D\nCharType d\n"},
        {"[a\\d]\\d", "", "groups 1 required -1 start 0\nClass 2\n  Char 'a'\n  CharType d\nCharType d\n"},
        {"[\\d]\\d", "", "groups 1 required -1 start 0\nCharType d\nRepeat 2..2\n"},
    });
}

// Quantifiers behind something that emits nothing act as if written right
// after the item: on the last byte of a literal, on a kept group, on a fold.
TEST(RegexCompile, QuantifierBehindAnEmptyConstruct)
{
    // In "(?:ab) *" the group would normally be dropped as a bare literal, so the compiler has to
    // look past the white space for a quantifier before it removes the group. In "\d\d *" the star
    // belongs to the second \d: 1 plus 0..inf gives 1..inf, not 0..inf.
    expectPrograms({
        {"\\Qab\\E*", "", "groups 1 required -1 start 1\nChar 'a'\nChar 'b'\nRepeat 0..inf\n"},
        {"x\\Qab\\E+", "", "groups 1 required 2 start 1\nChar 'x'\nChar 'a'\nChar 'b'\nRepeat 1..inf\n"},
        {"abc\\E+", "", "groups 1 required 1 start 1\nString \"ab\"\nChar 'c'\nRepeat 1..inf\n"},
        {"ab *", "x", "groups 1 required -1 start 1\nChar 'a'\nChar 'b'\nRepeat 0..inf\n"},
        {"ab#c\n+", "x", "groups 1 required 1 start 1\nChar 'a'\nChar 'b' c=8\nRepeat 1..inf\n"},
        {"ab(?#c)?", "", "groups 1 required -1 start 1\nChar 'a'\nChar 'b'\nRepeat 0..1\n"},
        {"(?:ab) *", "x", "groups 1 required -1 start 0\nGroup 1 body=1\n  String \"ab\"\nGroupEnd 1 opts=8\nRepeat 0..inf\n"},
        {"(?:ab)(?#c)(?x) *", "", "groups 1 required -1 start 0\nGroup 1 body=1\n  String \"ab\"\nGroupEnd 1 opts=0\nRepeat 0..inf\n"},
        {"\\d\\d *", "x", "groups 1 required -1 start 0\nCharType d\nRepeat 1..inf\n"},
    });
}

// The -186 and -185 checks of the validation pass win over any later error.
struct ErrorCase {
    // The patterns are kept as plain pointers. Those built at run time must come from strings that
    // outlive the table, which is why the test below names them first.
    const char* pattern;
    const char* options;
    ZynStatus status;
    // A byte offset into the pattern. An error found at the end, such as a group that is never
    // closed, reports the pattern's length: "((a)" gives 4.
    int32_t offset;
};

TEST(RegexCompile, ErrorsAndOffsets)
{
    // The nesting limit is tested from both sides. 999 open groups compile, and the thousandth "("
    // is refused at its own offset, 999.
    const std::string deep = std::string(999, '(') + std::string(999, ')');
    const std::string tooDeep = std::string(1000, '(') + std::string(1000, ')');
    // Each "()" takes two bytes, so the expected offset 2000 is the opening parenthesis of capture
    // 1001; the first 1000 are accepted by this pass.
    std::string captures;
    for (int i = 0; i < 1001; ++i)
        captures += "()";
    // The alternatives keep each group in the program, since a removed group would give its serial
    // back and the limit would not be reached. Each copy is 7 bytes long, so offset 6993 = 999 * 7
    // points at the thousandth group.
    std::string serials;
    for (int i = 0; i < 1000; ++i)
        serials += "(?:a|b)";
    // The order of the two passes shows in "a{70000}(": the repeat count at offset 2 is wrong too,
    // but the open group at offset 9 is reported. The validation pass skips parentheses in
    // classes, in quoted text and in extended-mode comments, so in "(?x)#)\n)" the stray one is
    // the last byte, offset 7.
    const ErrorCase cases[] = {
        {"a", "q", StatusRegExpBadOption, 0},
        {"a", "gimsx-", StatusRegExpBadOption, 0},
        // Validation pass.
        {")", "", StatusRegExpBadGroup, 0},
        {"((a)", "", StatusRegExpBadGroup, 4},
        {"a{70000}(", "", StatusRegExpBadGroup, 9},
        {"(?#abc", "", StatusRegExpBadGroup, 6},
        {"[(]\\Q(\\E)", "", StatusRegExpBadGroup, 8},
        {"[a\\Qb]", "", StatusRegExpBadClass, 6},
        {"(?x)#)\n)", "", StatusRegExpBadGroup, 7},
        {"(?x:#)\n", "", StatusRegExpBadGroup, 7},
        {"[[:a:]](", "", StatusRegExpBadGroup, 8},
        {tooDeep.c_str(), "", StatusRegExpBadGroup, 999},
        {captures.c_str(), "", StatusRegExpBadGroup, 2000},
        // Groups.
        {serials.c_str(), "", StatusRegExpBadGroup, 6993},
        {"(?q)", "", StatusRegExpBadGroup, 2},
        {"(?<x)", "", StatusRegExpBadGroup, 3},
        {"(?iq)", "", StatusRegExpBadGroup, 3},
        {"(?i-m:a)(?ix", "", StatusRegExpBadGroup, 12},
        {"(?(12a)b)", "", StatusRegExpBadGroup, 5},
        {"(?(1234)b)", "", StatusRegExpBadGroup, 6},
        {"(?(0)a)", "", StatusRegExpBadReference, 4},
        {"(?(000)a)", "", StatusRegExpBadReference, 4},
        {"(?()a)", "", StatusRegExpBadReference, 3},
        {"(?(a)b)", "", StatusRegExpBadGroup, 2},
        {"(?(?:a)b)", "", StatusRegExpBadGroup, 8},
        {"(?(1)*a)", "", StatusRegExpBadGroup, 7},
        {"(?(1)a|b|c)", "", StatusRegExpBadGroup, 10},
        {"(?<=a|bc)x", "", StatusRegExpBadGroup, 8},
        {"(?<=a+)x", "", StatusRegExpBadGroup, 6},
        {"(?<!(a)\\1)", "", StatusRegExpBadGroup, 9},
        {"(?<=a(?:b|cd))", "", StatusRegExpBadGroup, 13},
        {"(?<=(?(?=a)b|cd))", "", StatusRegExpBadGroup, 16},
        {"(?<=(?=a+)b)", "", StatusRegExpBadGroup, 11},
        // Escapes.
        {"\\2(a)", "", StatusRegExpBadReference, 1},
        {"\\1", "", StatusRegExpBadReference, 1},
        {"a\\x{12", "", StatusRegExpBadEscape, 4},
        {"\\x{123456789}", "", StatusRegExpBadEscape, 3},
        {"\\p{greek}", "", StatusRegExpBadEscape, 3},
        {"\\P{^Lu}", "", StatusRegExpBadEscape, 3},
        {"ab\\", "", StatusRegExpBadEscape, 2},
        {"ab\\c", "", StatusRegExpBadEscape, 2},
        // Quantifiers.
        {"*a", "", StatusRegExpBadQuantifier, 0},
        {"\\E+", "", StatusRegExpBadQuantifier, 2},
        {"a**", "", StatusRegExpBadQuantifier, 2},
        {"a*+", "", StatusRegExpBadQuantifier, 2},
        {"a*?+", "", StatusRegExpBadQuantifier, 3},
        {"a{2}{3}", "", StatusRegExpBadQuantifier, 4},
        {"\\d\\d+?*", "", StatusRegExpBadQuantifier, 6},
        {"a{2,1}", "", StatusRegExpBadQuantifier, 2},
        {"a{65536}", "", StatusRegExpBadQuantifier, 2},
        {"a{70000,80000}", "", StatusRegExpBadQuantifier, 2},
        {"a{5,65536}", "", StatusRegExpBadQuantifier, 4},
        {"a|*", "", StatusRegExpBadQuantifier, 2},
        {"(*)", "", StatusRegExpBadQuantifier, 1},
        {"(?<=*)", "", StatusRegExpBadQuantifier, 4},
        {"(?i)*", "", StatusRegExpBadQuantifier, 4},
        // Classes report through the class compiler.
        {"[z-a]", "", StatusRegExpBadClass, 3},
        {"[a", "", StatusRegExpBadClass, 2},
        {"[\\E]", "", StatusRegExpBadGroup, 3},
    };
    for (const ErrorCase& c : cases) {
        // The longest patterns here have thousands of bytes; the first 40 are enough to recognise
        // a row.
        const std::string shown = std::string(c.pattern).substr(0, 40);
        const Result r = compileGuarded(c.pattern, c.options);
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.offset, c.offset) << shown;
        EXPECT_EQ(r.violation, "") << shown;
    }
    EXPECT_EQ(compileGuarded(deep).status, StatusOk);
}

// ---- the exports ------------------------------------------------------------

TEST(RegexCompile, ArgumentsAndAllocation)
{
    int32_t size = -1;
    EXPECT_EQ(zynsRegExpGetSize(nullptr, &size), StatusNullPointer);
    EXPECT_EQ(zynsRegExpGetSize("abc", nullptr), StatusNullPointer);
    EXPECT_EQ(zynsRegExpGetSize("", &size), StatusOk);
    EXPECT_EQ(size, 40052);
    // The size is computed from the length without parsing, so an unclosed group is no error at
    // this point. Nine bytes give 40052 + 180 = 40232.
    EXPECT_EQ(zynsRegExpGetSize("(unparsed", &size), StatusOk);
    EXPECT_EQ(size, 40052 + 20 * 9);

    // The block has room for three pattern bytes, and no pattern compiled into it below is longer.
    // Its fill and the 77 in offset show whether calls refused for a null argument wrote anything.
    std::vector<unsigned char> block(40052 + 20 * 3, 0x5A);
    auto* state = reinterpret_cast<ZynPatternState*>(block.data());
    int32_t offset = 77;
    EXPECT_EQ(zynsRegExpInit(nullptr, "", state, &offset), StatusNullPointer);
    EXPECT_EQ(zynsRegExpInit("abc", "", nullptr, &offset), StatusNullPointer);
    EXPECT_EQ(zynsRegExpInit("abc", "", state, nullptr), StatusNullPointer);
    EXPECT_EQ(offset, 77);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](unsigned char b) { return b == 0x5A; }));

    // Null options mean none; letters may repeat.
    ASSERT_EQ(zynsRegExpInit("abc", nullptr, state, &offset), StatusOk);
    EXPECT_EQ(asBlock(state)->header.options, 0);
    EXPECT_EQ(offset, 77);
    ASSERT_EQ(zynsRegExpInit("abc", "ggsmix", state, &offset), StatusOk);
    // 1 + 2 + 4 + 8 + 16 = 31, with the second g changing nothing.
    EXPECT_EQ(asBlock(state)->header.options, 31);
    // A bad option letter, like every failed compile, takes the tag away.
    EXPECT_EQ(zynsRegExpInit("abc", "gy", state, &offset), StatusRegExpBadOption);
    // The offset refers to the pattern, not to the option string: it is 0 although the bad letter
    // 'y' is at index 1.
    EXPECT_EQ(offset, 0);
    EXPECT_FALSE(hasTag(asBlock(state)));
    // Compiling again puts the tag back. Without this the next check would pass even if the
    // failing call left the tag alone. The first error below comes from the validation pass and
    // the next one from the compiling pass, so both ways out are covered.
    ASSERT_EQ(zynsRegExpInit("abc", "", state, &offset), StatusOk);
    // A syntax error takes the tag away, so that searches refuse the block.
    EXPECT_EQ(zynsRegExpInit("a)", "", state, &offset), StatusRegExpBadGroup);
    EXPECT_FALSE(hasTag(asBlock(state)));
    ASSERT_EQ(zynsRegExpInit("a+", "", state, &offset), StatusOk);
    EXPECT_EQ(zynsRegExpInit("a+*", "", state, &offset), StatusRegExpBadQuantifier);
    EXPECT_FALSE(hasTag(asBlock(state)));

    // The pointer starts out non-null so that the test can see it being cleared. It is set back to
    // state before the syntax error for the same reason.
    ZynPatternState* allocated = state;
    EXPECT_EQ(zynsRegExpInitAlloc(nullptr, "", &allocated, &offset), StatusNullPointer);
    EXPECT_EQ(zynsRegExpInitAlloc("a", "", nullptr, &offset), StatusNullPointer);
    EXPECT_EQ(zynsRegExpInitAlloc("a", "", &allocated, nullptr), StatusNullPointer);
    EXPECT_EQ(allocated, nullptr);
    allocated = state;
    EXPECT_EQ(zynsRegExpInitAlloc("(?<=a+)", "i", &allocated, &offset), StatusRegExpBadGroup);
    EXPECT_EQ(allocated, nullptr);
    EXPECT_EQ(offset, 6);
    EXPECT_EQ(zynsRegExpInitAlloc("a", "z", &allocated, &offset), StatusRegExpBadOption);
    EXPECT_EQ(allocated, nullptr);
    ASSERT_EQ(zynsRegExpInitAlloc("x(y)z", "i", &allocated, &offset), StatusOk);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(programText(allocated), "groups 2 required 4 start 1\nChar 'x'\nCapture 1 body=1 cap=1\n  Char 'y'\n"
                                      "GroupEnd 1 opts=4\nChar 'z' c=4\n");
    // The pointer here comes from zynsRegExpInitAlloc. The block behind state belongs to the
    // vector and must not be passed to zynsRegExpFree.
    zynsRegExpFree(allocated);
    zynsRegExpFree(nullptr);
}

// A pattern whose block size would not fit 32 bits is refused, not wrapped.
TEST(RegexCompile, PatternTooLongForABlock)
{
    // (2147483647 - 40052) / 20 rounds down to 107372179. A pattern of that length needs
    // 2147483632 bytes, which still fits an int32_t; one byte more needs 2147483652, which does
    // not.
    const size_t longest = (static_cast<size_t>(INT32_MAX) - 40052) / 20;
    std::string pattern(longest + 1, 'a');
    int32_t size = 0;
    EXPECT_EQ(zynsRegExpGetSize(pattern.c_str(), &size), StatusBadLength);
    ZynPatternState* allocated = nullptr;
    int32_t offset = 0;
    EXPECT_EQ(zynsRegExpInitAlloc(pattern.c_str(), "", &allocated, &offset), StatusBadLength);
    EXPECT_EQ(allocated, nullptr);
    // Cutting off one byte tests the accepted side of the limit. Only the size is asked for here;
    // nothing of that size is compiled.
    pattern.resize(longest);
    EXPECT_EQ(zynsRegExpGetSize(pattern.c_str(), &size), StatusOk);
    EXPECT_EQ(size, 40052 + 20 * static_cast<int64_t>(longest));
}

// ---- randomized -------------------------------------------------------------

bool documentedFailure(ZynStatus status)
{
    // Lists the errors that a pattern alone can cause. StatusRegExpBadOption is left out because
    // the randomized callers pass valid options, so seeing it there would be a failure.
    return status == StatusRegExpBadEscape || status == StatusRegExpBadClass || status == StatusRegExpBadReference ||
           status == StatusRegExpBadGroup || status == StatusRegExpBadQuantifier;
}

// Any random pattern may compile or fail; what counts is that the block's rules hold and that a
// failure has a known status and an offset within the pattern. The ASSERTs leave only this
// function, so the caller's loop goes on with the next pattern.
void checkRandom(const std::string& pattern, const char* options)
{
    const Result r = compileGuarded(pattern, options);
    std::string shown;
    for (unsigned char c : pattern) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
        shown += hex;
    }
    ASSERT_EQ(r.violation, "") << shown << " options " << options;
    if (r.status != StatusOk) {
        ASSERT_TRUE(documentedFailure(r.status)) << shown << " status " << r.status;
        ASSERT_GE(r.offset, 0) << shown;
        // The offset may equal the length, because errors such as an unclosed group are reported
        // at the end of the pattern.
        ASSERT_LE(r.offset, static_cast<int32_t>(pattern.size())) << shown;
    }
}

TEST(RegexCompile, RandomBytesNeverBreakTheBlock)
{
    std::mt19937 random(20261222);
    for (int round = 0; round < 3000; ++round) {
        std::string pattern(random() % 24, '\0');
        for (char& c : pattern)
            c = static_cast<char>(1 + random() % 255);
        checkRandom(pattern, round % 3 == 0 ? "x" : "");
    }
}

// Any option string: -190 at offset 0 when one byte is not an option letter.
TEST(RegexCompile, RandomOptionStrings)
{
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::string options(random() % 4, '\0');
        for (char& c : options)
            c = "gimsx-Q\xff"[random() % 8];
        // An empty option string counts as valid, since nothing is found that is not an option
        // letter. The index above stays below 8, so the terminating NUL of the letter list is
        // never drawn.
        const bool valid = options.find_first_not_of("gimsx") == std::string::npos;
        const Result r = compileGuarded("(a)b", options.c_str());
        EXPECT_EQ(r.status, valid ? StatusOk : StatusRegExpBadOption) << options;
        EXPECT_EQ(r.offset, valid ? -1 : 0) << options;
        EXPECT_EQ(r.violation, "") << options;
    }
}

TEST(RegexCompile, RandomSyntaxNeverBreaksTheBlock)
{
    // The pieces mix complete constructs with openings and broken halves, such as "{2,", "(?" and
    // "[:". Joining them reaches states that random bytes rarely do, for example a quantifier
    // behind a dropped look-ahead or an open "\Q" that swallows the rest.
    static const char* const kPieces[] = {
        "a", "b", "ab", "\xc3\xa9", "x", "0", "1", "9", ".", "\\d", "\\w", "\\s", "\\D", "\\b", "\\1", "\\2", "\\12",
        "\\0", "\\x41", "\\x{100}", "\\c", "\\Q", "\\E", "\\", "\\C", "\\X", "\\pL", "\\p{Greek}", "\\P{^L}", "*",
        "+", "?", "{2}", "{1,3}", "{,2}", "{", "}", "{2,", "*?", "(", ")", "(?:", "(?=", "(?!", "(?<=", "(?<!",
        "(?>", "(?i)", "(?x)", "(?-x)", "(?s:", "(?#c)", "(?(1)", "(?(?=", "(?", "|", "^", "$", "[", "]", "[^",
        "[a-z]", "[:", "[[:alpha:]]", "[[:^digit:]x]", "-", " ", "#", "\n", "\t", "(a)", "(?=a)?", "(?<=ab)+",
    };
    constexpr size_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
    static const char* const kOptions[] = {"", "x", "i", "s", "m", "xi"};
    std::mt19937 random(7);
    for (int round = 0; round < 6000; ++round) {
        std::string pattern;
        // Between 1 and 12 pieces are joined. The index below must stay within the six entries of
        // kOptions.
        for (int i = 1 + static_cast<int>(random() % 12); i > 0; --i)
            pattern += kPieces[random() % kPieceCount];
        checkRandom(pattern, kOptions[random() % 6]);
    }
}

}  // namespace
