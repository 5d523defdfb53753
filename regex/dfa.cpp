// The automaton prefilter: a lazy DFA that tells the search where a match
// may begin, so that the backtracker runs only there.
//
// Language. The automaton accepts a language that contains every match of
// the program, never fewer (a match followed by the text of a look-ahead
// that ends the pattern, where there is one): such a look-ahead reads as its
// text, a look-around of one character in the direction of the scan as a
// test of the byte ahead, other look-arounds as empty, back-references
// as any text, once-only groups and conditions as plain groups (a condition
// as the union of its branches), the implicit line-start anchor as empty and
// "$"/"\Z" as "before a line feed or at the end"; the other anchors and the
// word boundaries are exact. Counted repeats are expanded up to
// kMaxCopies copies and relaxed to an unbounded repeat beyond. Case folding
// follows the options word in force at each node. Characters are modelled
// from the item's own character test: single bytes (ASCII, and the bytes
// that the UTF-8 rule leaves standing alone) exactly, two-byte sequences by
// their lead byte and, when few kinds of lead byte differ, by their exact
// continuation bytes, three-byte sequences exactly when few groups of lead
// and second bytes share their third bytes (else by lead and second byte,
// else by the union of those), longer sequences as any lead byte from 0xF0
// followed by continuation bytes; items that accept no character beyond
// ASCII leave the rest out. The start positions that format 1 excludes are excluded by
// the search, not here. Whatever the builder cannot model in the
// storage (too many states, too deep a nesting, a program shape the
// compiler does not produce) gives no automaton at all, so a start is never
// ruled out wrongly.
//
// NFA. Two Thompson automata over bytes are built from the node program:
// the pattern forwards behind an unanchored loop, and the pattern reversed.
// States consume a byte of a set, split, test an assertion or accept.
// Assertions see the byte behind the position and the byte ahead of it in
// the direction of the scan, so the reversed automaton swaps "behind" and
// "ahead" and both share one DFA.
//
// DFA. A state is the sorted set of NFA states reached (consuming states,
// unresolved assertions and the accepting state), plus what the byte behind
// was (nothing, a line feed, a word byte) when the set holds assertions.
// Transitions are built on demand, per byte class (bytes that every byte set
// and every assertion treats alike share a class), plus one class for the
// end of the text. As in RE2, a state reached over byte c tells whether the
// previous state accepted with c ahead: a match is seen one byte late.
//
// Cache. The NFA, the byte classes, scratch sets and the DFA states live in
// the storage that the search gives (the free group records of the block),
// as offsets. When the states fill the cache it is emptied and the scan goes
// on from the state it was building; after kMaxResets resets in one search
// the automaton gives up and the search goes on without it.
//
// Search. From a position p, the forward scan finds the first position e
// where a match starting at or after p can end, or proves that none can
// (then the search is over). Every match starting in [p, e] then ends at or
// after e, so its start s has text[s..e) as a prefix of a word of the
// language: the backward scan from e, with the reversed automaton started in
// all its states, finds those s, down to where no such prefix continues. The
// leftmost is where the backtracker runs; the others near e are kept for the
// attempts that follow a failed one. Where no match can be in progress (a
// start state, when no step leads back into the states a match begins in),
// the forward scan asks the search's own filters where the next start may
// be and goes on from there. Where every word ends with a literal or one of
// a few bytes, a search for those gives a position no later than e, and the
// backward scan from there the leftmost start, without the forward scan;
// where failed attempts may take long, the forward scan still goes on from
// that start, to prove that a word ends.
#include "regex/dfa.h"

#include <algorithm>
#include <cstring>

#include "regex/program.h"
#include "strings/search.h"

namespace zyn::regex {

namespace {

inline int32_t load(const uint8_t* base, int32_t offset)
{
    int32_t v;
    std::memcpy(&v, base + offset, 4);
    return v;
}

inline void store(uint8_t* base, int32_t offset, int32_t v)
{
    std::memcpy(base + offset, &v, 4);
}

inline uint16_t load16(const uint8_t* base, int32_t offset)
{
    uint16_t v;
    std::memcpy(&v, base + offset, 2);
    return v;
}

inline void store16(uint8_t* base, int32_t offset, uint16_t v)
{
    std::memcpy(base + offset, &v, 2);
}

constexpr int32_t kMagic = 0x32414644;  // "DFA2"

// Header words (byte offsets).
enum : int32_t {
    HMagic = 0,
    HNfaCount = 4,
    HForwardStart = 8,
    HReverseFirst = 12,
    HReverseEnd = 16,
    HClasses = 20,
    HSets = 24,
    HNfa = 28,
    HClassMap = 32,
    HScratch = 36,
    HCache = 40,
    HCacheTop = 44,
    HCacheLimit = 48,
    HEmptyEverywhere = 52,  // 1: the language holds the empty word without any assertion; 2: a word of one byte
    HPatternEntry = 56,
    HStartClean = 60,       // no step leads back into the states a match begins in
    HWindow = 64,           // bits of the candidate starts the last backward scan found
    HTrailKind = 68,        // what every word ends with: TrailNone, TrailBytes or TrailLiteral
    HTrailCount = 72,       // how many bytes (one of them last) or the literal's length
    HTrailBytes = 76,       // the bytes, kMaxTrail of them
    HUse = 92,              // how the search uses it (Automaton::Use)
    HTrailConfirm = 96,     // 1: a start the trailing scan finds is checked by a forward scan
    HHeaderSize = 100,
};

enum : int32_t {
    TrailNone = 0,
    TrailBytes = 1,    // the last byte of every word is one of these
    TrailLiteral = 2,  // every word ends with this literal
};
constexpr int32_t kMaxTrail = 16;
constexpr int32_t kMaxTrailBytes = 3;

enum NfaKind : int32_t {
    NfaByte = 0,
    NfaSplit = 1,
    NfaNop = 2,
    NfaAssert = 3,
    NfaMatch = 4,
};

enum AssertKind : int32_t {
    BehindEdge = 0,
    BehindLine = 1,
    AheadEdge = 2,
    AheadLine = 3,
    WordBoundary = 4,
    NotWordBoundary = 5,
    // The byte ahead is in byte set k, or (not) it is not / there is none:
    // the test is arg & 7, the set arg >> 3.
    AheadInSet = 6,
    AheadNotInSet = 7,
};

constexpr int32_t kNfaSize = 12;
constexpr int32_t kWindowBytes = 64;
constexpr int32_t kSetSize = 32;
constexpr int32_t kMaxNfaStates = 60000;
constexpr int32_t kMaxCopies = 16;
constexpr int32_t kMaxNesting = 48;
constexpr int64_t kMaxBuildSteps = 200000;

// Context bits of a DFA state: the byte behind the position.
enum : int32_t {
    BehindNothing = 1,
    BehindNewline = 2,
    BehindWord = 4,
    ContextBits = 7,
    MatchBit = 8,
    // Not part of a state's identity: marks the forward start states, where
    // no match is in progress and the search's own filters may skip ahead.
    StartBit = 16,
};

// DFA state record: bucket link, hash, flags, set size, transitions, ids.
enum : int32_t {
    SNext = 0,
    SHash = 4,
    SFlags = 8,
    SCount = 12,
    STrans = 16,
};

constexpr int32_t kBuckets = 256;
constexpr int32_t kStartSlots = 16;  // 8 contexts, two directions
constexpr int32_t kUnknown = 0;      // offset 0 is the header, never a state
constexpr int32_t kDead = -1;
// States lie at multiples of 4; a transition carries two facts about its
// target in the low bits, so that the scans test one word per byte.
constexpr int32_t TagMatch = 1;
constexpr int32_t TagStart = 2;
constexpr int32_t TagBits = 3;
constexpr int kMaxResets = 8;
constexpr int32_t kTinyCacheStates = 3;

struct Frag {
    int32_t start = -1;  // -1: the empty fragment
    int32_t out = -1;    // list of unpatched exits: id * 2 + slot
};

class Builder {
public:
    Builder(uint8_t* base, int32_t size, const Block* block, const Matcher& matcher)
        : base_(base), size_(size), block_(block), m_(matcher), nodes_(matcher.nodes()),
          count_(matcher.nodeCount()), setsBottom_(size & ~3)
    {
    }

