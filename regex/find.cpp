// The search driver: chooses the start positions, runs one match attempt per
// position and copies the results out; and the find exports around it.
//
// Every shortcut here only saves work: an attempt is skipped only where it
// could not succeed (a position without the pattern's leading literal, a
// byte that no match can begin with, a position that is not a line start
// for a line-anchored pattern), so the results are those of trying every
// start position in turn.
#include <tmmintrin.h>

#include <cstring>

#include "frame/impls.h"
#include "regex/dfa.h"
#include "regex/work_area.h"
#include "regex/matcher.h"
#include "regex/search.h"
#include "strings/search.h"
#include "strings/utf8.h"

namespace zyn::regex {

namespace {

enum StartMode : int32_t {
    EveryPosition = 0,
    LineStarts = 1,
    FirstPositionOnly = 2,
};

inline bool isAsciiLetter(uint8_t b)
{
    return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

inline uint8_t upper(uint8_t b)
{
    return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
}

// Case-insensitive literal search, comparing both sides with a..z raised.
// Forward: blocks of 16 positions are filtered on the literal's first and
// last bytes, folded, and only the survivors compared in full.
int32_t findFolded(const uint8_t* text, int32_t length, const uint8_t* literal, int32_t literalLength, bool last)
{
    if (literalLength > length)
        return -1;
    const auto at = [&](int32_t i) {
        for (int32_t k = 0; k < literalLength; ++k)
            if (upper(text[i + k]) != upper(literal[k]))
                return false;
        return true;
    };
    if (last) {
        for (int32_t i = length - literalLength; i >= 0; --i)
            if (at(i))
                return i;
        return -1;
    }
    const int32_t lastStart = length - literalLength;
    const uint8_t head = literal[0];
    const uint8_t tail = literal[literalLength - 1];
    // A letter is matched in both cases by setting bit 0x20 on the text side;
    // other bytes must be equal exactly.
    const __m128i headFold = _mm_set1_epi8(static_cast<char>(isAsciiLetter(head) ? 0x20 : 0));
    const __m128i tailFold = _mm_set1_epi8(static_cast<char>(isAsciiLetter(tail) ? 0x20 : 0));
    const __m128i headWant = _mm_set1_epi8(static_cast<char>(isAsciiLetter(head) ? head | 0x20 : head));
    const __m128i tailWant = _mm_set1_epi8(static_cast<char>(isAsciiLetter(tail) ? tail | 0x20 : tail));
    const auto hits = [&](int32_t i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + literalLength - 1));
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, headFold), headWant),
                             _mm_cmpeq_epi8(_mm_or_si128(b, tailFold), tailWant));
    };
    const auto check = [&](int32_t i, uint32_t mask) {
        for (; mask != 0; mask &= mask - 1)
            if (at(i + __builtin_ctz(mask)))
                return i + static_cast<int32_t>(__builtin_ctz(mask));
        return -1;
    };
    int32_t i = 0;
    // Four blocks a turn, tested together: candidates are rare.
    for (; i + 64 <= lastStart + 1; i += 64) {
        const __m128i h0 = hits(i);
        const __m128i h1 = hits(i + 16);
        const __m128i h2 = hits(i + 32);
        const __m128i h3 = hits(i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) == 0)
            continue;
        for (int k = 0; k < 4; ++k) {
            const __m128i h = k == 0 ? h0 : k == 1 ? h1 : k == 2 ? h2 : h3;
            const int32_t found = check(i + 16 * k, static_cast<uint32_t>(_mm_movemask_epi8(h)));
            if (found >= 0)
                return found;
        }
    }
    for (; i + 16 <= lastStart + 1; i += 16) {
        const int32_t found = check(i, static_cast<uint32_t>(_mm_movemask_epi8(hits(i))));
        if (found >= 0)
            return found;
    }
    for (; i <= lastStart; ++i)
        if (at(i))
            return i;
    return -1;
}

