// The pattern compiler: turns a NUL-terminated pattern and an option string
// into the node program of a compiled-pattern block (regex/pattern.h).
//
// Two passes. The validation pass only balances parentheses, comments and
// quoting and counts the capturing groups, so that its errors win wherever
// they lie and back-references may name groups that open later. The
// generation pass then emits nodes construct by construct, straight into the
// caller's block: literal bytes collect in a pending run that is emitted as one
// NodeChar or NodeString when any other token arrives, quantifiers patch the
// node just written, and a group close edits its own body in place (serials,
// alternatives, removal of plain (?:...) groups, lookbehind lengths). Bracket
// classes and \p properties are compiled by regex/classes.cpp.
//
// The pattern is never read past its NUL: every look-ahead goes through at(),
// which answers 0 at and beyond the end. The program fits the block because
// each pattern byte yields at most one node, apart from a few constructs whose
// several bytes yield a few nodes, and a literal run of k bytes costs one node
// and k bytes.
#include <cstring>

#include "frame/impls.h"
#include "frame/thread_stack.h"
#include "regex/classes.h"
#include "regex/pattern.h"
#include "regex/work_area.h"
#include "strings/utf8.h"
#include "zyncore.h"

namespace zyn::regex {
namespace {

constexpr int32_t kMaxSerial = 999;
constexpr int32_t kMaxDepth = 999;
constexpr int32_t kMaxCaptures = 1000;
constexpr int32_t kMaxWrittenCount = 65535;
// Longest pattern whose block size still fits the signed 32-bit size.
constexpr int32_t kMaxPatternLength = (INT32_MAX - kBlockFixedSize) / kNodeSize;
// Stack kept free below a frame of a recursive analysis for what it calls
// before its next check.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kAnalysisReserve = 8 * 1024;
#else
constexpr uintptr_t kAnalysisReserve = 1024;
#endif

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// "\a", "\e", "\f", "\n", "\r", "\t", "\v": the control character, else -1.
int32_t controlLetterValue(uint8_t c)
{
    static constexpr char kLetters[] = "aefnrtv";
    static constexpr int32_t kValues[] = {7, 27, 12, 10, 13, 9, 11};
    const char* found = c == 0 ? nullptr : std::strchr(kLetters, c);
    return found == nullptr ? -1 : kValues[found - kLetters];
}

// White space that extended mode skips (vertical tab is not among it).
bool isExtendedSpace(uint8_t c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

int32_t optionBit(uint8_t c)
{
    switch (c) {
    case 's':
        return OptionDotAll;
    case 'm':
        return OptionMultiLine;
    case 'i':
        return OptionIgnoreCase;
    case 'x':
        return OptionExtended;
    default:
        return 0;
    }
}

int32_t capAdd(int64_t a, int64_t b)
{
    return static_cast<int32_t>(a + b > kUnbounded ? kUnbounded : a + b);
}

// Read access to the pattern that answers 0 at and past its end.
struct Pattern {
    const uint8_t* bytes;
    int32_t length;

    uint8_t at(int32_t i) const { return static_cast<uint32_t>(i) < static_cast<uint32_t>(length) ? bytes[i] : 0; }

    // Index of the first `c` at or after `from`, or -1.
    int32_t find(int32_t from, uint8_t c) const
    {
        for (int32_t i = from; i < length; ++i)
            if (bytes[i] == c)
                return i;
        return -1;
    }

    // Index of the first "\E" at or after `from`, or -1.
    int32_t findQuoteEnd(int32_t from) const
    {
        for (int32_t i = from; i + 1 < length; ++i)
            if (bytes[i] == '\\' && bytes[i + 1] == 'E')
                return i;
        return -1;
    }
};

struct Failure {
    ZynStatus status = StatusOk;
    int32_t offset = 0;
};

// Value of an octal escape's digits from `pos`, at most `limit` of them;
// stores the position after them.
int32_t readOctal(const Pattern& p, int32_t pos, int32_t limit, int32_t* end)
{
    int32_t value = 0;
    for (; limit > 0 && p.at(pos) >= '0' && p.at(pos) <= '7'; --limit, ++pos)
        value = value * 8 + (p.at(pos) - '0');
    *end = pos;
    return value;
}

// ---------------------------------------------------------------------------
// Validation pass.

// Skips the bracket class whose "[" is at `i` the way the class compiler reads
// it, so that both agree where it ends; answers the position after its "]"
// (or the end of the pattern).
bool skipClass(const Pattern& p, int32_t i, int32_t* next, Failure* failure)
{
    int32_t j = i + 1;
    if (p.at(j) == '^')
        ++j;
    if (p.at(j) == ']')
        ++j;
    while (j < p.length) {
        const uint8_t c = p.bytes[j];
        if (c == ']') {
            *next = j + 1;
            return true;
        }
        if (c == '\\') {
            if (p.at(j + 1) == 'Q') {
                const int32_t end = p.findQuoteEnd(j + 2);
                if (end < 0) {
                    *failure = {StatusRegExpBadClass, p.length};
                    return false;
                }
                j = end + 2;
            } else {
                j += p.at(j + 1) == 'c' ? 3 : 2;
            }
            continue;
        }
        const uint8_t delimiter = p.at(j + 1);
        if (c == '[' && (delimiter == ':' || delimiter == '.' || delimiter == '=') && p.at(j + 2) != ']') {
            const int32_t close = p.find(j + 2, delimiter);
            if (close >= 0 && p.at(close + 1) == ']') {
                j = close + 2;
                continue;
            }
        }
        ++j;
    }
    *next = p.length;
    return true;
}

// Balances parentheses, comments and quoting; counts capturing groups.
bool validate(const Pattern& p, int32_t options, int32_t* groupCount, Failure* failure)
{
    static_assert(kMaxDepth < 1000);
    bool extended[kMaxDepth + 2];
    int32_t depth = 0;
    int32_t captures = 0;
    extended[0] = (options & OptionExtended) != 0;
    int32_t i = 0;
    while (i < p.length) {
        const uint8_t c = p.bytes[i];
        if (c == '\\') {
            if (p.at(i + 1) == 'Q') {
                const int32_t end = p.findQuoteEnd(i + 2);
                i = end < 0 ? p.length : end + 2;
            } else {
                i += p.at(i + 1) == 'c' ? 3 : 2;
            }
        } else if (c == '[') {
            if (!skipClass(p, i, &i, failure))
                return false;
        } else if (c == '(') {
            if (++depth > kMaxDepth) {
                *failure = {StatusRegExpBadGroup, i};
                return false;
            }
            extended[depth] = extended[depth - 1];
            if (p.at(i + 1) != '?') {
                if (++captures > kMaxCaptures) {
                    *failure = {StatusRegExpBadGroup, i};
                    return false;
                }
                i += 1;
                continue;
            }
            const uint8_t kind = p.at(i + 2);
            if (kind == '#') {
                const int32_t close = p.find(i + 3, ')');
                if (close < 0) {
                    *failure = {StatusRegExpBadGroup, p.length};
                    return false;
                }
                --depth;
                i = close + 1;
            } else if (kind == '(') {
                // The condition's own parenthesis.
                if (++depth > kMaxDepth) {
                    *failure = {StatusRegExpBadGroup, i + 2};
                    return false;
                }
                extended[depth] = extended[depth - 1];
                i += 3;
            } else if (optionBit(kind) != 0 || kind == '-') {
                bool on = true;
                bool x = extended[depth - 1];
                int32_t j = i + 2;
                for (; optionBit(p.at(j)) != 0 || p.at(j) == '-'; ++j) {
                    if (p.at(j) == '-')
                        on = false;
                    else if (p.at(j) == 'x')
                        x = on;
                }
                if (p.at(j) == ')') {
                    --depth;
                    extended[depth] = x;
                    i = j + 1;
                } else if (p.at(j) == ':') {
                    extended[depth] = x;
                    i = j + 1;
                } else {
                    i = j;  // malformed flags: the generation pass reports them
                }
            } else {
                i += 2;
            }
        } else if (c == ')') {
            if (--depth < 0) {
                *failure = {StatusRegExpBadGroup, i};
                return false;
            }
            ++i;
        } else if (c == '#' && extended[depth]) {
            const int32_t newline = p.find(i + 1, '\n');
            i = newline < 0 ? p.length : newline + 1;
        } else {
            ++i;
        }
    }
    if (depth > 0) {
        *failure = {StatusRegExpBadGroup, p.length};
        return false;
    }
    *groupCount = captures + 1;
    return true;
}

// ---------------------------------------------------------------------------
// Generation pass.

// A counted quantifier "{n}", "{n,}", "{n,m}", "{,m}" or "{}" at `pos`.
struct Count {
    bool isQuantifier = false;
    int32_t min = 0;
    int32_t max = 0;
    int32_t end = 0;          // position after the "}"
    int32_t errorOffset = -1;  // >= 0 when the counts are out of range
};

Count parseCount(const Pattern& p, int32_t pos)
{
    Count count;
    auto readNumber = [&](int32_t* j, int32_t* digits) {
        int32_t value = 0;
        for (*digits = 0; isDigit(p.at(*j)); ++*j, ++*digits)
            value = value > kMaxWrittenCount ? value : value * 10 + (p.at(*j) - '0');
        return value;
    };
    int32_t j = pos + 1;
    int32_t digits = 0;
    count.min = readNumber(&j, &digits);
    bool maxTooLarge = false;
    int32_t maxStart = 0;
    if (p.at(j) == '}') {
        count.max = count.min;
    } else if (p.at(j) == ',') {
        maxStart = ++j;
        const int32_t max = readNumber(&j, &digits);
        if (p.at(j) != '}')
            return count;
        count.max = digits > 0 ? max : kUnbounded;
        maxTooLarge = digits > 0 && max > kMaxWrittenCount;
    } else {
        return count;
    }
    count.isQuantifier = true;
    count.end = j + 1;
    if (count.min > kMaxWrittenCount)
        count.errorOffset = pos + 1;
    else if (maxTooLarge)
        count.errorOffset = maxStart;
    else if (count.max < count.min)
        count.errorOffset = pos + 1;
    return count;
}

bool startsQuantifier(const Pattern& p, int32_t pos)
{
    const uint8_t c = p.at(pos);
    return c == '*' || c == '+' || c == '?' || (c == '{' && parseCount(p, pos).isQuantifier);
}

// Position of the next construct that emits something: skips extended-mode
// white space and comments, "(?#...)", "(?)", "(?x)", "(?-x)", "\E" and
// "\Q\E", which all emit nothing, so that a quantifier behind them is seen.
int32_t skipEmpty(const Pattern& p, int32_t pos, int32_t options)
{
    bool extended = (options & OptionExtended) != 0;
    for (;;) {
        const uint8_t c = p.at(pos);
        if (extended && isExtendedSpace(c)) {
            ++pos;
        } else if (extended && c == '#') {
            const int32_t newline = p.find(pos + 1, '\n');
            pos = newline < 0 ? p.length : newline + 1;
        } else if (c == '\\' && p.at(pos + 1) == 'E') {
            pos += 2;
        } else if (c == '\\' && p.at(pos + 1) == 'Q' && p.at(pos + 2) == '\\' && p.at(pos + 3) == 'E') {
            pos += 4;
        } else if (c == '(' && p.at(pos + 1) == '?' && p.at(pos + 2) == '#' && p.find(pos + 3, ')') >= 0) {
            pos = p.find(pos + 3, ')') + 1;
        } else if (c == '(' && p.at(pos + 1) == '?' && p.at(pos + 2) == ')') {
            pos += 3;
        } else if (c == '(' && p.at(pos + 1) == '?' && p.at(pos + 2) == 'x' && p.at(pos + 3) == ')') {
            extended = true;
            pos += 4;
        } else if (c == '(' && p.at(pos + 1) == '?' && p.at(pos + 2) == '-' && p.at(pos + 3) == 'x' &&
                   p.at(pos + 4) == ')') {
            extended = false;
            pos += 5;
        } else {
            return pos;
        }
    }
}

bool isSingleCharacter(int32_t kind)
{
    switch (kind) {
    case NodeChar:
    case NodeCharType:
    case NodeCodePoint:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript:
    case NodeExtSeq:
        return true;
    default:
        return false;
    }
}

struct BodyLength;

class Generator {
public:
    Generator(const Pattern& pattern, Node* nodes, int32_t options, int32_t groupCount)
        : p_(pattern), nodes_(nodes), options_(options), groupCount_(groupCount),
          stackFloor_(stackFloor(frameAddress()) + kAnalysisReserve)
    {
    }

    bool run(bool anchor);
    const Failure& failure() const { return failure_; }
    int32_t nodeCount() const { return n_; }
    int32_t requiredLiteral() const { return candidate_; }

private:
    struct Level {
        int32_t open;     // index of the open node
        int32_t serial;
        int32_t savedOptions;
    };

    bool fail(ZynStatus status, int32_t offset)
    {
        failure_ = {status, offset};
        return false;
    }

    Node& emit(int32_t kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0)
    {
        Node& node = nodes_[n_++];
        node = {kind, a, b, c, d};
        return node;
    }

    void emitItem(int32_t kind, int32_t a = 0, int32_t b = 0)
    {
        lastItem_ = n_;
        emit(kind, a, b);
    }

    bool quantifierFollows(int32_t pos) const { return startsQuantifier(p_, skipEmpty(p_, pos, options_)); }

    void makeCandidate(int32_t index)
    {
        if (depth_ == 0 && candidate_ != kTopLevelAlternation) {
            candidate_ = index;
            candidateOptions_ = options_;
        }
    }

    void emitBytes(int32_t start, int32_t length);
    void emitLiteral(int32_t start, int32_t length);
    void flush();
    void emitEscapeChar(int32_t value);
    void emitCharType(uint8_t letter, int32_t next);
    bool quantifier(int32_t at, int32_t min, int32_t max, bool lazy);
    bool escape();
    bool openGroup();
    void open(int32_t kind, int32_t c = 0);
    bool flags(int32_t at);
    bool condition();
    bool closeGroup();
    int32_t openOf(int32_t end) const;
    int32_t simpleLength(int32_t from, int32_t to) const;
    bool fixedLength(int32_t from, int32_t to, BodyLength* length) const;
    bool finish();

    const Pattern& p_;
    Node* nodes_;
    int32_t options_;
    int32_t groupCount_;
    int32_t pos_ = 0;
    int32_t run_ = 0;  // pending literal bytes: the run_ bytes before pos_
    int32_t n_ = 0;
    int32_t depth_ = 0;
    int32_t nextSerial_ = 1;
    int32_t nextCapture_ = 1;
    int32_t candidate_ = kNoRequiredLiteral;
    int32_t candidateOptions_ = 0;
    int32_t lastItem_ = -1;     // first node of the last item: node, class or group
    int32_t lastLiteral_ = -1;  // last node made of literal pattern bytes
    Failure failure_;
    int32_t innermostOpen_ = -1;  // open node of the innermost open group
    // Where the recursion of fixedLength stops: its body nests groups.
    uintptr_t stackFloor_;
};

// A literal of pattern bytes: one NodeChar or a NodeString whose `d` holds the
// pattern offset until finish() copies the bytes into the block.
void Generator::emitBytes(int32_t start, int32_t length)
{
    lastItem_ = n_;
    if (length == 1)
        emit(NodeChar, p_.bytes[start]);
    else
        emit(NodeString, 0, length, 0, start);
}

// A literal that may become the required literal.
void Generator::emitLiteral(int32_t start, int32_t length)
{
    emitBytes(start, length);
    lastLiteral_ = n_ - 1;
    makeCandidate(n_ - 1);
}

void Generator::flush()
{
    if (run_ > 0)
        emitLiteral(pos_ - run_, run_);
    run_ = 0;
}

void Generator::emitEscapeChar(int32_t value)
{
    emitItem(NodeChar, value);
    makeCandidate(n_ - 1);
}

// ".", "\d" and the other character types: runs of one letter fold into one
// item and a repeat.
void Generator::emitCharType(uint8_t letter, int32_t next)
{
    auto standalone = [&](int32_t i) {
        return i >= 0 && i == lastItem_ && nodes_[i].kind == NodeCharType && nodes_[i].a == letter;
    };
    const bool quantified = quantifierFollows(next);
    if (standalone(n_ - 1)) {
        emit(NodeRepeat, quantified ? 1 : 2, quantified ? 1 : 2);
    } else if (n_ >= 2 && isRepeat(nodes_[n_ - 1].kind) && standalone(n_ - 2)) {
        if (!quantified) {
            Node& repeat = nodes_[n_ - 1];
            repeat.a = capAdd(repeat.a, 1);
            repeat.b = capAdd(repeat.b, 1);
        }
    } else {
        emitItem(NodeCharType, letter);
    }
}

bool Generator::quantifier(int32_t at, int32_t min, int32_t max, bool lazy)
{
    // The quantifier takes the last literal byte only.
    bool fromLiteral = false;
    if (run_ > 0) {
        if (run_ > 1)
            emitBytes(pos_ - run_, run_ - 1);
        emitItem(NodeChar, p_.bytes[pos_ - 1]);
        run_ = 0;
        fromLiteral = true;
    } else if (n_ > 0 && nodes_[n_ - 1].kind == NodeString) {
        Node& string = nodes_[n_ - 1];
        const int32_t last = p_.bytes[string.d + string.b - 1];
        if (string.b == 2)
            string = {NodeChar, p_.bytes[string.d], 0, 0, 0};
        else
            string.b -= 1;
        emitItem(NodeChar, last);
        fromLiteral = true;
    } else {
        fromLiteral = n_ - 1 == lastLiteral_;
    }
    if (n_ == 0)
        return fail(StatusRegExpBadQuantifier, at);
    Node& previous = nodes_[n_ - 1];
    if (isRepeat(previous.kind)) {
        const uint8_t before = p_.at(at - 1);
        if (before == '*' || before == '+' || before == '?' || before == '}')
            return fail(StatusRegExpBadQuantifier, at);
        previous.kind = NodeRepeat;
        previous.a = capAdd(previous.a, min);
        previous.b = capAdd(previous.b, max);
        return true;
    }
    if (previous.kind == NodeAlt || previous.kind == NodeSetOptions ||
        (isGroupOpen(previous.kind) && previous.kind != NodeCondGroup))
        return fail(StatusRegExpBadQuantifier, at);
    if ((previous.kind == NodeChar || previous.kind == NodeCodePoint) && candidate_ != kTopLevelAlternation) {
        if (depth_ == 0 && min >= 1 && fromLiteral) {
            candidate_ = n_ - 1;
            candidateOptions_ = options_;
        } else {
            candidate_ = kNoRequiredLiteral;
        }
    }
    if (previous.kind == NodeGroupEnd) {
        const int32_t openIndex = openOf(n_ - 1);
        const Node& openNode = nodes_[openIndex];
        if (isLookaround(openNode.kind)) {
            // A lookaround matches nothing, so repeating it changes nothing;
            // an optional one can go altogether.
            if (min == 0) {
                nextSerial_ = -openNode.a;
                n_ = openIndex;
                lastItem_ = -1;
                lastLiteral_ = -1;
            }
            return true;
        }
        if (previous.c == 1)
            previous.c = -1;
    }
    emit(lazy ? NodeRepeatLazy : NodeRepeat, min, max);
    return true;
}

bool Generator::escape()
{
    const int32_t at = pos_;
    const uint8_t c = p_.at(at + 1);
    if (at + 1 >= p_.length)
        return fail(StatusRegExpBadEscape, at);
    pos_ = at + 2;
    switch (c) {
    case '0':
        emitEscapeChar(readOctal(p_, pos_, 2, &pos_));
        return true;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        if (!isDigit(p_.at(at + 2))) {
            if (c - '0' >= groupCount_)
                return fail(StatusRegExpBadReference, at + 1);
            emitItem(NodeBackRef, c - '0');
            return true;
        }
        int32_t number = 0;
        int32_t end = at + 1;
        for (; end < at + 4 && isDigit(p_.at(end)); ++end)
            number = number * 10 + (p_.at(end) - '0');
        if (number < groupCount_) {
            emitItem(NodeBackRef, number);
            pos_ = end;
            return true;
        }
        // Not a group: as many octal digits as there are, at most three.
        emitEscapeChar(readOctal(p_, at + 1, 3, &pos_));
        return true;
    }
    case 'A': case 'B': case 'G': case 'Z': case 'b': case 'z':
        emitItem(NodeAssert, c);
        return true;
    case 'C':
        emitItem(NodeAnyByte);
        return true;
    case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
        emitCharType(c, pos_);
        return true;
    case 'E':
        return true;
    case 'p': case 'P': {
        const int32_t first = n_;
        int32_t end = 0;
        if (parseProperty(p_.bytes, p_.length, at + 1, nodes_, &n_, c == 'P' ? -1 : 0, &end) != 0)
            return fail(StatusRegExpBadEscape, end);
        lastItem_ = first;
        pos_ = end;
        return true;
    }
    case 'Q': {
        const int32_t close = p_.findQuoteEnd(pos_);
        const int32_t end = close < 0 ? p_.length : close;
        if (end > pos_)
            emitLiteral(pos_, end - pos_);
        pos_ = close < 0 ? p_.length : close + 2;
        return true;
    }
    case 'X':
        emitItem(NodeExtSeq);
        return true;
    case 'c': {
        if (at + 2 >= p_.length)
            return fail(StatusRegExpBadEscape, at);
        emitEscapeChar(controlEscape(p_.bytes[at + 2]));
        pos_ = at + 3;
        return true;
    }
    case 'x': {
        if (p_.at(pos_) == '{') {
            uint32_t value = 0;
            int32_t end = pos_ + 1;
            for (; end < pos_ + 9 && hexDigit(p_.at(end)) >= 0; ++end)
                value = value * 16 + static_cast<uint32_t>(hexDigit(p_.at(end)));
            if (p_.at(end) != '}')
                return fail(StatusRegExpBadEscape, pos_ + 1);
            emitItem(NodeCodePoint, static_cast<int32_t>(value));
            pos_ = end + 1;
            return true;
        }
        int32_t value = 0;
        for (int i = 0; i < 2 && hexDigit(p_.at(pos_)) >= 0; ++i, ++pos_)
            value = value * 16 + hexDigit(p_.at(pos_));
        emitEscapeChar(value);
        return true;
    }
    default:
        if (controlLetterValue(c) >= 0) {
            emitEscapeChar(controlLetterValue(c));
            return true;
        }
        // Any other character stands for itself and starts a new run.
        run_ = 1;
        return true;
    }
}

// Until its group closes, an open node holds what closing needs instead of
// its final fields: the serial, the options to restore and the open node of
// the enclosing group, so that no stack of levels is needed.
void Generator::open(int32_t kind, int32_t c)
{
    ++depth_;
    emit(kind, nextSerial_, options_, c, innermostOpen_);
    innermostOpen_ = n_ - 1;
    ++nextSerial_;
}

// "(?" and flag letters, at the first letter; ends in ":" (a group) or ")".
bool Generator::flags(int32_t at)
{
    int32_t updated = options_;
    bool on = true;
    int32_t j = at;
    for (; optionBit(p_.at(j)) != 0 || p_.at(j) == '-'; ++j) {
        if (p_.at(j) == '-')
            on = false;
        else
            updated = on ? updated | optionBit(p_.at(j)) : updated & ~optionBit(p_.at(j));
    }
    if (p_.at(j) == ':') {
        open(NodeOptionGroup, updated);
        options_ = updated;
    } else if (p_.at(j) == ')') {
        const int32_t length = j - at;
        const bool onlyX = (length == 1 && p_.at(at) == 'x') ||
                           (length == 2 && p_.at(at) == '-' && p_.at(at + 1) == 'x');
        options_ = updated;
        if (!onlyX)
            emitItem(NodeSetOptions, updated);
    } else {
        return fail(StatusRegExpBadGroup, j);
    }
    pos_ = j + 1;
    return true;
}

// "(?(" at pos_: a lookaround condition or a group number.
bool Generator::condition()
{
    const int32_t at = pos_;
    const uint8_t c = p_.at(at + 3);
    if (c == '?') {
        open(NodeCondGroup);
        pos_ = at + 2;  // the lookaround is compiled as a group of its own
        return true;
    }
    if (c == ')')
        return fail(StatusRegExpBadReference, at + 3);
    if (!isDigit(c))
        return fail(StatusRegExpBadGroup, at + 2);
    int32_t number = 0;
    int32_t j = at + 3;
    for (; j < at + 6 && isDigit(p_.at(j)); ++j)
        number = number * 10 + (p_.at(j) - '0');
    if (p_.at(j) != ')')
        return fail(StatusRegExpBadGroup, j);
    if (number == 0)
        return fail(StatusRegExpBadReference, j + 1 - (j - (at + 3)));
    open(NodeCondGroup);
    emitItem(NodeBackRef, number);
    pos_ = j + 1;
    return true;
}

bool Generator::openGroup()
{
    const int32_t at = pos_;
    if (nextSerial_ > kMaxSerial)
        return fail(StatusRegExpBadGroup, at);
    if (p_.at(at + 1) != '?') {
        open(NodeCapture, nextCapture_++);
        pos_ = at + 1;
        return true;
    }
    const uint8_t c = p_.at(at + 2);
    pos_ = at + 3;
    switch (c) {
    case ':':
        open(NodeGroup);
        return true;
    case '=':
        open(NodeLookahead);
        return true;
    case '!':
        open(NodeNegLookahead);
        return true;
    case '>':
        open(NodeOnceGroup);
        return true;
    case '<':
        if (p_.at(at + 3) != '=' && p_.at(at + 3) != '!')
            return fail(StatusRegExpBadGroup, at + 3);
        open(p_.at(at + 3) == '=' ? NodeLookbehind : NodeNegLookbehind);
        pos_ = at + 4;
        return true;
    case '#': {
        const int32_t close = p_.find(at + 3, ')');
        if (close < 0)
            return fail(StatusRegExpBadGroup, p_.length);
        pos_ = close + 1;
        return true;
    }
    case ')':
        return true;
    case '(':
        pos_ = at;
        return condition();
    default:
        if (optionBit(c) != 0 || c == '-')
            return flags(at + 2);
        return fail(StatusRegExpBadGroup, at + 2);
    }
}

// Index of the open node of the NodeGroupEnd at `end`: normally the last
// item, but an optional lookaround removed since may have hidden it.
int32_t Generator::openOf(int32_t end) const
{
    if (lastItem_ >= 0 && isGroupOpen(nodes_[lastItem_].kind) && nodes_[lastItem_].b == end - lastItem_ - 1)
        return lastItem_;
    int32_t nested = 0;
    for (int32_t i = end - 1;; --i) {
        if (nodes_[i].kind == NodeGroupEnd)
            ++nested;
        else if (isGroupOpen(nodes_[i].kind) && nested-- == 0)
            return i;
    }
}

// Length of a body made only of one-character items, strings, classes and
// repeats (repeats count 0); -1 for any other body.
int32_t Generator::simpleLength(int32_t from, int32_t to) const
{
    int32_t length = 0;
    for (int32_t i = from; i < to; ++i) {
        const Node& node = nodes_[i];
        if (isSingleCharacter(node.kind)) {
            length += 1;
        } else if (node.kind == NodeString) {
            length += node.b;
        } else if (node.kind == NodeClass) {
            length += 1;
            i += node.b;
        } else if (!isRepeat(node.kind)) {
            return -1;
        }
    }
    return length;
}

// Lookbehind lengths are computed exactly however large they get, so that a
// huge part multiplied by {0} still counts 0 and two huge alternatives are
// told apart: a value capped where it stops mattering, plus its residues
// modulo two primes for the comparisons beyond the cap.
struct BodyLength {
    static constexpr uint64_t kCap = uint64_t{1} << 40;
    static constexpr uint64_t kPrimeA = 4294967291u;
    static constexpr uint64_t kPrimeB = 4294967279u;
    uint64_t capped = 0;
    uint64_t residueA = 0;
    uint64_t residueB = 0;

