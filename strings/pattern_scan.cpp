// Scans of the pattern find that the string families have no export for:
// the case-insensitive literal search, the first-member search in a byte
// set, the prefix filter and the search for any of a set of literals, per
// level like the substring search.
//
// The caseless search filters whole blocks of positions on the literal's
// first and last bytes, folded (a letter matches in both cases when bit
// 0x20 is set on the text side; other bytes must be equal), and compares
// the survivors in full. The literal-set search (strings/literal_set.h)
// filters blocks with nibble masks, one bucket per literal, or, for many
// literals, tests each position's first bytes against a bitmap, and then
// compares the literals a position may hold. Reads stay inside
// [src, src + len).
#include <cstddef>

#include "frame/levels.h"
#include "strings/byte_set.h"
#include "strings/literal_set.h"
#include "strings/byte_set_scan.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {
namespace patternscan {
namespace {

using V = simd::Wide;
// Positions tested per generic block, equal to the vector's byte width. The loops below add
// further bytes to their bounds when a block is loaded more than once at an offset.
constexpr int32_t kBlock = static_cast<int32_t>(V::kBytes);

// Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z' and brings no other byte into that range: '@'
// (0x40) becomes 0x60, just below 'a', and '[' (0x5b) becomes 0x7b, just above 'z'.
inline bool isAsciiLetter(Zyn8u b)
{
    return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

// Folds ASCII only. Bytes from 0x80 up come back unchanged, so the caseless compares need them to
// be equal.
inline Zyn8u upper(Zyn8u b)
{
    return b >= 'a' && b <= 'z' ? static_cast<Zyn8u>(b - 32) : b;
}

// The deciding compare behind the caseless filters, which look at two bytes only. Both sides are
// folded, so the literal may be stored in either case. The caller must make sure that literalLen
// bytes are readable at text.
bool foldedAt(const Zyn8u* text, const Zyn8u* literal, int32_t literalLen)
{
    for (int32_t k = 0; k < literalLen; ++k)
        if (upper(text[k]) != upper(literal[k]))
            return false;
    return true;
}

template <bool kAscii>
int32_t firstMember(const Zyn8u* src, int32_t len, const ByteSet& set)
{
    // No whole vector fits here, and the overlapping load at src + len - kBlock further down would
    // start before src. An empty text also ends here, with -1.
    if (len < kBlock) {
        for (int32_t i = 0; i < len; ++i)
            if (set.contains(src[i]))
                return i;
        return -1;
    }
    int32_t i = 0;
    // Blocks are taken in ascending order and the lowest mask bit is the lowest position, so the
    // first hit is the leftmost member.
    for (; i + kBlock <= len; i += kBlock)
        if (const uint32_t hits = V::mask(simd::inSet<V, kAscii>(set, V::load(src + i))))
            return i + static_cast<int32_t>(__builtin_ctz(hits));
    // When len is a multiple of kBlock the loop has already tested every byte.
    if (i == len)
        return -1;
    // The last block ends at the end; the bytes it shares with the blocks
    // before hold no member.
    const uint32_t hits = V::mask(simd::inSet<V, kAscii>(set, V::load(src + len - kBlock)));
    // With 32-byte blocks and len 40, the loop tests bytes 0 to 31 and this load starts at 8, so
    // bit 30 means position 38.
    return hits == 0 ? -1 : len - kBlock + static_cast<int32_t>(__builtin_ctz(hits));
}

// Returns the leftmost match or -1. The block loops and the scalar loop share i, each continuing
// where the one before it stopped.
int32_t findFolded(const Zyn8u* src, int32_t len, const Zyn8u* literal, int32_t literalLen)
{
    // An empty literal is reported as not found. The check also keeps literal[literalLen - 1] in
    // bounds and lastStart from going negative.
    if (literalLen < 1 || literalLen > len)
        return -1;
    const int32_t lastStart = len - literalLen;
    const Zyn8u head = literal[0];
    const Zyn8u tail = literal[literalLen - 1];
    // The fold is 0 for a byte that is not a letter. Setting 0x20 on the text side would otherwise
    // turn '@' into 0x60, and a wanted '@' would never compare equal.
    const V::T headFold = V::splat(static_cast<Zyn8u>(isAsciiLetter(head) ? 0x20 : 0));
    const V::T tailFold = V::splat(static_cast<Zyn8u>(isAsciiLetter(tail) ? 0x20 : 0));
    const V::T headWant = V::splat(static_cast<Zyn8u>(isAsciiLetter(head) ? head | 0x20 : head));
    const V::T tailWant = V::splat(static_cast<Zyn8u>(isAsciiLetter(tail) ? tail | 0x20 : tail));
    int32_t i = 0;
#if ZYN_LEVEL_AVX512
    {
        const __m512i headFold64 = _mm512_set1_epi8(static_cast<char>(isAsciiLetter(head) ? 0x20 : 0));
        const __m512i tailFold64 = _mm512_set1_epi8(static_cast<char>(isAsciiLetter(tail) ? 0x20 : 0));
        const __m512i headWant64 = _mm512_set1_epi8(static_cast<char>(isAsciiLetter(head) ? head | 0x20 : head));
        const __m512i tailWant64 = _mm512_set1_epi8(static_cast<char>(isAsciiLetter(tail) ? tail | 0x20 : tail));
        // All 64 starts must be valid ones. The farther load then ends at i + literalLen + 62,
        // which is at most len - 1.
        for (; i + 64 <= lastStart + 1; i += 64) {
            const __m512i a = _mm512_or_si512(_mm512_loadu_si512(src + i), headFold64);
            const __m512i b = _mm512_or_si512(_mm512_loadu_si512(src + i + literalLen - 1), tailFold64);
            // The second compare runs under the mask of the first, so a bit survives only where
            // both the first and the last byte fit.
            uint64_t hits = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(a, headWant64), b, tailWant64);
            // Clearing the lowest set bit each time visits the candidates from left to right, so
            // the first one confirmed is the leftmost.
            for (; hits != 0; hits &= hits - 1) {
                const int32_t at = i + static_cast<int32_t>(__builtin_ctzll(hits));
                if (foldedAt(src + at, literal, literalLen))
                    return at;
            }
        }
    }
#endif
    // Takes the starts left over by the wider loop where there is one, otherwise all of them from
    // 0, under the same bound for the tail load.
    for (; i + kBlock <= lastStart + 1; i += kBlock) {
        const V::T a = V::either(V::load(src + i), headFold);
        const V::T b = V::either(V::load(src + i + literalLen - 1), tailFold);
        uint32_t hits = V::mask(V::both(V::equal<Zyn8u>(a, headWant), V::equal<Zyn8u>(b, tailWant)));
        for (; hits != 0; hits &= hits - 1) {
            const int32_t at = i + static_cast<int32_t>(__builtin_ctz(hits));
            if (foldedAt(src + at, literal, literalLen))
                return at;
        }
    }
    // Fewer than kBlock starts remain, so each is compared in full without a filter.
    for (; i <= lastStart; ++i)
        if (foldedAt(src + i, literal, literalLen))
            return i;
    return -1;
}

// The same filter over blocks taken from the end, their hits from the
// highest position down.
int32_t findRevFolded(const Zyn8u* src, int32_t len, const Zyn8u* literal, int32_t literalLen)
{
    // As in the forward search, an empty or overlong literal gives -1, and past this point end is
    // at least 1.
    if (literalLen < 1 || literalLen > len)
        return -1;
    const Zyn8u head = literal[0];
    const Zyn8u tail = literal[literalLen - 1];
    const Zyn8u headFold = static_cast<Zyn8u>(isAsciiLetter(head) ? 0x20 : 0);
    const Zyn8u tailFold = static_cast<Zyn8u>(isAsciiLetter(tail) ? 0x20 : 0);
    const Zyn8u headWant = static_cast<Zyn8u>(head | headFold);
    const Zyn8u tailWant = static_cast<Zyn8u>(tail | tailFold);
    // For len 100 and a literal of 5 bytes, end is 96: a 64-position block covers 64 starts from
    // 32 to 95, and one of 32 then covers 0 to 31.
    int32_t end = len - literalLen + 1;  // positions [0, end) are left
#if ZYN_LEVEL_AVX512
    {
        const __m512i headFold64 = _mm512_set1_epi8(static_cast<char>(headFold));
        const __m512i tailFold64 = _mm512_set1_epi8(static_cast<char>(tailFold));
        const __m512i headWant64 = _mm512_set1_epi8(static_cast<char>(headWant));
        const __m512i tailWant64 = _mm512_set1_epi8(static_cast<char>(tailWant));
        for (; end >= 64; end -= 64) {
            const Zyn8u* block = src + end - 64;
            const __m512i a = _mm512_or_si512(_mm512_loadu_si512(block), headFold64);
            const __m512i b = _mm512_or_si512(_mm512_loadu_si512(block + literalLen - 1), tailFold64);
            uint64_t hits = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(a, headWant64), b, tailWant64);
            // Clears the highest set bit, so that candidates come from right to left. The loop
            // condition keeps hits nonzero, which the leading-zero count requires.
            for (; hits != 0; hits &= ~(uint64_t{1} << (63 - __builtin_clzll(hits)))) {
                // If bit 10 is the highest set, the count is 53 and the position is end - 64 + 10.
                const int32_t at = end - 64 + 63 - __builtin_clzll(hits);
                if (foldedAt(src + at, literal, literalLen))
                    return at;
            }
        }
    }
#endif
    const V::T headFolds = V::splat(headFold), tailFolds = V::splat(tailFold);
    const V::T headWants = V::splat(headWant), tailWants = V::splat(tailWant);
    for (; end >= kBlock; end -= kBlock) {
        const Zyn8u* block = src + end - kBlock;
        const V::T a = V::either(V::load(block), headFolds);
        const V::T b = V::either(V::load(block + literalLen - 1), tailFolds);
        uint32_t hits = V::mask(V::both(V::equal<Zyn8u>(a, headWants), V::equal<Zyn8u>(b, tailWants)));
        // The 32-bit form of the same walk. With 16-lane vectors the set bits lie in the low half,
        // and 31 minus the count is still the lane number.
        for (; hits != 0; hits &= ~(1u << (31 - __builtin_clz(hits)))) {
            const int32_t at = end - kBlock + 31 - __builtin_clz(hits);
            if (foldedAt(src + at, literal, literalLen))
                return at;
        }
    }
    // The starts below the last whole block, still in descending order, so that the rightmost
    // match wins.
    for (int32_t i = end - 1; i >= 0; --i)
        if (foldedAt(src + i, literal, literalLen))
            return i;
    return -1;
}

// Chooses the membership test once per call, so the scan loop does not have to branch on
// asciiOnly.
int32_t findInSet(const Zyn8u* src, int32_t len, const ByteSet* set)
{
    return set->asciiOnly ? firstMember<true>(src, len, *set) : firstMember<false>(src, len, *set);
}

// The bucket bits of the literals that may begin at each of a block of
// positions, kWidth bytes of masks deep.
template <int32_t kWidth>
[[gnu::always_inline]] inline V::T prefixBuckets(const Zyn8u* p, const PrefixMasks& masks)
{
    const V::T nibble = V::splat(Zyn8u{0x0f});
    // Every bucket starts as possible, and each prefix byte can only remove some. A bucket
    // survives a byte when its bit is set in both the row entry for the low nibble and the one for
    // the high nibble: 0x61 reads low[k][1] and high[k][6].
    V::T buckets = V::splat(Zyn8u{0xff});
    for (int32_t k = 0; k < kWidth; ++k) {
        // Loading at p + k lines up byte k of every position's prefix in the same lane. The last
        // load ends kBlock - 1 + kWidth bytes after p, which is the bound the callers check.
        const V::T x = V::load(p + k);
        const V::T low = V::shuffle(V::everyLane(masks.low[k]), V::both(x, nibble));
        const V::T high = V::shuffle(V::everyLane(masks.high[k]), V::highNibbles(x));
        buckets = V::both(buckets, V::both(low, high));
    }
    return buckets;
}

// The bits of a mask that belong to real lanes. The hits are found by inverting a mask, and with
// 16 lanes the inversion also sets bits 16 to 31, which would be read as positions beyond the
// block.
constexpr uint32_t kLanes = kBlock == 32 ? 0xffffffffu : 0xffffu;

template <int32_t kWidth>
[[gnu::always_inline]] inline uint32_t prefixHits(const Zyn8u* p, const PrefixMasks& masks)
{
    return ~V::mask(V::equal<Zyn8u>(prefixBuckets<kWidth>(p, masks), V::splat(Zyn8u{0}))) & kLanes;
}

// Reports the first position that passes the masks, without comparing any literal in full. A hit
// is therefore a candidate for the caller to confirm.
template <int32_t kWidth>
int32_t firstPrefix(const Zyn8u* src, int32_t len, const PrefixMasks& masks)
{
    const int32_t last = len - kWidth;  // the last position a literal may begin at
    int32_t i = 0;
    // With 32 lanes and width 3 a block needs 34 readable bytes, since the load for the third byte
    // starts two further on.
    for (; i + kBlock - 1 + kWidth <= len; i += kBlock)
        if (const uint32_t hits = prefixHits<kWidth>(src + i, masks))
            return i + static_cast<int32_t>(__builtin_ctz(hits));
    // Tests the remaining starts singly. If the text is shorter than kWidth, last is negative and
    // nothing is read.
    for (; i <= last; ++i)
        if (masks.mayBeginAt(src + i))
            return i;
    return -1;
}

// Turns the run-time width into a template argument, so the number of loads per block is fixed at
// compile time. Any width other than 1 or 2 runs as 3.
int32_t findPrefixes(const Zyn8u* src, int32_t len, const PrefixMasks* masks)
{
    switch (masks->width) {
    case 1:
        return firstPrefix<1>(src, len, *masks);
    case 2:
        return firstPrefix<2>(src, len, *masks);
    default:
        return firstPrefix<3>(src, len, *masks);
    }
}

// Literal sets. Entries and tables are read with memcpy: a set in a
// compiled block may lie at any address.
LiteralEntry entryOf(const Zyn8u* entries, uint32_t j)
{
    LiteralEntry entry;
    std::memcpy(&entry, entries + j * sizeof(LiteralEntry), sizeof entry);
    return entry;
}

// Confirms one literal at p, where left is the number of text bytes from p to the end. The filters
// see only a prefix, so a candidate near the end may be longer than what remains and must be
// rejected before any further read.
inline bool literalAt(const Zyn8u* p, int32_t left, const LiteralEntry& entry, const Zyn8u* base)
{
    // The top bit of length is the caseless flag: 0x8005 is a caseless literal of 5 bytes.
    const int32_t length = entry.length & ~LiteralSet::kCaseless;
    if (length > left)
        return false;
    // A one-byte literal can be held in the entry itself. 0x80000041 stands for 'A': the cast
    // keeps the low eight bits and drops the flag, and base is not used.
    if ((entry.bytes & LiteralSet::kInlineByte) != 0) {
        const Zyn8u single = static_cast<Zyn8u>(entry.bytes);
        return (entry.length & LiteralSet::kCaseless) != 0 ? upper(p[0]) == upper(single) : p[0] == single;
    }
    // The set stores offsets instead of pointers, so base must be the address that the offsets
    // passed to add() were counted from.
    const Zyn8u* literal = base + entry.bytes;
    if ((entry.length & LiteralSet::kCaseless) != 0)
        return foldedAt(p, literal, length);
    if (length > 16)
        return std::memcmp(p, literal, static_cast<size_t>(length)) == 0;
    for (int32_t k = 0; k < length; ++k)
        if (p[k] != literal[k])
            return false;
    return true;
}

// The first literal of the buckets set in `buckets` that occurs at p.
int32_t bucketLiteral(const Zyn8u* p, int32_t left, uint32_t buckets, const Zyn8u* entries, const Zyn8u* base)
{
    // Bit j belongs to literal j, so going from the lowest bit up tries the literals in the order
    // they were added. For buckets 0b101, literal 0 is tried before literal 2.
    for (; buckets != 0; buckets &= buckets - 1) {
        const uint32_t j = static_cast<uint32_t>(__builtin_ctz(buckets));
        if (literalAt(p, left, entryOf(entries, j), base))
            return static_cast<int32_t>(j);
    }
    return -1;
}

// The nibble masks of a set, aligned for the row loads.
PrefixMasks masksOf(const Zyn8u* set)
{
    // Only the rows are filled in from the set. The search that uses them takes its width from
    // kWidth, not from this object.
    PrefixMasks masks;
    std::memcpy(masks.low, set + offsetof(LiteralSetHeader, low), sizeof masks.low);
    std::memcpy(masks.high, set + offsetof(LiteralSetHeader, high), sizeof masks.high);
    return masks;
}

// Finds the leftmost position where some literal occurs, and at that position the earliest literal
// added. *which is written only on a match.
template <int32_t kWidth>
int32_t firstLiteralByNibbles(const Zyn8u* src, int32_t len, const PrefixMasks& masks, const Zyn8u* entries,
                              const Zyn8u* base, int32_t* which)
{
    int32_t i = 0;
    for (; i + kBlock - 1 + kWidth <= len; i += kBlock) {
        const V::T buckets = prefixBuckets<kWidth>(src + i, masks);
        uint32_t hits = ~V::mask(V::equal<Zyn8u>(buckets, V::splat(Zyn8u{0}))) & kLanes;
        if (hits == 0)
            continue;
        // The vector is spilled only when some lane is nonzero. The scalar code can then read the
        // bucket byte of a single position as lanes[at - i].
        alignas(32) Zyn8u lanes[kBlock];
        V::store(lanes, buckets);
        for (; hits != 0; hits &= hits - 1) {
            const int32_t at = i + static_cast<int32_t>(__builtin_ctz(hits));
            // A candidate whose literals all fail gives -1, and the walk moves on to the next
            // lane.
            const int32_t j = bucketLiteral(src + at, len - at, lanes[at - i], entries, base);
            if (j >= 0) {
                *which = j;
                return at;
            }
        }
    }
    // The same filter for one position at a time. Stopping once fewer than kWidth bytes remain
    // loses nothing, because LiteralSet never makes the width larger than the shortest literal.
    for (; i + kWidth <= len; ++i) {
        uint32_t buckets = 0xff;
        for (int32_t k = 0; k < kWidth; ++k)
            buckets &= masks.low[k][src[i + k] & 15] & masks.high[k][src[i + k] >> 4];
        const int32_t j = buckets == 0 ? -1 : bucketLiteral(src + i, len - i, buckets, entries, base);
        if (j >= 0) {
            *which = j;
            return i;
        }
    }
    return -1;
}

#if ZYN_LEVEL_AVX512
template <int32_t kWidth>
[[gnu::always_inline]] inline __m512i buckets64(const Zyn8u* p, const __m512i* low, const __m512i* high)
{
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    __m512i buckets = _mm512_set1_epi8(-1);
    for (int32_t k = 0; k < kWidth; ++k) {
        const __m512i x = _mm512_loadu_si512(p + k);
        const __m512i lows = _mm512_shuffle_epi8(low[k], _mm512_and_si512(x, nibble));
        // The shift works on 16-bit units, so bits of the upper byte move into the lower one:
        // 0x7261 becomes 0x0726. Masking leaves 6, the high nibble of 0x61. Without it, an index
        // with its top bit set would make the shuffle return zero.
        const __m512i highs = _mm512_shuffle_epi8(high[k], _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble));
        buckets = _mm512_and_si512(buckets, _mm512_and_si512(lows, highs));
    }
    return buckets;
}