    bool run();

private:
    int32_t addState(int32_t kind, int32_t arg, int32_t out, int32_t out1)
    {
        if (failed_ || nfaCount_ >= kMaxNfaStates || HHeaderSize + kNfaSize * (nfaCount_ + 1) > setsBottom_) {
            failed_ = true;
            return 0;
        }
        const int32_t at = HHeaderSize + kNfaSize * nfaCount_;
        store(base_, at, kind | (arg << 8));
        store(base_, at + 4, out);
        store(base_, at + 8, out1);
        return nfaCount_++;
    }

    int32_t exitField(int32_t exit) const { return HHeaderSize + kNfaSize * (exit >> 1) + 4 + 4 * (exit & 1); }

    void patch(int32_t list, int32_t target)
    {
        while (list != -1 && !failed_) {
            const int32_t next = load(base_, exitField(list));
            store(base_, exitField(list), target);
            list = next;
        }
    }

    int32_t append(int32_t first, int32_t second)
    {
        if (first == -1 || failed_)
            return failed_ ? -1 : second;
        int32_t last = first;
        for (int32_t next = load(base_, exitField(last)); next != -1; next = load(base_, exitField(last)))
            last = next;
        store(base_, exitField(last), second);
        return first;
    }

    int32_t setIndex(const uint32_t* bits)
    {
        for (int32_t k = 0; k < setCount_; ++k)
            if (std::memcmp(base_ + size_ - (size_ & 3) - kSetSize * (k + 1), bits, kSetSize) == 0)
                return k;
        if (setsBottom_ - kSetSize < HHeaderSize + kNfaSize * nfaCount_) {
            failed_ = true;
            return 0;
        }
        setsBottom_ -= kSetSize;
        std::memcpy(base_ + setsBottom_, bits, kSetSize);
        return setCount_++;
    }

    Frag bytes(const uint32_t* bits)
    {
        const int32_t set = setIndex(bits);
        const int32_t id = addState(NfaByte, set, -1, 0);
        return failed_ ? Frag{} : Frag{id, id * 2};
    }

    Frag byteRange(int lo, int hi)
    {
        uint32_t bits[8] = {};
        for (int b = lo; b <= hi; ++b)
            bits[b >> 5] |= 1u << (b & 31);
        return bytes(bits);
    }

    Frag dead() { return byteRange(1, 0); }

    Frag concat(Frag a, Frag b)
    {
        if (a.start < 0)
            return b;
        if (b.start < 0)
            return a;
        patch(a.out, b.start);
        return {a.start, b.out};
    }

    Frag concatInOrder(Frag a, Frag b) { return reverse_ ? concat(b, a) : concat(a, b); }

    Frag alternate(Frag a, Frag b)
    {
        if (a.start < 0 && b.start < 0)
            return {};
        const int32_t s = addState(NfaSplit, 0, a.start < 0 ? -1 : a.start, b.start < 0 ? -1 : b.start);
        if (failed_)
            return {};
        int32_t out = a.start < 0 ? s * 2 : a.out;
        out = append(out, b.start < 0 ? s * 2 + 1 : b.out);
        return {s, out};
    }

    Frag star(Frag x)
    {
        if (x.start < 0)
            return {};
        const int32_t s = addState(NfaSplit, 0, x.start, -1);
        patch(x.out, s);
        return failed_ ? Frag{} : Frag{s, s * 2 + 1};
    }

    // x{minimum, maximum}, with one copy of x made by unit() per call.
    template <typename Unit>
    Frag repeat(int32_t minimum, int32_t maximum, Unit unit)
    {
        bool unbounded = maximum >= kUnbounded;
        if (minimum > kMaxCopies) {
            minimum = kMaxCopies;
            unbounded = true;
        }
        if (!unbounded && maximum - minimum > kMaxCopies)
            unbounded = true;
        Frag result;
        for (int32_t k = 0; k < minimum && !failed_; ++k)
            result = concatInOrder(result, unit());
        if (unbounded)
            return concatInOrder(result, star(unit()));
        for (int32_t k = minimum; k < maximum && !failed_; ++k)
            result = concatInOrder(result, alternate(unit(), Frag{}));
        return result;
    }

    bool mayBeNonAscii(int32_t i, int32_t flags) const;
    Frag character(int32_t i, int32_t flags);
    Frag nonAsciiCharacter();
    Frag unit(int32_t i, int32_t flags);
    Frag assertion(int32_t kind, int32_t flags);
    Frag lookaround(int32_t open, int32_t end, int32_t flags, bool tail);
    Frag alternatives(int32_t from, int32_t end, int32_t serial, int32_t flags);
    Frag sequence(int32_t from, int32_t stop, int32_t flags);
    Frag group(int32_t open, int32_t end, int32_t flags);
    void layOut();

    uint8_t* base_;
    int32_t size_;
    const Block* block_;
    const Matcher& m_;
    const Node* nodes_;
    int32_t count_;
    int32_t nfaCount_ = 0;
    int32_t setsBottom_;
    int32_t setCount_ = 0;
    int32_t depth_ = 0;
    int64_t steps_ = 0;
    bool reverse_ = false;
    bool failed_ = false;