    static BodyLength of(uint64_t n) { return {n < kCap ? n : kCap, n % kPrimeA, n % kPrimeB}; }
    BodyLength plus(const BodyLength& o) const
    {
        return {capped + o.capped < kCap ? capped + o.capped : kCap, (residueA + o.residueA) % kPrimeA,
                (residueB + o.residueB) % kPrimeB};
    }
    BodyLength times(uint64_t n) const
    {
        const uint64_t product = n == 0 ? 0 : (capped > kCap / n ? kCap : capped * n);
        return {product < kCap ? product : kCap, residueA * (n % kPrimeA) % kPrimeA, residueB * (n % kPrimeB) % kPrimeB};
    }
    bool operator==(const BodyLength& o) const
    {
        return capped == o.capped && residueA == o.residueA && residueB == o.residueB;
    }
};

// Counts the characters of a run of literal bytes fed in order, by the
// character length rule the matcher walks back with. A byte repeated many
// times is a character of its own everywhere but near the ends of its run,
// so only twelve copies are fed and the rest counted.
class CharacterCounter {
public:
    void feed(uint8_t byte, uint64_t copies)
    {
        const uint64_t fed = copies > 12 ? 6 : copies;
        for (uint64_t k = 0; k < fed; ++k)
            push(byte);
        if (copies > 12) {
            characters_ += copies - 12;
            for (int k = 0; k < 6; ++k)
                push(byte);
        }
    }
    uint64_t finish()
    {
        while (pending_ > 0)
            takeOne();
        const uint64_t n = characters_;
        characters_ = 0;
        return n;
    }

private:
    void push(uint8_t byte)
    {
        window_[pending_++] = byte;
        if (pending_ == sizeof(window_))
            takeOne();
    }
    void takeOne()
    {
        uint32_t value = 0;
        const int length = utf8::decode(window_, static_cast<size_t>(pending_), &value);
        std::memmove(window_, window_ + length, static_cast<size_t>(pending_ - length));
        pending_ -= length;
        ++characters_;
    }

