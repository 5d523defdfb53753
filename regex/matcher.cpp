#include "regex/matcher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/thread_stack.h"
#include "regex/classes.h"
#include "regex/program.h"
#include "regex/work_area.h"
#include "strings/ascii_rows.h"
#include "strings/byte_set.h"
#include "strings/pattern_scan.h"
#include "strings/utf8.h"

namespace zyn::regex {

namespace {

// Tab, line feed, form feed, carriage return and space count; vertical tab (11) does not.
inline bool isSpaceByte(uint8_t b)
{
    return b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}

// Text byte t against pattern value c (a byte, or up to 511 from an octal
// escape): under i an ASCII letter also equals its other case.
inline bool byteEquals(uint8_t t, int32_t c, int32_t flags)
{
    // The letter test is on t because other byte pairs also differ by 0x20, such as '[' and '{',
    // and those must stay distinct. A pattern value above 255 equals no text byte.
    return t == c || ((flags & OptionIgnoreCase) != 0 && isAsciiLetter(t) && (t ^ 0x20) == c);
}

// Judges a character by its first byte alone. Bytes from 0x80 up are no digit, space or word byte,
// so 'D', 'S' and 'W' accept multi-byte characters and 'd', 's' and 'w' refuse them; the caller
// works out how many bytes to consume.
inline bool charTypeAccepts(int32_t letter, uint8_t first, int32_t flags)
{
    switch (letter) {
    case '.':
        return (flags & OptionDotAll) != 0 || first != '\n';
    case 'd':
        return first >= '0' && first <= '9';
    case 'D':
        return !(first >= '0' && first <= '9');
    case 's':
        return isSpaceByte(first);
    case 'S':
        return !isSpaceByte(first);
    case 'w':
        return isWordByte(first);
    case 'W':
        return !isWordByte(first);
    default:
        return false;
    }
}

// left must not be negative: the cast to size_t would turn it into a huge length and let the
// decoder read past the text.
inline int charAt(const uint8_t* t, int32_t left, uint32_t* value)
{
    return utf8::decode(t, static_cast<size_t>(left), value);
}

inline int32_t offsetOf(const uint8_t* p, const uint8_t* base)
{
    return static_cast<int32_t>(p - base);
}

inline void setCapture(CaptureEntry* captures, int32_t index, int32_t start, int32_t length)
{
    captures[index].start = start;
    captures[index].length = length;
}

bool classAccepts(const Node* nodes, int32_t cls, uint32_t value, int length, uint8_t first, int32_t flags)
{
    const Node& header = nodes[cls];
    const bool ignoreCase = (flags & OptionIgnoreCase) != 0;
    bool accepted = false;
    for (int32_t k = 1; k <= classMemberCount(header) && !accepted; ++k) {
        const Node& m = nodes[cls + k];
        switch (m.kind) {
        case NodeChar:
            // A character of several bytes is compared by its value, like a
            // code point member; a single byte by the byte rules.
            if (length == 1)
                accepted = byteEquals(first, m.a, flags);
            else
                accepted = ignoreCase ? lowerOf(value) == lowerOf(static_cast<uint32_t>(m.a))
                                      : value == static_cast<uint32_t>(m.a);
            accepted = accepted != (m.c == -1);
            break;
        case NodeCharType:
            accepted = charTypeAccepts(m.a, first, flags) != (m.c == -1);
            break;
        case NodeRange: {
            const uint32_t low = static_cast<uint32_t>(m.a);
            const uint32_t high = static_cast<uint32_t>(m.b);
            if (low < 256 && high < 256 && length == 1) {
                accepted = (first >= low && first <= high) ||
                           (ignoreCase && isAsciiLetter(first) && (first ^ 0x20u) >= low && (first ^ 0x20u) <= high);
            } else if (ignoreCase) {
                const uint32_t v = lowerOf(value);
                accepted = v >= lowerOf(low) && v <= lowerOf(high);
            } else {
                accepted = value >= low && value <= high;
            }
            accepted = accepted != (m.c == -1);
            break;
        }
        case NodeCodePoint:
            accepted = matchesCodePointNode(m, value, flags) != (m.c == -1);
            break;
        case NodeCategory:
        case NodeCodeRange:
        case NodeScript:
            accepted = matchesCodePointNode(m, value, flags);
            break;
        default:
            break;
        }
    }
    return accepted != (header.a == -1);
}

// Capture indexes opened between nodes from and to, as [first, first + count).
struct CaptureSpan {
    int32_t first = 0;
    int32_t count = 0;
};

// Scans the nodes flat, so captures in nested groups are found too. The result is one contiguous
// range and may take in indexes that lie between: captures 2 and 5 give {2, 4}. With no capture,
// high stays below low and the span is empty, which makes saving and restoring copy nothing.
CaptureSpan captureSpan(const Node* nodes, int32_t from, int32_t to)
{
    int32_t low = kMaxGroups;
    int32_t high = -1;
    for (int32_t i = from; i < to; ++i) {
        if (nodes[i].kind == NodeCapture) {
            low = nodes[i].c < low ? nodes[i].c : low;
            high = nodes[i].c > high ? nodes[i].c : high;
        }
    }
    if (high < low)
        return {};
    return {low, high - low + 1};
}

// The most stack that one capture copy of ZYN_SAVED_CAPTURES takes in this
// program: none without the handlers that copy, else at most every entry.
uintptr_t captureCopyBytes(const Node* nodes, int32_t count, int32_t groupCount)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t kind = nodes[i].kind;
        if (kind == NodeOnceGroup || kind == NodeCondGroup || isLookaround(kind))
            return static_cast<uintptr_t>(groupCount) * sizeof(CaptureEntry) + 16;
    }
    return 0;
}

// Captures that an assertion, condition or once-only body sets are given back
// when matching backtracks past it, so a group outside the final match is
// always {null, -1}. The copy lives in the handler's frame, which is why
// ZYN_SAVED_CAPTURES (the one alloca) is a macro around this record.
class SavedCaptures {
public:
    SavedCaptures(CaptureEntry* table, CaptureSpan span, void* room)
        : table_(table + span.first), copy_(static_cast<CaptureEntry*>(room)), bytes_(bytesOf(span))
    {
        std::memcpy(copy_, table_, bytes_);
    }
    void restore() const { std::memcpy(table_, copy_, bytes_); }
    static size_t bytesOf(CaptureSpan span) { return static_cast<size_t>(span.count) * sizeof(CaptureEntry); }

private:
    CaptureEntry* table_;
    CaptureEntry* copy_;
    size_t bytes_;
};

}  // namespace

#define ZYN_SAVED_CAPTURES(name, span) \
    const SavedCaptures name(ctx_.captures, (span), __builtin_alloca(SavedCaptures::bytesOf(span) + 1))