// A set of bytes searched sixteen at a time: each byte's low nibble selects
// the buckets that hold members with that low nibble, its high nibble the
// bucket of its high nibble; a byte may be a member when the two meet. High
// nibbles share eight buckets, so a hit is checked against the exact set.
class ByteSetScanner {
public:
    explicit ByteSetScanner(const bool* members) : members_(members)
    {
        alignas(16) uint8_t low[16] = {};
        alignas(16) uint8_t high[16] = {};
        for (int b = 0; b < 256; ++b) {
            if (members[b]) {
                const uint8_t bucket = static_cast<uint8_t>(1u << ((b >> 4) & 7));
                low[b & 15] |= bucket;
                high[b >> 4] |= bucket;
            }
        }
        for (int h = 0; h < 16; ++h)
            high[h] = static_cast<uint8_t>(1u << (h & 7));
        for (int h = 0; h < 16; ++h) {
            bool any = false;
            for (int l = 0; l < 16; ++l)
                any = any || members[h * 16 + l];
            if (!any)
                high[h] = 0;
        }
        low_ = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
        high_ = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
    }

    // First p in [from, end) whose byte is a member, or end.
    const uint8_t* find(const uint8_t* from, const uint8_t* end) const
    {
        const uint8_t* p = from;
        const __m128i nibble = _mm_set1_epi8(0x0f);
        const __m128i zero = _mm_setzero_si128();
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lo = _mm_shuffle_epi8(low_, _mm_and_si128(v, nibble));
            const __m128i hi = _mm_shuffle_epi8(high_, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
            uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), zero))) ^ 0xffffu;
            for (; mask != 0; mask &= mask - 1) {
                const uint8_t* hit = p + __builtin_ctz(mask);
                if (members_[*hit])
                    return hit;
            }
        }
        while (p < end && !members_[*p])
            ++p;
        return p;
    }

private:
    const bool* members_;
    __m128i low_;
    __m128i high_;
};

struct Literal {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
};

Literal literalOf(const Block* block, const Node& node, uint8_t* single)
{
    if (node.kind == NodeString)
        return {blockBytes(block) + node.d, node.b};
    *single = static_cast<uint8_t>(node.a);
    return {single, 1};
}

int32_t findLiteral(const uint8_t* text, int32_t length, Literal literal, bool ignoreCase)
{
    if (ignoreCase)
        return findFolded(text, length, literal.bytes, literal.length, false);
    if (literal.length == 1)
        return search::findC(text, length, literal.bytes[0]);
    return search::find(text, length, literal.bytes, literal.length);
}

int32_t findLiteralLast(const uint8_t* text, int32_t length, Literal literal, bool ignoreCase)
{
    if (ignoreCase)
        return findFolded(text, length, literal.bytes, literal.length, true);
    if (literal.length == 1)
        return search::findRevC(text, length, literal.bytes[0]);
    return search::findRev(text, length, literal.bytes, literal.length);
}

// Adds to first every byte that can begin a match of nodes [i, stop), and
// returns true when every such match consumes at least one byte. False
// means nothing is known: the set must not be used.
bool firstBytes(const Matcher& m, const Block* block, int32_t i, int32_t stop, int32_t flags, bool* first)
{
    const Node* nodes = m.nodes();
    const int32_t count = m.nodeCount();
    while (i < stop) {
        const Node& n = nodes[i];
        switch (n.kind) {
        case NodeAssert:
            i += i + 1 < count && isRepeat(nodes[i + 1].kind) ? 2 : 1;
            continue;
        case NodeSetOptions:
            flags = n.a;
            ++i;
            continue;
        case NodeLookahead:
        case NodeNegLookahead:
        case NodeLookbehind:
        case NodeNegLookbehind:
            i += n.b + 2;
            continue;
        case NodeString: {
            const uint8_t b = blockBytes(block)[n.d];
            first[b] = true;
            if ((flags & OptionIgnoreCase) != 0 && isAsciiLetter(b))
                first[b ^ 0x20] = true;
            return true;
        }
        case NodeCapture:
        case NodeGroup:
        case NodeOptionGroup:
        case NodeOnceGroup: {
            const int32_t end = i + n.b + 1;
            if (end >= count || (end + 1 < count && isRepeat(nodes[end + 1].kind) && nodes[end + 1].a == 0))
                return false;
            int32_t start = i + 1;
            int32_t altFlags = n.kind == NodeOptionGroup ? n.c : flags;
            for (;;) {
                const int32_t bar = m.nextAlternative(start, end, n.a);
                if (!firstBytes(m, block, start, bar < 0 ? end : bar, altFlags, first))
                    return false;
                if (bar < 0)
                    break;
                start = bar + 1;
                altFlags = nodes[bar].b;
            }
            return true;
        }
        default: {
            if (!isCharacterItem(n.kind))
                return false;
            if (n.kind == NodeChar) {
                for (int b = 0; b < 256; ++b)
                    if (b == n.a || ((flags & OptionIgnoreCase) != 0 && isAsciiLetter(static_cast<uint8_t>(b)) &&
                                     (b ^ 0x20) == n.a))
                        first[b] = true;
            } else {
                for (int b = 0; b < 128; ++b)
                    if (m.itemAcceptsAscii(i, static_cast<uint8_t>(b), flags))
                        first[b] = true;
                // Bytes of multi-byte characters are not worth telling apart.
                for (int b = 128; b < 256; ++b)
                    first[b] = true;
            }
            const int32_t after = n.kind == NodeClass ? i + 1 + n.b : i + 1;
            if (after < count && isRepeat(nodes[after].kind) && nodes[after].a == 0) {
                i = after + 1;
                continue;
            }
            return true;
        }
        }
    }
    return false;
}