    // What one-character items accept: single bytes, the continuation
    // bytes of two-byte sequences per lead byte 0xC2..0xDF, and the
    // three-byte sequences as a few groups of lead bytes 0xE0..0xEF with
    // their second and third bytes.
    static constexpr int kLeads = 0xDF - 0xC2 + 1;
    static constexpr int kThreeGroups = 4;
    struct ThreeBytes {
        uint32_t leads = 0;  // bit k: lead byte 0xE0 + k
        uint64_t second = 0;  // bit c: continuation byte 0x80 + c
        uint64_t third = 0;
    };
    struct Members {
        int32_t item = -1;
        int32_t flags = 0;
        bool wide = false;
        uint32_t single[8] = {};
        uint64_t follow[kLeads] = {};
        int threeCount = 0;
        ThreeBytes three[kThreeGroups];
    };
    void collectThreeBytes(Members* members) const;
    static constexpr int kMemberCache = 4;
    Members members_[kMemberCache];
    int membersNext_ = 0;
};

bool Builder::mayBeNonAscii(int32_t i, int32_t flags) const
{
    const Node& n = nodes_[i];
    const bool ignoreCase = (flags & OptionIgnoreCase) != 0;
    // Bounds compare as code points: unsigned.
    const auto below80 = [](int32_t v) { return static_cast<uint32_t>(v) < 0x80; };
    const auto asciiMember = [&](const Node& m) {
        if (m.c != 0)
            return false;
        switch (m.kind) {
        case NodeChar:
        case NodeCodePoint:
            return below80(m.a) && !ignoreCase;
        case NodeCharType:
            return m.a == 'd' || m.a == 's' || m.a == 'w';
        case NodeRange:
            return below80(m.b) && !ignoreCase;
        default:
            return false;
        }
    };
    switch (n.kind) {
    case NodeCharType:
        return !(n.a == 'd' || n.a == 's' || n.a == 'w');
    case NodeCodePoint:
        return !(below80(n.a) && !ignoreCase);
    case NodeCodeRange:
        return !(below80(n.b) && n.c == 0 && !ignoreCase);
    case NodeClass:
        if (n.a != 0)
            return true;
        for (int32_t k = 1; k <= n.b; ++k)
            if (!asciiMember(nodes_[i + k]))
                return true;
        return false;
    default:
        return true;
    }
}

Frag Builder::nonAsciiCharacter()
{
    const Frag lead = byteRange(0x80, 0xff);
    return concatInOrder(lead, star(byteRange(0x80, 0xbf)));
}

// One character of item i: single bytes exactly (ASCII and the bytes that
// stand alone as characters), two-byte sequences by their lead byte and, for
// a few lead bytes, exactly; longer sequences as any of their form.
Frag Builder::character(int32_t i, int32_t flags)
{
    // The item's tests are the costly part; copies of a repeated item and
    // the reversed automaton ask for the same item again.
    Members* members = nullptr;
    for (Members& known : members_)
        if (known.item == i && known.flags == flags)
            members = &known;
    if (members == nullptr) {
        members = &members_[membersNext_];
        membersNext_ = (membersNext_ + 1) % kMemberCache;
        *members = Members{};
        members->item = i;
        members->flags = flags;
        for (int b = 0; b < 128; ++b)
            if (itemAcceptsAscii(nodes_, i, static_cast<uint8_t>(b), flags))
                members->single[b >> 5] |= 1u << (b & 31);
        members->wide = nodes_[i].kind == NodeExtSeq || mayBeNonAscii(i, flags);
        if (members->wide) {
            for (int b = 128; b < 256; ++b)
                if (itemAcceptsAscii(nodes_, i, static_cast<uint8_t>(b), flags))
                    members->single[b >> 5] |= 1u << (b & 31);
            for (int lead = 0xC2; lead <= 0xDF; ++lead)
                for (int c = 0x80; c <= 0xBF; ++c)
                    if (itemAcceptsCharacter(nodes_, i, static_cast<uint32_t>((lead & 0x1F) << 6 | (c & 0x3F)), 2,
                                                static_cast<uint8_t>(lead), flags))
                        members->follow[lead - 0xC2] |= uint64_t{1} << (c - 0x80);
            collectThreeBytes(members);
        }
    }
    uint32_t single[8];
    std::memcpy(single, members->single, sizeof single);
    if (!members->wide)
        return bytes(single);
    // Continuation bytes per lead byte 0xC2..0xDF, grouped by equal sets.
    constexpr int kMaxGroups = 6;
    uint64_t follow[kLeads];
    std::memcpy(follow, members->follow, sizeof follow);
    uint64_t groups[kLeads] = {};
    int groupCount = 0;
    for (int k = 0; k < kLeads; ++k) {
        if (follow[k] == 0)
            continue;
        int g = 0;
        while (g < groupCount && groups[g] != follow[k])
            ++g;
        if (g == groupCount)
            groups[groupCount++] = follow[k];
    }
    if (groupCount > kMaxGroups) {
        // Too many kinds of lead byte for their worth: any continuation
        // after a lead byte that begins some member.
        for (int k = 0; k < kLeads; ++k)
            follow[k] = follow[k] != 0 ? ~uint64_t{0} : 0;
        groupCount = 1;
        groups[0] = ~uint64_t{0};
    }
    Frag result = bytes(single);
    for (int g = 0; g < groupCount && !failed_; ++g) {
        uint32_t leads[8] = {};
        uint32_t tails[8] = {};
        for (int k = 0; k < kLeads; ++k)
            if (follow[k] == groups[g])
                leads[(0xC2 + k) >> 5] |= 1u << ((0xC2 + k) & 31);
        for (int c = 0; c < 64; ++c)
            if (((groups[g] >> c) & 1) != 0)
                tails[(0x80 + c) >> 5] |= 1u << ((0x80 + c) & 31);
        result = alternate(result, concatInOrder(bytes(leads), bytes(tails)));
    }
    const auto continuations = [](uint64_t mask, uint32_t* bits) {
        for (int c = 0; c < 64; ++c)
            if (((mask >> c) & 1) != 0)
                bits[(0x80 + c) >> 5] |= 1u << ((0x80 + c) & 31);
    };
    for (int g = 0; g < members->threeCount && !failed_; ++g) {
        const ThreeBytes& three = members->three[g];
        uint32_t leads[8] = {};
        uint32_t second[8] = {};
        uint32_t third[8] = {};
        leads[0xE0 >> 5] = three.leads;
        continuations(three.second, second);
        continuations(three.third, third);
        result = alternate(result, concatInOrder(bytes(leads), concatInOrder(bytes(second), bytes(third))));
    }
    const Frag longer = concatInOrder(byteRange(0xF0, 0xFD),
                                      concatInOrder(byteRange(0x80, 0xBF),
                                                    concatInOrder(byteRange(0x80, 0xBF), star(byteRange(0x80, 0xBF)))));
    return alternate(result, longer);
}

// The three-byte characters (U+0800..U+FFFF, shortest form) that item
// `members->item` accepts, as at most kThreeGroups groups: exact where the
// sets of third bytes are few, else per lead byte any third byte after a
// second byte that begins a member, else any of those leads and seconds.
void Builder::collectThreeBytes(Members* members) const
{
    ThreeBytes exact[kThreeGroups];
    int exactCount = 0;
    ThreeBytes perLead[kThreeGroups];
    int perLeadCount = 0;
    ThreeBytes all;
    // A count above the limit marks a list that overflowed.
    const auto add = [](ThreeBytes* list, int* count, int limit, const ThreeBytes& entry) {
        if (*count > limit)
            return;
        for (int k = 0; k < *count; ++k) {
            if (list[k].second == entry.second && list[k].third == entry.third) {
                list[k].leads |= entry.leads;
                return;
            }
        }
        if (*count < limit)
            list[(*count)++] = entry;
        else
            *count = limit + 1;
    };
    for (int k = 0; k < 16; ++k) {
        const uint32_t lead = 0xE0 + static_cast<uint32_t>(k);
        uint64_t thirds[64] = {};
        ThreeBytes anyThird{1u << k, 0, 0};
        for (uint32_t c2 = 0; c2 < 64; ++c2) {
            for (uint32_t c3 = 0; c3 < 64; ++c3) {
                const uint32_t cp = static_cast<uint32_t>(k) << 12 | c2 << 6 | c3;
                if (cp >= 0x800 && itemAcceptsCharacter(nodes_, members->item, cp, 3, static_cast<uint8_t>(lead),
                                                        members->flags))
                    thirds[c2] |= uint64_t{1} << c3;
            }
            if (thirds[c2] == 0)
                continue;
            anyThird.second |= uint64_t{1} << c2;
            anyThird.third |= thirds[c2];
        }
        if (anyThird.second == 0)
            continue;
        for (uint32_t c2 = 0; c2 < 64 && exactCount <= kThreeGroups; ++c2) {
            if (thirds[c2] == 0)
                continue;
            ThreeBytes entry{1u << k, 0, thirds[c2]};
            for (uint32_t d = c2; d < 64; ++d)
                if (thirds[d] == thirds[c2]) {
                    entry.second |= uint64_t{1} << d;
                    thirds[d] = d == c2 ? thirds[d] : 0;
                }
            add(exact, &exactCount, kThreeGroups, entry);
        }
        add(perLead, &perLeadCount, kThreeGroups, anyThird);
        all.leads |= anyThird.leads;
        all.second |= anyThird.second;
        all.third |= anyThird.third;
    }
    const ThreeBytes* chosen = exactCount <= kThreeGroups ? exact : perLeadCount <= kThreeGroups ? perLead : &all;
    members->threeCount = exactCount <= kThreeGroups ? exactCount : perLeadCount <= kThreeGroups ? perLeadCount
                                                                                                   : (all.leads != 0 ? 1 : 0);
    std::memcpy(static_cast<void*>(members->three), chosen,
                static_cast<size_t>(members->threeCount) * sizeof(ThreeBytes));
}

Frag Builder::unit(int32_t i, int32_t flags)
{
    const Node& n = nodes_[i];
    switch (n.kind) {
    case NodeChar: {
        uint32_t bits[8] = {};
        for (int b = 0; b < 256; ++b)
            if (b == n.a || ((flags & OptionIgnoreCase) != 0 && isAsciiLetter(static_cast<uint32_t>(b)) &&
                             (b ^ 0x20) == n.a))
                bits[b >> 5] |= 1u << (b & 31);
        return bytes(bits);
    }
    case NodeAnyByte:
        return byteRange(0, 255);
    case NodeBackRef:
        return star(byteRange(0, 255));
    case NodeExtSeq:
        // One character that is not a mark, then marks, which are never
        // ASCII.
        return concatInOrder(character(i, flags), star(nonAsciiCharacter()));
    default:
        return character(i, flags);
    }
}

Frag Builder::assertion(int32_t kind, int32_t flags)
{
    const bool multiLine = (flags & OptionMultiLine) != 0;
    int32_t test = -1;
    switch (kind) {
    case '^':
        test = multiLine ? BehindLine : BehindEdge;
        break;
    case '$':
    case 'Z':
        test = AheadLine;
        break;
    case 'z':
        test = AheadEdge;
        break;
    case 'A':
    case 'G':
        test = BehindEdge;
        break;
    case 'b':
        test = WordBoundary;
        break;
    case 'B':
        test = NotWordBoundary;
        break;
    case kImplicitLineStart:
        return {};
    default:
        return dead();
    }
    if (reverse_) {
        if (test == BehindEdge)
            test = AheadEdge;
        else if (test == AheadEdge)
            test = BehindEdge;
        else if (test == BehindLine)
            test = AheadLine;
        else if (test == AheadLine)
            test = BehindLine;
    }
    const int32_t id = addState(NfaAssert, test, -1, 0);
    return failed_ ? Frag{} : Frag{id, id * 2};
}

// What a look-around adds to the language. A look-ahead that ends a branch
// of the whole pattern reads as its own text: a match followed by what the
// look-ahead saw is a word of that language, so the forward scan finds the
// end of the pair, and the backward scan, over the same language, finds the
// start. A look-around of one character in the direction of the scan is a
// test of the byte ahead: for a positive one, a byte that may begin an
// accepted character; for a negative one, no byte or one that is not an
// ASCII character it accepts. Anything else reads as empty.
Frag Builder::lookaround(int32_t open, int32_t end, int32_t flags, bool tail)
{
    const Node& n = nodes_[open];
    const bool positive = n.kind == NodeLookahead || n.kind == NodeLookbehind;
    const bool ahead = n.kind == NodeLookahead || n.kind == NodeNegLookahead;
    if (tail && n.kind == NodeLookahead)
        return alternatives(open + 1, end, n.a, flags);
    const int32_t item = open + 1;
    if (ahead == reverse_ || item >= end || !isCharacterItem(nodes_[item].kind) || itemEnd(nodes_, item) != end)
        return {};
    uint32_t bits[8] = {};
    for (int b = 0; b < 128; ++b)
        if (itemAcceptsAscii(nodes_, item, static_cast<uint8_t>(b), flags))
            bits[b >> 5] |= 1u << (b & 31);
    if (positive && mayBeNonAscii(item, flags))
        for (int w = 4; w < 8; ++w)
            bits[w] = ~0u;
    const int32_t set = setIndex(bits);
    const int32_t id = addState(NfaAssert, (positive ? AheadInSet : AheadNotInSet) | set << 3, -1, 0);
    return failed_ ? Frag{} : Frag{id, id * 2};
}

Frag Builder::alternatives(int32_t from, int32_t end, int32_t serial, int32_t flags)
{
    Frag result;
    bool first = true;
    for (int32_t start = from; !failed_;) {
        const int32_t bar = nextAlternative(nodes_, start, end, serial);
        const Frag branch = sequence(start, bar < 0 ? end : bar, flags);
        if (first) {
            // An empty first branch still needs a state once another joins.
            result = branch;
            first = false;
        } else {
            result = alternate(result, branch);
        }
        if (bar < 0)
            break;
        start = bar + 1;
        flags = nodes_[bar].b;
    }
    return result;
}

Frag Builder::group(int32_t open, int32_t end, int32_t flags)
{
    const Node& o = nodes_[open];
    if (o.kind != NodeCondGroup)
        return alternatives(open + 1, end, o.a, flags);
    // Both branches, whichever way the condition goes.
    const Node& test = nodes_[open + 1];
    int32_t yes = open + 2;
    if (isLookaround(test.kind))
        yes = open + 1 + test.b + 2;
    else if (test.kind != NodeBackRef) {
        failed_ = true;
        return {};
    }
    if (yes > end) {
        failed_ = true;
        return {};
    }
    const Frag branches = alternatives(yes, end, o.a, flags);
    return nextAlternative(nodes_, yes, end, o.a) < 0 ? alternate(branches, Frag{}) : branches;
}

Frag Builder::sequence(int32_t from, int32_t stop, int32_t flags)
{
    // Nesting is bounded twice, as in the matcher: by a depth and by the
    // stack the thread has left.
    if (++depth_ > kMaxNesting || m_.stackLow()) {
        failed_ = true;
        --depth_;
        return {};
    }
    Frag result;
    const auto repeated = [&](int32_t after) { return after < count_ && isRepeat(nodes_[after].kind); };
    for (int32_t i = from; i < stop && !failed_;) {
        if (++steps_ > kMaxBuildSteps) {
            failed_ = true;
            break;
        }
        const Node& n = nodes_[i];
        if (n.kind == NodeSetOptions) {
            flags = n.a;
            ++i;
            continue;
        }
        if (n.kind == NodeAssert) {
            if (repeated(i + 1)) {
                if (nodes_[i + 1].a != 0)
                    result = concatInOrder(result, assertion(n.a, flags));
                i += 2;
            } else {
                result = concatInOrder(result, assertion(n.a, flags));
                ++i;
            }
            continue;
        }
        if (n.kind == NodeString) {
            for (int32_t k = 0; k < n.b; ++k) {
                const uint8_t c = blockBytes(block_)[n.d + k];
                uint32_t bits[8] = {};
                bits[c >> 5] |= 1u << (c & 31);
                if ((flags & OptionIgnoreCase) != 0 && isAsciiLetter(c))
                    bits[(c ^ 0x20) >> 5] |= 1u << ((c ^ 0x20) & 31);
                result = concatInOrder(result, bytes(bits));
            }
            ++i;
            continue;
        }
        if (isCharacterItem(n.kind) || n.kind == NodeBackRef) {
            const int32_t after = n.kind == NodeClass ? i + 1 + n.b : i + 1;
            if (after > stop) {
                failed_ = true;
                break;
            }
            if (repeated(after)) {
                const Node& r = nodes_[after];
                result = concatInOrder(result, repeat(r.a, r.b, [&] { return unit(i, flags); }));
                i = after + 1;
            } else {
                result = concatInOrder(result, unit(i, flags));
                i = after;
            }
            continue;
        }
        if (isGroupOpen(n.kind)) {
            const int32_t end = i + n.b + 1;
            if (n.b < 0 || end >= stop || nodes_[end].kind != NodeGroupEnd) {
                failed_ = true;
                break;
            }
            if (isLookaround(n.kind)) {
                // A repeat node after it would fail in the matcher, so the
                // path ends there.
                const int32_t open = i;
                i = end + 1;
                if (repeated(i))
                    result = concatInOrder(result, dead());
                else
                    result = concatInOrder(result, lookaround(open, end, flags, depth_ == 1 && i == stop));
                continue;
            }
            const int32_t bodyFlags = n.kind == NodeOptionGroup ? n.c : flags;
            if (repeated(end + 1)) {
                const Node& r = nodes_[end + 1];
                if (r.b > 0)
                    result = concatInOrder(result, repeat(r.a, r.b, [&] { return group(i, end, bodyFlags); }));
                i = end + 2;
            } else {
                result = concatInOrder(result, group(i, end, bodyFlags));
                i = end + 1;
            }
            flags = nodes_[end].b;
            continue;
        }
        // A shape the compiler does not produce: no automaton.
        failed_ = true;
    }
    --depth_;
    return result;
}


bool Builder::run()
{
    if (size_ < 4096 || count_ < 0)
        return false;
    store(base_, HMagic, 0);
    const int32_t flags = block_->header.options;
    // Forwards: an unanchored loop over any byte in front of the pattern.
    const Frag pattern = alternatives(0, count_, 0, flags);
    const int32_t match = addState(NfaMatch, 0, -1, -1);
    int32_t entry = match;
    if (pattern.start >= 0) {
        patch(pattern.out, match);
        entry = pattern.start;
    }
    const Frag any = byteRange(0, 255);
    const int32_t loop = addState(NfaSplit, 0, entry, any.start);
    patch(any.out, loop);
    // Backwards: the same language reversed; a backward scan starts in all
    // of its states.
    const int32_t reverseFirst = nfaCount_;
    reverse_ = true;
    depth_ = 0;
    const Frag reversed = alternatives(0, count_, 0, flags);
    const int32_t reverseMatch = addState(NfaMatch, 0, -1, -1);
    patch(reversed.out, reverseMatch);
    if (failed_)
        return false;
    store(base_, HNfaCount, nfaCount_);
    store(base_, HForwardStart, loop);
    store(base_, HPatternEntry, entry);
    store(base_, HReverseFirst, reverseFirst);
    store(base_, HReverseEnd, nfaCount_);
    layOut();
    if (failed_)
        return false;
    store(base_, HMagic, kMagic);
    return true;
}

void Builder::layOut()
{
    const int32_t top = size_ & ~3;
    const int32_t sets = HHeaderSize + kNfaSize * nfaCount_;
    // The sets were stacked downwards from the top; set k goes to sets + 32 k.
    std::memmove(base_ + sets, base_ + setsBottom_, static_cast<size_t>(kSetSize) * setCount_);
    for (int32_t lo = 0, hi = setCount_ - 1; lo < hi; ++lo, --hi) {
        uint8_t swap[kSetSize];
        std::memcpy(swap, base_ + sets + kSetSize * lo, kSetSize);
        std::memcpy(base_ + sets + kSetSize * lo, base_ + sets + kSetSize * hi, kSetSize);
        std::memcpy(base_ + sets + kSetSize * hi, swap, kSetSize);
    }
    // Byte classes: runs of bytes between the places where some set, the
    // line feed or the word bytes change.
    bool boundary[256] = {};
    for (int32_t k = 0; k < setCount_; ++k) {
        uint32_t bits[8];
        std::memcpy(bits, base_ + sets + kSetSize * k, kSetSize);
        for (int b = 1; b < 256; ++b)
            if (((bits[b >> 5] >> (b & 31)) & 1) != ((bits[(b - 1) >> 5] >> ((b - 1) & 31)) & 1))
                boundary[b] = true;
    }
    for (int b : {int{'\n'}, '\n' + 1, int{'0'}, '9' + 1, int{'A'}, 'Z' + 1, int{'_'}, '_' + 1, int{'a'}, 'z' + 1})
        boundary[b] = true;
    const int32_t classMap = sets + kSetSize * setCount_;
    int32_t classes = 0;
    for (int b = 0; b < 256; ++b) {
        if (b > 0 && boundary[b])
            ++classes;
        base_[classMap + b] = static_cast<uint8_t>(classes);
        if (b == 0 || boundary[b])
            base_[classMap + 256 + classes] = static_cast<uint8_t>(b);
    }
    ++classes;
    const int32_t scratch = classMap + 512;
    const int32_t scratchSize = 12 * nfaCount_;
    const int32_t window = scratch + scratchSize;
    const int32_t cache = (window + kWindowBytes + 3) & ~3;
    const int32_t stateSize = STrans + 4 * (classes + 1) + 2 * nfaCount_ + 4;
    if (cache + 4 * (kBuckets + kStartSlots) + 8 * stateSize > top) {
        failed_ = true;
        return;
    }
    std::memset(base_ + scratch, 0, static_cast<size_t>(scratchSize));
    store(base_, HClasses, classes);
    store(base_, HSets, sets);
    store(base_, HNfa, HHeaderSize);
    store(base_, HClassMap, classMap);
    store(base_, HScratch, scratch);
    store(base_, HWindow, window);
    store(base_, HCache, cache);
    store(base_, HCacheLimit, top);
    std::memset(base_ + cache, 0, 4 * (kBuckets + kStartSlots));
    store(base_, HCacheTop, cache + 4 * (kBuckets + kStartSlots));
}

}  // namespace

bool Automaton::built() const
{
    return size_ >= HHeaderSize && load(base_, HMagic) == kMagic;
}

constexpr int32_t kUnusedMagic = 0x30414644;  // "DFA0"

void Automaton::markUnused()
{
    if (size_ >= HHeaderSize)
        store(base_, HMagic, kUnusedMagic);
}

bool Automaton::markedUnused() const
{
    return size_ >= HHeaderSize && load(base_, HMagic) == kUnusedMagic;
}

bool Automaton::emptyEverywhere() const
{
    return (load(base_, HEmptyEverywhere) & 1) != 0;
}

bool Automaton::matchesOneByte() const
{
    return (load(base_, HEmptyEverywhere) & 2) != 0;
}

bool Automaton::hasTrailing() const
{
    return load(base_, HTrailKind) != TrailNone;
}

void Automaton::setUse(Use use)
{
    store(base_, HUse, static_cast<int32_t>(use));
}

Automaton::Use Automaton::use() const
{
    return static_cast<Use>(load(base_, HUse));
}

// The scratch sets: a sparse set of NFA ids (no clearing needed) per slot.
namespace {

class IdSet {
public:
    IdSet(uint8_t* base, int32_t at, int32_t capacity) : base_(base), sparse_(at), dense_(at + 2 * capacity) {}