bool itemAcceptsAscii(const Node* nodes, int32_t item, uint8_t b, int32_t flags)
{
    const Node& n = nodes[item];
    switch (n.kind) {
    case NodeChar:
        return byteEquals(b, n.a, flags);
    case NodeAnyByte:
        return true;
    case NodeGroup:
    case NodeCapture:
        // A character union (isCharacterUnion): any of its alternatives.
        for (int32_t i = item + 1;; ++i) {
            if (itemAcceptsAscii(nodes, i, b, flags))
                return true;
            i = itemEnd(nodes, i);
            if (nodes[i].kind != NodeAlt)
                return false;
        }
    default:
        return itemAcceptsCharacter(nodes, item, b, 1, b, flags);
    }
}

bool itemAcceptsCharacter(const Node* nodes, int32_t item, uint32_t value, int length, uint8_t first, int32_t flags)
{
    const Node& n = nodes[item];
    switch (n.kind) {
    case NodeCharType:
        return charTypeAccepts(n.a, first, flags);
    case NodeCodePoint:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript:
        return matchesCodePointNode(n, value, flags);
    case NodeClass:
        return classAccepts(nodes, item, value, length, first, flags);
    case NodeExtSeq:
        return !isMark(value);
    default:
        return true;
    }
}

bool isCharacterUnion(const Node* nodes, int32_t open, int32_t flags)
{
    const Node& o = nodes[open];
    if (o.kind != NodeGroup && o.kind != NodeCapture)
        return false;
    const int32_t end = groupEndOf(nodes, open);
    if (optionsAfterGroup(nodes[end]) != flags)
        return false;
    for (int32_t i = open + 1;; ++i) {
        // Every member measures one character the same way, so whichever
        // alternative accepts it, the iteration ends at the same place. A
        // literal byte from 0x80 up would be one byte of a longer character.
        switch (nodes[i].kind) {
        case NodeChar:
            if (nodes[i].a >= 0x80)
                return false;
            break;
        case NodeClass:
        case NodeCharType:
        case NodeCodePoint:
        case NodeCategory:
        case NodeCodeRange:
        case NodeScript:
            break;
        default:
            return false;
        }
        i = itemEnd(nodes, i);
        if (i == end)
            return true;
        const Node& bar = nodes[i];
        if (bar.kind != NodeAlt || bar.a != groupSerial(o) || barOptions(bar) != flags)
            return false;
    }
}

Matcher::Matcher(Block* block, const uint8_t* text, int32_t firstTopLevelBar)
    : firstTopLevelBar_(firstTopLevelBar)
{
    const Header& header = block->header;
    ctx_.node = 0;
    ctx_.endNode = header.nodeCount;
    ctx_.flags = header.options;
    ctx_.notEmpty = 0;
    ctx_.groupCount = header.groupCount;
    ctx_.depthLeft = header.matchLimit;
    ctx_.format = header.format;
    ctx_.textStart = text;
    ctx_.nodes = nodeArray(block);
    ctx_.captures = block->captures;
    ctx_.groups = block->groups;
    nodeCount_ = header.nodeCount;
    options_ = header.options;
    blockStart_ = blockBytes(block);
    if (firstTopLevelBar_ == -2)
        firstTopLevelBar_ = nextAlternative(ctx_.nodes, 0, nodeCount_, 0);
    // The class pages take the free capture entries below the cached search
    // plan, so that they cost no stack; they hold only this search's
    // findings, so their counts are all that is set here.
    const Span room = planRoomBelowCache(block);
    const uintptr_t roomStart = reinterpret_cast<uintptr_t>(blockStart_) + static_cast<uintptr_t>(room.offset);
    const uintptr_t first = (roomStart + 7) & ~uintptr_t{7};
    if (room.size > 0 && first + sizeof(WidePages) <= roomStart + static_cast<uintptr_t>(room.size))
        widePages_ = new (reinterpret_cast<void*>(first)) WidePages;
    stackReserve_ = kStepStack + 2 * captureCopyBytes(ctx_.nodes, nodeCount_, ctx_.groupCount);
    stackFloor_ = stackFloor(frameAddress()) + stackReserve_;
}

// Tells whether a character begins at q, so that code walking backwards stops on the same
// boundaries as decoding forwards. A byte that is not a continuation byte begins one, and so does
// the position from, whatever byte is there.
bool Matcher::isCharStart(const uint8_t* q, const uint8_t* from, const uint8_t* end)
{
    if (q <= from || (*q & 0xC0) != 0x80)
        return true;
    // A continuation byte is a character of its own unless the nearest
    // non-continuation byte before it leads a sequence that covers it.
    const uint8_t* limit = q - 5 > from ? q - 5 : from;
    // The character led by r covers q when its length is greater than q - r. For E2 82 AC with q
    // on AC, r ends up two bytes back and a decoded length of 3 is not <= 2, so q is inside. If
    // the sequence decodes to a length of 1, AC stands as its own character.
    for (const uint8_t* r = q - 1; r >= limit; --r) {
        if ((*r & 0xC0) != 0x80) {
            uint32_t value = 0;
            return utf8::decode(r, static_cast<size_t>(end - r), &value) <= q - r;
        }
    }
    return true;
}

// Compares the address of its own frame with the floor, which assumes a stack that grows
// downwards. Recursion that does not pass through match has to call this itself, as onceGreedy
// does.
bool Matcher::stackLow() const
{
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor_;
}

bool Matcher::attempt(const uint8_t* start, int32_t remaining)
{
    for (int32_t k = 1; k < ctx_.groupCount; ++k)
        setCapture(ctx_.captures, k, -1, -1);
    attemptStart_ = start;
    leadRunEnd_ = nullptr;
    ctx_.endNode = nodeCount_;
    const bool failed = forEachAlternative(
        ctx_.nodes, 0, nodeCount_, 0, options_,
        [&](int32_t first, int32_t, int32_t flags) {
            ctx_.flags = flags;
            ctx_.node = first;
            return !match(start, remaining);
        },
        firstTopLevelBar_);
    if (failed)
        return false;
    setCapture(ctx_.captures, 0, offsetOf(start, ctx_.textStart), offsetOf(matchEnd_, start));
    return true;
}

bool Matcher::match(const uint8_t* t, int32_t left)
{
    if (ctx_.depthLeft == 0 || stackLow() || !chargeLevel())
        return false;
    const bool matched = step(t, left);
    ++ctx_.depthLeft;
    return matched;
}

// The ban on empty matches applies to the end of the whole pattern and not to a body run with its
// own endNode. Refusing here makes the matcher backtrack for a longer match: a*? on "aa" first
// ends at the start, is refused, and then takes one 'a'.
bool Matcher::complete(const uint8_t* t)
{
    if (ctx_.endNode == nodeCount_ && ctx_.notEmpty != 0 && t == attemptStart_)
        return false;
    matchEnd_ = t;
    return true;
}