// The first literal among the lanes of `buckets`, the block at src + i.
inline int32_t blockLiteral64(const Zyn8u* src, int32_t len, int32_t i, __m512i buckets, const Zyn8u* entries,
                              const Zyn8u* base, int32_t* which)
{
    // The aligned store below needs 64-byte alignment.
    alignas(64) Zyn8u lanes[64];
    _mm512_store_si512(lanes, buckets);
    // This test sets a bit for each nonzero lane directly, so neither an inversion nor a lane mask
    // is needed.
    for (uint64_t hits = _mm512_test_epi8_mask(buckets, buckets); hits != 0; hits &= hits - 1) {
        const int32_t at = i + static_cast<int32_t>(__builtin_ctzll(hits));
        const int32_t j = bucketLiteral(src + at, len - at, lanes[at - i], entries, base);
        if (j >= 0) {
            *which = j;
            return at;
        }
    }
    return -1;
}

// The same over 64 positions a block, two blocks a round, then the
// generic form for the rest.
template <int32_t kWidth>
int32_t firstLiteralByNibbles64(const Zyn8u* src, int32_t len, const Zyn8u* set, const Zyn8u* entries,
                                const Zyn8u* base, int32_t* which)
{
    // Each row in all four lanes, as the byte shuffle reads it per lane.
    __m512i low[kWidth], high[kWidth];
    for (int32_t k = 0; k < kWidth; ++k) {
        // The mask 0xffff keeps all sixteen 32-bit elements of the broadcast. The row is read with
        // an unaligned load because the set may lie at any address.
        low[k] = _mm512_maskz_broadcast_i32x4(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                          set + offsetof(LiteralSetHeader, low) + 16 * k)));
        high[k] = _mm512_maskz_broadcast_i32x4(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                           set + offsetof(LiteralSetHeader, high) + 16 * k)));
    }
    int32_t i = 0;
    // The last load of a round starts at i + 64 + kWidth - 1 and ends just before i + 127 +
    // kWidth.
    for (; i + 127 + kWidth <= len; i += 128) {
        const __m512i first = buckets64<kWidth>(src + i, low, high);
        const __m512i second = buckets64<kWidth>(src + i + 64, low, high);
        // One test on the union of both blocks skips 128 positions when no bucket survives in
        // either.
        if (_mm512_test_epi8_mask(_mm512_or_si512(first, second), _mm512_or_si512(first, second)) == 0)
            continue;
        // The first block holds the lower positions, so the second is searched only if it has no
        // match.
        int32_t at = blockLiteral64(src, len, i, first, entries, base, which);
        if (at < 0)
            at = blockLiteral64(src, len, i + 64, second, entries, base, which);
        if (at >= 0)
            return at;
    }
    // Runs at most once, since the loop above leaves too little text for two blocks.
    for (; i + 63 + kWidth <= len; i += 64) {
        const int32_t at = blockLiteral64(src, len, i, buckets64<kWidth>(src + i, low, high), entries, base, which);
        if (at >= 0)
            return at;
    }
    // No start is left that could hold a whole prefix, so the masks need not be copied.
    if (i + kWidth > len)
        return -1;
    // The rest is searched as a text of its own with the same end. Its result counts from src + i,
    // hence the i added back.
    const int32_t rest = firstLiteralByNibbles<kWidth>(src + i, len - i, masksOf(set), entries, base, which);
    return rest < 0 ? -1 : i + rest;
}
#endif