    uint8_t window_[6] = {};
    int pending_ = 0;
    uint64_t characters_ = 0;
};

// Fixed length in characters of a lookbehind body (or of a group nested in
// it); false when its alternatives differ. Repeats in it have min == max.
// Literal bytes are counted as the characters they form together, so that a
// character split into byte nodes by a quantifier still counts once. Nested
// groups recurse: where the stack runs out the length counts as unknown, and
// the lookbehind is refused like one nested beyond the limits.
bool Generator::fixedLength(int32_t from, int32_t to, BodyLength* length) const
{
    if (frameAddress() < stackFloor_)
        return false;
    bool haveFirst = false;
    BodyLength first;
    BodyLength total;
    BodyLength item;  // the last item that is not literal bytes, until its repeat is known
    bool itemPending = false;
    CharacterCounter literal;
    const auto settle = [&]() {
        if (itemPending)
            total = total.plus(item);
        itemPending = false;
        total = total.plus(BodyLength::of(literal.finish()));
    };
    for (int32_t i = from; i < to;) {
        const Node& node = nodes_[i];
        int32_t skip = 1;
        if (node.kind == NodeAlt) {
            settle();
            if (haveFirst && !(total == first))
                return false;
            haveFirst = true;
            first = total;
            total = BodyLength{};
        } else if (node.kind == NodeChar && node.a < 256) {
            if (itemPending)
                total = total.plus(item);
            itemPending = false;
            uint64_t copies = 1;
            if (i + 1 < to && isRepeat(nodes_[i + 1].kind)) {
                copies = static_cast<uint64_t>(nodes_[i + 1].a);
                ++skip;
            }
            literal.feed(static_cast<uint8_t>(node.a), copies);
        } else if (node.kind == NodeString) {
            if (itemPending)
                total = total.plus(item);
            itemPending = false;
            for (int32_t k = 0; k < node.b; ++k)
                literal.feed(p_.bytes[node.d + k], 1);
        } else if (isRepeat(node.kind)) {
            item = item.times(static_cast<uint64_t>(node.a));
        } else {
            settle();
            itemPending = true;
            item = BodyLength{};
            if (isSingleCharacter(node.kind) || node.kind == NodeAnyByte) {
                item = BodyLength::of(1);
            } else if (node.kind == NodeClass) {
                item = BodyLength::of(1);
                skip += node.b;
            } else if (isLookaround(node.kind)) {
                skip += node.b + 1;
            } else if (isGroupOpen(node.kind)) {
                if (!fixedLength(i + 1, i + 1 + node.b, &item))
                    return false;
                skip += node.b + 1;
            }
        }
        i += skip;
    }
    settle();
    if (haveFirst && !(total == first))
        return false;
    *length = total;
    return true;
}

bool Generator::closeGroup()
{
    const int32_t at = pos_;
    if (depth_ == 0)  // only when a class ended elsewhere than validation assumed
        return fail(StatusRegExpBadGroup, at);
    pos_ = at + 1;
    Node& openNode = nodes_[innermostOpen_];
    const Level level = {innermostOpen_, openNode.a, openNode.b};
    innermostOpen_ = openNode.d;
    openNode.d = 0;
    const int32_t body = n_ - level.open - 1;
    const int32_t kind = openNode.kind;
    const bool repeatLast = body > 0 && isRepeat(nodes_[n_ - 1].kind);
    const int32_t simple =
        kind == NodeGroup || (kind == NodeCapture && repeatLast) ? simpleLength(level.open + 1, n_) : -1;
    options_ = level.savedOptions;

    if (kind == NodeGroup && ((body == 1 && simple == 1) || (simple > 1 && !quantifierFollows(pos_)))) {
        std::memmove(&nodes_[level.open], &nodes_[level.open + 1], static_cast<size_t>(body) * sizeof(Node));
        --n_;
        --depth_;
        nextSerial_ = level.serial;
        lastItem_ = level.open;
        if (lastLiteral_ > level.open)
            --lastLiteral_;
        return true;
    }

    const int32_t serial = hasNegatedSerial(kind) ? -level.serial : level.serial;
    int32_t alternatives = 0;
    // This group's own alternatives: nested groups and classes are passed over.
    for (int32_t i = level.open + 1; i < n_; ++i) {
        Node& node = nodes_[i];
        if (node.kind == NodeAlt) {
            node.a = serial;
            ++alternatives;
        } else if (isGroupOpen(node.kind)) {
            i += node.b + 1;
        } else if (node.kind == NodeClass) {
            i += node.b;
        }
    }
    if (kind == NodeLookbehind || kind == NodeNegLookbehind) {
        for (int32_t i = level.open + 1; i < n_; ++i) {
            const Node& node = nodes_[i];
            if (node.kind == NodeBackRef || (isRepeat(node.kind) && node.a != node.b))
                return fail(StatusRegExpBadGroup, at);
        }
        BodyLength length;
        // The matcher walks back at most as far as a text can be long.
        if (!fixedLength(level.open + 1, n_, &length) || length.capped > INT32_MAX)
            return fail(StatusRegExpBadGroup, at);
        openNode.c = static_cast<int32_t>(length.capped);
    }
    if (kind == NodeCondGroup) {
        const int32_t first = level.open + 1;
        if (body == 0 || (nodes_[first].kind != NodeBackRef && !isLookaround(nodes_[first].kind)))
            return fail(StatusRegExpBadGroup, at);
        const int32_t after = nodes_[first].kind == NodeBackRef ? first + 1 : first + nodes_[first].b + 2;
        if ((after < n_ && isRepeat(nodes_[after].kind)) || alternatives > 1)
            return fail(StatusRegExpBadGroup, at);
    }
    const bool repeatedCharacter = (kind == NodeCapture || kind == NodeGroup) && repeatLast && simple == 1;
    openNode.a = serial;
    openNode.b = body;
    emit(NodeGroupEnd, serial, options_, repeatedCharacter ? 1 : 0);
    --depth_;
    lastItem_ = level.open;
    return true;
}

bool Generator::run(bool anchor)
{
    if (anchor)
        emit(NodeAssert, kImplicitLineStart);
    while (pos_ < p_.length) {
        const uint8_t c = p_.bytes[pos_];
        const bool extended = (options_ & OptionExtended) != 0;
        if (extended && isExtendedSpace(c)) {
            flush();
            while (isExtendedSpace(p_.at(pos_)))
                ++pos_;
            continue;
        }
        if (extended && c == '#') {
            flush();
            const int32_t newline = p_.find(pos_ + 1, '\n');
            pos_ = newline < 0 ? p_.length : newline + 1;
            continue;
        }
        bool ok = true;
        switch (c) {
        case '|':
            flush();
            if (depth_ == 0)
                candidate_ = kTopLevelAlternation;
            emitItem(NodeAlt, depth_, options_);
            ++pos_;
            break;
        case '\\':
            flush();
            ok = escape();
            break;
        case '[': {
            flush();
            const int32_t first = n_;
            int32_t end = 0;
            const ZynStatus status = compileClass(p_.bytes, p_.length, pos_, nodes_, &n_, &end);
            if (status != StatusOk)
                return fail(status, end);
            lastItem_ = first;
            pos_ = end;
            break;
        }
        case '.':
            flush();
            emitCharType('.', ++pos_);
            break;
        case '*':
        case '+':
        case '?': {
            const int32_t at = pos_;
            const bool lazy = p_.at(at + 1) == '?';
            ok = quantifier(at, c == '+' ? 1 : 0, c == '?' ? 1 : kUnbounded, lazy);
            pos_ = at + (lazy ? 2 : 1);
            break;
        }
        case '{': {
            const Count count = parseCount(p_, pos_);
            if (!count.isQuantifier) {
                ++run_;
                ++pos_;
                break;
            }
            if (count.errorOffset >= 0)
                return fail(StatusRegExpBadQuantifier, count.errorOffset);
            const bool lazy = p_.at(count.end) == '?';
            ok = quantifier(pos_, count.min, count.max, lazy);
            pos_ = count.end + (lazy ? 1 : 0);
            break;
        }
        case '(':
            flush();
            ok = openGroup();
            break;
        case ')':
            flush();
            ok = closeGroup();
            break;
        case '^':
        case '$':
            flush();
            emitItem(NodeAssert, c);
            ++pos_;
            break;
        default:
            ++run_;
            ++pos_;
            break;
        }
        if (!ok)
            return false;
    }
    return finish();
}

bool Generator::finish()
{
    flush();
    if (depth_ != 0)  // only when a class ended elsewhere than validation assumed
        return fail(StatusRegExpBadGroup, p_.length);
    if (candidate_ >= 0) {
        for (int32_t i = candidate_ + 1; i < n_; ++i)
            if (!isRepeat(nodes_[i].kind))
                candidate_ = kNoRequiredLiteral;
    }
    if (candidate_ >= 0)
        nodes_[candidate_].c = candidateOptions_;
    return true;
}

int32_t literalStartKind(const Node* nodes, int32_t count, int32_t requiredLiteral)
{
    auto isLiteral = [](int32_t kind) { return kind == NodeChar || kind == NodeString; };
    if (count == 0)
        return LiteralStartGeneral;
    bool anyAlt = false;
    bool alternatives = count >= 3 && count % 2 == 1;
    for (int32_t i = 0; i < count; ++i) {
        anyAlt = anyAlt || nodes[i].kind == NodeAlt;
        alternatives = alternatives && (i % 2 == 1 ? nodes[i].kind == NodeAlt : isLiteral(nodes[i].kind));
    }
    const bool optionalStart = count > 1 && isRepeat(nodes[1].kind) && nodes[1].a == 0;
    if (requiredLiteral != kTopLevelAlternation && isLiteral(nodes[0].kind) && !optionalStart && !anyAlt)
        return LiteralStartLiteral;
    return alternatives ? LiteralStartAlternatives : LiteralStartGeneral;
}

// Patterns starting ".*" or ".+" (not lazy), or "(?:.*)" / "(?:.+)", can only
// match from a line start, which node 0 then tests.
bool hasImplicitAnchor(const Pattern& p)
{
    if (p.length < 2)
        return false;
    if (p.bytes[0] == '.' && (p.bytes[1] == '*' || p.bytes[1] == '+'))
        return p.at(2) != '?';
    return p.length >= 6 && std::memcmp(p.bytes, "(?:.", 4) == 0 && (p.bytes[4] == '*' || p.bytes[4] == '+') &&
           p.bytes[5] == ')';
}

// Pattern length, or -1 when its block size would not fit 32 bits.
int32_t patternLength(const char* pattern)
{
    const size_t length = strnlen(pattern, static_cast<size_t>(kMaxPatternLength) + 1);
    return length > static_cast<size_t>(kMaxPatternLength) ? -1 : static_cast<int32_t>(length);
}

void setTag(Block* block, bool compiled)
{
    static constexpr char kTag[4] = {'r', 'g', 'E', 'x'};
    for (int i = 0; i < 4; ++i)
        block->header.tag[i] = compiled ? kTag[i] : 0;
}

ZynStatus compile(const Pattern& p, int32_t options, Block* block, int32_t* errOffset)
{
    // A failed compilation must not leave an old tag on a half-written program.
    setTag(block, false);
    Failure failure;
    int32_t groupCount = 0;
    if (!validate(p, options, &groupCount, &failure)) {
        *errOffset = failure.offset;
        return failure.status;
    }
    block->header.options = options;
    block->header.groupCount = groupCount;
    block->header.format = 1;

    Node* nodes = nodeArray(block);
    Generator generator(p, nodes, options, groupCount);
    if (!generator.run(hasImplicitAnchor(p))) {
        *errOffset = generator.failure().offset;
        return generator.failure().status;
    }
    const int32_t count = generator.nodeCount();
    unsigned char* strings = reinterpret_cast<unsigned char*>(nodes + count);
    for (int32_t i = 0; i < count; ++i) {
        if (nodes[i].kind == NodeString) {
            std::memcpy(strings, p.bytes + nodes[i].d, static_cast<size_t>(nodes[i].b));
            nodes[i].d = static_cast<int32_t>(strings - blockBytes(block));
            strings += nodes[i].b;
        }
    }
    block->header.nodeCount = count;
    block->header.requiredLiteral = generator.requiredLiteral();
    block->header.matchLimit = kDefaultMatchLimit;
    block->header.literalStart = literalStartKind(nodes, count, generator.requiredLiteral());
    writeTrailer(block, blockSize(p.length));
    setTag(block, true);
    return StatusOk;
}

}  // namespace
}  // namespace zyn::regex

