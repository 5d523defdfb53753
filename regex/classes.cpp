// Bracket classes, the "\p" / "\P" property parser and the code-point tests.
//
// The class compiler is a single forward pass: members go straight into the
// node array behind a NodeClass header, and a range is made by rewriting its
// low member in place once the high end arrives, so no member is ever moved
// except when a one-member class loses its header. Every read is bounded by
// the pattern length; lookahead past it sees "end of pattern", never the
// byte after the NUL. The Unicode data comes from the generated tables.
#include "regex/classes.h"

#include <cstring>

#include "regex/unicode_tables.h"
#include "strings/utf8.h"

namespace zyn::regex {
namespace {

// Largest value the UTF-8 rule can decode: the top of every complement range.
constexpr int32_t kLargestValue = 0x7fffffff;
constexpr int32_t kEnd = -1;

bool isDelimiter(int c)
{
    return c == ':' || c == '.' || c == '=';
}

bool isOctal(int c)
{
    return c >= '0' && c <= '7';
}

// A view of the pattern that answers kEnd at and past its length.
class Pattern {
public:
    Pattern(const uint8_t* bytes, int32_t length) : bytes_(bytes), length_(length) {}

    int at(int32_t i) const { return i >= 0 && i < length_ ? bytes_[i] : kEnd; }
    int32_t length() const { return length_; }
    const uint8_t* bytes() const { return bytes_; }

    bool startsWith(int32_t i, const char* text) const
    {
        for (; *text != '\0'; ++text, ++i)
            if (at(i) != static_cast<uint8_t>(*text))
                return false;
        return true;
    }

    // Position of the first `c` at or after i, or -1.
    int32_t find(int32_t i, int c) const
    {
        for (; i < length_; ++i)
            if (bytes_[i] == c)
                return i;
        return -1;
    }

