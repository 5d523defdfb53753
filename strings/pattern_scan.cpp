// Scans of the pattern find that the string families have no export for:
// the case-insensitive literal search and the first-member search in a byte
// set, per level like the substring search.
//
// The caseless search filters whole blocks of positions on the literal's
// first and last bytes, folded (a letter matches in both cases when bit
// 0x20 is set on the text side; other bytes must be equal), and compares
// the survivors in full. Reads stay inside [src, src + len).
#include "frame/levels.h"
#include "strings/byte_set.h"
#include "strings/byte_set_scan.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {
namespace patternscan {
namespace {

using V = simd::Wide;
constexpr int32_t kBlock = static_cast<int32_t>(V::kBytes);

inline bool isAsciiLetter(Zyn8u b)
{
    return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

inline Zyn8u upper(Zyn8u b)
{
    return b >= 'a' && b <= 'z' ? static_cast<Zyn8u>(b - 32) : b;
}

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
    if (len < kBlock) {
        for (int32_t i = 0; i < len; ++i)
            if (set.contains(src[i]))
                return i;
        return -1;
    }
    int32_t i = 0;
    for (; i + kBlock <= len; i += kBlock)
        if (const uint32_t hits = V::mask(simd::inSet<V, kAscii>(set, V::load(src + i))))
            return i + static_cast<int32_t>(__builtin_ctz(hits));
    if (i == len)
        return -1;
    // The last block ends at the end; the bytes it shares with the blocks
    // before hold no member.
    const uint32_t hits = V::mask(simd::inSet<V, kAscii>(set, V::load(src + len - kBlock)));
    return hits == 0 ? -1 : len - kBlock + static_cast<int32_t>(__builtin_ctz(hits));
}

int32_t findFolded(const Zyn8u* src, int32_t len, const Zyn8u* literal, int32_t literalLen)
{
    if (literalLen < 1 || literalLen > len)
        return -1;
    const int32_t lastStart = len - literalLen;
    const Zyn8u head = literal[0];
    const Zyn8u tail = literal[literalLen - 1];
    const V::T headFold = V::splat(static_cast<Zyn8u>(isAsciiLetter(head) ? 0x20 : 0));
    const V::T tailFold = V::splat(static_cast<Zyn8u>(isAsciiLetter(tail) ? 0x20 : 0));
    const V::T headWant = V::splat(static_cast<Zyn8u>(isAsciiLetter(head) ? head | 0x20 : head));
    const V::T tailWant = V::splat(static_cast<Zyn8u>(isAsciiLetter(tail) ? tail | 0x20 : tail));
    int32_t i = 0;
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
    for (; i <= lastStart; ++i)
        if (foldedAt(src + i, literal, literalLen))
            return i;
    return -1;
}

int32_t findRevFolded(const Zyn8u* src, int32_t len, const Zyn8u* literal, int32_t literalLen)
{
    if (literalLen < 1 || literalLen > len)
        return -1;
    for (int32_t i = len - literalLen; i >= 0; --i)
        if (foldedAt(src + i, literal, literalLen))
            return i;
    return -1;
}

int32_t findInSet(const Zyn8u* src, int32_t len, const ByteSet* set)
{
    return set->asciiOnly ? firstMember<true>(src, len, *set) : firstMember<false>(src, len, *set);
}

// The bucket bits of the literals that may begin at each of a block of
// positions, kWidth bytes of masks deep.
template <int32_t kWidth>
[[gnu::always_inline]] inline uint32_t prefixHits(const Zyn8u* p, const PrefixMasks& masks)
{
    const V::T nibble = V::splat(Zyn8u{0x0f});
    V::T buckets = V::splat(Zyn8u{0xff});
    for (int32_t k = 0; k < kWidth; ++k) {
        const V::T x = V::load(p + k);
        const V::T low = V::shuffle(V::everyLane(masks.low[k]), V::both(x, nibble));
        const V::T high = V::shuffle(V::everyLane(masks.high[k]), V::highNibbles(x));
        buckets = V::both(buckets, V::both(low, high));
    }
    return ~V::mask(V::equal<Zyn8u>(buckets, V::splat(Zyn8u{0}))) & (kBlock == 32 ? 0xffffffffu : 0xffffu);
}

template <int32_t kWidth>
int32_t firstPrefix(const Zyn8u* src, int32_t len, const PrefixMasks& masks)
{
    const int32_t last = len - kWidth;  // the last position a literal may begin at
    int32_t i = 0;
    for (; i + kBlock - 1 + kWidth <= len; i += kBlock)
        if (const uint32_t hits = prefixHits<kWidth>(src + i, masks))
            return i + static_cast<int32_t>(__builtin_ctz(hits));
    for (; i <= last; ++i)
        if (masks.mayBeginAt(src + i))
            return i;
    return -1;
}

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

}  // namespace

}  // namespace patternscan

const ZynPatternKernels kPatternKernels = {
    &patternscan::findFolded,
    &patternscan::findRevFolded,
    &patternscan::findInSet,
    &patternscan::findPrefixes,
};

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