class Driver {
public:
    Driver(Block* block, const uint8_t* src, int32_t srcLen)
        : block_(block), header_(block->header), nodes_(nodeArray(block)), matcher_(block, src), src_(src),
          length_(srcLen)
    {
    }

    ZynStatus run(ZynMatchRecord* records, int32_t* ioCount, bool allGroups);

private:
    void boundByTrailingLiteral();
    ZynStatus literalAlternatives(ZynMatchRecord* records, int32_t* ioCount);
    void prepareStarts();
    void chooseLeadItem(bool topLevelBar);
    const uint8_t* nextCandidate(const uint8_t* q, const uint8_t* from, const uint8_t* end);
    const uint8_t* nextLiteral(const uint8_t* q, const uint8_t* end);
    void openAutomaton();
    void prepareAutomaton();
    const uint8_t* automatonStart(const uint8_t* q, const uint8_t* from, const uint8_t* end, bool* none);
    static const uint8_t* skipToCandidate(void* driver, const uint8_t* q);
    bool searchFrom(const uint8_t* from, int32_t left, const uint8_t** matchStart);
    int32_t copyRecords(ZynMatchRecord* records, int32_t first, int32_t count) const;
    int32_t stepAt(const uint8_t* p, const uint8_t* end) const;

    Block* block_;
    const Header& header_;
    const Node* nodes_;
    Matcher matcher_;
    const uint8_t* src_;
    int32_t length_;  // the text searched: shortened by the trailing literal
    int32_t mode_ = EveryPosition;
    bool lineStartsOnly_ = false;
    bool canBeEmpty_ = true;
    // Candidate filters, used together. Anchors: a literal that every match
    // taking one path of the pattern has within a known range of offsets
    // from its start, one per path; a start is possible only that far before
    // an occurrence of one. First bytes: the bytes a match can begin with.
    struct Anchor {
        Literal literal;
        int32_t offset = 0;  // fewest bytes before the literal
        int32_t maxOffset = 0;  // most bytes before it
        bool ignoreCase = false;
        uint8_t single = 0;
        int32_t next = -2;  // next occurrence found, -1 none left, -2 not searched
    };
    static constexpr int32_t kMaxAnchors = 16;
    static constexpr int64_t kMaxAnchorWindow = 4096;
    Anchor anchors_[kMaxAnchors];
    int32_t anchorCount_ = 0;
    bool anchorsOf(int32_t from, int32_t stop, int32_t flags);
    bool anchorOfSequence(int32_t from, int32_t stop, int32_t flags);
    bool useFirst_ = false;
    bool first_[256] = {};
    uint8_t firstList_[3];
    ByteSetScanner scannerStorage_{first_};
    const ByteSetScanner* scanner_ = nullptr;
    int32_t firstCount_ = 0;
    // The automaton prefilter, when the pattern has one and it pays. It
    // lives in the free group records, kept from one search to the next.
    Automaton automatonStore_{nullptr, 0};
    Automaton* automaton_ = nullptr;
    bool automatonHeld_ = false;
    int32_t automatonRoom_ = 0;
    bool filtersSelective_ = false;  // the filters skip far: worth asking between matches
    const uint8_t* skipFrom_ = nullptr;
    const uint8_t* skipEnd_ = nullptr;
    // Attempts at starts the automaton allowed that failed, and the starts
    // it ruled out: an automaton that rules out few starts costs more than
    // it saves, and is dropped for the rest of the search.
    int64_t automatonFailures_ = 0;
    int64_t automatonSkipped_ = 0;
};