    // Whether the n bytes at i are exactly `text`.
    bool equals(int32_t i, int32_t n, const char* text) const
    {
        for (int32_t k = 0; k < n; ++k)
            if (text[k] == '\0' || at(i + k) != static_cast<uint8_t>(text[k]))
                return false;
        return text[n] == '\0';
    }

private:
    const uint8_t* bytes_;
    int32_t length_;
};

// ---- property parser -------------------------------------------------------

struct CategoryForm {
    const char* text;  // a form ending in "}" includes the closing brace
    int32_t code;
};

// Per first letter in the order they are tried; "Co}" needs its brace so that
// "Common" reaches the script lookup.
constexpr CategoryForm kCategoryForms[] = {
    {"Cc", CategoryCc}, {"Cf", CategoryCf}, {"Co}", CategoryCo}, {"Cn", CategoryCn}, {"Cs", CategoryCs},
    {"C}", CategoryC},
    {"Ll", CategoryLl}, {"Lu", CategoryLu}, {"Lt", CategoryLt}, {"Lm", CategoryLm}, {"Lo", CategoryLo},
    {"L&", CategoryCasedLetter}, {"L}", CategoryL},
    {"Mn", CategoryMn}, {"Mc", CategoryMc}, {"Me", CategoryMe}, {"M}", CategoryM},
    {"Nd", CategoryNd}, {"Nl", CategoryNl}, {"No", CategoryNo}, {"N}", CategoryN},
    {"Pc", CategoryPc}, {"Pd", CategoryPd}, {"Pe", CategoryPe}, {"Pf", CategoryPf}, {"Pi", CategoryPi},
    {"Po", CategoryPo}, {"Ps", CategoryPs}, {"P}", CategoryP},
    {"Sc", CategorySc}, {"Sk", CategorySk}, {"So", CategorySo}, {"Sm", CategorySm}, {"S}", CategoryS},
    {"Zl", CategoryZl}, {"Zp", CategoryZp}, {"Zs", CategoryZs}, {"Z}", CategoryZ},
};

int32_t majorCode(int letter)
{
    switch (letter) {
    case 'C': return CategoryC;
    case 'L': return CategoryL;
    case 'M': return CategoryM;
    case 'N': return CategoryN;
    case 'P': return CategoryP;
    case 'S': return CategoryS;
    case 'Z': return CategoryZ;
    default: return 0;
    }
}

// A name equal to a block name selects it; otherwise the first block whose
// name begins with it. -1 when the name begins none.
int32_t findBlock(const Pattern& p, int32_t name, int32_t length)
{
    for (int32_t i = 0; i < ucd::kBlockCount; ++i)
        if (p.equals(name, length, ucd::kBlocks[i].name))
            return i;
    for (int32_t i = 0; i < ucd::kBlockCount; ++i) {
        const char* block = ucd::kBlocks[i].name;
        int32_t k = 0;
        while (k < length && block[k] != '\0' && p.at(name + k) == static_cast<uint8_t>(block[k]))
            ++k;
        if (k == length)
            return i;
    }
    return -1;
}

int32_t findScript(const Pattern& p, int32_t name, int32_t length)
{
    for (int32_t i = 0; i < ucd::kScriptCount; ++i)
        if (p.equals(name, length, ucd::kScripts[i].name))
            return i;
    return -1;
}

// The braced form after "{". Stores the position after the property, or
// where parsing stopped, in *end.
bool parseBraced(const Pattern& p, int32_t pos, Node* nodes, int32_t* nodeIndex, int32_t negate, int32_t* end)
{
    *end = pos;
    if (p.at(pos) == '^') {
        if (negate != 0)
            return false;
        negate = -1;
        ++pos;
    }
    const int32_t name = pos;
    *end = name;
    const int first = p.at(name);
    if (first == 'A' && p.startsWith(name, "Any")) {
        *end = name + 3;
        if (p.at(*end) != '}')
            return false;
        nodes[(*nodeIndex)++] = Node{NodeCodeRange, 0, 0x10ffff, negate, 0};
        ++*end;
        return true;
    }
    for (const CategoryForm& form : kCategoryForms) {
        if (form.text[0] != first || !p.startsWith(name, form.text))
            continue;
        const int32_t length = static_cast<int32_t>(std::strlen(form.text));
        *end = name + length;
        if (form.text[length - 1] != '}') {
            if (p.at(*end) != '}')
                return false;
            ++*end;
        }
        nodes[(*nodeIndex)++] = Node{NodeCategory, form.code, negate, 0, 0};
        return true;
    }
    const int32_t close = p.find(name, '}');
    if (close < 0)
        return false;
    if (first == 'I') {
        const int32_t block = findBlock(p, name, close - name);
        if (block >= 0) {
            const ucd::Block& b = ucd::kBlocks[block];
            nodes[(*nodeIndex)++] = Node{NodeCodeRange, static_cast<int32_t>(b.first),
                                         static_cast<int32_t>(b.last), negate, 0};
            *end = close + 1;
            return true;
        }
    }
    const int32_t script = findScript(p, name, close - name);
    if (script < 0)
        return false;
    nodes[(*nodeIndex)++] = Node{NodeScript, 1, negate, ucd::kScripts[script].pairCount, script};
    *end = close + 1;
    return true;
}

// ---- class compiler --------------------------------------------------------

struct Span {
    int32_t low;
    int32_t high;
};

struct PosixName {
    const char* name;
    int32_t memberCount;
    // Each member is a range; low == high marks a NodeChar, low < 0 the word type.
    Span members[4];
};

constexpr int32_t kWordType = -1;

constexpr PosixName kPosixNames[] = {
    {"alnum", 3, {{'a', 'z'}, {'A', 'Z'}, {'0', '9'}}},
    {"alpha", 2, {{'a', 'z'}, {'A', 'Z'}}},
    {"ascii", 1, {{0, 127}}},
    {"blank", 2, {{' ', ' '}, {'\t', '\t'}}},
    {"cntrl", 1, {{0, 31}}},
    {"digit", 1, {{'0', '9'}}},
    {"graph", 1, {{33, 255}}},
    {"lower", 1, {{'a', 'z'}}},
    {"print", 1, {{32, 255}}},
    {"punct", 4, {{32, 47}, {58, 64}, {91, 96}, {123, 255}}},
    {"space", 2, {{9, 13}, {' ', ' '}}},
    {"upper", 1, {{'A', 'Z'}}},
    {"word", 1, {{kWordType, kWordType}}},
    {"xdigit", 3, {{'a', 'f'}, {'A', 'F'}, {'0', '9'}}},
};

class ClassCompiler {
public:
    ClassCompiler(const Pattern& pattern, Node* nodes, int32_t header)
        : p_(pattern), nodes_(nodes), header_(header), next_(header + 1)
    {
    }