using namespace zyn::regex;

ZynStatus ZYN_CALL ownsRegExpGetSize(const char* pPattern, int32_t* pSize)
{
    if (pPattern == nullptr || pSize == nullptr)
        return StatusNullPointer;
    const int32_t length = patternLength(pPattern);
    if (length < 0)
        return StatusBadLength;
    *pSize = static_cast<int32_t>(blockSize(length));
    return StatusOk;
}

ZynStatus ZYN_CALL ownsRegExpInit(const char* pPattern, const char* pOptions, ZynPatternState* pState,
                                  int32_t* pErrOffset)
{
    if (pPattern == nullptr || pState == nullptr || pErrOffset == nullptr)
        return StatusNullPointer;
    const int32_t length = patternLength(pPattern);
    if (length < 0)
        return StatusBadLength;
    int32_t options = 0;
    for (const char* o = pOptions; o != nullptr && *o != 0; ++o) {
        const int32_t bit = *o == 'g' ? OptionGlobal : optionBit(static_cast<uint8_t>(*o));
        if (bit == 0) {
            // A failed compile never leaves a block that looks compiled.
            setTag(asBlock(pState), false);
            *pErrOffset = 0;
            return StatusRegExpBadOption;
        }
        options |= bit;
    }
    const Pattern pattern = {reinterpret_cast<const uint8_t*>(pPattern), length};
    return compile(pattern, options, asBlock(pState), pErrOffset);
}

ZynStatus ZYN_CALL ownsRegExpInitAlloc(const char* pPattern, const char* pOptions, ZynPatternState** ppState,
                                       int32_t* pErrOffset)
{
    if (pPattern == nullptr || ppState == nullptr)
        return StatusNullPointer;
    const int32_t length = patternLength(pPattern);
    if (length < 0)
        return StatusBadLength;
    *ppState = static_cast<ZynPatternState*>(zynMalloc(static_cast<int32_t>(blockSize(length))));
    if (*ppState == nullptr)
        return StatusNullPointer;
    const ZynStatus status = ownsRegExpInit(pPattern, pOptions, *ppState, pErrOffset);
    if (status != StatusOk) {
        zynFree(*ppState);
        *ppState = nullptr;
    }
    return status;
}

void ZYN_CALL ownsRegExpFree(ZynPatternState* pState)
{
    zynFree(pState);
}