void Driver::boundByTrailingLiteral()
{
    const int32_t index = header_.requiredLiteral;
    if (index < 0 || index >= header_.nodeCount)
        return;
    // Assertions that look at the text after the position would see the
    // shortened text as ending early: the bound would change their answer.
    for (int32_t i = 0; i < header_.nodeCount; ++i) {
        const Node& n = nodes_[i];
        if (n.kind == NodeLookahead || n.kind == NodeNegLookahead)
            return;
        if (n.kind == NodeAssert && (n.a == '$' || n.a == 'Z' || n.a == 'z'))
            return;
        if (n.kind == NodeClass)
            i += n.b;
    }
    const Node& node = nodes_[index];
    if (node.kind != NodeChar && node.kind != NodeString)
        return;
    uint8_t single = 0;
    const Literal literal = literalOf(block_, node, &single);
    const int32_t at = findLiteralLast(src_, length_, literal, (node.c & OptionIgnoreCase) != 0);
    matcher_.setWholeTextEnd(src_ + length_);
    length_ = at < 0 ? 0 : at + literal.length;
}

ZynStatus Driver::literalAlternatives(ZynMatchRecord* records, int32_t* ioCount)
{
    const bool ignoreCase = (header_.options & OptionIgnoreCase) != 0;
    const uint8_t* end = src_ + length_;
    int32_t best = -1;
    int32_t bestLength = 0;
    for (int32_t i = 0; i < header_.nodeCount; i += 2) {
        uint8_t single = 0;
        const Literal literal = literalOf(block_, nodes_[i], &single);
        // Only an occurrence before the best so far can win.
        const int32_t span = best < 0 ? length_ : best - 1 + literal.length;
        const int32_t limit = span < length_ ? span : length_;
        for (int32_t from = 0; from < limit;) {
            const int32_t hit = findLiteral(src_ + from, limit - from, literal, ignoreCase);
            if (hit < 0)
                break;
            const int32_t at = from + hit;
            // In format 1 an occurrence inside a multi-byte character is not
            // a start position.
            if (header_.format == 1 && !Matcher::isCharStart(src_ + at, src_, end)) {
                from = at + 1;
                continue;
            }
            best = at;
            bestLength = literal.length;
            break;
        }
    }
    if (best < 0) {
        *ioCount = 0;
        return StatusOk;
    }
    // Groups can remain from an optional assertion the compiler dropped
    // ("(?=(a))?b|c"): they never take part, as in the general search.
    const int32_t groups = header_.groupCount;
    const int32_t n = *ioCount < groups ? *ioCount : groups;
    records[0] = {src_ + best, bestLength};
    for (int32_t k = 1; k < n; ++k)
        records[k] = {nullptr, -1};
    *ioCount = n;
    return n < groups ? StatusRecordsTruncated : StatusOk;
}

void Driver::prepareStarts()
{
    const int32_t count = header_.nodeCount;
    bool topLevelBar = false;
    for (int32_t bar = matcher_.nextAlternative(0, count, 0); bar >= 0;
         bar = matcher_.nextAlternative(bar + 1, count, 0))
        topLevelBar = true;
    if (count > 0 && nodes_[0].kind == NodeAssert && !topLevelBar) {
        const int32_t kind = nodes_[0].a;
        if (kind == 'A' || kind == 'G')
            mode_ = FirstPositionOnly;
        else if (kind == '^')
            mode_ = (header_.options & OptionMultiLine) != 0 ? LineStarts : FirstPositionOnly;
        if (count > 1 && isRepeat(nodes_[1].kind) && nodes_[1].a == 0)
            mode_ = EveryPosition;
        // The implicit anchor in front of ".*" holds only at line starts.
        lineStartsOnly_ = mode_ == LineStarts ||
                          (kind == kImplicitLineStart && !(count > 1 && isRepeat(nodes_[1].kind)));
    }
    if (mode_ == FirstPositionOnly)
        return;
    chooseLeadItem(topLevelBar);

    if (count > 0 && anchorsOf(0, count, header_.options))
        canBeEmpty_ = false;
    else
        anchorCount_ = 0;
    filtersSelective_ = anchorCount_ > 0 || lineStartsOnly_;
    bool nonEmpty = count > 0;
    int32_t start = 0;
    int32_t flags = header_.options;
    while (nonEmpty) {
        const int32_t bar = matcher_.nextAlternative(start, count, 0);
        nonEmpty = firstBytes(matcher_, block_, start, bar < 0 ? count : bar, flags, first_);
        if (bar < 0)
            break;
        start = bar + 1;
        flags = nodes_[bar].b;
    }
    if (!nonEmpty)
        return;
    canBeEmpty_ = false;
    int32_t members = 0;
    int32_t asciiMembers = 0;
    for (int b = 0; b < 256; ++b) {
        if (first_[b]) {
            if (members < 3)
                firstList_[members] = static_cast<uint8_t>(b);
            ++members;
            asciiMembers += b < 0x80 ? 1 : 0;
        }
    }
    useFirst_ = members < 256;
    firstCount_ = members <= 3 ? members : 0;
    // Few ASCII first bytes: the byte-set scan skips further than the
    // automaton steps, in most texts.
    filtersSelective_ = filtersSelective_ || asciiMembers <= 32;
    if (useFirst_ && firstCount_ == 0) {
        scannerStorage_ = ByteSetScanner(first_);
        scanner_ = &scannerStorage_;
    }
}

