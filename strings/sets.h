// The set searches: the first or last unit of a string that is one of a
// set of units. Compiled once per level (frame/level.h), in the level's
// namespace.
//
// Short strings are tested whole, inline in the exports. Longer strings:
// an 8-bit set of more than a few members becomes a ByteSet bitmap tested a
// block at a time with two or three byte shuffles; a 16-bit set is
// broadcast into vectors, or for large sets (the larger, the shorter the
// string may be) turned into a 65536-bit table (8 KiB) scanned eight units
// a turn.
#ifndef ZYNCH_STRINGS_SETS_H
#define ZYNCH_STRINGS_SETS_H

#include "strings/byte_set_scan.h"
#include "strings/scan.h"

namespace zyn::ZYN_LEVEL::search {

using simd::inSet;

// Units of a 16-byte block.
template <class U>
constexpr int32_t kLanes = static_cast<int32_t>(16 / sizeof(U));

// anyInBlock: the lowest (or, kBackward, highest) of the first `units`
// lanes of x that equal a member, or -1; anyLen >= 1. From AVX2 on (which
// brings SSE4.2) a string compare tests the block against 16 bytes of
// members at once, larger sets taking one compare per 16 bytes of members;
// the SSSE3 level compares the block with each member, and tests it in the
// bitmap for sets above kShortMembers 8-bit members.
#if ZYN_LEVEL_AVX2
template <bool kBackward, class U>
constexpr int kCompareMode = (sizeof(U) == 1 ? _SIDD_UBYTE_OPS : _SIDD_UWORD_OPS) | _SIDD_CMP_EQUAL_ANY |
                             (kBackward ? _SIDD_MOST_SIGNIFICANT : _SIDD_LEAST_SIGNIFICANT);

// More members than a block holds: out of line, so that the common case
// keeps its registers free. The last group ends at the last member;
// forward, a hit leaves only the lanes below it to the later groups.
template <bool kBackward, class U>
[[gnu::noinline]] int32_t anyInGroups(__m128i x, int32_t units, const U* anyOf, int32_t anyLen)
{
    constexpr int32_t n = kLanes<U>;
    constexpr int kMode = kCompareMode<kBackward, U>;
    int32_t found = -1;
    for (int32_t j = 0;; j += n) {
        const int32_t at = _mm_cmpestri(V128::load(anyOf + std::min(j, anyLen - n)), n, x, units, kMode);
        if (at != n) {
            if constexpr (kBackward) {
                found = std::max(found, at);
            } else {
                found = at;
                units = at;
            }
        }
        if (j + n >= anyLen)
            return found;
    }
}

template <bool kBackward, bool kOneGroup, class U>
[[gnu::always_inline]] inline int32_t anyInBlock(__m128i x, int32_t units, const U* anyOf, int32_t anyLen)
{
    constexpr int32_t n = kLanes<U>;
    if (!kOneGroup && anyLen > n)
        return anyInGroups<kBackward>(x, units, anyOf, anyLen);
    constexpr int kMode = kCompareMode<kBackward, U>;
    const int32_t at =
        _mm_cmpestri(V128::loadUpTo(anyOf, static_cast<uint32_t>(anyLen) * sizeof(U)), anyLen, x, units, kMode);
    return at == n ? -1 : at;
}
#else
constexpr int32_t kShortMembers = 16;

template <bool kBackward, bool kOneGroup, class U>
[[gnu::always_inline]] inline int32_t anyInBlock(__m128i x, int32_t units, const U* anyOf, int32_t anyLen)
{
    const auto compared = [&] {
        __m128i found = V128::equal<U>(x, V128::splat(loadUnit(anyOf)));
        for (int32_t j = 1; j < anyLen; ++j)
            found = V128::either(found, V128::equal<U>(x, V128::splat(loadUnit(anyOf + j))));
        return found;
    };
    __m128i found;
    if constexpr (sizeof(U) == 1)
        found = !kOneGroup && anyLen > kShortMembers ? inSet<V128, false>(ByteSet(anyOf, anyLen), x) : compared();
    else
        found = compared();
    const uint32_t hits = unitHits<V128, U>(found) & ((1u << units * static_cast<int32_t>(sizeof(U))) - 1);
    if (hits == 0)
        return -1;
    return static_cast<int32_t>(kBackward ? highestUnit<U>(hits) : lowestUnit<U>(hits));
}
#endif

// A string of one 16-byte block (two from AVX2 on) is tested as a whole
// against the set, with nothing built per call: 1 <= len <= kShortUnits<U>,
// anyLen >= 1; kOneGroup: anyLen <= kLanes<U>.
template <class U>
constexpr int32_t kShortUnits = ZYN_LEVEL_AVX2 ? 2 * kLanes<U> : kLanes<U>;

template <bool kBackward, bool kOneGroup = false, class U>
[[gnu::always_inline]] inline int32_t findAnyShort(const U* src, int32_t len, const U* anyOf, int32_t anyLen)
{
    constexpr int32_t n = kLanes<U>;
    if (len <= n)
        return anyInBlock<kBackward, kOneGroup>(V128::loadUpTo(src, static_cast<uint32_t>(len) * sizeof(U)), len,
                                                anyOf, anyLen);
    // Two blocks, one from each end: the units they share hold no hit when
    // the first block tested has none.
    const int32_t last = len - n;
    const int32_t first =
        anyInBlock<kBackward, kOneGroup>(V128::load(kBackward ? src + last : src), n, anyOf, anyLen);
    if (first >= 0)
        return kBackward ? last + first : first;
    const int32_t second =
        anyInBlock<kBackward, kOneGroup>(V128::load(kBackward ? src : src + last), n, anyOf, anyLen);
    return second < 0 || kBackward ? second : last + second;
}

// The longer strings and larger sets, for the exports: writes the position
// to *outIndex. kStep 2 takes the 16-bit members in pairs, the scheduling
// of the "s8" variant.
template <bool kBackward, int kStep, class U>
ZynStatus setSearchBlocks(const U* src, int32_t len, const U* anyOf, int32_t anyLen, int32_t* outIndex);

// The forward 8-bit set search at any length, for callers outside the
// exports.
int32_t findCAny(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen);

}  // namespace zyn::ZYN_LEVEL::search

#endif