// Both branches give the same answer; the level decides at compile time which one is built.
template <int32_t kWidth>
int32_t nibbleLiterals(const Zyn8u* src, int32_t len, const Zyn8u* set, const Zyn8u* entries, const Zyn8u* base,
                       int32_t* which)
{
#if ZYN_LEVEL_AVX512
    return firstLiteralByNibbles64<kWidth>(src, len, set, entries, base, which);
#else
    return firstLiteralByNibbles<kWidth>(src, len, masksOf(set), entries, base, which);
#endif
}

// The first literal of the chain for `key` that occurs at p.
int32_t chainLiteral(const Zyn8u* p, int32_t left, uint32_t key, const Zyn8u* heads, const Zyn8u* entries,
                     const Zyn8u* base)
{
    uint16_t j = 0;
    // The low eight bits of the key choose the chain: key 0x2a7 uses head 0xa7, at byte 334 of the
    // table.
    std::memcpy(&j, heads + 2 * (key & (LiteralSet::kHeads - 1)), sizeof j);
    while (j != LiteralSet::kNoLiteral) {
        const LiteralEntry entry = entryOf(entries, j);
        if (literalAt(p, left, entry, base))
            return j;
        // Keys that differ only in their upper bits share a chain, so an entry may fail the
        // compare and the walk goes on. add() links each literal behind earlier ones, so indices
        // rise along the chain and the first match is the earliest added.
        j = entry.next;
    }
    return -1;
}