bool Matcher::step(const uint8_t* t, int32_t left)
{
    // Nodes without a choice point (a single item, a literal, an assertion,
    // an option setting) are matched here one after another rather than by
    // nested calls. Each still takes a level of the depth limit, as the
    // nested call would (chargeLevel), and this frame gives the levels back
    // on return. No local here has its address taken, so that sanitizer
    // builds keep this frame, on every level of the recursion, small.
    const int32_t entryDepth = ctx_.depthLeft;
    for (;;) {
        const int32_t i = ctx_.node;
        if (i == ctx_.endNode)
            return restoreDepth(entryDepth, complete(t));
        if (i < 0 || i >= nodeCount_)
            return restoreDepth(entryDepth, false);
        const Node& n = ctx_.nodes[i];
        switch (n.kind) {
        case NodeChar:
        case NodeAnyByte:
        case NodeCharType:
        case NodeCodePoint:
        case NodeCategory:
        case NodeCodeRange:
        case NodeScript:
        case NodeExtSeq:
        case NodeClass:
        case NodeBackRef: {
            const int32_t after = itemEnd(ctx_.nodes, i);
            if (repeatAt(ctx_.nodes, nodeCount_, after))
                return restoreDepth(entryDepth, repeatItem(i, after, t, left));
            // The most common item, without the call.
            const int32_t length = n.kind == NodeChar ? (left > 0 && byteEquals(t[0], n.a, ctx_.flags) ? 1 : -1)
                                                      : unitLength(i, t, left);
            if (length < 0)
                return restoreDepth(entryDepth, false);
            ctx_.node = after;
            if (!chargeLevel())
                return restoreDepth(entryDepth, false);
            t += length;
            left -= length;
            continue;
        }
        case NodeString: {
            const int32_t length = stringLength(n);
            if (left < length)
                return restoreDepth(entryDepth, false);
            const uint8_t* literal = blockStart_ + n.d;
            if ((ctx_.flags & OptionIgnoreCase) == 0) {
                if (std::memcmp(t, literal, static_cast<size_t>(length)) != 0)
                    return restoreDepth(entryDepth, false);
            } else {
                for (int32_t k = 0; k < length; ++k)
                    if (!byteEquals(t[k], literal[k], ctx_.flags))
                        return restoreDepth(entryDepth, false);
            }
            ctx_.node = i + 1;
            if (!chargeLevel())
                return restoreDepth(entryDepth, false);
            t += length;
            left -= length;
            continue;
        }
        case NodeAssert: {
            int32_t after = i + 1;
            bool skip = false;
            if (repeatAt(ctx_.nodes, nodeCount_, after)) {
                skip = repeatMin(ctx_.nodes[after]) == 0;
                ++after;
            }
            if (!skip && !assertHolds(n.a, t, left))
                return restoreDepth(entryDepth, false);
            ctx_.node = after;
            if (!chargeLevel())
                return restoreDepth(entryDepth, false);
            continue;
        }
        case NodeSetOptions:
            ctx_.flags = newOptions(n);
            ctx_.node = i + 1;
            if (!chargeLevel())
                return restoreDepth(entryDepth, false);
            continue;
        case NodeAlt:
            if (n.a == 0)
                return restoreDepth(entryDepth, complete(t));
            if (n.a < 0) {
                matchEnd_ = t;
                return restoreDepth(entryDepth, true);
            }
            if (n.a >= kMaxGroups)
                return restoreDepth(entryDepth, false);
            return restoreDepth(entryDepth, groupEnd(groupEndOf(ctx_.nodes, ctx_.groups[n.a].openNode), t, left));
        case NodeCapture:
        case NodeGroup:
        case NodeOptionGroup:
        case NodeCondGroup:
            return restoreDepth(entryDepth, enterGroup(i, t, left));
        case NodeLookahead:
        case NodeNegLookahead:
        case NodeLookbehind:
        case NodeNegLookbehind:
            return restoreDepth(entryDepth, lookaround(i, t, left));
        case NodeOnceGroup:
            return restoreDepth(entryDepth, onceGroup(i, t, left));
        case NodeGroupEnd:
            return restoreDepth(entryDepth, n.a > 0 && n.a < kMaxGroups ? groupEnd(i, t, left) : false);
        default:
            return restoreDepth(entryDepth, false);
        }
    }
}

bool Matcher::assertHolds(int32_t kind, const uint8_t* t, int32_t left) const
{
    const bool atStart = t == ctx_.textStart;
    const bool multiLine = (ctx_.flags & OptionMultiLine) != 0;
    switch (kind) {
    case '^':
        // Testing atStart first keeps t[-1] from reading before the text. Requiring left > 0 means
        // a final newline opens no further line: in "a\n" this holds at offset 0 but not at offset
        // 2, even with multi-line on.
        return atStart || (multiLine && left > 0 && t[-1] == '\n');
    case '$':
        if (multiLine)
            return left == 0 || t[0] == '\n';
        return left == 0 || (left == 1 && t[0] == '\n');
    case 'Z':
        return left == 0 || (left == 1 && t[0] == '\n');
    case 'z':
        return left == 0;
    case 'A':
    case 'G':
        return atStart;
    case 'b':
    case 'B': {
        // Outside the text counts as a non-word byte. At offset 0 of "ab" before is false and
        // after is true, so 'b' holds; in an empty text both are false and 'B' holds.
        const bool before = !atStart && isWordByte(t[-1]);
        const bool after = left > 0 && isWordByte(t[0]);
        return (before != after) == (kind == 'b');
    }
    case kImplicitLineStart:
        // The anchor only saves attempts that an earlier start would match
        // too, so it also holds where the current search began: in an
        // all-matches search that is where the previous match ended.
        return atStart || t == searchStart_ || t[-1] == '\n';
    default:
        return false;
    }
}

// The character at t (lead byte 0x80 or more) against the kept pages
// `set` of the class at `item`: its length when accepted, -1 when not; 0
// when the general test must decide (another length, a malformed sequence,
// a page without room). The class test depends on the value and the first
// byte only, and a well-formed sequence's value fixes its first byte.
inline int32_t Matcher::widePageLength(int set, int32_t item, const uint8_t* t, int32_t left) const
{
    const uint32_t lead = t[0];
    uint32_t cp = 0;
    int32_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && (t[1] & 0xC0) == 0x80) {
        cp = (lead & 0x1F) << 6 | (t[1] & 0x3Fu);
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && (t[1] & 0xC0) == 0x80 && (t[2] & 0xC0) == 0x80) {
        cp = (lead & 0x0F) << 12 | (t[1] & 0x3Fu) << 6 | (t[2] & 0x3Fu);
        if (cp < 0x800)
            return 0;
        length = 3;
    } else {
        return 0;
    }
    const int32_t flags = ctx_.flags;
    const int in = widePages_->test(set, cp, [&](uint32_t v) {
        const int n = v < 0x800 ? 2 : 3;
        const uint8_t first = static_cast<uint8_t>(n == 2 ? 0xC0 | v >> 6 : 0xE0 | v >> 12);
        return itemAcceptsCharacter(ctx_.nodes, item, v, n, first, flags);
    });
    return in < 0 ? 0 : in != 0 ? length : -1;
}