void Driver::chooseLeadItem(bool topLevelBar)
{
    // Captures differ between start positions; only where nothing reads
    // them back are later starts inside the leading run hopeless.
    const int32_t count = header_.nodeCount;
    if (topLevelBar)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (nodes_[i].kind == NodeBackRef || nodes_[i].kind == NodeCondGroup)
            return;
    int32_t i = 0;
    while (i < count && nodes_[i].kind == NodeAssert && !(i + 1 < count && isRepeat(nodes_[i + 1].kind)))
        ++i;
    if (i >= count)
        return;
    const Node& item = nodes_[i];
    if (!isCharacterItem(item.kind))
        return;
    const int32_t after = item.kind == NodeClass ? i + 1 + item.b : i + 1;
    if (after < count && nodes_[after].kind == NodeRepeat && nodes_[after].a >= 1 && nodes_[after].b == kUnbounded)
        matcher_.setLeadItem(i);
}

int32_t Driver::stepAt(const uint8_t* p, const uint8_t* end) const
{
    if (header_.format != 1 || p >= end || *p < 0x80)
        return 1;
    uint32_t value = 0;
    return utf8::decode(p, static_cast<size_t>(end - p), &value);
}

// One anchor for every top-level alternative, or false.
bool Driver::anchorsOf(int32_t from, int32_t stop, int32_t flags)
{
    for (;;) {
        const int32_t bar = matcher_.nextAlternative(from, stop, 0);
        if (!anchorOfSequence(from, bar < 0 ? stop : bar, flags))
            return false;
        if (bar < 0)
            return true;
        from = bar + 1;
        flags = nodes_[bar].b;
    }
}