int32_t firstLiteralHashed(const Zyn8u* src, int32_t len, const LiteralSetHeader& header, const Zyn8u* tables,
                           const Zyn8u* base, int32_t* which)
{
    const Zyn8u* bitmap = tables;
    // With hashBits 10 the bitmap takes 128 bytes and the 256 heads 512, so the entries begin 640
    // bytes into the tables.
    const Zyn8u* heads = tables + (1 << header.hashBits) / 8;
    const Zyn8u* entries = heads + 2 * LiteralSet::kHeads;
    const int32_t width = header.width;
    // These values must give the same key as LiteralSet::keyOf(), or marked literals would be
    // missed. They are computed once here to stay out of the loop. Width 4 is a case of its own
    // because shifting a 32-bit value by 32 is undefined.
    const uint32_t keep = width >= 4 ? 0xffffffffu : (1u << (8 * width)) - 1;
    // Folding sets 0x20 in every byte, letter or not, so '@' and 0x60 get the same key. Literals
    // and text are folded alike, so this only adds candidates, which the full compare rejects.
    const uint32_t fold = header.folded != 0 ? 0x20202020u & keep : 0;
    // The key is the top hashBits bits of the product. For 10 bits the shift is 22 and keys stay
    // below 1024, within the bitmap.
    const int shift = 32 - header.hashBits;
    const auto keyAt = [&](uint32_t word) { return ((word & keep) | fold) * LiteralSet::kMultiplier >> shift; };
    // Key 679 is bit 7 of byte 84, the same addressing that add() uses to set it.
    const auto markBit = [&](uint32_t key) { return (bitmap[key >> 3] >> (key & 7)) & 1u; };
    const auto marked = [&](uint32_t key) { return markBit(key) != 0; };
    int32_t i = 0;
    // Four positions a round: the keys are independent, so their
    // multiplications and bitmap loads overlap.
    for (; i + 7 <= len; i += 4) {
        // The load at i + 3 reaches byte i + 6, hence the 7 in the bound. Four bytes are read
        // whatever the width, and keyAt() masks off the surplus.
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, src + i, 4);
        std::memcpy(&w1, src + i + 1, 4);
        std::memcpy(&w2, src + i + 2, 4);
        std::memcpy(&w3, src + i + 3, 4);
        const uint32_t k0 = keyAt(w0), k1 = keyAt(w1), k2 = keyAt(w2), k3 = keyAt(w3);
        // The four bits are joined without short-circuiting, so a round with no candidate costs a
        // single branch.
        if ((markBit(k0) | markBit(k1) | markBit(k2) | markBit(k3)) == 0)
            continue;
        const uint32_t keys[4] = {k0, k1, k2, k3};
        // Checks the four positions in ascending order to keep the result leftmost.
        for (int32_t d = 0; d < 4; ++d) {
            if (!marked(keys[d]))
                continue;
            const int32_t j = chainLiteral(src + i + d, len - i - d, keys[d], heads, entries, base);
            if (j >= 0) {
                *which = j;
                return i + d;
            }
        }
    }
    for (; i + width <= len; ++i) {
        // Near the end a four-byte load could pass the end of the text, so wordOf() reads exactly
        // width bytes.
        const uint32_t key = keyAt(LiteralSet::wordOf(src + i, width));
        const int32_t j = marked(key) ? chainLiteral(src + i, len - i, key, heads, entries, base) : -1;
        if (j >= 0) {
            *which = j;
            return i;
        }
    }
    return -1;
}