int32_t Matcher::unitLength(int32_t item, const uint8_t* t, int32_t left) const
{
    const Node& n = ctx_.nodes[item];
    if (n.kind == NodeBackRef) {
        const CaptureEntry capture = ctx_.captures[n.a];
        if (capture.length < 0 || left < capture.length)
            return -1;
        const uint8_t* copy = ctx_.textStart + capture.start;
        if ((ctx_.flags & OptionIgnoreCase) == 0)
            return std::memcmp(t, copy, static_cast<size_t>(capture.length)) == 0 ? capture.length : -1;
        for (int32_t k = 0; k < capture.length; ++k)
            if (!byteEquals(t[k], copy[k], ctx_.flags))
                return -1;
        return capture.length;
    }
    if (left < 1)
        return -1;
    if (t[0] >= 0x80 && n.kind == NodeClass) {
        const int set = widePages_ != nullptr ? widePages_->setOf(item, ctx_.flags) : -1;
        if (const int32_t length = set < 0 ? 0 : widePageLength(set, item, t, left); length != 0)
            return length;
    }
    switch (n.kind) {
    case NodeChar:
        return byteEquals(t[0], n.a, ctx_.flags) ? 1 : -1;
    case NodeAnyByte:
        return 1;
    case NodeCharType: {
        if (!charTypeAccepts(n.a, t[0], ctx_.flags))
            return -1;
        if (t[0] < 0x80)
            return 1;
        uint32_t value = 0;
        return charAt(t, left, &value);
    }
    case NodeCodePoint:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript: {
        uint32_t value = 0;
        const int length = charAt(t, left, &value);
        return matchesCodePointNode(n, value, ctx_.flags) ? length : -1;
    }
    case NodeClass: {
        if (t[0] < 0x80) {
            if (const uint64_t* ascii = asciiSet(item))
                return ((ascii[t[0] >> 6] >> (t[0] & 63)) & 1) != 0 ? 1 : -1;
        }
        uint32_t value = 0;
        const int length = charAt(t, left, &value);
        return classAccepts(ctx_.nodes, item, value, length, t[0], ctx_.flags) ? length : -1;
    }
    case NodeGroup:
    case NodeCapture:
        // A character union: the first alternative that accepts.
        for (int32_t i = item + 1;; ++i) {
            const int32_t length = unitLength(i, t, left);
            if (length >= 0)
                return length;
            i = itemEnd(ctx_.nodes, i);
            if (ctx_.nodes[i].kind != NodeAlt)
                return -1;
        }
    case NodeExtSeq: {
        uint32_t value = 0;
        int32_t length = charAt(t, left, &value);
        if (isMark(value))
            return -1;
        while (length < left) {
            const int more = charAt(t + length, left - length, &value);
            if (!isMark(value))
                break;
            length += more;
        }
        return length;
    }
    default:
        return -1;
    }
}

void Matcher::seedAsciiSets(const ItemAsciiSet* sets, int32_t count)
{
    for (int32_t k = 0; k < count && asciiSetCount_ < kAsciiSets; ++k)
        asciiSets_[asciiSetCount_++] = {sets[k].item, sets[k].flags, 0, true, false, {sets[k].bits[0], sets[k].bits[1]}, {}};
}

Matcher::AsciiSet* Matcher::asciiEntry(int32_t item) const
{
    const int32_t flags = ctx_.flags;
    for (int32_t k = 0; k < asciiSetCount_; ++k) {
        AsciiSet& set = asciiSets_[k];
        if (set.item != item || set.flags != flags)
            continue;
        if (set.built)
            return &set;
        if (++set.uses < kUsesBeforeBuilding)
            return nullptr;
        for (int b = 0; b < 128; ++b)
            if (itemAcceptsAscii(ctx_.nodes, item, static_cast<uint8_t>(b), flags))
                set.bits[b >> 6] |= uint64_t{1} << (b & 63);
        set.built = true;
        return &set;
    }
    if (asciiSetCount_ < kAsciiSets)
        asciiSets_[asciiSetCount_++] = {item, flags, 1, false, false, {0, 0}, {}};
    return nullptr;
}

const uint8_t* Matcher::rowsOf(AsciiSet& set)
{
    if (!set.rowsBuilt) {
        ascii_rows::build(set.bits, set.rows);
        set.rowsBuilt = true;
    }
    return set.rows;
}

int32_t Matcher::asciiRunLength(AsciiSet& set, const uint8_t* p, int32_t most)
{
    // Sixteen bytes at a time where the text allows, which also spares the
    // mispredicted branch at the end of each short run; past a few blocks
    // the scan of the bytes that end the run takes over.
    constexpr int32_t kBlocks = 4;
    int32_t n = 0;
    if (most >= 16) {
        const uint8_t* rows = rowsOf(set);
        for (int32_t block = 0; most - n >= 16; ++block) {
            if (block == kBlocks) {
                const int32_t stop = scan::findInSet(p + n, most - n, ascii_rows::stopsOf(rows));
                return stop < 0 ? most : n + stop;
            }
            const uint32_t outside = ~ascii_rows::members16(rows, p + n) & 0xFFFF;
            if (outside != 0)
                return n + __builtin_ctz(outside);
            n += 16;
        }
    }
    while (n < most && p[n] < 0x80 && ((set.bits[p[n] >> 6] >> (p[n] & 63)) & 1) != 0)
        ++n;
    return n;
}

// Returns where the last of count units before p began; count must be at least 1. NodeAnyByte is
// served by the single-byte case and must not reach the walk by characters below, which could step
// over several of its units at once.
const uint8_t* Matcher::giveBack(int32_t item, const uint8_t* from, const uint8_t* p, const uint8_t* end,
                                 bool singleBytes, int32_t count) const
{
    const Node& n = ctx_.nodes[item];
    if (n.kind == NodeBackRef)
        return p - ctx_.captures[n.a].length;
    if (singleBytes)
        return p - 1;
    if (n.kind == NodeExtSeq) {
        // Sequences have no local boundary: walk them again from the start.
        const uint8_t* q = from;
        for (int32_t k = 1; k < count; ++k)
            q += unitLength(item, q, static_cast<int32_t>(end - q));
        return q;
    }
    const uint8_t* q = p - 1;
    while (q > from && !isCharStart(q, from, end))
        --q;
    return q;
}