    // On failure returns the status and leaves the offset in errorOffset().
    ZynStatus run(int32_t pos, int32_t* nodeIndex, int32_t* endPos);
    int32_t errorOffset() const { return errorOffset_; }

private:
    ZynStatus fail(ZynStatus status, int32_t offset)
    {
        errorOffset_ = offset;
        return status;
    }

    void append(const Node& node) { nodes_[next_++] = node; }

    // A value member, or the high end of the pending range. `errorAt` is the
    // offset reported when it lies below the range's low end.
    ZynStatus value(int32_t v, bool codePoint, int32_t errorAt, bool checkOrder = true);
    // A pending range becomes its low member followed by '-'.
    void fallApart();
    void other(const Node& node);

    ZynStatus dash(int32_t i);
    ZynStatus escape(int32_t i, int32_t* next);
    ZynStatus posixName(int32_t i, int32_t* next);
    bool unbracketedName(int32_t delimiter) const;
    ZynStatus finish(int32_t close);

    const Pattern& p_;
    Node* nodes_;
    int32_t header_;
    int32_t next_;
    int32_t errorOffset_ = 0;
    bool negated_ = false;
    bool pending_ = false;  // the last member is the low end of a range
    // The last member is a character or code point written as such, so a
    // "-" after it starts a range.
    bool lastIsValue_ = false;
};

ZynStatus ClassCompiler::value(int32_t v, bool codePoint, int32_t errorAt, bool checkOrder)
{
    if (pending_) {
        Node& low = nodes_[next_ - 1];
        const int32_t lowValue = low.a;
        // Braced values are unsigned 32-bit: \x{FFFFFFFF} is the top of the range.
        if (checkOrder && static_cast<uint32_t>(v) < static_cast<uint32_t>(lowValue))
            return fail(StatusRegExpBadClass, errorAt);
        low = Node{NodeRange, lowValue, v, 0, 0};
        pending_ = false;
        lastIsValue_ = false;
        return StatusOk;
    }
    append(Node{codePoint ? NodeCodePoint : NodeChar, v, 0, 0, 0});
    lastIsValue_ = true;
    return StatusOk;
}

void ClassCompiler::fallApart()
{
    if (!pending_)
        return;
    append(Node{NodeChar, '-', 0, 0, 0});
    pending_ = false;
    lastIsValue_ = true;
}

void ClassCompiler::other(const Node& node)
{
    fallApart();
    append(node);
    lastIsValue_ = false;
}

ZynStatus ClassCompiler::dash(int32_t i)
{
    if (pending_)
        return value('-', false, i);
    if (lastIsValue_ && p_.at(i + 1) != ']') {
        pending_ = true;
        return StatusOk;
    }
    return value('-', false, i);
}

// "[:" / "[." / "[=" written straight after an opening or escaped "[" and
// closed again before the next "]": a POSIX name missing its outer brackets.
bool ClassCompiler::unbracketedName(int32_t delimiter) const
{
    const int d = p_.at(delimiter);
    if (!isDelimiter(d))
        return false;
    for (int32_t j = delimiter + 1; j < p_.length() && p_.at(j) != ']'; ++j)
        if (p_.at(j) == d)
            return true;
    return false;
}

ZynStatus ClassCompiler::posixName(int32_t i, int32_t* next)
{
    const int d = p_.at(i + 1);
    const bool negated = p_.at(i + 2) == '^';
    const int32_t name = i + 2 + (negated ? 1 : 0);
    for (const PosixName& posix : kPosixNames) {
        const int32_t n = static_cast<int32_t>(std::strlen(posix.name));
        if (!p_.startsWith(name, posix.name) || p_.at(name + n) != d || p_.at(name + n + 1) != ']')
            continue;
        fallApart();
        if (posix.members[0].low == kWordType) {
            append(Node{NodeCharType, negated ? 'W' : 'w', 0, 0, 0});
        } else if (!negated || posix.memberCount == 1) {
            for (int m = 0; m < posix.memberCount; ++m) {
                const int32_t low = posix.members[m].low;
                const int32_t high = posix.members[m].high;
                const int32_t c = negated ? -1 : 0;
                append(low == high ? Node{NodeChar, low, 0, c, 0} : Node{NodeRange, low, high, c, 0});
            }
        } else {
            // Several members negated together: the gaps between them, so that a
            // character matches only outside every member. All members lie
            // below 256, so the last gap runs to the largest value.
            bool covered[256] = {};
            for (int m = 0; m < posix.memberCount; ++m)
                for (int32_t v = posix.members[m].low; v <= posix.members[m].high; ++v)
                    covered[v] = true;
            for (int32_t v = 0; v <= 256;) {
                if (v < 256 && covered[v]) {
                    ++v;
                    continue;
                }
                const int32_t start = v;
                while (v < 256 && !covered[v])
                    ++v;
                append(Node{NodeRange, start, v == 256 ? kLargestValue : v - 1, 0, 0});
                if (v == 256)
                    break;
            }
        }
        lastIsValue_ = false;
        *next = name + n + 2;
        return StatusOk;
    }
    // Not a name: "[" and the delimiter are members unless the text reads as
    // a closed name that is not one of the fourteen.
    const int32_t close = p_.at(i + 2) == ']' ? -1 : p_.find(i + 2, d);
    if (close >= 0 && (p_.at(close + 1) == ']' || p_.at(close + 1) == kEnd))
        return fail(StatusRegExpBadClass, i);
    if (ZynStatus status = value('[', false, i); status != StatusOk)
        return status;
    *next = i + 2;
    return value(d, false, i + 1);
}

ZynStatus ClassCompiler::escape(int32_t i, int32_t* next)
{
    const int e = p_.at(i + 1);
    *next = i + 2;
    switch (e) {
    case kEnd:
        return fail(StatusRegExpBadClass, p_.length());
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        int32_t j = i + 1;
        int32_t v = 0;
        while (j < i + 4 && isOctal(p_.at(j)))
            v = v * 8 + (p_.at(j++) - '0');
        *next = j;
        return value(v, false, j - 1);
    }
    case '8': case '9':
        *next = i + 1;
        return value(0, false, i);
    case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        other(Node{NodeCharType, e, 0, 0, 0});
        return StatusOk;
    case 'E':
        return StatusOk;
    case 'p': case 'P': {
        fallApart();
        int32_t end = 0;
        if (parseProperty(p_.bytes(), p_.length(), i + 1, nodes_, &next_, e == 'P' ? -1 : 0, &end) != 0)
            return fail(StatusRegExpBadEscape, end);
        lastIsValue_ = false;
        *next = end;
        return StatusOk;
    }
    case 'Q': {
        int32_t j = i + 2;
        for (; !(p_.at(j) == '\\' && p_.at(j + 1) == 'E'); ++j) {
            if (p_.at(j) == kEnd)
                return fail(StatusRegExpBadClass, p_.length());
            // The first byte completes a pending range whatever its value.
            value(p_.at(j), false, j, false);
        }
        if (j == i + 2)
            fallApart();
        *next = j + 2;
        return StatusOk;
    }
    case ']': return value(']', false, i + 1);
    case 'a': return value(7, false, i + 1);
    case 'b': return value(8, false, i + 1);
    case 'e': return value(27, false, i + 1);
    case 'f': return value(12, false, i + 1);
    case 'n': return value(10, false, i + 1);
    case 'r': return value(13, false, i + 1);
    case 't': return value(9, false, i + 1);
    case 'v': return value(11, false, i + 1);
    case 'c':
        if (p_.at(i + 2) == kEnd)
            return fail(StatusRegExpBadClass, p_.length());
        *next = i + 3;
        return value(controlEscape(p_.at(i + 2)), false, i + 1);
    case 'x': {
        int32_t j = i + 2;
        uint32_t v = 0;
        if (p_.at(j) == '{') {
            for (++j; j < i + 11 && hexDigit(p_.at(j)) >= 0; ++j)
                v = v << 4 | static_cast<uint32_t>(hexDigit(p_.at(j)));
            if (p_.at(j) != '}')
                return fail(StatusRegExpBadEscape, j);
            *next = j + 1;
            return value(static_cast<int32_t>(v), true, j);
        }
        for (; j < i + 4 && hexDigit(p_.at(j)) >= 0; ++j)
            v = v << 4 | static_cast<uint32_t>(hexDigit(p_.at(j)));
        *next = j;
        return value(static_cast<int32_t>(v), false, j - 1);
    }
    default:
        if (ZynStatus status = value(e, false, i); status != StatusOk)
            return status;
        if (e == '[' && unbracketedName(i + 2))
            return fail(StatusRegExpBadClass, i + 2);
        return StatusOk;
    }
}

ZynStatus ClassCompiler::finish(int32_t close)
{
    // A range still open here ("[a-\E]") means its two characters.
    fallApart();
    const int32_t count = next_ - header_ - 1;
    if (count == 0)
        return fail(StatusRegExpBadGroup, close);
    if (count == 1 && !negated_) {
        const Node member = nodes_[header_ + 1];
        if (member.kind == NodeChar && member.a == '^')
            return fail(StatusRegExpBadGroup, close);
        if (member.kind == NodeChar || member.kind == NodeCharType) {
            nodes_[header_] = member;
            next_ = header_ + 1;
            return StatusOk;
        }
    }
    nodes_[header_] = Node{NodeClass, negated_ ? -1 : 0, count, 0, 0};
    return StatusOk;
}

ZynStatus ClassCompiler::run(int32_t pos, int32_t* nodeIndex, int32_t* endPos)
{
    int32_t i = pos + 1;
    if (unbracketedName(i))
        return fail(StatusRegExpBadClass, i);
    if (p_.at(i) == '^') {
        negated_ = true;
        ++i;
    }
    if (p_.at(i) == ']' || p_.at(i) == '-') {
        value(p_.at(i), false, i);
        ++i;
    }
    for (;;) {
        const int c = p_.at(i);
        ZynStatus status = StatusOk;
        if (c == kEnd)
            return fail(StatusRegExpBadClass, p_.length());
        if (c == ']') {
            if ((status = finish(i)) != StatusOk)
                return status;
            *nodeIndex = next_;
            *endPos = i + 1;
            return StatusOk;
        }
        if (c == '[' && isDelimiter(p_.at(i + 1))) {
            status = posixName(i, &i);
        } else if (c == '-') {
            status = dash(i++);
        } else if (c == '\\') {
            status = escape(i, &i);
        } else {
            uint32_t v = 0;
            const int n = utf8::decode(p_.bytes() + i, static_cast<size_t>(p_.length() - i), &v);
            // A decoded character above 0x7F is compared by value, never as a byte.
            status = value(static_cast<int32_t>(v), n > 1, i);
            i += n;
        }
        if (status != StatusOk)
            return status;
    }
}

}  // namespace