// Returns the position and stores the literal's index in *which, or returns -1 and leaves *which
// alone.
int32_t findLiterals(const Zyn8u* src, int32_t len, const Zyn8u* set, const Zyn8u* base, int32_t* which)
{
    // The counts and modes only: the nibble rows are loaded where they lie.
    LiteralSetHeader header;
    // Only the fields before low are copied, so header.low and header.high stay uninitialized and
    // must not be read from this object.
    std::memcpy(&header, set, offsetof(LiteralSetHeader, low));
    // The tables begin after the full header, nibble rows included. In a nibble set the entries
    // start right here, while a hashed set has its bitmap and chain heads first.
    const Zyn8u* tables = set + sizeof header;
    if (header.hashBits != 0)
        return firstLiteralHashed(src, len, header, tables, base, which);
    switch (header.width) {
    case 1:
        return nibbleLiterals<1>(src, len, set, tables, base, which);
    case 2:
        return nibbleLiterals<2>(src, len, set, tables, base, which);
    default:
        return nibbleLiterals<3>(src, len, set, tables, base, which);
    }
}

}  // namespace

}  // namespace patternscan

// The initializers are positional, so their order must follow the fields of ZynPatternKernels. The
// functions have internal linkage, and this table is how code outside reaches the versions built
// for this level.
const ZynPatternKernels kPatternKernels = {
    &patternscan::findFolded,
    &patternscan::findRevFolded,
    &patternscan::findInSet,
    &patternscan::findPrefixes,
    &patternscan::findLiterals,
};

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