bool Matcher::repeatItem(int32_t item, int32_t rep, const uint8_t* t, int32_t left, int32_t wholeCapture)
{
    const Node& r = ctx_.nodes[rep];
    const int32_t minimum = repeatMin(r);
    const int32_t maximum = repeatMax(r);
    const bool lazy = r.kind == NodeRepeatLazy;
    // With wholeCapture the repeat is the whole body of that group, whose
    // end node (at rep + 1) the continuation passes over.
    const int32_t next = wholeCapture >= 0 ? rep + 2 : rep + 1;
    const int32_t flags = ctx_.flags;
    if (ctx_.nodes[item].kind == NodeBackRef) {
        const int32_t length = ctx_.captures[ctx_.nodes[item].a].length;
        // No copy to repeat, or an empty one: every count ends where it
        // began, also at the end of the text, where an empty copy still
        // matches as often as asked.
        if (length <= 0) {
            if (length < 0 && minimum > 0)
                return false;
            ctx_.node = next;
            return match(t, left);
        }
    }
    if (left == 0 && minimum > 0)
        return false;
    const uint8_t* end = t + left;
    int32_t count = 0;
    const uint8_t* p = t;
    bool singleBytes = true;
    const int32_t kind = ctx_.nodes[item].kind;
    // A character union repeats as the group would: each iteration nests
    // two calls (its alternative, its group end), so the continuation after
    // k iterations runs 2k calls deeper than an item's, and only counts that
    // leave it a call to spend are reached. A capturing union holds its last
    // iteration.
    const bool characterUnion = isGroupOpen(kind);
    int32_t maximumReached = maximum;
    if (characterUnion) {
        maximumReached = std::min(maximum, (ctx_.depthLeft - 1) / 2);
        if (maximumReached < minimum)
            return false;
    }
    const int32_t captureIndex = kind == NodeCapture ? captureIndexOf(ctx_.nodes[item]) : -1;
    const CaptureEntry saved = captureIndex >= 0 ? ctx_.captures[captureIndex] : CaptureEntry{};
    ContinuationGuard guard;
    const auto continueAt = [&]() {
        if (!guardAllows(guard, p, end, flags))
            return false;
        const int32_t deeper = characterUnion ? 2 * count : 0;
        if (ctx_.depthLeft <= deeper)
            return false;
        if (captureIndex >= 0 && count > 0) {
            const uint8_t* last = giveBack(item, t, p, end, singleBytes, count);
            setCapture(ctx_.captures, captureIndex, offsetOf(last, ctx_.textStart), offsetOf(p, last));
        }
        if (wholeCapture >= 0)
            setCapture(ctx_.captures, wholeCapture, offsetOf(t, ctx_.textStart), offsetOf(p, t));
        ctx_.depthLeft -= deeper;
        ctx_.node = next;
        const bool matched = match(p, static_cast<int32_t>(end - p));
        ctx_.depthLeft += deeper;
        if (matched)
            return true;
        ctx_.flags = flags;
        if (captureIndex >= 0)
            ctx_.captures[captureIndex] = saved;
        return false;
    };
    const RepeatPlan plan = repeatPlan(item, rep, flags);
    AsciiSet* const itemSet = plan.itemSet;
    const uint64_t* ascii = itemSet != nullptr ? itemSet->bits : nullptr;
    const int widePages = kind == NodeClass && widePages_ != nullptr ? widePages_->setOf(item, flags) : -1;
    // ASCII bytes are one-byte characters, and the characters up to U+FFFF
    // of a class tested often have kept pages: a run of them is counted in
    // a tight loop, and the general test takes over at the first other
    // character (properties are one table lookup without pages). True when
    // it stopped at a character the item rejects.
    const auto asciiRun = [&](int32_t limit) {
        while (count < limit && p < end) {
            if (*p < 0x80) {
                if (ascii == nullptr)
                    return false;
                // A run that ends at its first byte needs no call.
                if (((ascii[*p >> 6] >> (*p & 63)) & 1) == 0)
                    return true;
                const int32_t run =
                    asciiRunLength(*itemSet, p, std::min(limit - count, static_cast<int32_t>(end - p)));
                p += run;
                count += run;
                if (count == limit || p == end)
                    return false;
                // The run stops at an ASCII byte only where the set refuses it.
                if (*p < 0x80)
                    return true;
            }
            const int32_t n = widePages >= 0 ? widePageLength(widePages, item, p, static_cast<int32_t>(end - p)) : 0;
            if (n <= 0)
                return n < 0;
            singleBytes = false;
            p += n;
            ++count;
        }
        return false;
    };
    asciiRun(minimum);
    while (count < minimum) {
        const int32_t n = unitLength(item, p, static_cast<int32_t>(end - p));
        if (n < 0) {
            // Too short a run: so is every run that begins inside it.
            if (item == leadItem_ && runEndHoldsForLaterStarts(singleBytes))
                leadRunEnd_ = p;
            return false;
        }
        singleBytes = singleBytes && n == 1;
        p += n;
        ++count;
    }
    guard = continuationGuard(plan, captureIndex);
    if (!lazy) {
        for (;;) {
            if (asciiRun(maximumReached) || count >= maximumReached || p >= end)
                break;
            const int32_t n = unitLength(item, p, static_cast<int32_t>(end - p));
            if (n < 0)
                break;
            singleBytes = singleBytes && n == 1;
            p += n;
            ++count;
        }
        if (item == leadItem_ && count < maximum && runEndHoldsForLaterStarts(singleBytes))
            leadRunEnd_ = p;
        for (;;) {
            if (continueAt())
                return true;
            if (count == minimum)
                return false;
            if (singleBytes && (guard.byte >= 0 || guard.ascii != nullptr) && ctx_.nodes[item].kind != NodeBackRef) {
                // One byte per unit: step straight back to the last place
                // where the continuation may begin.
                const uint8_t* q = lastAllowed(guard, t + minimum, p - 1, flags);
                count -= static_cast<int32_t>(p - q);
                p = q;
                continue;
            }
            p = giveBack(item, t, p, end, singleBytes, count);
            --count;
        }
    }
    for (;;) {
        if (continueAt())
            return true;
        if (count >= maximumReached || p == end)
            return false;
        const int32_t n = unitLength(item, p, static_cast<int32_t>(end - p));
        if (n < 0)
            return false;
        singleBytes = singleBytes && n == 1;
        p += n;
        ++count;
    }
}

Matcher::RepeatPlan Matcher::planRepeat(int32_t item, int32_t rep, int32_t flags) const
{
    RepeatPlan plan;
    plan.rep = rep;
    plan.flags = flags;
    plan.endNode = ctx_.endNode;
    const int32_t kind = ctx_.nodes[item].kind;
    if (kind == NodeClass || kind == NodeCharType || isGroupOpen(kind)) {
        plan.itemSet = asciiEntry(item);
        plan.complete = plan.itemSet != nullptr;
    }
    // The ends of groups matched once, under the same options, only lead on
    // to what follows.
    const int32_t next = rep + 1;
    int32_t first = next;
    while (first < nodeCount_ && first != ctx_.endNode && ctx_.nodes[first].kind == NodeGroupEnd &&
           ctx_.nodes[first].a > 0 && !repeatAt(ctx_.nodes, nodeCount_, first + 1) &&
           optionsAfterGroup(ctx_.nodes[first]) == flags)
        ++first;
    if (first == ctx_.endNode || first >= nodeCount_)
        return plan;
    // A look-ahead there holds only where its body can begin, when the body
    // is one alternative and the look-ahead is not optional.
    if (ctx_.nodes[first].kind == NodeLookahead) {
        const int32_t end = groupEndOf(ctx_.nodes, first);
        if (end >= nodeCount_ || repeatAt(ctx_.nodes, nodeCount_, end + 1) ||
            nextAlternative(ctx_.nodes, first + 1, end, groupSerial(ctx_.nodes[first])) >= 0)
            return plan;
        ++first;
    }
    const Node& c = ctx_.nodes[first];
    if (c.kind == NodeString) {
        plan.guardNode = first;
        return plan;
    }
    // A first item that may repeat zero times lets the continuation begin
    // with whatever follows it.
    const int32_t after = itemEnd(ctx_.nodes, first);
    if (repeatAt(ctx_.nodes, nodeCount_, after) && repeatMin(ctx_.nodes[after]) == 0)
        return plan;
    switch (c.kind) {
    case NodeClass:
    case NodeCharType:
        plan.guardSet = asciiEntry(first);
        plan.complete = plan.complete && plan.guardSet != nullptr;
        plan.guardNode = first;
        break;
    case NodeBackRef:
        // The copy compared there is the one held when the repeat ends
        // unless a group end on the way sets it again.
        if (first == next)
            plan.guardNode = first;
        break;
    case NodeChar:
    case NodeCodePoint:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript:
        plan.guardNode = first;
        break;
    default:
        break;
    }
    return plan;
}