// The longest literal at a fixed offset in the sequence [from, stop), found
// before the first item whose width may vary. A leading group contributes
// one anchor per alternative instead.
bool Driver::anchorOfSequence(int32_t from, int32_t stop, int32_t flags)
{
    const int32_t count = header_.nodeCount;
    const auto repeated = [&](int32_t after) { return after < count && isRepeat(nodes_[after].kind); };
    if (from < stop && (nodes_[from].kind == NodeCapture || nodes_[from].kind == NodeGroup) && from == 0) {
        const Node& g = nodes_[from];
        const int32_t end = from + g.b + 1;
        if (repeated(end + 1) && nodes_[end + 1].a < 1)
            return false;
        int32_t alt = from + 1;
        for (;;) {
            const int32_t bar = matcher_.nextAlternative(alt, end, g.a);
            if (!anchorOfSequence(alt, bar < 0 ? end : bar, flags))
                return false;
            if (bar < 0)
                return true;
            alt = bar + 1;
            flags = nodes_[bar].b;
        }
    }
    // Offsets are counted as a range: items of one ASCII byte add 1, other
    // characters 1 to 6 bytes, bounded repeats their counts times that.
    Anchor best;
    int64_t low = 0;
    int64_t high = 0;
    const auto consider = [&](const uint8_t* bytes, int32_t length, uint8_t single) {
        const bool better = length > best.literal.length ||
                            (length == best.literal.length && high - low < best.maxOffset - best.offset);
        if (better && high <= kMaxAnchorWindow)
            best = {{bytes, length}, static_cast<int32_t>(low), static_cast<int32_t>(high),
                    (flags & OptionIgnoreCase) != 0, single, -2};
    };
    const auto asciiWide = [&](int32_t i) {
        const Node& n = nodes_[i];
        if (n.kind == NodeCharType)
            return n.a == 'd' || n.a == 's' || n.a == 'w';
        if (n.kind != NodeClass || n.a != 0)
            return false;
        for (int32_t k = 1; k <= n.b; ++k) {
            const Node& m = nodes_[i + k];
            const bool ascii = m.c == 0 && ((m.kind == NodeChar && m.a < 0x80) ||
                                            (m.kind == NodeRange && m.b >= 0 && m.b < 0x80) ||
                                            (m.kind == NodeCharType && (m.a == 'd' || m.a == 's' || m.a == 'w')));
            if (!ascii)
                return false;
        }
        return true;
    };
    for (int32_t i = from; i < stop && high <= kMaxAnchorWindow;) {
        const Node& n = nodes_[i];
        if (n.kind == NodeString) {
            consider(blockBytes(block_) + n.d, n.b, 0);
            low += n.b;
            high += n.b;
            ++i;
            continue;
        }
        if (n.kind == NodeSetOptions) {
            flags = n.a;
            ++i;
            continue;
        }
        if (n.kind == NodeAssert && !repeated(i + 1)) {
            ++i;
            continue;
        }
        int32_t width = 0;  // most bytes of one unit
        switch (n.kind) {
        case NodeChar:
        case NodeAnyByte:
            width = 1;
            break;
        case NodeCharType:
        case NodeClass:
            width = asciiWide(i) ? 1 : 6;
            break;
        case NodeCodePoint:
        case NodeCategory:
        case NodeCodeRange:
        case NodeScript:
            width = 6;
            break;
        default:
            break;
        }
        if (width == 0)
            break;
        const int32_t after = n.kind == NodeClass ? i + 1 + n.b : i + 1;
        int64_t minimum = 1;
        int64_t maximum = 1;
        if (repeated(after)) {
            minimum = nodes_[after].a;
            maximum = nodes_[after].b;
            if (maximum >= kUnbounded)
                break;
        } else if (n.kind == NodeChar && n.a < 256) {
            consider(nullptr, 1, static_cast<uint8_t>(n.a));
        }
        low += minimum;
        high += maximum * width;
        i = repeated(after) ? after + 1 : after;
    }
    if (best.literal.length == 0 || anchorCount_ == kMaxAnchors)
        return false;
    anchors_[anchorCount_] = best;
    Anchor& added = anchors_[anchorCount_++];
    if (added.literal.bytes == nullptr)
        added.literal.bytes = &added.single;
    return true;
}

const uint8_t* Driver::nextLiteral(const uint8_t* q, const uint8_t* end)
{
    const int32_t at = static_cast<int32_t>(q - src_);
    const int32_t length = static_cast<int32_t>(end - src_);
    int32_t best = -1;
    for (int32_t k = 0; k < anchorCount_; ++k) {
        Anchor& anchor = anchors_[k];
        if (anchor.next == -1)
            continue;
        if (anchor.next - anchor.offset < at) {
            const int32_t from = at + anchor.offset;
            const int32_t hit = from > length ? -1 : findLiteral(src_ + from, length - from, anchor.literal, anchor.ignoreCase);
            anchor.next = hit < 0 ? -1 : from + hit;
            if (hit < 0)
                continue;
        }
        const int32_t earliest = anchor.next - anchor.maxOffset > at ? anchor.next - anchor.maxOffset : at;
        if (best < 0 || earliest < best)
            best = earliest;
    }
    return best < 0 ? nullptr : src_ + best;
}

const uint8_t* Driver::nextCandidate(const uint8_t* q, const uint8_t* from, const uint8_t* end)
{
    for (;;) {
        if (lineStartsOnly_ && q != from && q[-1] != '\n') {
            const int32_t lf = search::findC(q, static_cast<int32_t>(end - q), '\n');
            if (lf < 0)
                return nullptr;
            q += lf + 1;
        }
        if (q >= end)
            return q == end && canBeEmpty_ ? q : nullptr;
        if (anchorCount_ > 0) {
            const uint8_t* hit = nextLiteral(q, end);
            if (hit == nullptr)
                return nullptr;
            if (hit != q) {
                q = hit;
                continue;
            }
        }
        if (useFirst_ && !first_[*q]) {
            int32_t hit = -1;
            const int32_t left = static_cast<int32_t>(end - q);
            if (firstCount_ == 1)
                hit = search::findC(q, left, firstList_[0]);
            else if (firstCount_ > 1)
                hit = search::findCAny(q, left, firstList_, firstCount_);
            else {
                const uint8_t* p = scanner_->find(q + 1, end);
                hit = p < end ? static_cast<int32_t>(p - q) : -1;
            }
            if (hit < 0)
                return nullptr;
            q += hit;
            continue;
        }
        if (header_.format == 1 && !Matcher::isCharStart(q, from, end)) {
            ++q;
            continue;
        }
        return q;
    }
}

