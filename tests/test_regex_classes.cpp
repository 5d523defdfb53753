// Bracket classes, property escapes, the code-point tests and the Unicode
// tables of the pattern engine. Patterns are placed so that they end at an
// inaccessible page and nodes go into an array that ends at one, so a read
// past the pattern or a write past the node budget faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "regex/classes.h"
#include "regex/matcher.h"
#include "regex/unicode_tables.h"
#include "strings/utf8.h"
#include "support/guard.h"
#include "support/regex_run.h"

namespace {

using namespace zyn::regex;
using zyn::test::GuardedBuffer;

// ---- rendering -------------------------------------------------------------

std::string value(int32_t v)
{
    // A quoted character stands for printable ASCII; other values are written in decimal. The
    // space is among these, because render() puts spaces between nodes: 'a' gives 'a' in quotes,
    // 32 gives 32 and -63 gives -63.
    if (v > 32 && v < 127 && v != '\'') {
        const char text[4] = {'\'', static_cast<char>(v), '\'', '\0'};
        return text;
    }
    if (v == 0x7fffffff)
        return "max";
    return std::to_string(v);
}

std::string hex(int32_t v)
{
    // The cast prints negative values as their 32-bit pattern, so a node value of -1 becomes
    // 0xffffffff. The row for \x{fFfFfFfF} relies on it.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

std::string render(const Node& n)
{
    // This prefix serves the character, range, code-point and type nodes, which keep their
    // negation in c. The other kinds read their own field: a for a class, b for a category or
    // script, c for a code range.
    const std::string neg = n.c == -1 ? "!" : "";
    switch (n.kind) {
    case NodeChar: return neg + value(n.a);
    case NodeRange: return neg + value(n.a) + "-" + value(n.b);
    // substr(2) drops the "0x", so 0x41 is shown as U+41.
    case NodeCodePoint: return neg + "U+" + hex(n.a).substr(2);
    case NodeCharType: {
        const char text[3] = {'\\', static_cast<char>(n.a), '\0'};
        return neg + text;
    }
    // b is the number of member nodes that follow the class node.
    case NodeClass: return std::string(n.a == -1 ? "class^:" : "class:") + std::to_string(n.b);
    case NodeCategory: return std::string(n.b == -1 ? "cat^:" : "cat:") + hex(n.a);
    case NodeCodeRange: return std::string(n.c == -1 ? "code^:" : "code:") + hex(n.a) + "-" + hex(n.b);
    // d is the index into the script table and c the number of range pairs. A question mark is
    // added when a is not 1, so such a node no longer equals an expected text.
    case NodeScript:
        return std::string(n.b == -1 ? "script^:" : "script:") + ucd::kScripts[n.d].name + "/" +
               std::to_string(n.c) + (n.a == 1 ? "" : "?");
    // A kind that is not known here still gives a text, so it fails the comparison with the
    // expected program.
    default: return "kind" + hex(n.kind);
    }
}

std::string render(const Node* nodes, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        out += render(nodes[i]);
    }
    return out;
}

// ---- running the compiler on guarded buffers ----------------------------------

struct Result {
    // For property() this holds the parser's own return code, 0 or -1.
    ZynStatus status;
    int32_t end;  // position after the class, or the error offset
    std::string program;
};

// The pattern ends at a guard page (no NUL is readable: every read must stop
// at the length) and the class may use as many nodes as it has bytes.
Result compile(const std::string& pattern, int32_t pos = 0)
{
    GuardedBuffer text(pattern.size());
    std::memcpy(text.data(), pattern.data(), pattern.size());
    // The budget counts the bytes from pos on: 13 bytes with pos 1 allow 12 nodes. The minimum of
    // one keeps the buffer from being empty.
    GuardedBuffer nodeBuffer(std::max<size_t>(pattern.size() - pos, 1) * sizeof(Node));
    Node* nodes = nodeBuffer.as<Node>();
    int32_t index = 0;
    int32_t end = -1;
    const int32_t length = static_cast<int32_t>(pattern.size());
    const ZynStatus status = compileClass(text.data(), length, pos, nodes, &index, &end);
    // A failed compilation must leave the index at 0, so the rendered program of an error is
    // empty.
    if (status != StatusOk) {
        EXPECT_EQ(index, 0) << pattern;
    }
    return {status, end, render(nodes, index)};
}

Result property(const std::string& pattern)
{
    // Parsing starts at offset 1, the 'p' or 'P' behind the backslash. \P is passed in as
    // negation; a '^' inside the braces is left to the parser. A return code of 0 must come with
    // exactly one node and any other code with none.
    GuardedBuffer text(pattern.size());
    std::memcpy(text.data(), pattern.data(), pattern.size());
    Node nodes[2] = {};
    int32_t index = 0;
    int32_t end = -1;
    const int32_t negate = pattern[1] == 'P' ? -1 : 0;
    const int32_t rc =
        parseProperty(text.data(), static_cast<int32_t>(pattern.size()), 1, nodes, &index, negate, &end);
    EXPECT_EQ(index, rc == 0 ? 1 : 0) << pattern;
    return {rc, end, render(nodes, index)};
}

// ---- a model of the matcher's member tests, for class semantics --------------

bool isAsciiLetter(int b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool byteEquals(int text, int32_t pattern, bool ignoreCase)
{
    // Only the text byte changes case, and only if it is a letter; 'q' also matches a pattern 'Q',
    // but '@' does not match '`'. A pattern value above 255, such as the 511 of \777, equals no
    // byte.
    return text == pattern || (ignoreCase && isAsciiLetter(text) && (text ^ 0x20) == pattern);
}

bool typeAccepts(int32_t letter, int b)
{
    const bool digit = b >= '0' && b <= '9';
    // Value 11 is left out, so \s is narrower here than [:space:], which compiles to 9-13 and 32.
    const bool space = b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
    const bool word = digit || isAsciiLetter(b) || b == '_';
    switch (letter) {
    case 'd': return digit;
    case 'D': return !digit;
    case 's': return space;
    case 'S': return !space;
    case 'w': return word;
    case 'W': return !word;
    default: return false;
    }
}

// A character of value v whose first byte is `first`; oneByte for a
// character of a single byte (ASCII or an invalid byte).
struct Character {
    // Byte and type members look at first, while code-point members and wide ranges look at v, so
    // a character needs both.
    uint32_t v;
    int first;
    bool oneByte;
};

Character ascii(uint32_t v)
{
    return {v, static_cast<int>(v), true};
}

Character encoded(uint32_t v)
{
    if (v < 0x80)
        return ascii(v);
    // Covers values up to 0x7fffffff in the older forms of up to six bytes. Only the first byte is
    // built: 0xE9 takes lead 0xC0 and shift 6, giving 0xC0 | 3 = 0xC3; 0x7FFFFFFF takes 0xFC and
    // shift 30, giving 0xFD.
    int lead = v < 0x800 ? 0xC0 : v < 0x10000 ? 0xE0 : v < 0x200000 ? 0xF0 : v < 0x4000000 ? 0xF8 : 0xFC;
    int shift = v < 0x800 ? 6 : v < 0x10000 ? 12 : v < 0x200000 ? 18 : v < 0x4000000 ? 24 : 30;
    return {v, lead | static_cast<int>(v >> shift), false};
}

bool memberAccepts(const Node& m, Character ch, bool ignoreCase)
{
    // Byte and type members see only the first byte, even of a longer character. The code-point
    // kinds return straight from matchesCodePointNode, which applies their negation itself; the
    // common exit would look in c, where a category or script does not keep it.
    const int32_t options = ignoreCase ? OptionIgnoreCase : 0;
    bool r = false;
    switch (m.kind) {
    case NodeChar: r = byteEquals(ch.first, m.a, ignoreCase); break;
    case NodeCharType: r = typeAccepts(m.a, ch.first); break;
    // Byte comparison applies when both ends lie below 256 and the character is a single byte;
    // otherwise the decoded value counts. Ignoring case, 'Q' falls into 'a'-'z' because 'Q' ^ 0x20
    // is 'q'. By value, both ends and the character are lowered before they are compared.
    case NodeRange:
        if (m.a < 256 && m.b < 256 && ch.oneByte)
            r = (ch.first >= m.a && ch.first <= m.b) ||
                (ignoreCase && isAsciiLetter(ch.first) && (ch.first ^ 0x20) >= m.a && (ch.first ^ 0x20) <= m.b);
        else if (ignoreCase)
            r = lowerOf(ch.v) >= lowerOf(static_cast<uint32_t>(m.a)) &&
                lowerOf(ch.v) <= lowerOf(static_cast<uint32_t>(m.b));
        else
            r = ch.v >= static_cast<uint32_t>(m.a) && ch.v <= static_cast<uint32_t>(m.b);
        break;
    default: return matchesCodePointNode(m, ch.v, options);
    }
    // c == -1 turns the answer of the byte, type and range members around.
    return r != (m.c == -1);
}

class CompiledClass {
public:
    // Value-initialised nodes, one more than the pattern has bytes, so nodes_[0] exists for
    // accepts(). count_ has its 0 from the member initialiser before the body runs, so the class
    // is compiled from node 0.
    explicit CompiledClass(const std::string& pattern) : nodes_(pattern.size() + 1)
    {
        int32_t end = 0;
        status_ = compileClass(reinterpret_cast<const uint8_t*>(pattern.c_str()),
                               static_cast<int32_t>(pattern.size()), 0, nodes_.data(), &count_, &end);
    }

    ZynStatus status() const { return status_; }

    bool accepts(Character ch, bool ignoreCase = false) const
    {
        // A class of one plain member is compiled to that member without a class node, so node 0
        // is then tested directly. Otherwise members 1 to b are tried until one accepts, and the
        // class's own negation is applied to that union, after the negations of the members.
        if (nodes_[0].kind != NodeClass)
            return memberAccepts(nodes_[0], ch, ignoreCase);
        bool any = false;
        for (int32_t i = 1; i <= nodes_[0].b && !any; ++i)
            any = memberAccepts(nodes_[i], ch, ignoreCase);
        return any != (nodes_[0].a == -1);
    }
    // The cast to uint8_t keeps a char above 0x7f from becoming a negative value.
    bool accepts(char c, bool ignoreCase = false) const { return accepts(ascii(static_cast<uint8_t>(c)), ignoreCase); }

private:
    std::vector<Node> nodes_;
    int32_t count_ = 0;
    ZynStatus status_;
};

// ---- class compiler ------------------------------------------------------------

struct ClassCase {
    // The program is the text that render() gives for the nodes. The property tests use the same
    // pair.
    const char* pattern;
    const char* program;
};

TEST(RegexClass, CompilesMembers)
{
    // "class:2" is a class node followed by two members, and "class^" a negated one. Only a lone
    // character or type loses its class node, and only without '^': [x] gives 'x', but [a-a],
    // [\x{41}] and [\pL] keep "class:1". In the \c rows 64 is subtracted, so '{' (123) gives 59,
    // which is ';', and byte 1 gives -63, while '?' gives 127. Octal escapes take up to three
    // digits, so \1012 is 'A' and then '2'.
    const ClassCase cases[] = {
        // first members and unwrapping of one-member classes
        {"[]a]", "class:2 ']' 'a'"},
        {"[^]a]", "class^:2 ']' 'a'"},
        {"[-a]", "class:2 '-' 'a'"},
        {"[a-]", "class:2 'a' '-'"},
        {"[-]", "'-'"},
        {"[^-]", "class^:1 '-'"},
        {"[x]", "'x'"},
        {"[^x]", "class^:1 'x'"},
        {"[\\d]", "\\d"},
        {"[^\\d]", "class^:1 \\d"},
        {"[\\w\\d]", "class:2 \\w \\d"},
        {"[\\pL]", "class:1 cat:0x80"},
        {"[\\x{41}]", "class:1 U+41"},
        // ranges, and where a "-" is a literal
        {"[a-z]", "class:1 'a'-'z'"},
        {"[a-a]", "class:1 'a'-'a'"},
        {"[]-a]", "class:1 ']'-'a'"},
        {"[--/]", "class:1 '-'-'/'"},
        {"[!--]", "class:1 '!'-'-'"},
        {"[a-c-e]", "class:3 'a'-'c' '-' 'e'"},
        {"[\\d-z]", "class:3 \\d '-' 'z'"},
        {"[[:digit:]-z]", "class:3 '0'-'9' '-' 'z'"},
        {"[\\n-\\r]", "class:1 10-13"},
        {"[\\0-\\x{10FFFF}]", "class:1 0-1114111"},
        {"[a\\E-z]", "class:1 'a'-'z'"},
        // a pending range falls apart before a class escape, name, property or empty \Q\E
        {"[a-\\d]", "class:3 'a' '-' \\d"},
        {"[a-\\pL]", "class:3 'a' '-' cat:0x80"},
        {"[a-[:digit:]]", "class:3 'a' '-' '0'-'9'"},
        {"[a-\\Q\\E]", "class:2 'a' '-'"},
        {"[a-\\Q\\Ez]", "class:3 'a' '-' 'z'"},
        {"[a-\\E]", "class:2 'a' '-'"},
        // \Q...\E: bytes of their own, the first closes a range unchecked
        {"[\\Qa-z\\E]", "class:3 'a' '-' 'z'"},
        {"[a-\\Qz\\E]", "class:1 'a'-'z'"},
        {"[z-\\Qa\\E]", "class:1 'z'-'a'"},
        {"[\\Q]\\E]", "']'"},
        {"[\\Q\xC3\xA9\\E]", "class:2 195 169"},
        // UTF-8 members: decoded characters are compared by value
        {"[\xC3\xA9]", "class:1 U+e9"},
        {"[\xC4\x80]", "class:1 U+100"},
        {"[\xE2\x82\xAC]", "class:1 U+20ac"},
        {"[\xF4\x8F\xBF\xBF]", "class:1 U+10ffff"},
        {"[\xFD\xBF\xBF\xBF\xBF\xBF]", "class:1 U+7fffffff"},
        {"[\xC3\xA9-\xC3\xBC]", "class:1 233-252"},
        {"[a-\xE2\x82\xAC]", "class:1 'a'-8364"},
        {"[\xC3]", "195"},
        {"[\xC0\x80]", "class:2 192 128"},
        {"[\xE2\x82]", "class:2 226 130"},
        {"[\xFF\xFE]", "class:2 255 254"},
        // escapes
        {"[\\8]", "class:2 0 '8'"},
        {"[\\9-]", "class:3 0 '9' '-'"},
        {"[\\101]", "'A'"},
        {"[\\1012]", "class:2 'A' '2'"},
        {"[\\777]", "511"},
        {"[\\08]", "class:2 0 '8'"},
        {"[\\x41]", "'A'"},
        {"[\\x]", "0"},
        {"[\\x4g]", "class:2 4 'g'"},
        {"[\\x{}]", "class:1 U+0"},
        {"[\\x{fFfFfFfF}]", "class:1 U+ffffffff"},
        {"[\\]]", "']'"},
        {"[\\a\\b\\e\\f\\n\\r\\t\\v]", "class:8 7 8 27 12 10 13 9 11"},
        {"[\\cA\\ca\\c?\\c`\\c{]", "class:5 1 1 127 0 ';'"},
        {"[\\c\x01]", "-63"},
        {"[\\y\\-\\\\]", "class:3 'y' '-' '\\'"},
        {"[\\E\\Ea]", "'a'"},
        {"[\\D\\s\\S\\W]", "class:4 \\D \\s \\S \\W"},
        {"[\\P{Greek}a]", "class:2 script^:Greek/51 'a'"},
        // POSIX names
        {"[[:alpha:]]", "class:2 'a'-'z' 'A'-'Z'"},
        {"[[.alpha.]]", "class:2 'a'-'z' 'A'-'Z'"},
        {"[[=alpha=]]", "class:2 'a'-'z' 'A'-'Z'"},
        {"[[:alnum:]]", "class:3 'a'-'z' 'A'-'Z' '0'-'9'"},
        {"[[:ascii:]]", "class:1 0-127"},
        {"[[:blank:]]", "class:2 32 9"},
        {"[[:cntrl:]]", "class:1 0-31"},
        {"[[:graph:]]", "class:1 '!'-255"},
        {"[[:lower:]]", "class:1 'a'-'z'"},
        {"[[:print:]]", "class:1 32-255"},
        {"[[:punct:]]", "class:4 32-'/' ':'-'@' '['-'`' '{'-255"},
        {"[[:space:]]", "class:2 9-13 32"},
        {"[[:upper:]]", "class:1 'A'-'Z'"},
        {"[[:xdigit:]]", "class:3 'a'-'f' 'A'-'F' '0'-'9'"},
        {"[[:word:]]", "\\w"},
        {"[[:^word:]]", "\\W"},
        {"[[:^word:]x]", "class:2 \\W 'x'"},
        {"[[:^digit:]]", "class:1 !'0'-'9'"},
        {"[[:^ascii:]]", "class:1 !0-127"},
        {"[[:^alpha:]]", "class:3 0-'@' '['-'`' '{'-max"},
        {"[[:^blank:]]", "class:3 0-8 10-31 '!'-max"},
        {"[[:^punct:]]", "class:5 0-31 '0'-'9' 'A'-'Z' 'a'-'z' 256-max"},
        {"[[:^xdigit:]]", "class:4 0-'/' ':'-'@' 'G'-'`' 'g'-max"},
        {"[[:alpha:][:digit:]_]", "class:4 'a'-'z' 'A'-'Z' '0'-'9' '_'"},
        // text that only looks like a name
        {"[[:alpha]", "class:7 '[' ':' 'a' 'l' 'p' 'h' 'a'"},
        {"[[:]", "class:2 '[' ':'"},
        {"[[:a:b]", "class:5 '[' ':' 'a' ':' 'b'"},
        {"[[:-z]", "class:2 '[' ':'-'z'"},
        {"[:a]", "class:2 ':' 'a'"},
        {"[^:a:]", "class^:3 ':' 'a' ':'"},
        {"[\\[:a]", "class:3 '[' ':' 'a'"},
        {"[[a]", "class:2 '[' 'a'"},
    };
    for (const ClassCase& c : cases) {
        // The patterns are C strings without a NUL byte, as \0 stands there as an escape of two
        // characters. The string is therefore complete and strlen gives the expected end.
        const Result r = compile(c.pattern);
        EXPECT_EQ(r.status, StatusOk) << c.pattern;
        EXPECT_EQ(r.end, static_cast<int32_t>(std::strlen(c.pattern))) << c.pattern;
        EXPECT_EQ(r.program, c.program) << c.pattern;
    }
}

TEST(RegexClass, StopsAfterItsBracket)
{
    // "[:" and ".]" do not pair up, so the name is read as single characters. The first ']' at
    // offset 10 closes the class and 11 is the position after it; the second ']' and the 'y' are
    // not touched.
    const Result r = compile("x[[:alpha.]]y", 1);
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.end, 11);
    EXPECT_EQ(r.program, "class:8 '[' ':' 'a' 'l' 'p' 'h' 'a' '.'");
    EXPECT_EQ(compile("[a]]").end, 3);
}

struct ErrorCase {
    const char* pattern;
    ZynStatus status;
    // Counted in bytes from the start of the pattern.
    int32_t offset;
};

TEST(RegexClass, ReportsErrorsWithOffsets)
{
    // A class that is never closed reports the pattern length; [\c] is one, since \c takes the ']'
    // as its operand. An unknown name reports the inner '[', so [x[.alpha:.]] gives 2. A reversed
    // range with a numeric escape reports the escape's last byte: 6 for [z-\101], and 8, the
    // closing brace, for [z-\x{41}]. Offsets count bytes and not characters, so the two-byte
    // \xC3\xA9 puts the 'a' of its row at 4.
    const ErrorCase cases[] = {
        // the pattern ends inside the class
        {"[", StatusRegExpBadClass, 1},
        {"[a", StatusRegExpBadClass, 2},
        {"[]", StatusRegExpBadClass, 2},
        {"[^]", StatusRegExpBadClass, 3},
        {"[a-", StatusRegExpBadClass, 3},
        {"[\\", StatusRegExpBadClass, 2},
        {"[\\c", StatusRegExpBadClass, 3},
        {"[\\c]", StatusRegExpBadClass, 4},
        {"[\\Qab", StatusRegExpBadClass, 5},
        {"[\\Q]\\", StatusRegExpBadClass, 5},
        {"[[:alpha:]", StatusRegExpBadClass, 10},
        // POSIX names
        {"[:alpha:]", StatusRegExpBadClass, 1},
        {"[=a=]", StatusRegExpBadClass, 1},
        {"[.a.", StatusRegExpBadClass, 1},
        {"[\\[:a:]]", StatusRegExpBadClass, 3},
        {"[[:foo:]]", StatusRegExpBadClass, 1},
        {"[[::]]", StatusRegExpBadClass, 1},
        {"[[:^:]]", StatusRegExpBadClass, 1},
        {"[[:ALPHA:]]", StatusRegExpBadClass, 1},
        {"[x[.alpha:.]]", StatusRegExpBadClass, 2},
        {"[[:a:", StatusRegExpBadClass, 1},
        // ranges whose high end lies below the low end
        {"[z-a]", StatusRegExpBadClass, 3},
        {"[a--]", StatusRegExpBadClass, 3},
        {"[\xC3\xA9-a]", StatusRegExpBadClass, 4},
        {"[z-\\]]", StatusRegExpBadClass, 4},
        {"[z-\\a]", StatusRegExpBadClass, 4},
        {"[z-\\t]", StatusRegExpBadClass, 4},
        {"[z-\\cA]", StatusRegExpBadClass, 4},
        {"[z-\\101]", StatusRegExpBadClass, 6},
        {"[z-\\1]", StatusRegExpBadClass, 4},
        {"[z-\\x41]", StatusRegExpBadClass, 6},
        {"[z-\\x]", StatusRegExpBadClass, 4},
        {"[z-\\x{41}]", StatusRegExpBadClass, 8},
        {"[z-\\8]", StatusRegExpBadClass, 3},
        {"[z-\\y]", StatusRegExpBadClass, 3},
        {"[z-[:a]", StatusRegExpBadClass, 3},
        // classes without members, or with '^' alone
        {"[\\E]", StatusRegExpBadGroup, 3},
        {"[\\Q\\E]", StatusRegExpBadGroup, 5},
        {"[\\^]", StatusRegExpBadGroup, 3},
        {"[\\x5e]", StatusRegExpBadGroup, 5},
        // escapes
        {"[\\x{41", StatusRegExpBadEscape, 6},
        {"[\\x{4g}]", StatusRegExpBadEscape, 5},
        {"[\\x{123456789}]", StatusRegExpBadEscape, 12},
        {"[\\p{foo}]", StatusRegExpBadEscape, 4},
        {"[\\pX]", StatusRegExpBadEscape, 3},
        {"[a-\\P{^L}]", StatusRegExpBadEscape, 6},
    };
    for (const ErrorCase& c : cases) {
        const Result r = compile(c.pattern);
        EXPECT_EQ(r.status, c.status) << c.pattern;
        EXPECT_EQ(r.end, c.offset) << c.pattern;
    }
}

TEST(RegexClass, NegatedPosixNamesAreComplements)
{
    // Members of a class are joined by "or", so a name of several ranges cannot be negated member
    // by member: not 'a'-'z' or not 'A'-'Z' accepts everything. [:^alpha:] is therefore expected
    // as the gaps 0-'@', '['-'`' and '{'-max, while the single range of [:^digit:] can carry the
    // negation itself.
    const char* names[] = {"alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
                           "lower", "print", "punct", "space", "upper", "word", "xdigit"};
    std::vector<Character> characters;
    for (uint32_t v = 0; v < 0x80; ++v)
        characters.push_back(ascii(v));
    for (uint32_t v = 0x80; v < 0x100; ++v)
        characters.push_back({v, static_cast<int>(v), true});  // invalid single byte
    // These values partly repeat the ones above in encoded form. 0xE9 now has the first byte 0xC3
    // and is tested by value, where the lone byte 0xE9 is tested as a byte.
    for (uint32_t v = 0x80; v < 0x250; ++v)
        characters.push_back(encoded(v));
    // U+212A lowers to 'k', which brings a non-ASCII character into the ASCII ranges when case is
    // ignored. 0x7FFFFFFF is the "max" at which the complement ranges end.
    for (uint32_t v : {0x212Au, 0x212Bu, 0x4E00u, 0xFFFFu, 0x10FFFFu, 0x7FFFFFFFu})
        characters.push_back(encoded(v));
    for (const char* name : names) {
        const CompiledClass plain("[[:" + std::string(name) + ":]]");
        const CompiledClass negated("[[:^" + std::string(name) + ":]]");
        ASSERT_EQ(plain.status(), StatusOk);
        ASSERT_EQ(negated.status(), StatusOk);
        // Unequal answers mean that exactly one of the two classes accepts the character, so
        // neither a gap nor an overlap between them passes.
        for (bool ignoreCase : {false, true})
            for (const Character& ch : characters)
                EXPECT_NE(plain.accepts(ch, ignoreCase), negated.accepts(ch, ignoreCase))
                    << name << " " << ch.v << " first byte " << ch.first << " i " << ignoreCase;
    }
    // The compiled [:punct:] begins at 32, so it includes the space.
    EXPECT_TRUE(CompiledClass("[[:punct:]]").accepts(' '));
    EXPECT_TRUE(CompiledClass("[[:^digit:]]").accepts('a'));
    const CompiledClass notAlpha("[[:^alpha:]]");
    EXPECT_TRUE(notAlpha.accepts('5'));
    EXPECT_FALSE(notAlpha.accepts('a'));
    EXPECT_FALSE(notAlpha.accepts('Z'));
    const CompiledClass notWordOrX("[[:^word:]x]");
    EXPECT_TRUE(notWordOrX.accepts('-'));
    EXPECT_TRUE(notWordOrX.accepts('x'));
    EXPECT_FALSE(notWordOrX.accepts('a'));
    // A negated class of a negated name is the name again.
    const CompiledClass alpha("[^[:^alpha:]]");
    // 'q' lies in none of the three gap ranges, so no member accepts it and the outer '^' turns
    // that into a match. '_' lies in '['-'`' and is rejected.
    EXPECT_TRUE(alpha.accepts('q'));
    EXPECT_FALSE(alpha.accepts('_'));
}

TEST(RegexClass, Utf8MembersMatchTheirCharacter)
{
    // The two bytes become one code-point member, U+E9. U+C9 lowers to it, so it matches only when
    // case is ignored; U+100 and U+101 below behave alike.
    const CompiledClass accented("[\xC3\xA9x]");
    EXPECT_TRUE(accented.accepts(encoded(0xE9)));
    EXPECT_FALSE(accented.accepts(encoded(0xC9)));
    EXPECT_TRUE(accented.accepts(encoded(0xC9), true));
    const CompiledClass macron("[\xC4\x80]");
    EXPECT_TRUE(macron.accepts(encoded(0x101), true));
    EXPECT_FALSE(macron.accepts(encoded(0x101)));
}

// Random syntax-shaped classes: compilation never reads past the pattern or
// writes past one node per pattern byte, and ends in a well-formed class or a
// documented error inside the pattern.
TEST(RegexClass, RandomPatternsCompileOrFailCleanly)
{
    // Openers, closers and halves of escapes are separate pieces, so unfinished names, ranges and
    // UTF-8 sequences arise by themselves. "\xC3" followed by "\xA9" forms a whole character by
    // chance.
    static const char* const pieces[] = {
        "]", "^", "-", "\\", ":", ".", "=", "[", "[:", "[:alpha:]", "[:^punct:]", "[.", "a", "z", "0", "\\d",
        "\\w", "\\Q", "\\E", "\\x", "\\x{", "}", "{", "\\p", "\\P", "L", "u", "Greek", "\\c", "\\8", "\\1",
        "\xC3", "\xA9", "\xE2\x82\xAC", "\xFF", "^", "&", "In"};
    // Both buffers end at a guard page; each pattern and its node budget are
    // placed against it.
    GuardedBuffer text(256);
    // Room for 256 nodes is enough: the longest pattern is '[', nine pieces of up to 10 bytes and
    // ']', which makes 92 bytes and so at most 92 nodes.
    GuardedBuffer nodeBuffer(256 * sizeof(Node));
    std::mt19937 random(12345);
    int successes = 0;
    for (int round = 0; round < 50000; ++round) {
        std::string pattern = "[";
        const int count = static_cast<int>(random() % 10);
        for (int k = 0; k < count; ++k) {
            // One piece in eight is an arbitrary byte, NUL included, so the length is taken from
            // the string and never from a terminator.
            if (random() % 8 == 0)
                pattern += static_cast<char>(random() % 256);
            else
                pattern += pieces[random() % (sizeof pieces / sizeof *pieces)];
        }
        if (random() % 2)
            pattern += "]";
        const int32_t length = static_cast<int32_t>(pattern.size());
        // The last pattern byte is also the last of the buffer, so reading one byte more faults.
        uint8_t* bytes = text.data() + text.size() - pattern.size();
        std::memcpy(bytes, pattern.data(), pattern.size());
        // Leaves exactly one node per pattern byte before the buffer's end; a further node would
        // fault.
        Node* nodes = reinterpret_cast<Node*>(nodeBuffer.data() + nodeBuffer.size() - pattern.size() * sizeof(Node));
        int32_t index = 0;
        int32_t end = -1;
        const ZynStatus status = compileClass(bytes, length, 0, nodes, &index, &end);
        if (status == StatusOk) {
            ++successes;
            // end must lie directly behind a closing bracket inside the pattern, and no more nodes
            // may have been written than bytes were consumed.
            ASSERT_GT(end, 1) << pattern;
            ASSERT_LE(end, length) << pattern;
            ASSERT_EQ(pattern[end - 1], ']') << pattern;
            ASSERT_GE(index, 1) << pattern;
            ASSERT_LE(index, end) << pattern;
            // With a class node first, its count must cover exactly the remaining nodes, and these
            // must be member kinds; a class node inside a class is not allowed.
            if (nodes[0].kind == NodeClass) {
                ASSERT_GE(nodes[0].b, 1) << pattern;
                ASSERT_EQ(nodes[0].b, index - 1) << pattern;
                for (int32_t i = 1; i < index; ++i) {
                    const int32_t kind = nodes[i].kind;
                    ASSERT_TRUE(kind == NodeChar || kind == NodeCodePoint || kind == NodeRange ||
                                kind == NodeCharType || kind == NodeCategory || kind == NodeCodeRange ||
                                kind == NodeScript)
                        << pattern;
                }
            } else {
                ASSERT_EQ(index, 1) << pattern;
                // Ranges and code-point kinds keep their class node even when alone, so only these
                // two kinds may stand first without one.
                ASSERT_TRUE(nodes[0].kind == NodeChar || nodes[0].kind == NodeCharType) << pattern;
            }
        } else {
            ASSERT_TRUE(status == StatusRegExpBadClass || status == StatusRegExpBadGroup ||
                        status == StatusRegExpBadEscape)
                << pattern;
            // end was set to -1 before the call, so this also shows that an error offset was
            // stored. It may equal the length when the pattern ends inside the class.
            ASSERT_GE(end, 0) << pattern;
            ASSERT_LE(end, length) << pattern;
            ASSERT_EQ(index, 0) << pattern;
        }
    }
    // Both outcomes are common enough for the checks above to mean something.
    EXPECT_GT(successes, 5000);
    // Together with the line above, between 10 and 90 percent of the 50000 rounds must succeed.
    EXPECT_LT(successes, 45000);
}

// ---- property parser ----------------------------------------------------------

TEST(RegexProperty, ParsesCategoriesScriptsAndBlocks)
{
    const ClassCase cases[] = {
        {"\\pL", "cat:0x80"},
        {"\\p{L}", "cat:0x80"},
        {"\\PN", "cat^:0x800"},
        {"\\p{Lu}", "cat:0x82"},
        {"\\p{^Lu}", "cat^:0x82"},
        {"\\P{Lu}", "cat^:0x82"},
        {"\\p{L&}", "cat:0x87"},
        {"\\p{Lt}", "cat:0x84"},
        {"\\p{Cc}", "cat:0x2001"},
        {"\\p{Co}", "cat:0x2004"},
        {"\\p{Cn}", "cat:0x2010"},
        {"\\p{C}", "cat:0x2000"},
        {"\\p{Mn}", "cat:0x101"},
        {"\\p{Pf}", "cat:0x1010"},
        {"\\p{Sm}", "cat:0x401"},
        {"\\p{Zs}", "cat:0x201"},
        {"\\p{Z}", "cat:0x200"},
        {"\\p{Any}", "code:0x0-0x10ffff"},
        {"\\P{Any}", "code^:0x0-0x10ffff"},
        {"\\p{Common}", "script:Common/530"},
        {"\\p{Coptic}", "script:Coptic/6"},
        {"\\p{Greek}", "script:Greek/51"},
        {"\\p{^Greek}", "script^:Greek/51"},
        {"\\p{Han}", "script:Han/15"},
        {"\\p{Cham}", "script:Cham/13"},
        {"\\p{Inherited}", "script:Inherited/22"},
        {"\\p{Latin}", "script:Latin/42"},
        {"\\p{Lao}", "script:Lao/22"},
        {"\\p{Nko}", "script:Nko/7"},
        {"\\p{InGreekandCoptic}", "code:0x370-0x3ff"},
        {"\\P{InBasicLatin}", "code^:0x0-0x7f"},
        {"\\p{InLatin}", "code:0x80-0xff"},
        {"\\p{In}", "code:0x0-0x7f"},
        {"\\p{I}", "code:0x0-0x7f"},
        {"\\p{InCJK}", "code:0x2e80-0x2eff"},
        {"\\p{InCJKUnifiedIdeographs}", "code:0x4e00-0x9fff"},
        {"\\p{InCombiningDiacriticalMarksforSymbols}", "code:0x20d0-0x20ff"},
        {"\\p{InPhagspa}", "code:0xa840-0xa87f"},
        {"\\p{InSupplementaryPrivateUseAreaB}", "code:0x100000-0x10ffff"},
    };
    for (const ClassCase& c : cases) {
        const Result r = property(c.pattern);
        EXPECT_EQ(r.status, 0) << c.pattern;
        EXPECT_EQ(r.end, static_cast<int32_t>(std::strlen(c.pattern))) << c.pattern;
        EXPECT_EQ(r.program, c.program) << c.pattern;
    }
    // The single-letter form ends after its letter.
    EXPECT_EQ(property("\\pLu").end, 3);
}

TEST(RegexProperty, ReportsWhereItStopped)
{
    // A name that matches nothing reports its first byte, offset 3 in {greek}. A category or Any
    // followed by something else reports the byte after the matched part: 5, the 'x', for {Lux}
    // and 6, the 't', for {Anything}. A second negation is refused, so \P{^Lu} stops at the '^'.
    const ErrorCase cases[] = {
        {"\\p", -1, 2},
        {"\\px", -1, 2},
        {"\\pl", -1, 2},
        {"\\p{", -1, 3},
        {"\\p{}", -1, 3},
        {"\\p{^}", -1, 4},
        {"\\P{^Lu}", -1, 3},
        {"\\p{^^L}", -1, 4},
        {"\\p{greek}", -1, 3},
        {"\\p{Greek", -1, 3},
        {"\\p{Greekx}", -1, 3},
        {"\\p{Anything}", -1, 6},
        {"\\p{Any", -1, 6},
        {"\\p{Lux}", -1, 5},
        {"\\p{Lu", -1, 5},
        {"\\p{L", -1, 3},
        {"\\p{Co", -1, 3},
        {"\\p{InFoo}", -1, 3},
        {"\\p{InGreek", -1, 3},
        {"\\p{Inheritedx}", -1, 3},
    };
    for (const ErrorCase& c : cases) {
        const Result r = property(c.pattern);
        EXPECT_EQ(r.status, c.status) << c.pattern;
        EXPECT_EQ(r.end, c.offset) << c.pattern;
    }
}

// ---- code-point tests -----------------------------------------------------------

Node node(int32_t kind, int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0)
{
    // The place of the negation depends on the kind: -1 goes into b for a category or script, but
    // into c for a code range.
    return Node{kind, a, b, c, d};
}

int32_t scriptIndex(const char* name)
{
    // Looks the script up by name so that the cases below do not depend on the order of the table;
    // -1 means that there is no such name.
    for (int32_t i = 0; i < ucd::kScriptCount; ++i)
        if (std::strcmp(ucd::kScripts[i].name, name) == 0)
            return i;
    return -1;
}

TEST(RegexCodePoint, TestsNodes)
{
    const int32_t greek = scriptIndex("Greek");
    const int32_t han = scriptIndex("Han");
    struct Case {
        Node n;
        uint32_t cp;
        int32_t options;
        bool match;
    };
    // Values are compared unsigned, so a node value of -1 matches 0xFFFFFFFF. Ignoring case lowers
    // both sides of a code-point node, which makes 'K' match U+212A, but it does not widen a
    // category: Lu still rejects 'a'. Unassigned values and those beyond 0x10FFFF count as Cn. A
    // NodeChar is no code-point kind and gives false even for its own character.
    const Case cases[] = {
        {node(NodeCategory, CategoryL), 'a', 0, true},
        {node(NodeCategory, CategoryL), 0x378, 0, false},
        {node(NodeCategory, CategoryL, -1), 0x378, 0, true},
        {node(NodeCategory, CategoryCn), 0x4E00, 0, false},
        {node(NodeCategory, CategoryCn), 0x378, 0, true},
        {node(NodeCategory, CategoryC), 0x378, 0, true},
        {node(NodeCategory, CategoryLo), 0x4E00, 0, true},
        {node(NodeCategory, CategoryLo), 0xAC00, 0, true},
        {node(NodeCategory, CategoryCasedLetter), 'a', 0, true},
        {node(NodeCategory, CategoryCasedLetter), 'A', 0, true},
        {node(NodeCategory, CategoryCasedLetter), 0x1C5, 0, true},
        {node(NodeCategory, CategoryCasedLetter), 0x2B0, 0, false},
        {node(NodeCategory, CategoryLu), 'a', OptionIgnoreCase, false},
        {node(NodeCategory, CategoryMn), 0x301, 0, true},
        {node(NodeCategory, CategoryM), 0x301, 0, true},
        {node(NodeCategory, CategoryMc), 0x301, 0, false},
        {node(NodeCategory, CategoryCs), 0xDB80, 0, true},
        {node(NodeCategory, CategoryCo), 0x10FFFD, 0, true},
        {node(NodeCategory, CategoryCn), 0x10FFFE, 0, true},
        {node(NodeCategory, CategoryCn), 0x7FFFFFFF, 0, true},
        {node(NodeCodePoint, 0x100), 0x101, 0, false},
        {node(NodeCodePoint, 0x100), 0x101, OptionIgnoreCase, true},
        {node(NodeCodePoint, 0x130), 'i', OptionIgnoreCase, true},
        {node(NodeCodePoint, 'K'), 0x212A, OptionIgnoreCase, true},
        {node(NodeCodePoint, 'K'), 0x212A, 0, false},
        {node(NodeCodePoint, 0x4E00), 0x4E00, 0, true},
        {node(NodeCodePoint, -1), 0xFFFFFFFF, 0, true},
        {node(NodeCodeRange, 0x370, 0x3FF), 0x3A9, 0, true},
        {node(NodeCodeRange, 0x370, 0x3FF), 0x400, 0, false},
        {node(NodeCodeRange, 0x370, 0x3FF, -1), 0x3A9, 0, false},
        {node(NodeCodeRange, 0x370, 0x3FF, -1), 0x36F, 0, true},
        {node(NodeCodeRange, 0, 0x10FFFF), 0x110000, 0, false},
        {node(NodeScript, 1, 0, 51, greek), 0x3A9, 0, true},
        {node(NodeScript, 1, 0, 51, greek), 'a', 0, false},
        {node(NodeScript, 1, -1, 51, greek), 'a', 0, true},
        {node(NodeScript, 1, 0, 15, han), 0x4E00, 0, true},
        {node(NodeScript, 1, 0, 15, han), 0x2E80, 0, true},
        {node(NodeScript, 1, 0, 15, han), 0x2E9A, 0, false},
        {node(NodeScript, 1, 0, 15, han), 0x2FA1D, 0, true},
        {node(NodeScript, 1, 0, 15, han), 0x2FA1E, 0, false},
        {node(NodeChar, 'a'), 'a', 0, false},
    };
    // The failing node is printed in the same form as in the program texts above.
    for (const Case& c : cases)
        EXPECT_EQ(matchesCodePointNode(c.n, c.cp, c.options), c.match)
            << render(c.n) << " U+" << hex(static_cast<int32_t>(c.cp));
    EXPECT_TRUE(isMark(0x301));
    EXPECT_TRUE(isMark(0x20DD));  // Me
    EXPECT_FALSE(isMark('a'));
    EXPECT_FALSE(isMark(0x378));
}

// The constant-time lookups agree with a sequential walk over the listed
// characters, ranges and script pairs: every code point, and values above.
TEST(RegexUnicode, LookupsAgreeWithTheTable)
{
    // Turns the pairs around into one script index per code point, with -1 where no script claims
    // it, so the expected answer does not come from the lookup under test.
    std::vector<int32_t> scriptAt(0x110000, -1);
    for (int32_t s = 0; s < ucd::kScriptCount; ++s)
        for (int32_t i = 0; i < ucd::kScripts[s].pairCount; ++i) {
            const ucd::CodeRange& r = ucd::kScriptPairs[ucd::kScripts[s].firstPair + i];
            for (uint32_t cp = r.first; cp <= r.last; ++cp)
                scriptAt[cp] = s;
        }
    std::vector<uint32_t> points;
    for (uint32_t cp = 0; cp < 0x110000; ++cp)
        points.push_back(cp);
    // Appended in ascending order, because the walk below only moves forward.
    points.insert(points.end(), {0x110000, 0x1FFFFF, 0x7FFFFFFF});
    int32_t entry = 0;
    for (uint32_t cp : points) {
        // Steps through the listed characters in parallel with the points, so the whole comparison
        // takes one pass. This needs the list to be sorted by code point.
        while (entry < ucd::kCharCount && ucd::kChars[entry].codePoint < cp)
            ++entry;
        const bool listed = entry < ucd::kCharCount && ucd::kChars[entry].codePoint == cp;
        int32_t category = listed ? static_cast<int32_t>(ucd::kChars[entry].category) : CategoryCn;
        // A range that contains the point overrides the category found so far, so characters
        // covered only by a range do not count as Cn.
        for (const ucd::CharRange& r : ucd::kCharRanges)
            if (cp >= r.first && cp <= r.last)
                category = static_cast<int32_t>(r.category);
        // A lower value of 0 in the table means that the character has no lowercase form, and it
        // then maps to itself.
        const uint32_t lower = listed && ucd::kChars[entry].lower != 0 ? ucd::kChars[entry].lower : cp;
        // The values above 0x10FFFF lie outside the vector, so they are given -1 without being
        // looked up.
        const int32_t script = cp < scriptAt.size() ? scriptAt[cp] : -1;
        if (categoryOf(cp) != category || lowerOf(cp) != lower || scriptOf(cp) != script) {
            ADD_FAILURE() << "U+" << hex(static_cast<int32_t>(cp));
            // Stops at the first difference; one wrong rule could otherwise report over a million
            // code points.
            break;
        }
    }
}

TEST(RegexUnicode, TablesHoldTheUnicode510Data)
{
    EXPECT_EQ(ucd::kCharCount, 19316);
    EXPECT_EQ(ucd::kCharRangeCount, 10);
    EXPECT_EQ(ucd::kScriptCount, 77);
    EXPECT_EQ(ucd::kBlockCount, 171);
    EXPECT_STREQ(ucd::kScripts[0].name, "Common");
    EXPECT_EQ(ucd::kScripts[0].pairCount, 530);
    EXPECT_STREQ(ucd::kScripts[ucd::kScriptCount - 1].name, "Cham");
    EXPECT_STREQ(ucd::kBlocks[1].name, "InLatin1Supplement");
    EXPECT_STREQ(ucd::kBlocks[ucd::kBlockCount - 1].name, "InSupplementaryPrivateUseAreaB");
    EXPECT_EQ(categoryOf('A'), CategoryLu);
    // 0x4DB5 and 0x4DB6 lie on either side of the end of an assigned range, so a bound that is off
    // by one shows here.
    EXPECT_EQ(categoryOf(0x4DB5), CategoryLo);
    EXPECT_EQ(categoryOf(0x4DB6), CategoryCn);
    EXPECT_EQ(categoryOf(0xD800), CategoryCs);
    EXPECT_EQ(categoryOf(0xE000), CategoryCo);
    EXPECT_EQ(lowerOf('A'), 'a');
    EXPECT_EQ(lowerOf(0x130), 'i');
    EXPECT_EQ(lowerOf(0x212A), 'k');
    EXPECT_EQ(lowerOf(0x3400), 0x3400u);
    // Script pairs ascend without overlap.
    int32_t next = 0;
    for (const ucd::Script& s : ucd::kScripts) {
        // The scripts share one pair array without gaps. Common starts at 0 and has 530 pairs, so
        // the next script must start at 530, and the final sum must be the size of the array.
        EXPECT_EQ(s.firstPair, next) << s.name;
        for (int32_t i = 0; i < s.pairCount; ++i) {
            const ucd::CodeRange& r = ucd::kScriptPairs[s.firstPair + i];
            EXPECT_LE(r.first, r.last) << s.name;
            if (i > 0) {
                EXPECT_GT(r.first, ucd::kScriptPairs[s.firstPair + i - 1].last) << s.name;
            }
        }
        next += s.pairCount;
    }
    EXPECT_EQ(next, ucd::kScriptPairCount);
}

std::string utf8Of(uint32_t cp)
{
    std::string out;
    // Surrogates are encoded like other values, so 0xD800 gives ED A0 80. The tests below go
    // through U+D800 to U+DFFF as well and need bytes for them. Values above 0x10FFFF are not
    // meant for this function.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Pattern and flags. Both tests below take node 0 as the item to test, and the first requires it
// to be a class node, so an entry that compiles to a bare member does not belong here. The first
// entry covers U+0430 to U+044F and U+0451.
const char* const kWideClasses[][2] = {
    {"[\xD0\xB0-\xD1\x8F\xD1\x91]", "g"},
    {"[^\\x00-\\x7F]", "g"},
    {"[\xC3\xA0-\xC3\xBF\xC4\x80-\xC5\xBE]", "gi"},
    {"[\\p{Lu}\\p{Nd}_]", "g"},
    {"[^\\p{L}\\s]", "g"},
    {"[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]", "g"},
    {"[[:alpha:]\\x{100}-\\x{17F}]", "gi"},
    {"[^\xD0\xB0-\xD1\x8F]", "gi"},
    {"[\\w\\x{2000}-\\x{206F}\\d]", "g"},
    {"[\\p{Ll}\\x{212A}]", "gi"},
    {"[\\W\\p{Greek}]", "g"},
};

// Kept pages of class membership answer what the plain member walk answers,
// for every character from U+0080 to U+FFFF, met in random order, or say
// that they have no room.
TEST(RegexUnicode, WidePagesAgreeWithTheMemberWalk)
{
    std::vector<uint32_t> points;
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp)
        points.push_back(cp);
    std::mt19937 rng(0x5eed);
    for (const auto& c : kWideClasses) {
        zyn::test::CompiledPattern p(c[0], c[1]);
        ASSERT_EQ(p.status(), StatusOk) << c[0];
        // block and nodes are reached through the state that p holds, so p has to stay alive while
        // they are used.
        const Block* block = asBlock(p.state());
        const Node* nodes = nodeArray(block);
        ASSERT_EQ(nodes[0].kind, NodeClass) << c[0];
        const int32_t flags = block->header.options;
        // The reference answer: the member walk for item 0, given the value, its encoded length
        // and its first byte.
        const auto accepts = [&](uint32_t v) {
            const std::string bytes = utf8Of(v);
            return itemAcceptsCharacter(nodes, 0, v, static_cast<int>(bytes.size()), static_cast<uint8_t>(bytes[0]),
                                        flags);
        };
        WidePages pages;
        int set = -1;
        // setOf() gives a negative number until the class has been asked for often enough, so it
        // is called up to kUsesBeforeBuilding + 1 times.
        for (int32_t k = 0; k <= WidePages::kUsesBeforeBuilding && set < 0; ++k)
            set = pages.setOf(0, flags);
        ASSERT_GE(set, 0);
        // The same class with the case option flipped can have other members. It must not receive
        // the set built above and starts counting uses anew.
        EXPECT_LT(pages.setOf(0, flags ^ OptionIgnoreCase), 0) << "another set until used often";
        std::shuffle(points.begin(), points.end(), rng);
        int32_t answered = 0;
        for (uint32_t cp : points) {
            // A negative result means that there is no room for the character's page, which is
            // allowed; 0 and above is an answer and must agree with the walk.
            const int in = pages.test(set, cp, accepts);
            if (in >= 0) {
                ++answered;
                ASSERT_EQ(in != 0, accepts(cp)) << c[0] << " U+" << hex(static_cast<int32_t>(cp));
            }
        }
        // 0xFF80 characters are asked for, so more than half must be answered. Without this bound,
        // pages that always report no room would pass.
        EXPECT_GT(answered, 0x8000) << c[0];
    }
}

// The matches of a repeated class over a text of every character up to
// U+FFFF, some longer ones and malformed bytes, in both formats, equal the
// runs that the plain member walk gives.
TEST(RegexUnicode, ClassRunsOverEveryCharacter)
{
    std::vector<uint32_t> points;
    for (uint32_t cp = 0; cp < 0x10000; ++cp)
        points.push_back(cp);
    // Characters of four bytes, which lie beyond the range of the previous test.
    for (uint32_t cp : {0x10000u, 0x1D400u, 0x10FFFFu})
        points.push_back(cp);
    std::mt19937 rng(0xc1a55);
    std::shuffle(points.begin(), points.end(), rng);
    std::string text;
    for (uint32_t cp : points) {
        text += utf8Of(cp);
        // About one character in 97 is followed by a lone continuation byte or a three-byte
        // sequence cut after two. utf8Of() never starts with a continuation byte, so the next
        // character cannot complete the cut sequence.
        if (rng() % 97 == 0)
            text += rng() % 2 == 0 ? "\x80" : "\xE4\xB8";
    }
    const Zyn8u* bytes = reinterpret_cast<const Zyn8u*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    for (const auto& c : kWideClasses) {
        const std::string pattern = std::string(c[0]) + "+";
        zyn::test::CompiledPattern p(pattern, c[1]);
        ASSERT_EQ(p.status(), StatusOk) << pattern;
        const Node* nodes = nodeArray(asBlock(p.state()));
        const int32_t flags = asBlock(p.state())->header.options;
        // The sign carries the answer and the size the step: a two-byte character gives 2 when the
        // class accepts it and -2 when not. It reads at q, so q must be below size.
        const auto lengthAt = [&](int32_t q) {
            uint32_t v = 0;
            const int n = zyn::utf8::decode(bytes + q, static_cast<size_t>(size - q), &v);
            return itemAcceptsCharacter(nodes, 0, v, n, bytes[q], flags) ? n : -n;
        };
        for (int32_t format = 0; format <= 1; ++format) {
            // Both formats run on one compiled pattern, so the format is set anew before each
            // search.
            zynsRegExpSetFormat(format, p.state());
            std::string expected;
            for (int32_t q = 0; q < size;) {
                int32_t e = q;
                // Extends the run while characters are accepted. The test of e < size comes before
                // the next lengthAt(), which would otherwise read behind the text; the 0 then ends
                // the loop.
                for (int32_t n = lengthAt(e); n > 0 && e < size; n = e < size ? lengthAt(e) : 0)
                    e += n;
                if (e > q) {
                    if (!expected.empty())
                        expected += ' ';
                    // A record is the offset and the length in bytes, joined by a comma, with a
                    // space between records. The search continues at the end of the run, so
                    // matches do not overlap.
                    expected.append(std::to_string(q)).append(",").append(std::to_string(e - q));
                    q = e;
                } else {
                    // After a rejected character format 1 steps over the whole of it, and format 0
                    // over one byte, so there a match may begin inside a character. With a
                    // rejected three-byte character at 10, the next attempts are at 13 and 11.
                    q += format == 1 ? -lengthAt(q) : 1;
                }
            }
            EXPECT_EQ(zyn::test::findIn(p.state(), text, size + 1).records, expected) << pattern << " format " << format;
        }
    }
}

TEST(RegexUnicode, TablesMatchTheirGenerator)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a Windows program cannot start the generator; the Linux builds check the tables";
#else
    // The source directory is fixed when the test is built, so the tree and python3 must be
    // present where it runs. A command that cannot be started gives a non-zero status too and
    // fails like a table that differs.
    const std::string command =
        "python3 " ZYNCH_SOURCE_DIR "/tools/gen_regex_unicode.py --check";
    EXPECT_EQ(std::system(command.c_str()), 0) << "run tools/gen_regex_unicode.py";
#endif
}

}  // namespace