Matcher::RepeatPlan Matcher::repeatPlan(int32_t item, int32_t rep, int32_t flags) const
{
    RepeatPlan& slot = repeatPlans_[rep & (kRepeatPlans - 1)];
    if (slot.rep == rep && slot.flags == flags && slot.endNode == ctx_.endNode)
        return slot;
    // A plan whose sets are not built yet is made again next time, so that
    // the sets keep counting their uses.
    const RepeatPlan plan = planRepeat(item, rep, flags);
    if (plan.complete)
        slot = plan;
    return plan;
}

Matcher::ContinuationGuard Matcher::continuationGuard(const RepeatPlan& plan, int32_t heldCapture) const
{
    ContinuationGuard guard;
    if (plan.guardNode < 0)
        return guard;
    const Node& c = ctx_.nodes[plan.guardNode];
    switch (c.kind) {
    case NodeString:
        guard.byte = blockStart_[c.d];
        break;
    case NodeChar:
        guard.byte = c.a;
        break;
    case NodeBackRef: {
        // Not when the repeat's own capture (a capturing union) is the copy.
        const CaptureEntry capture = ctx_.captures[c.a];
        if (c.a != heldCapture && capture.length > 0)
            guard.byte = ctx_.textStart[capture.start];
        break;
    }
    default:
        guard.item = plan.guardNode;
        guard.set = plan.guardSet;
        guard.ascii = guard.set != nullptr ? guard.set->bits : nullptr;
        break;
    }
    return guard;
}

bool Matcher::guardRejectsByte(const ContinuationGuard& guard, uint8_t b, int32_t flags)
{
    if (guard.byte >= 0)
        return !byteEquals(b, guard.byte, flags);
    return guard.ascii != nullptr && b < 0x80 && ((guard.ascii[b >> 6] >> (b & 63)) & 1) == 0;
}

const uint8_t* Matcher::lastAllowed(const ContinuationGuard& guard, const uint8_t* floor, const uint8_t* from,
                                    int32_t flags) const
{
    // Sixteen bytes ending at q at a time, as far back as the text goes.
    const bool bySet = guard.byte < 0;
    const uint8_t* rows = bySet ? rowsOf(*guard.set) : nullptr;
    const int32_t otherCase =
        (flags & OptionIgnoreCase) != 0 && isAsciiLetter(static_cast<uint32_t>(guard.byte)) ? 0x20 : 0;
    const auto byte = static_cast<uint8_t>(guard.byte);
    const auto other = static_cast<uint8_t>(guard.byte ^ otherCase);
    const uint8_t* q = from;
    while (q > floor && q - 15 >= ctx_.textStart) {
        const uint8_t* base = q - 15;
        uint32_t allowed = 0;
        if (bySet) {
            // Bytes from 0x80 up leave the decision to the item itself.
            allowed = ascii_rows::members16(rows, base) | ascii_rows::nonAscii16(base);
        } else if (guard.byte < 256) {
            allowed = ascii_rows::either16(base, byte, other);
        }
        if (base <= floor)
            allowed &= ~((2u << (floor - base)) - 1);
        if (allowed != 0)
            return base + (31 - __builtin_clz(allowed));
        if (base <= floor)
            return floor;
        q -= 16;
    }
    while (q > floor && guardRejectsByte(guard, *q, flags))
        --q;
    return q;
}

bool Matcher::guardAllows(const ContinuationGuard& guard, const uint8_t* p, const uint8_t* end, int32_t flags) const
{
    if (guard.byte < 0 && guard.item < 0)
        return true;
    if (p == end)
        return false;
    if (guard.byte >= 0 || (guard.ascii != nullptr && *p < 0x80))
        return !guardRejectsByte(guard, *p, flags);
    return unitLength(guard.item, p, static_cast<int32_t>(end - p)) >= 0;
}

Matcher::GroupRepeat Matcher::groupRepeat(int32_t end) const
{
    if (repeatAt(ctx_.nodes, nodeCount_, end + 1)) {
        const Node& r = ctx_.nodes[end + 1];
        return {repeatMin(r), repeatMax(r), r.kind == NodeRepeatLazy};
    }
    return {};
}

int32_t Matcher::groupExit(int32_t end) const
{
    return repeatAt(ctx_.nodes, nodeCount_, end + 1) ? end + 2 : end + 1;
}

bool Matcher::leaveGroup(int32_t end, const uint8_t* t, int32_t left)
{
    ctx_.flags = optionsAfterGroup(ctx_.nodes[end]);
    ctx_.node = groupExit(end);
    return match(t, left);
}

bool Matcher::enterGroup(int32_t open, const uint8_t* t, int32_t left)
{
    const Node& o = ctx_.nodes[open];
    const int32_t end = groupEndOf(ctx_.nodes, open);
    const int32_t serial = groupSerial(o);
    if (end >= nodeCount_ || serial <= 0 || serial >= kMaxGroups)
        return false;
    const GroupRepeat repeat = groupRepeat(end);
    const int32_t minimum = repeat.minimum;
    const int32_t maximum = repeat.maximum;
    const bool lazy = repeat.lazy;
    if (o.kind == NodeOptionGroup)
        ctx_.flags = optionGroupOptions(o);
    const int32_t bodyFlags = ctx_.flags;
    if (minimum == 0 && maximum == 0)
        return leaveGroup(end, t, left);
    if (repeatAt(ctx_.nodes, nodeCount_, end + 1) && isCharacterUnion(ctx_.nodes, open, ctx_.flags))
        return repeatItem(open, end + 1, t, left);
    if (o.kind == NodeCapture && isOneItemBody(open, end))
        return oneItemCapture(open, end, t, left);

    // The record belongs to this activation until it returns: an outer
    // activation of the same group (a repetition in progress further down
    // the stack) gets its record back when this one fails.
    GroupRecord& record = ctx_.groups[serial];
    const GroupRecord outer = record;
    record.minRemaining = minimum;
    record.maxRemaining = maximum;
    record.openNode = open;
    record.textLeftAtIteration = left;
    record.iterationLength = 0;
    const bool capture = o.kind == NodeCapture;
    CaptureEntry saved{};
    const int32_t captureIndex = captureIndexOf(o);
    if (capture) {
        record.captureIndex = captureIndex;
        saved = ctx_.captures[captureIndex];
        setCapture(ctx_.captures, captureIndex, offsetOf(t, ctx_.textStart), 0);
    }
    if (lazy && minimum == 0) {
        if (capture)
            ctx_.captures[captureIndex] = saved;
        if (leaveGroup(end, t, left))
            return true;
    }
    if (bodyLoop(open, end, serial, t, left, bodyFlags))
        return true;
    if (capture)
        ctx_.captures[captureIndex] = saved;
    if (minimum < 1 && !lazy && leaveGroup(end, t, left))
        return true;
    ctx_.groups[serial] = outer;
    return false;
}