bool Driver::searchFrom(const uint8_t* from, int32_t left, const uint8_t** matchStart)
{
    const uint8_t* end = from + left;
    matcher_.setSearchStart(from);
    if (mode_ == FirstPositionOnly) {
        *matchStart = from;
        bool none = false;
        if (automaton_ != nullptr && automatonStart(from, from, end, &none) != from)
            return false;
        return matcher_.attempt(from, left);
    }
    for (const uint8_t* q = from;;) {
        q = nextCandidate(q, from, end);
        if (q == nullptr)
            return false;
        const bool allowed = automaton_ != nullptr;
        if (allowed) {
            bool none = false;
            const uint8_t* start = automatonStart(q, from, end, &none);
            if (none)
                return false;
            if (start > q) {
                q = start;
                continue;
            }
        }
        if (matcher_.attempt(q, static_cast<int32_t>(end - q))) {
            *matchStart = q;
            return true;
        }
        if (allowed && ++automatonFailures_ > 64 && automatonSkipped_ < automatonFailures_)
            automaton_ = nullptr;
        if (q >= end)
            return false;
        const uint8_t* next = q + stepAt(q, end);
        const uint8_t* runEnd = matcher_.leadRunEnd();
        q = runEnd != nullptr && runEnd > next ? runEnd : next;
    }
}

void Driver::openAutomaton()
{
    const CompileIdentity identity = compileIdentity(block_);
    int32_t size = 0;
    automatonHeld_ = openCache(block_, CacheKind::Automaton, identity, &size);
    const Span room = cacheRoom(block_, CacheKind::Automaton, identity);
    if (room.size <= 0 || (automatonHeld_ && size != room.size))
        return;
    automatonRoom_ = room.size;
    automatonStore_ = Automaton(reinterpret_cast<uint8_t*>(block_) + room.offset, room.size);
}

void Driver::prepareAutomaton()
{
    if (automatonRoom_ == 0 ||
        static_cast<AutomatonTestMode>(automatonTestMode.load(std::memory_order_relaxed)) == AutomatonTestMode::Off)
        return;
    // A literal, or literals in alternation, are found faster by the
    // literal searches than any automaton would.
    const int32_t count = header_.nodeCount;
    if (count == 0 || header_.literalStart == LiteralStartAlternatives ||
        (count == 1 && (nodes_[0].kind == NodeChar || nodes_[0].kind == NodeString)))
        return;
    if (!automatonHeld_) {
        // A program without an automaton is stamped too, so that the next
        // search does not try again.
        automatonStore_.build(block_, matcher_);
        sealCache(block_, CacheKind::Automaton, compileIdentity(block_), automatonRoom_);
    }
    if (automatonStore_.built() && !automatonStore_.emptyEverywhere())
        automaton_ = &automatonStore_;
}

const uint8_t* Driver::skipToCandidate(void* driver, const uint8_t* q)
{
    Driver* d = static_cast<Driver*>(driver);
    return d->nextCandidate(q, d->skipFrom_, d->skipEnd_);
}

// The leftmost start at or after q where the automaton allows a match, or
// q itself when it does not know; *none when no match can begin in [q, end].
const uint8_t* Driver::automatonStart(const uint8_t* q, const uint8_t* from, const uint8_t* end, bool* none)
{
    skipFrom_ = from;
    skipEnd_ = end;
    const uint8_t* start = q;
    const Automaton::Skip skip = filtersSelective_ ? &Driver::skipToCandidate : nullptr;
    switch (automaton_->leftmostStart(src_, q, end, skip, this, &start)) {
    case Automaton::Scan::NoMatch:
        *none = true;
        return nullptr;
    case Automaton::Scan::Start:
        automatonSkipped_ += start - q;
        return start;
    case Automaton::Scan::GaveUp:
        automaton_ = nullptr;
        return q;
    }
    return q;
}

