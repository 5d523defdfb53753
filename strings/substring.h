// The substring filter: a whole block of positions tested at once on three
// units of the needle, the rest compared only where all three agree.
// Compiled once per level (frame/level.h), in the level's namespace.
//
// The three units are the first, middle and last, or for needles longer
// than a block two rare ones a block apart (one load serves both) and the
// last; from AVX2 on, long strings compare the two rarest units alone. The
// filter is fast on real text but can be quadratic on periodic input, so
// the work spent on candidates is metered; once it exceeds a constant per
// scanned position the search continues with two-way, which is linear in
// every case.
#ifndef ZYNCH_STRINGS_SUBSTRING_H
#define ZYNCH_STRINGS_SUBSTRING_H

#include "strings/scan.h"

namespace zyn::ZYN_LEVEL::search {

// Candidate verification may cost this many units per scanned position,
// plus a fixed allowance, before the filter hands over to two-way.
constexpr ptrdiff_t kWorkPerPosition = 4;
constexpr ptrdiff_t kWorkAllowance = 4096;

// Whether the m units at a and b agree; at the AVX-512 level a needle of up
// to a block is compared in one masked step.
template <class U>
[[gnu::always_inline]] inline bool sameUnits(const U* a, const U* b, ptrdiff_t m)
{
#if ZYN_LEVEL_AVX512
    const auto bytes = static_cast<uint32_t>(m * ptrdiff_t{sizeof(U)});
    if (bytes <= V256::kBytes)
        return V256::allZero(V256::exclusive(V256::loadFirstBytes(a, bytes), V256::loadFirstBytes(b, bytes)));
#endif
    return std::memcmp(a, b, static_cast<size_t>(m) * sizeof(U)) == 0;
}

#if ZYN_LEVEL_AVX512
// Fewer positions than a 32-byte block: the first and last units of every
// position by masked loads, which read nothing beyond the string. A string
// that fits 16 bytes stays on 16-byte vectors (no vzeroupper on return).
template <bool kBackward, class U>
[[gnu::always_inline]] inline int32_t findInFirstBlock(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    const auto positions = static_cast<uint32_t>(len - subLen + 1);
    const U* const last = src + subLen - 1;
    const U head = loadUnit(sub), tail = loadUnit(sub + subLen - 1);
    uint32_t hits = positions <= kUnitsPerBlock<V128, U>
                        ? V128::equalInFirst(src, positions, head) & V128::equalInFirst(last, positions, tail)
                        : V256::equalInFirst(src, positions, head) & V256::equalInFirst(last, positions, tail);
    for (; hits != 0; hits = kBackward ? withoutHighest(hits) : hits & (hits - 1)) {
        const ptrdiff_t p = kBackward ? 31 - __builtin_clz(hits) : __builtin_ctz(hits);
        if (subLen == 2 || sameUnits(src + p, sub, subLen))
            return static_cast<int32_t>(p);
    }
    return -1;
}
#endif

// The first (or, kBackward, last) p with src[p .. p + subLen) == sub, or
// -1 when there is none, subLen is 0 or subLen is above len.
template <bool kBackward, class U>
int32_t findUnits(const U* src, int32_t len, const U* sub, int32_t subLen);

// findUnits with the short strings of the AVX-512 level inline, so that
// they take no call and none of the block filter's frame.
template <bool kBackward, class U>
[[gnu::always_inline]] inline int32_t findUnitsInline(const U* src, int32_t len, const U* sub, int32_t subLen)
{
#if ZYN_LEVEL_AVX512
    if (subLen >= 2 && subLen <= len && len - subLen < kUnitsPerBlock<V256, U> - 1)
        return findInFirstBlock<kBackward>(src, len, sub, subLen);
#endif
    return findUnits<kBackward>(src, len, sub, subLen);
}

}  // namespace zyn::ZYN_LEVEL::search

#endif