    bool has(int32_t id) const
    {
        const int32_t k = load16(base_, sparse_ + 2 * id);
        return k < count_ && load16(base_, dense_ + 2 * k) == id;
    }
    void add(int32_t id)
    {
        store16(base_, sparse_ + 2 * id, static_cast<uint16_t>(count_));
        store16(base_, dense_ + 2 * count_, static_cast<uint16_t>(id));
        ++count_;
    }
    int32_t count() const { return count_; }
    int32_t at(int32_t k) const { return load16(base_, dense_ + 2 * k); }
    int32_t denseOffset() const { return dense_; }

    // Puts the ids in ascending order, the form states are kept in; `spare`
    // is room for count() ids, `capacity` the id bound.
    void sort(int32_t spare, int32_t capacity)
    {
        if (count_ <= 32) {
            for (int32_t i = 1; i < count_; ++i) {
                const uint16_t v = load16(base_, dense_ + 2 * i);
                int32_t j = i;
                for (; j > 0 && load16(base_, dense_ + 2 * (j - 1)) > v; --j)
                    store16(base_, dense_ + 2 * j, load16(base_, dense_ + 2 * (j - 1)));
                store16(base_, dense_ + 2 * j, v);
            }
            return;
        }
        int32_t n = 0;
        for (int32_t id = 0; id < capacity && n < count_; ++id)
            if (has(id))
                store16(base_, spare + 2 * n++, static_cast<uint16_t>(id));
        std::memmove(base_ + dense_, base_ + spare, 2 * static_cast<size_t>(count_));
        for (int32_t k = 0; k < count_; ++k)
            store16(base_, sparse_ + 2 * load16(base_, dense_ + 2 * k), static_cast<uint16_t>(k));
    }

private:
    uint8_t* base_;
    int32_t sparse_;
    int32_t dense_;
    int32_t count_ = 0;
};

struct Ahead {
    bool edge = false;
    bool newline = false;
    bool word = false;
    uint8_t byte = 0;
    const uint8_t* sets = nullptr;  // the byte sets, for the set tests
};

bool holds(int32_t arg, int32_t context, Ahead ahead)
{
    const bool behindWord = (context & BehindWord) != 0;
    const auto inSet = [&] {
        return !ahead.edge && ((ahead.sets[kSetSize * (arg >> 3) + (ahead.byte >> 3)] >> (ahead.byte & 7)) & 1) != 0;
    };
    switch (arg & 7) {
    case BehindEdge:
        return (context & BehindNothing) != 0;
    case BehindLine:
        return (context & (BehindNothing | BehindNewline)) != 0;
    case AheadEdge:
        return ahead.edge;
    case AheadLine:
        return ahead.edge || ahead.newline;
    case WordBoundary:
        return behindWord != ahead.word;
    case NotWordBoundary:
        return behindWord == ahead.word;
    case AheadInSet:
        return inSet();
    case AheadNotInSet:
        return !inSet();
    default:
        return false;
    }
}

int32_t contextOf(uint8_t behind)
{
    return (behind == '\n' ? BehindNewline : 0) | (isWordByte(behind) ? BehindWord : 0);
}

}  // namespace

namespace {

// Adds id and every state reached from it without consuming a byte to set:
// through splits, and through the assertions that hold in `context` with
// `ahead` when asserts is Evaluate, through all of them when it is PassAll
// (otherwise, Keep, an assertion stays in the set
// unresolved). Returns whether the accepting state was reached.
enum class Asserts { Keep, Evaluate, PassAll };

bool closeInto(uint8_t* base, int32_t nfa, int32_t stack, IdSet& set, int32_t id, int32_t context, Ahead ahead,
               Asserts asserts)
{
    bool matched = false;
    int32_t depth = 0;
    const auto push = [&](int32_t s) {
        if (s >= 0 && !set.has(s)) {
            set.add(s);
            store(base, stack + 4 * depth++, s);
        }
    };
    push(id);
    while (depth > 0) {
        const int32_t s = load(base, stack + 4 * --depth);
        const int32_t word = load(base, nfa + kNfaSize * s);
        switch (word & 0xff) {
        case NfaSplit:
            push(load(base, nfa + kNfaSize * s + 8));
            push(load(base, nfa + kNfaSize * s + 4));
            break;
        case NfaNop:
            push(load(base, nfa + kNfaSize * s + 4));
            break;
        case NfaAssert:
            if (asserts == Asserts::PassAll || (asserts == Asserts::Evaluate && holds(word >> 8, context, ahead)))
                push(load(base, nfa + kNfaSize * s + 4));
            break;
        case NfaMatch:
            matched = true;
            break;
        default:
            break;
        }
    }
    return matched;
}

uint32_t hashOf(const uint8_t* base, int32_t ids, int32_t count, int32_t flags)
{
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(flags);
    for (int32_t k = 0; k < count; ++k)
        h = (h ^ load16(base, ids + 2 * k)) * 16777619u;
    return h;
}

}  // namespace

bool backtracksHard(const Node* nodes, int32_t count)
{
    const auto repeatAfter = [&](int32_t at) { return at < count && isRepeat(nodes[at].kind) ? at : -1; };
    int32_t lastUnboundedEnd = -1;  // the node after the last unbounded item repeat
    for (int32_t i = 0; i < count; ++i) {
        const Node& n = nodes[i];
        if (isGroupOpen(n.kind) && !isLookaround(n.kind)) {
            const int32_t end = i + n.b + 1;
            const int32_t rep = end < count ? repeatAfter(end + 1) : -1;
            if (rep < 0 || nodes[rep].b <= 1)
                continue;
            for (int32_t k = i + 1; k < end && k < count; ++k)
                if ((isRepeat(nodes[k].kind) && nodes[k].b > 1) || (nodes[k].kind == NodeAlt && nodes[k].a == n.a))
                    return true;
            continue;
        }
        if (n.kind == NodeClass) {
            const int32_t rep = repeatAfter(i + 1 + n.b);
            if (rep >= 0 && nodes[rep].b >= kUnbounded) {
                if (lastUnboundedEnd == i)
                    return true;
                lastUnboundedEnd = rep + 1;
            }
            i += n.b;
            continue;
        }
        if (isCharacterItem(n.kind) || n.kind == NodeBackRef) {
            const int32_t rep = repeatAfter(i + 1);
            if (rep >= 0 && nodes[rep].b >= kUnbounded) {
                if (lastUnboundedEnd == i)
                    return true;
                lastUnboundedEnd = rep + 1;
            }
        }
    }
    return false;
}

bool Automaton::build(const Block* block, const Matcher& matcher)
{
    Builder builder(base_, size_, block, matcher);
    if (!builder.run()) {
        if (size_ >= 4)
            store(base_, HMagic, 0);
        return false;
    }
    const int32_t scratch = load(base_, HScratch);
    const int32_t count = load(base_, HNfaCount);
    IdSet set(base_, scratch, count);
    const bool empty = closeInto(base_, load(base_, HNfa), scratch + 8 * count, set, load(base_, HForwardStart), 0,
                                 Ahead{}, Asserts::Keep);
    // One byte may complete a match: the automaton then rules out little
    // more than the first byte does.
    IdSet first(base_, scratch, count);
    closeInto(base_, load(base_, HNfa), scratch + 8 * count, first, load(base_, HPatternEntry), 0, Ahead{},
              Asserts::PassAll);
    bool shortWord = empty;
    for (int32_t k = 0; k < first.count() && !shortWord; ++k) {
        const int32_t at = load(base_, HNfa) + kNfaSize * first.at(k);
        if ((load(base_, at) & 0xff) != NfaByte)
            continue;
        IdSet after(base_, scratch + 4 * count, count);
        shortWord = closeInto(base_, load(base_, HNfa), scratch + 8 * count, after, load(base_, at + 4), 0, Ahead{},
                              Asserts::PassAll);
    }
    store(base_, HEmptyEverywhere, (empty ? 1 : 0) | (shortWord ? 2 : 0));
    store(base_, HStartClean, startClean() ? 1 : 0);
    findTrailing();
    store(base_, HTrailConfirm, backtracksHard(matcher.nodes(), matcher.nodeCount()) ? 1 : 0);
    return true;
}

// What every word of the language ends with, when that is a literal of two
// or more bytes or one of a few bytes: layer k is the set of byte states that
// may consume the k-th byte from the end of a word. The layers give a
// literal while each consumes one byte and none may also begin a word.
void Automaton::findTrailing()
{
    constexpr int32_t kMaxStates = 1024;
    store(base_, HTrailKind, TrailNone);
    store(base_, HUse, static_cast<int32_t>(Use::Full));
    const int32_t count = load(base_, HNfaCount);
    const int32_t reverseFirst = load(base_, HReverseFirst);
    const int32_t nfa = load(base_, HNfa);
    const int32_t sets = load(base_, HSets);
    const int32_t loop = load(base_, HForwardStart);
    if (reverseFirst > kMaxStates)
        return;
    const int32_t scratch = load(base_, HScratch);
    const int32_t stack = scratch + 8 * count;
    IdSet entry(base_, scratch, count);
    if (closeInto(base_, nfa, stack, entry, load(base_, HPatternEntry), 0, Ahead{}, Asserts::PassAll))
        return;
    const auto isByteState = [&](int32_t id) {
        return (load(base_, nfa + kNfaSize * id) & 0xff) == NfaByte && load(base_, nfa + kNfaSize * id + 4) != loop;
    };
    constexpr int32_t kWords = kMaxStates / 64;
    uint64_t layer[kWords] = {};
    uint64_t before[kWords] = {};
    for (int32_t id = 0; id < reverseFirst; ++id) {
        if (!isByteState(id))
            continue;
        IdSet after(base_, scratch + 4 * count, count);
        if (closeInto(base_, nfa, stack, after, load(base_, nfa + kNfaSize * id + 4), 0, Ahead{}, Asserts::PassAll))
            layer[id >> 6] |= uint64_t{1} << (id & 63);
    }
    uint8_t literal[kMaxTrail];
    uint32_t lastBits[8] = {};
    int32_t length = 0;
    for (int32_t k = 1; k <= kMaxTrail; ++k) {
        uint32_t bits[8] = {};
        bool beginsWord = false;
        bool any = false;
        for (int32_t id = 0; id < reverseFirst; ++id) {
            if (((layer[id >> 6] >> (id & 63)) & 1) == 0)
                continue;
            any = true;
            beginsWord = beginsWord || entry.has(id);
            const int32_t set = sets + kSetSize * (load(base_, nfa + kNfaSize * id) >> 8);
            for (int32_t w = 0; w < 8; ++w)
                bits[w] |= static_cast<uint32_t>(load(base_, set + 4 * w));
        }
        int32_t members = 0;
        int32_t only = 0;
        for (int32_t b = 0; b < 256; ++b)
            if (((bits[b >> 5] >> (b & 31)) & 1) != 0) {
                ++members;
                only = b;
            }
        if (k == 1)
            std::memcpy(lastBits, bits, sizeof lastBits);
        if (!any || members != 1)
            break;
        literal[kMaxTrail - k] = static_cast<uint8_t>(only);
        length = k;
        if (beginsWord || k == kMaxTrail)
            break;
        std::memset(before, 0, sizeof before);
        for (int32_t id = 0; id < reverseFirst; ++id) {
            if (!isByteState(id))
                continue;
            IdSet after(base_, scratch + 4 * count, count);
            closeInto(base_, nfa, stack, after, load(base_, nfa + kNfaSize * id + 4), 0, Ahead{}, Asserts::PassAll);
            for (int32_t j = 0; j < after.count(); ++j) {
                const int32_t next = after.at(j);
                if (next < reverseFirst && ((layer[next >> 6] >> (next & 63)) & 1) != 0) {
                    before[id >> 6] |= uint64_t{1} << (id & 63);
                    break;
                }
            }
        }
        std::memcpy(layer, before, sizeof layer);
    }
    if (length >= 2) {
        store(base_, HTrailKind, TrailLiteral);
        store(base_, HTrailCount, length);
        std::memcpy(base_ + HTrailBytes, literal + kMaxTrail - length, static_cast<size_t>(length));
        return;
    }
    int32_t members = 0;
    for (int32_t b = 0; b < 256; ++b)
        if (((lastBits[b >> 5] >> (b & 31)) & 1) != 0) {
            if (members < kMaxTrailBytes)
                base_[HTrailBytes + members] = static_cast<uint8_t>(b);
            ++members;
        }
    if (members == 0 || members > kMaxTrailBytes)
        return;
    store(base_, HTrailKind, TrailBytes);
    store(base_, HTrailCount, members);
}

// Whether a forward state whose set is the start set holds no match in
// progress: no byte leads into a state that a match begins in, so that such
// a state can skip to wherever the search's filters say a match may begin.
bool Automaton::startClean()
{
    constexpr int32_t kMaxStates = 4096;
    const int32_t count = load(base_, HNfaCount);
    const int32_t reverseFirst = load(base_, HReverseFirst);
    const int32_t nfa = load(base_, HNfa);
    if (reverseFirst > kMaxStates)
        return false;
    const int32_t scratch = load(base_, HScratch);
    const int32_t stack = scratch + 8 * count;
    IdSet first(base_, scratch, count);
    closeInto(base_, nfa, stack, first, load(base_, HPatternEntry), 0, Ahead{}, Asserts::PassAll);
    // The loop's own byte state (its out is the loop) is the one step that
    // may lead back: that is a fresh start, not a match in progress.
    const int32_t loop = load(base_, HForwardStart);
    for (int32_t id = 0; id < reverseFirst; ++id) {
        const int32_t word = load(base_, nfa + kNfaSize * id);
        const int32_t out = load(base_, nfa + kNfaSize * id + 4);
        if ((word & 0xff) != NfaByte || out == loop)
            continue;
        IdSet after(base_, scratch + 4 * count, count);
        closeInto(base_, nfa, stack, after, out, 0, Ahead{}, Asserts::PassAll);
        for (int32_t k = 0; k < after.count(); ++k)
            if (first.has(after.at(k)))
                return false;
    }
    return true;
}

bool Automaton::bind()
{
    if (bound_)
        return true;
    if (!built())
        return false;
    classes_ = load(base_, HClasses);
    nfa_ = load(base_, HNfa);
    nfaCount_ = load(base_, HNfaCount);
    classMap_ = load(base_, HClassMap);
    limit_ = load(base_, HCacheLimit);
    trailKind_ = load(base_, HTrailKind);
    trailCount_ = load(base_, HTrailCount);
    trailOnly_ = use() == Use::OnlyTrailing;
    trailConfirm_ = load(base_, HTrailConfirm) != 0;
    const auto mode = static_cast<AutomatonTestMode>(automatonTestMode.load(std::memory_order_relaxed));
    if (mode == AutomatonTestMode::TinyCache) {
        const int32_t begin = load(base_, HCache) + 4 * (kBuckets + kStartSlots);
        const int32_t stateSize = STrans + 4 * (classes_ + 1) + 2 * nfaCount_ + 4;
        limit_ = std::min(limit_, begin + kTinyCacheStates * stateSize);
        unlimitedResets_ = true;
        if (load(base_, HCacheTop) > limit_)
            resetCache();
    }
    bound_ = true;
    return true;
}

void Automaton::resetCache()
{
    const int32_t cache = load(base_, HCache);
    std::memset(base_ + cache, 0, 4 * (kBuckets + kStartSlots));
    store(base_, HCacheTop, cache + 4 * (kBuckets + kStartSlots));
    windowEnd_ = nullptr;
}

int32_t Automaton::addState(int32_t ids, int32_t count, int32_t flags, bool* gaveUp)
{
    const int32_t cache = load(base_, HCache);
    const uint32_t hash = hashOf(base_, ids, count, flags);
    const int32_t bucket = cache + 4 * static_cast<int32_t>(hash % kBuckets);
    for (int32_t s = load(base_, bucket); s != 0; s = load(base_, s + SNext)) {
        if (static_cast<uint32_t>(load(base_, s + SHash)) != hash || (load(base_, s + SFlags) & ~StartBit) != flags ||
            load(base_, s + SCount) != count)
            continue;
        const int32_t stored = s + STrans + 4 * (classes_ + 1);
        if (std::memcmp(base_ + stored, base_ + ids, 2 * static_cast<size_t>(count)) == 0)
            return s;
    }
    const int32_t size = (STrans + 4 * (classes_ + 1) + 2 * count + 3) & ~3;
    int32_t top = load(base_, HCacheTop);
    if (top + size > limit_) {
        if (!unlimitedResets_ && resets_ >= kMaxResets) {
            *gaveUp = true;
            return kDead;
        }
        ++resets_;
        resetCache();
        top = load(base_, HCacheTop);
        if (top + size > limit_) {
            *gaveUp = true;
            return kDead;
        }
        return addState(ids, count, flags, gaveUp);
    }
    store(base_, top + SNext, load(base_, bucket));
    store(base_, top + SHash, static_cast<int32_t>(hash));
    store(base_, top + SFlags, flags);
    store(base_, top + SCount, count);
    std::memset(base_ + top + STrans, 0, 4 * static_cast<size_t>(classes_ + 1));
    std::memcpy(base_ + top + STrans + 4 * (classes_ + 1), base_ + ids, 2 * static_cast<size_t>(count));
    store(base_, bucket, top);
    store(base_, HCacheTop, top + size);
    return top;
}

int32_t Automaton::startState(bool reverse, int32_t context, bool* gaveUp)
{
    const int32_t slot = load(base_, HCache) + 4 * (kBuckets + (reverse ? 8 : 0) + context);
    const int32_t known = load(base_, slot);
    if (known != kUnknown)
        return known;
    const int32_t scratch = load(base_, HScratch);
    IdSet set(base_, scratch, nfaCount_);
    const int32_t stack = scratch + 8 * nfaCount_;
    if (!reverse) {
        closeInto(base_, nfa_, stack, set, load(base_, HForwardStart), 0, Ahead{}, Asserts::Keep);
    } else {
        for (int32_t id = load(base_, HReverseFirst); id < load(base_, HReverseEnd); ++id) {
            const int32_t kind = load(base_, nfa_ + kNfaSize * id) & 0xff;
            if (kind == NfaByte || kind == NfaAssert || kind == NfaMatch)
                set.add(id);
        }
    }
    bool asserts = false;
    for (int32_t k = 0; k < set.count() && !asserts; ++k)
        asserts = (load(base_, nfa_ + kNfaSize * set.at(k)) & 0xff) == NfaAssert;
    set.sort(stack, nfaCount_);
    const int32_t state = addState(set.denseOffset(), set.count(), asserts ? context : 0, gaveUp);
    if (*gaveUp)
        return kDead;
    store(base_, load(base_, HCache) + 4 * (kBuckets + (reverse ? 8 : 0) + context), state);
    if (!reverse)
        store(base_, state + SFlags, load(base_, state + SFlags) | StartBit);
    return state;
}

// The state after `state` over byte class k (classes_: the end of the text),
// built and recorded in the state when it is not known yet.
int32_t Automaton::step(int32_t state, int32_t k, bool* gaveUp)
{
    const int32_t scratch = load(base_, HScratch);
    IdSet closed(base_, scratch, nfaCount_);
    IdSet next(base_, scratch + 4 * nfaCount_, nfaCount_);
    const int32_t stack = scratch + 8 * nfaCount_;
    const int32_t context = load(base_, state + SFlags) & ContextBits;
    const int32_t count = load(base_, state + SCount);
    const int32_t ids = state + STrans + 4 * (classes_ + 1);
    const bool atEnd = k == classes_;
    const uint8_t byte = atEnd ? 0 : base_[classMap_ + 256 + k];
    Ahead ahead;
    ahead.edge = atEnd;
    ahead.newline = !atEnd && byte == '\n';
    ahead.word = !atEnd && isWordByte(byte);
    ahead.byte = byte;
    ahead.sets = base_ + load(base_, HSets);
    bool matched = false;
    for (int32_t j = 0; j < count; ++j)
        matched = closeInto(base_, nfa_, stack, closed, load16(base_, ids + 2 * j), context, ahead, Asserts::Evaluate) || matched;
    if (!atEnd) {
        const int32_t sets = load(base_, HSets);
        for (int32_t j = 0; j < closed.count(); ++j) {
            const int32_t s = closed.at(j);
            const int32_t word = load(base_, nfa_ + kNfaSize * s);
            if ((word & 0xff) != NfaByte)
                continue;
            const int32_t set = sets + kSetSize * (word >> 8);
            if (((base_[set + (byte >> 3)] >> (byte & 7)) & 1) != 0)
                closeInto(base_, nfa_, stack, next, load(base_, nfa_ + kNfaSize * s + 4), 0, Ahead{}, Asserts::Keep);
        }
    }
    int32_t target = kDead;
    if (next.count() > 0 || matched) {
        bool asserts = false;
        for (int32_t j = 0; j < next.count() && !asserts; ++j)
            asserts = (load(base_, nfa_ + kNfaSize * next.at(j)) & 0xff) == NfaAssert;
        next.sort(stack, nfaCount_);
        const int32_t flags = (asserts ? contextOf(byte) : 0) | (matched ? MatchBit : 0);
        const int32_t resetsBefore = resets_;
        target = addState(next.denseOffset(), next.count(), flags, gaveUp);
        if (*gaveUp)
            return kDead;
        const int32_t targetFlags = load(base_, target + SFlags);
        target |= ((targetFlags & MatchBit) != 0 ? TagMatch : 0) | ((targetFlags & StartBit) != 0 ? TagStart : 0);
        if (resets_ != resetsBefore)
            return target;
    }
    store(base_, state + STrans + 4 * k, target);
    return target;
}

// The first position (from text) where a match beginning in [from, end] can
// end, or -1 when none can. In a start state no match is in progress, and
// skip, when given, moves to the next position where one may begin.
int32_t Automaton::forward(const uint8_t* text, const uint8_t* from, const uint8_t* end, Skip skip,
                           void* skipContext, bool* gaveUp)
{
    const auto startAt = [&](const uint8_t* p) {
        return startState(false, p == text ? BehindNothing : contextOf(p[-1]), gaveUp);
    };
    int32_t s = startAt(from);
    if (*gaveUp || s == kDead)
        return -1;
    const uint8_t* const rows = base_ + STrans;
    const uint8_t* const classMap = base_ + classMap_;
    const uint8_t* p = from;
    bool atStart = true;
    if (skipUseless_ || load(base_, HStartClean) == 0)
        skip = nullptr;
    int32_t tagsWanted = skip != nullptr ? TagBits : TagMatch;
    for (;;) {
        if (atStart && skip != nullptr) {
            atStart = false;
            const uint8_t* next = skip(skipContext, p);
            if (next == nullptr)
                return -1;
            // A filter that skips a few bytes a call costs more than the
            // steps it saves: stop asking it in this search. The search
            // usually starts a scan where its filters put it, so the first
            // call of a scan does not count.
            if (p != from) {
                skipCalls_ += 1;
                skipDistance_ += next - p;
            }
            if (skipCalls_ >= 64 && skipDistance_ < 8 * skipCalls_) {
                skipUseless_ = true;
                skip = nullptr;
                tagsWanted = TagMatch;
            }
            if (next != p) {
                p = next;
                s = startAt(p);
                if (*gaveUp || s == kDead)
                    return -1;
            }
        }
        if (p == end)
            break;
        // The cell's address but for the state is known from the byte
        // alone, so that one state leads to the next by a load, a mask and
        // a load.
        const int32_t k = classMap[*p];
        const uint8_t* const column = rows + 4 * k;
        int32_t t;
        std::memcpy(&t, column + static_cast<uint32_t>(s), 4);
        if (t <= 0) {
            if (t == kUnknown)
                t = step(s, k, gaveUp);
            if (*gaveUp || t == kDead)
                return -1;
        }
        s = t & ~TagBits;
        // Without a filter the start tag is not looked at: testing it would
        // be a branch that text takes at random.
        if ((t & tagsWanted) != 0) {
            if ((t & TagMatch) != 0)
                return static_cast<int32_t>(p - text);
            atStart = true;
        }
        ++p;
    }
    int32_t t = load(base_, s + STrans + 4 * classes_);
    if (t == kUnknown)
        t = step(s, classes_, gaveUp);
    if (*gaveUp || t == kDead)
        return -1;
    return (t & TagMatch) != 0 ? static_cast<int32_t>(end - text) : -1;
}

// The leftmost s in [from, at] where text[s, at) begins some word of the
// language, scanning backwards from at; records the ones near `at` in the
// window. -1 when there is none.
int32_t Automaton::backward(const uint8_t* text, const uint8_t* from, const uint8_t* at, const uint8_t* end,
                            bool* gaveUp)
{
    static_assert(kWindow == 8 * kWindowBytes);
    const int32_t window = load(base_, HWindow);
    std::memset(base_ + window, 0, kWindowBytes);
    const int32_t context = at == end ? BehindNothing : contextOf(*at);
    int32_t s = startState(true, context, gaveUp);
    if (*gaveUp || s == kDead)
        return -1;
    const uint8_t* const rows = base_ + STrans;
    const uint8_t* const classMap = base_ + classMap_;
    int32_t best = -1;
    const auto found = [&](const uint8_t* p) {
        best = static_cast<int32_t>(p - text);
        const int64_t distance = at - p;
        if (distance < kWindow)
            base_[window + (distance >> 3)] |= static_cast<uint8_t>(1u << (distance & 7));
    };
    for (const uint8_t* p = at;; --p) {
        // Whether a match begins at p shows once the byte before p (or the
        // start of the text) has been looked at.
        const int32_t k = p > text ? classMap[p[-1]] : classes_;
        int32_t t;
        std::memcpy(&t, rows + 4 * k + static_cast<uint32_t>(s), 4);
        if (t == kUnknown) {
            t = step(s, k, gaveUp);
            if (*gaveUp)
                return -1;
        }
        if (t == kDead)
            break;
        if ((t & TagMatch) != 0)
            found(p);
        if (p == from || k == classes_)
            break;
        s = t & ~TagBits;
    }
    return best;
}

// Where the next trailing part at or after `from` ends; null when none does
// before `end`.
const uint8_t* Automaton::nextTrailing(const uint8_t* from, const uint8_t* end) const
{
    const uint8_t* bytes = base_ + HTrailBytes;
    const int32_t left = static_cast<int32_t>(end - from);
    int32_t hit = -1;
    if (trailKind_ == TrailLiteral)
        hit = search::find(from, left, bytes, trailCount_);
    else if (trailCount_ == 1)
        hit = search::findC(from, left, bytes[0]);
    else
        hit = search::findCAny(from, left, bytes, trailCount_);
    return hit < 0 ? nullptr : from + hit + (trailKind_ == TrailLiteral ? trailCount_ : 1);
}

Automaton::Scan Automaton::leftmostStart(const uint8_t* text, const uint8_t* from, const uint8_t* end, Skip skip,
                                         void* skipContext, const uint8_t** start)
{
    if (static_cast<AutomatonTestMode>(automatonTestMode.load(std::memory_order_relaxed)) ==
            AutomatonTestMode::GiveUp ||
        !bind())
        return Scan::GaveUp;
    if (windowEnd_ != nullptr && end == windowTextEnd_ && from >= windowFrom_ && from <= windowEnd_ &&
        windowEnd_ - from < kWindow) {
        // Every start in [windowFrom_, windowEnd_] that the last backward
        // scan did not find is impossible.
        for (int32_t distance = static_cast<int32_t>(windowEnd_ - from); distance >= 0; --distance) {
            if (((base_[load(base_, HWindow) + (distance >> 3)] >> (distance & 7)) & 1) != 0) {
                *start = windowEnd_ - distance;
                return Scan::Start;
            }
        }
        from = windowEnd_ + 1;
        if (from > end)
            return Scan::NoMatch;
    }
    bool gaveUp = false;
    windowEnd_ = nullptr;
    // Every word that begins at or after `from` ends after the next
    // trailing part, so the backward scan from there finds every start
    // before it where a word may begin. A start at the end of the part is
    // left to the next round, which covers it. Where failed attempts may
    // take long, the forward scan goes on from the leftmost start found, to
    // prove that a word ends.
    while (trailKind_ != TrailNone && !trailUseless_) {
        const uint8_t* at = nextTrailing(from, end);
        if (at == nullptr)
            return Scan::NoMatch;
        // Backward scans that move the search a few bytes each cost more
        // than the forward scan.
        trailRounds_ += 1;
        trailDistance_ += at - from;
        if (trailRounds_ >= 64 && trailDistance_ < 32 * trailRounds_) {
            trailUseless_ = true;
            break;
        }
        const int32_t first = backward(text, from, at, end, &gaveUp);
        if (gaveUp)
            return Scan::GaveUp;
        if (first >= 0 && text + first < at) {
            if (trailConfirm_) {
                from = text + first;
                break;
            }
            windowFrom_ = from;
            windowEnd_ = at;
            windowTextEnd_ = end;
            *start = text + first;
            return Scan::Start;
        }
        from = at;
    }
    if (trailOnly_ && trailUseless_)
        return Scan::GaveUp;
    const int32_t matchEnd = forward(text, from, end, skip, skipContext, &gaveUp);
    if (gaveUp)
        return Scan::GaveUp;
    if (matchEnd < 0)
        return Scan::NoMatch;
    const uint8_t* at = text + matchEnd;
    const int32_t first = backward(text, from, at, end, &gaveUp);
    if (gaveUp || first < 0) {
        // Nothing is known about the starts before the end found.
        windowEnd_ = nullptr;
        *start = from;
        return Scan::Start;
    }
    windowFrom_ = from;
    windowEnd_ = at;
    windowTextEnd_ = end;
    *start = text + first;
    return Scan::Start;
}

}  // namespace zyn::regex