ZynStatus compileClass(const uint8_t* pattern, int32_t patternLength, int32_t pos, Node* nodes,
                       int32_t* nodeIndex, int32_t* endPos)
{
    const Pattern p(pattern, patternLength);
    ClassCompiler compiler(p, nodes, *nodeIndex);
    const ZynStatus status = compiler.run(pos, nodeIndex, endPos);
    if (status != StatusOk)
        *endPos = compiler.errorOffset();
    return status;
}

int32_t parseProperty(const uint8_t* pattern, int32_t patternLength, int32_t pos, Node* nodes,
                      int32_t* nodeIndex, int32_t negate, int32_t* endPos)
{
    const Pattern p(pattern, patternLength);
    const int letter = p.at(pos + 1);
    if (majorCode(letter) != 0) {
        nodes[(*nodeIndex)++] = Node{NodeCategory, majorCode(letter), negate, 0, 0};
        *endPos = pos + 2;
        return 0;
    }
    if (letter != '{') {
        *endPos = pos + 1;
        return -1;
    }
    return parseBraced(p, pos + 2, nodes, nodeIndex, negate, endPos) ? 0 : -1;
}

bool matchesCodePointNode(const Node& node, uint32_t cp, int32_t options)
{
    switch (node.kind) {
    case NodeCodePoint: {
        const uint32_t a = static_cast<uint32_t>(node.a);
        return (options & OptionIgnoreCase) != 0 ? lowerOf(cp) == lowerOf(a) : cp == a;
    }
    case NodeCategory: {
        const int32_t g = categoryOf(cp);
        const int32_t k = node.a;
        const bool match = (g & ~kCategoryMinorBits) == (k & ~kCategoryMinorBits) &&
                           ((k & kCategoryMinorBits) == 0 || (g & k & kCategoryMinorBits) != 0);
        return match != (node.b != 0);
    }
    case NodeCodeRange: {
        const bool match = static_cast<int64_t>(cp) >= node.a && static_cast<int64_t>(cp) <= node.b;
        return match != (node.c != 0);
    }
    case NodeScript:
        return (node.d >= 0 && scriptOf(cp) == node.d) != (node.b != 0);
    default:
        return false;
    }
}

}  // namespace zyn::regex