bool Matcher::isOneItemBody(int32_t open, int32_t end) const
{
    if (repeatAt(ctx_.nodes, nodeCount_, end + 1) || optionsAfterGroup(ctx_.nodes[end]) != ctx_.flags ||
        (ctx_.endNode > open && ctx_.endNode <= end))
        return false;
    const int32_t item = open + 1;
    if (!isCharacterItem(ctx_.nodes[item].kind))
        return false;
    const int32_t after = itemEnd(ctx_.nodes, item);
    return after == end || (after + 1 == end && isRepeat(ctx_.nodes[after].kind));
}

bool Matcher::oneItemCapture(int32_t open, int32_t end, const uint8_t* t, int32_t left)
{
    // The body's own nested calls (the body, then the group end) would take
    // two levels before what follows the group runs: they are charged here,
    // and a search too deep for them fails as theirs would.
    constexpr int32_t kBodyLevels = 2;
    if (ctx_.depthLeft <= kBodyLevels)
        return false;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (fuzzWorkLeft.fetch_sub(kBodyLevels, std::memory_order_relaxed) <= kBodyLevels - 1)
        return false;
#endif
    const int32_t item = open + 1;
    const int32_t after = itemEnd(ctx_.nodes, item);
    const int32_t index = captureIndexOf(ctx_.nodes[open]);
    const CaptureEntry saved = ctx_.captures[index];
    ctx_.depthLeft -= kBodyLevels;
    bool matched = false;
    if (after != end) {
        matched = repeatItem(item, after, t, left, index);
    } else {
        const int32_t length = unitLength(item, t, left);
        if (length >= 0) {
            setCapture(ctx_.captures, index, offsetOf(t, ctx_.textStart), length);
            ctx_.node = end + 1;
            matched = match(t + length, left - length);
        }
    }
    ctx_.depthLeft += kBodyLevels;
    if (!matched)
        ctx_.captures[index] = saved;
    return matched;
}

bool Matcher::condBranch(int32_t open, int32_t end, int32_t serial, const uint8_t* t, int32_t left,
                         int32_t bodyFlags)
{
    GroupRecord& record = ctx_.groups[serial];
    const int32_t test = open + 1;
    const Node& c = ctx_.nodes[test];
    bool holds = false;
    int32_t yes = test + 1;
    CaptureSpan span;
    if (c.kind == NodeBackRef) {
        holds = c.a < ctx_.groupCount && ctx_.captures[c.a].length != -1;
    } else if (isLookaround(c.kind)) {
        yes = test + c.b + 2;
        span = captureSpan(ctx_.nodes, test, yes);
    }
    ZYN_SAVED_CAPTURES(before, span);
    if (isLookaround(c.kind)) {
        const int32_t savedEnd = ctx_.endNode;
        ctx_.flags = bodyFlags;
        ctx_.node = test;
        ctx_.endNode = yes;
        holds = match(t, left);
        ctx_.endNode = savedEnd;
    }
    int32_t branch = yes;
    int32_t flags = bodyFlags;
    if (!holds) {
        const int32_t bar = nextAlternative(ctx_.nodes, yes, end, serial);
        // Without a no-branch the group matches nothing.
        branch = bar < 0 ? end : bar + 1;
        flags = bar < 0 ? bodyFlags : barOptions(ctx_.nodes[bar]);
    }
    beginIteration(record);
    ctx_.flags = flags;
    ctx_.node = branch;
    if (match(t, left))
        return true;
    abandonIteration(ctx_.groups[serial], left);
    before.restore();
    return false;
}

bool Matcher::bodyLoop(int32_t open, int32_t end, int32_t serial, const uint8_t* t, int32_t left,
                       int32_t bodyFlags)
{
    if (ctx_.nodes[open].kind == NodeCondGroup)
        return condBranch(open, end, serial, t, left, bodyFlags);
    return !forEachAlternative(ctx_.nodes, open + 1, end, serial, bodyFlags, [&](int32_t first, int32_t, int32_t flags) {
        GroupRecord& record = ctx_.groups[serial];
        beginIteration(record);
        ctx_.flags = flags;
        ctx_.node = first;
        if (match(t, left))
            return false;
        abandonIteration(record, left);
        return true;
    });
}

bool Matcher::groupEnd(int32_t end, const uint8_t* t, int32_t left)
{
    const int32_t serial = ctx_.nodes[end].a;
    GroupRecord& record = ctx_.groups[serial];
    const int32_t open = record.openNode;
    if (open < 0 || open >= end)
        return false;
    const Node& o = ctx_.nodes[open];
    const bool lazy = end + 1 < nodeCount_ && ctx_.nodes[end + 1].kind == NodeRepeatLazy;

    const int32_t consumed = record.textLeftAtIteration - left;
    record.textLeftAtIteration = left;
    if (record.entered == 1) {
        record.entered = 0;
        --record.minRemaining;
        --record.maxRemaining;
        record.iterationLength = consumed;
    } else {
        record.iterationLength += consumed;
    }
    const int32_t keptFlags = ctx_.flags;
    const int32_t keptLength = record.iterationLength;
    const bool capture = o.kind == NodeCapture;
    const int32_t captureIndex = record.captureIndex;
    if (capture)
        setCapture(ctx_.captures, captureIndex, offsetOf(t, ctx_.textStart) - keptLength, keptLength);

    const auto fail = [&]() {
        GroupRecord& again = ctx_.groups[serial];
        again.undo = 1;
        again.iterationLength = keptLength;
        ctx_.flags = keptFlags;
        return false;
    };
    if (keptLength == 0 || (record.maxRemaining < 1 && !lazy)) {
        if (leaveGroup(end, t, left))
            return true;
        return fail();
    }
    const int32_t bodyFlags = o.kind == NodeOptionGroup ? optionGroupOptions(o) : optionsAfterGroup(ctx_.nodes[end]);
    const CaptureEntry saved = capture ? ctx_.captures[captureIndex] : CaptureEntry{};
    if (lazy && ctx_.groups[serial].minRemaining < 1 && leaveGroup(end, t, left))
        return true;
    if (ctx_.groups[serial].maxRemaining < 1)
        return fail();
    if (bodyLoop(open, end, serial, t, left, bodyFlags))
        return true;
    if (capture)
        ctx_.captures[captureIndex] = saved;
    if (ctx_.groups[serial].minRemaining >= 1 || lazy)
        return fail();
    if (leaveGroup(end, t, left))
        return true;
    return fail();
}