int32_t Driver::copyRecords(ZynMatchRecord* records, int32_t first, int32_t count) const
{
    const CaptureEntry* captures = block_->captures;
    for (int32_t k = 0; k < count; ++k) {
        const CaptureEntry entry = captures[first + k];
        records[k] = entry.length < 0 ? ZynMatchRecord{nullptr, -1} : ZynMatchRecord{src_ + entry.start, entry.length};
    }
    return count;
}

ZynStatus Driver::run(ZynMatchRecord* records, int32_t* ioCount, bool allGroups)
{
    openAutomaton();
    boundByTrailingLiteral();
    const bool global = (header_.options & OptionGlobal) != 0;
    if (header_.literalStart == LiteralStartAlternatives && !global) {
        return literalAlternatives(records, ioCount);
    }
    prepareStarts();
    prepareAutomaton();
    const int32_t groups = header_.groupCount;
    const uint8_t* matchStart = nullptr;
    if (!global) {
        const int32_t n = *ioCount < groups ? *ioCount : groups;
        if (!searchFrom(src_, length_, &matchStart)) {
            *ioCount = 0;
            return StatusOk;
        }
        *ioCount = copyRecords(records, 0, n);
        return n < groups ? StatusRecordsTruncated : StatusOk;
    }

    const int32_t capacity = *ioCount;
    const int32_t skip = !allGroups && groups > 1 ? 1 : 0;
    const int32_t perMatch = groups - skip;
    int32_t written = 0;
    const uint8_t* p = src_;
    int32_t left = length_;
    const auto copyMatch = [&]() {
        const int32_t room = capacity - written;
        written += copyRecords(records + written, skip, perMatch < room ? perMatch : room);
    };
    while (left >= 0 && written < capacity) {
        if (!searchFrom(p, left, &matchStart))
            break;
        copyMatch();
        const int32_t length = block_->captures[0].length;
        left -= static_cast<int32_t>(matchStart - p);
        if (length > 0) {
            p = matchStart + length;
            left -= length;
            continue;
        }
        // After an empty match, the same position is tried once more for a
        // match that is not empty before the search moves on.
        if (written < capacity && left > 0) {
            matcher_.setNotEmpty(true);
            const bool again = matcher_.attempt(matchStart, left);
            matcher_.setNotEmpty(false);
            if (again) {
                copyMatch();
                const int32_t more = block_->captures[0].length;
                p = matchStart + more;
                left -= more;
                continue;
            }
        }
        const int32_t step = stepAt(matchStart, matchStart + left);
        p = matchStart + step;
        left -= step;
    }
    *ioCount = written;
    return written > 0 && written < perMatch ? StatusRecordsTruncated : StatusOk;
}

}  // namespace

ZynStatus search(const Zyn8u* src, int32_t srcLen, ZynPatternState* state, ZynMatchRecord* records,
                 int32_t* ioCount, bool allGroups)
{
    if (src == nullptr || state == nullptr || records == nullptr || ioCount == nullptr)
        return StatusNullPointer;
    if (srcLen < 0)
        return StatusBadLength;
    if (*ioCount < 1)
        return StatusBadSize;
    Block* block = asBlock(state);
    if (!hasTag(block))
        return StatusRegExpBadState;
    Driver driver(block, src, srcLen);
    return driver.run(records, ioCount, allGroups);
}

}  // namespace zyn::regex

ZynStatus ZYN_CALL ownsRegExpFind_8u(const Zyn8u* src, int32_t srcLen, ZynPatternState* pState,
                                     ZynMatchRecord* pRecords, int32_t* ioCount)
{
    return zyn::regex::search(src, srcLen, pState, pRecords, ioCount, false);
}

ZynStatus ZYN_CALL ownsRegExpSetMatchLimit(int32_t limit, ZynPatternState* pState)
{
    if (pState == nullptr)
        return StatusNullPointer;
    if (limit < 0)
        return StatusBadLength;
    zyn::regex::asBlock(pState)->header.matchLimit = limit;
    return StatusOk;
}

ZynStatus ZYN_CALL ownsRegExpSetFormat(int32_t format, ZynPatternState* pState)
{
    if (pState == nullptr)
        return StatusNullPointer;
    if (format != 0 && format != 1)
        return StatusBadFormat;
    zyn::regex::asBlock(pState)->header.format = format;
    return StatusOk;
}