// Steps back count characters, not bytes, and returns null when the text begins too soon. end lies
// beyond t so that decoding sees complete sequences.
const uint8_t* Matcher::charsBefore(const uint8_t* t, int32_t count, const uint8_t* end) const
{
    const uint8_t* q = t;
    for (int32_t k = 0; k < count; ++k) {
        if (q == ctx_.textStart)
            return nullptr;
        --q;
        while (q > ctx_.textStart && !isCharStart(q, ctx_.textStart, end))
            --q;
    }
    return q;
}

bool Matcher::runBody(int32_t open, int32_t end, const uint8_t* t, int32_t left)
{
    const int32_t serial = groupSerial(ctx_.nodes[open]);
    const int32_t entryFlags = ctx_.flags;
    const int32_t savedEnd = ctx_.endNode;
    ctx_.endNode = end;
    const bool matched =
        !forEachAlternative(ctx_.nodes, open + 1, end, serial, entryFlags, [&](int32_t first, int32_t, int32_t flags) {
            ctx_.flags = flags;
            ctx_.node = first;
            return !match(t, left);
        });
    ctx_.endNode = savedEnd;
    ctx_.flags = entryFlags;
    return matched;
}

bool Matcher::lookaround(int32_t open, const uint8_t* t, int32_t left)
{
    const Node& o = ctx_.nodes[open];
    const int32_t end = groupEndOf(ctx_.nodes, open);
    if (end >= nodeCount_)
        return false;
    const CaptureSpan span = captureSpan(ctx_.nodes, open + 1, end);
    ZYN_SAVED_CAPTURES(before, span);
    bool matched = false;
    if (o.kind == NodeLookbehind || o.kind == NodeNegLookbehind) {
        const uint8_t* textEnd = t + left;
        const uint8_t* from = charsBefore(t, lookbehindLength(o), textEnd);
        matched = from != nullptr && runBody(open, end, from, static_cast<int32_t>(textEnd - from));
    } else {
        matched = runBody(open, end, t, left);
    }
    const bool positive = o.kind == NodeLookahead || o.kind == NodeLookbehind;
    if (matched == positive) {
        ctx_.node = end + 1;
        if (match(t, left))
            return true;
    }
    before.restore();
    return false;
}

bool Matcher::onceRepetition(int32_t open, int32_t end, const uint8_t* t, int32_t left, int32_t* consumed)
{
    // On the whole text the body commits as it would without the shorter
    // view. Ending past that view, nothing after it can complete a match:
    // for the repetition rules that is the same as a body that failed.
    const uint8_t* viewEnd = t + left;
    if (wholeEnd_ == nullptr || wholeEnd_ <= viewEnd) {
        if (!runBody(open, end, t, left))
            return false;
        *consumed = static_cast<int32_t>(matchEnd_ - t);
        return true;
    }
    const CaptureSpan span = captureSpan(ctx_.nodes, open + 1, end);
    ZYN_SAVED_CAPTURES(before, span);
    if (!runBody(open, end, t, static_cast<int32_t>(wholeEnd_ - t)))
        return false;
    if (matchEnd_ > viewEnd) {
        before.restore();
        return false;
    }
    *consumed = static_cast<int32_t>(matchEnd_ - t);
    return true;
}

bool Matcher::onceGroup(int32_t open, const uint8_t* t, int32_t left)
{
    const int32_t end = groupEndOf(ctx_.nodes, open);
    if (end >= nodeCount_)
        return false;
    const GroupRepeat repeat = groupRepeat(end);
    const int32_t minimum = repeat.minimum;
    const int32_t maximum = repeat.maximum;
    const bool lazy = repeat.lazy;
    return lazy ? onceLazy(open, end, t, left, minimum, maximum) : onceGreedy(open, end, t, left, minimum, maximum);
}

bool Matcher::onceGreedy(int32_t open, int32_t end, const uint8_t* t, int32_t left, int32_t minLeft,
                         int32_t maxLeft)
{
    const CaptureSpan span = captureSpan(ctx_.nodes, open + 1, end);
    const int32_t exitFlags = optionsAfterGroup(ctx_.nodes[end]);
    const auto leave = [&](const uint8_t* at) {
        ctx_.flags = exitFlags;
        ctx_.node = groupExit(end);
        return match(at, static_cast<int32_t>(t + left - at));
    };
    // Without captures in the body only the positions of the repetitions
    // need keeping: up to kChunk of them per frame, so long runs of
    // repetitions take little stack.
    constexpr int32_t kChunk = 64;
    const int32_t chunk = span.count == 0 ? kChunk : 1;
    const uint8_t* starts[kChunk];
    ZYN_SAVED_CAPTURES(before, span);
    const uint8_t* p = t;
    int32_t taken = 0;
    const int32_t entryFlags = ctx_.flags;
    bool result = false;
    for (;;) {
        if (maxLeft - taken < 1) {
            result = leave(p);
            break;
        }
        ctx_.flags = entryFlags;
        int32_t consumed = 0;
        if (!onceRepetition(open, end, p, static_cast<int32_t>(t + left - p), &consumed)) {
            result = minLeft - taken > 0 ? false : leave(p);
            break;
        }
        if (consumed == 0) {
            result = leave(p);
            break;
        }
        starts[taken++] = p;
        p += consumed;
        if (taken == chunk) {
            if (stackLow()) {
                result = false;
                break;
            }
            ctx_.flags = entryFlags;
            result = onceGreedy(open, end, p, static_cast<int32_t>(t + left - p), minLeft - taken, maxLeft - taken);
            break;
        }
    }
    // Give the repetitions back one by one, each followed by the rest of
    // the pattern, as long as the minimum allows.
    while (!result && taken > 0) {
        --taken;
        if (minLeft - taken >= 1)
            break;
        before.restore();
        result = leave(starts[taken]);
    }
    if (!result)
        before.restore();
    return result;
}

bool Matcher::onceLazy(int32_t open, int32_t end, const uint8_t* t, int32_t left, int32_t minimum,
                       int32_t maximum)
{
    const CaptureSpan span = captureSpan(ctx_.nodes, open + 1, end);
    ZYN_SAVED_CAPTURES(before, span);
    const int32_t entryFlags = ctx_.flags;
    const int32_t exitFlags = optionsAfterGroup(ctx_.nodes[end]);
    const uint8_t* textEnd = t + left;
    const uint8_t* p = t;
    for (int32_t k = 1;; ++k) {
        if (k > minimum) {
            ctx_.flags = exitFlags;
            ctx_.node = groupExit(end);
            if (match(p, static_cast<int32_t>(textEnd - p)))
                return true;
        }
        if (k > maximum)
            break;
        ctx_.flags = entryFlags;
        int32_t consumed = 0;
        if (!onceRepetition(open, end, p, static_cast<int32_t>(textEnd - p), &consumed))
            break;
        if (consumed == 0) {
            ctx_.flags = exitFlags;
            ctx_.node = groupExit(end);
            if (match(p, static_cast<int32_t>(textEnd - p)))
                return true;
            break;
        }
        p += consumed;
    }
    before.restore();
    return false;
}

}  // namespace zyn::regex
