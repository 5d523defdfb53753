// The block-scan engine of the search kernels, and the single-unit scans
// built on it. Compiled once per level (frame/level.h), in the level's
// namespace.
//
// A scan takes a test that flags the units of one block (16 bytes, or 32
// from AVX2 on) and reports the lowest or highest flagged position. Short
// strings are covered by blocks from both ends without a loop; longer ones
// read their first block unaligned, continue at aligned addresses and end
// with the group that finishes exactly at the end of the string, so no read
// leaves the string and no scalar tail is needed once a string holds one
// whole block. Blocks are merged before their one test, so a group without
// hits costs a single branch; only a group with one is read again.
//
// The AVX-512 level scans single units in 64-byte blocks that compare into
// mask registers instead.
#ifndef ZYNCH_STRINGS_SCAN_H
#define ZYNCH_STRINGS_SCAN_H

#include "strings/simd.h"
#include "zynch.h"

namespace zyn::ZYN_LEVEL::search {

using simd::loadUnit;
using simd::V128;
#if ZYN_LEVEL_AVX2
using simd::V256;
#endif
#if ZYN_LEVEL_AVX512
using simd::V512;
#endif

// Units of a block and the byte-mask bits that stand for them: a 16-bit
// equal lane sets two mask bits, of which only the lower one is kept.
template <class V, class U>
constexpr ptrdiff_t kUnitsPerBlock = static_cast<ptrdiff_t>(V::kBytes / sizeof(U));
template <class U>
constexpr uint32_t kUnitBits = sizeof(U) == 1 ? 0xFFFFFFFFu : 0x55555555u;

template <class V, class U>
uint32_t unitHits(typename V::T flags)
{
    return V::mask(flags) & kUnitBits<U>;
}
template <class U>
ptrdiff_t lowestUnit(uint32_t hits)
{
    return __builtin_ctz(hits) / static_cast<int>(sizeof(U));
}
template <class U>
ptrdiff_t highestUnit(uint32_t hits)
{
    return (31 - __builtin_clz(hits)) / static_cast<int>(sizeof(U));
}
inline uint32_t withoutHighest(uint32_t hits)
{
    return hits & ~(0x80000000u >> __builtin_clz(hits));
}

// Runs the block kernel with the widest vector that a string of `units`
// units fills at least once, else the scalar path. Forced inline: taken out
// of line, as compilers do once two widths are present, it receives the
// kernels in memory and sets up an aligned frame on every call.
template <class U, class Blocks, class Scalar>
[[gnu::always_inline]] inline int32_t byWidth(ptrdiff_t units, Blocks blocks, Scalar scalar)
{
#if ZYN_LEVEL_AVX2
    if (units >= kUnitsPerBlock<V256, U>)
        return blocks(V256{});
#endif
    if (units >= kUnitsPerBlock<V128, U>)
        return blocks(V128{});
    return scalar();
}

// The first block boundary after `src`; a 16-bit string at an odd address
// never meets one, so it simply goes on a block later.
template <class V, class U>
const U* nextAligned(const U* src)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(src);
    if (address % sizeof(U) != 0)
        return src + kUnitsPerBlock<V, U>;
    return reinterpret_cast<const U*>((address + V::kBytes) & ~uintptr_t{V::kBytes - 1});
}

// The last block boundary below `end`, at least one unit down.
template <class V, class U>
const U* previousAligned(const U* end)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(end);
    if (address % sizeof(U) != 0)
        return end - kUnitsPerBlock<V, U>;
    return reinterpret_cast<const U*>((address - 1) & ~uintptr_t{V::kBytes - 1});
}

// Offset from p of the lowest (or, kBackward, the highest) unit flagged in
// the kBlocks blocks from p that `accept` takes, or -1. The flags are merged
// first, so that a group without hits costs a single branch; a group with
// one is tested again block by block out of line, so that the loop keeps no
// flags alive and spends no moves on them.
struct AcceptAll {
    template <class U>
    bool operator()(const U*) const
    {
        return true;
    }
};

template <bool kBackward, int kBlocks, class V, class U, class Test, class Accept>
[[gnu::noinline]] ptrdiff_t hitInBlocks(const U* p, Test test, Accept accept)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    for (int i = 0; i < kBlocks; ++i) {
        const int k = kBackward ? kBlocks - 1 - i : i;
        for (uint32_t hits = unitHits<V, U>(test(p + k * n)); hits != 0;
             hits = kBackward ? withoutHighest(hits) : hits & (hits - 1)) {
            const ptrdiff_t at = k * n + (kBackward ? highestUnit<U>(hits) : lowestUnit<U>(hits));
            if (accept(p + at))
                return at;
        }
    }
    return -1;
}

template <bool kBackward, int kBlocks, class V, class U, class Test, class Accept = AcceptAll>
[[gnu::always_inline]] inline ptrdiff_t hitInGroup(const U* p, Test test, Accept accept = {})
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    if constexpr (kBlocks == 1 && std::is_same_v<Accept, AcceptAll>) {
        const uint32_t hits = unitHits<V, U>(test(p));
        return hits == 0 ? -1 : kBackward ? highestUnit<U>(hits) : lowestUnit<U>(hits);
    }
    typename V::T merged[kBlocks];
    for (int k = 0; k < kBlocks; ++k)
        merged[k] = test(p + k * n);
    for (int width = kBlocks; width > 1; width /= 2)
        for (int k = 0; k < width / 2; ++k)
            merged[k] = V::either(merged[2 * k], merged[2 * k + 1]);
    if (V::mask(merged[0]) == 0)
        return -1;
    return hitInBlocks<kBackward, kBlocks, V>(p, test, accept);
}

// As hitInGroup, but the hit is located from the flags already at hand:
// without a loop around it nothing else needs the registers, and a call
// would cost more than the scan.
template <bool kBackward, int kBlocks, class V, class U, class Test>
[[gnu::always_inline]] inline ptrdiff_t hitInKeptGroup(const U* p, Test test)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    typename V::T flags[kBlocks];
    for (int k = 0; k < kBlocks; ++k)
        flags[k] = test(p + k * n);
    typename V::T merged = flags[0];
    for (int k = 1; k < kBlocks; ++k)
        merged = V::either(merged, flags[k]);
    if (V::mask(merged) == 0)
        return -1;
    for (int i = 0; i < kBlocks - 1; ++i) {
        const int k = kBackward ? kBlocks - 1 - i : i;
        if (const uint32_t hits = unitHits<V, U>(flags[k]))
            return k * n + (kBackward ? highestUnit<U>(hits) : lowestUnit<U>(hits));
    }
    const int k = kBackward ? 0 : kBlocks - 1;
    const uint32_t hits = unitHits<V, U>(flags[k]);
    return k * n + (kBackward ? highestUnit<U>(hits) : lowestUnit<U>(hits));
}

template <int kBlocks, class V, class U, class Test>
[[gnu::always_inline]] inline int32_t fromBothEnds(const U* src, int32_t len, Test test, bool backward)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    const ptrdiff_t last = len - kBlocks * n;
    if (backward) {
        if (const ptrdiff_t at = hitInKeptGroup<true, kBlocks, V>(src + last, test); at >= 0)
            return static_cast<int32_t>(last + at);
        return static_cast<int32_t>(hitInKeptGroup<true, kBlocks, V>(src, test));
    }
    if (const ptrdiff_t at = hitInKeptGroup<false, kBlocks, V>(src, test); at >= 0)
        return static_cast<int32_t>(at);
    const ptrdiff_t at = hitInKeptGroup<false, kBlocks, V>(src + last, test);
    return at < 0 ? -1 : static_cast<int32_t>(last + at);
}

// More than eight blocks: 128 bytes a turn (four 32-byte or eight 16-byte
// blocks), first unaligned, then aligned, then the group that ends the
// string.
template <class V>
constexpr int kTurnBlocks = static_cast<int>(128 / V::kBytes);

// The direction of a scan over the positions [lo, hi) that remain: forward
// takes them from lo up and a block's lowest hit first, backward from hi
// down and the highest hit first.
struct Forward {
    static constexpr bool kBackward = false;

    template <class U>
    static ptrdiff_t firstHit(uint32_t hits)
    {
        return lowestUnit<U>(hits);
    }
    static uint32_t withoutFirst(uint32_t hits) { return hits & (hits - 1); }
    // The first and the last group of `size` positions in search order.
    static ptrdiff_t edge(ptrdiff_t lo, ptrdiff_t, ptrdiff_t) { return lo; }
    static ptrdiff_t farEdge(ptrdiff_t, ptrdiff_t hi, ptrdiff_t size) { return hi - size; }
    // After the first group, tested as it falls: the rest starts at the
    // next block boundary of base + position within it.
    template <class V, class U>
    static void afterEdge(ptrdiff_t& lo, ptrdiff_t&, const U* base, ptrdiff_t size)
    {
        lo = nextAligned<V>(base + lo + size - kUnitsPerBlock<V, U>) - base;
    }
    // The next group, taken out of [lo, hi).
    static ptrdiff_t take(ptrdiff_t& lo, ptrdiff_t&, ptrdiff_t size)
    {
        lo += size;
        return lo - size;
    }
};

struct Backward {
    static constexpr bool kBackward = true;

    template <class U>
    static ptrdiff_t firstHit(uint32_t hits)
    {
        return highestUnit<U>(hits);
    }
    static uint32_t withoutFirst(uint32_t hits) { return withoutHighest(hits); }
    static ptrdiff_t edge(ptrdiff_t, ptrdiff_t hi, ptrdiff_t size) { return hi - size; }
    static ptrdiff_t farEdge(ptrdiff_t lo, ptrdiff_t, ptrdiff_t) { return lo; }
    template <class V, class U>
    static void afterEdge(ptrdiff_t&, ptrdiff_t& hi, const U* base, ptrdiff_t size)
    {
        hi = previousAligned<V>(base + hi - size + kUnitsPerBlock<V, U>) - base;
    }
    static ptrdiff_t take(ptrdiff_t&, ptrdiff_t& hi, ptrdiff_t size) { return hi -= size; }
};

template <bool kBackward>
using DirectionOf = std::conditional_t<kBackward, Backward, Forward>;

// The first group unaligned, then aligned groups, then the group at the far
// end of the string.
template <bool kBackward, class V, class U, class Test>
int32_t scanLong(const U* src, int32_t len, Test test)
{
    using D = DirectionOf<kBackward>;
    constexpr int kBlocks = kTurnBlocks<V>;
    constexpr ptrdiff_t group = kBlocks * kUnitsPerBlock<V, U>;
    ptrdiff_t lo = 0, hi = len;
    const ptrdiff_t first = D::edge(lo, hi, group);
    if (const ptrdiff_t at = hitInGroup<kBackward, kBlocks, V>(src + first, test); at >= 0)
        return static_cast<int32_t>(first + at);
    D::template afterEdge<V>(lo, hi, src, group);
    // Whole groups while more than one group remains; a pointer and a count
    // keep the loop to one taken branch a turn.
    const U* p = src + D::edge(lo, hi, group);
    for (ptrdiff_t turns = (hi - lo - 1) / group; turns > 0; --turns, p += kBackward ? -group : group)
        if (const ptrdiff_t at = hitInGroup<kBackward, kBlocks, V>(p, test); at >= 0)
            return static_cast<int32_t>(p - src + at);
    const ptrdiff_t last = D::farEdge(lo, hi, group);
    const ptrdiff_t at = hitInGroup<kBackward, kBlocks, V>(src + last, test);
    return at < 0 ? -1 : static_cast<int32_t>(last + at);
}

// Up to eight blocks the string is covered by two groups of one, two or
// four blocks, one from each end, without a loop: when the group at the
// start has no hit, the lowest hit of the group at the end is the first one
// (the units the two share hold none). Longer strings loop.
template <bool kBackward, class V, class U, class Test>
[[gnu::always_inline]] inline int32_t scanThreeBlocksOrMore(const U* src, int32_t len, Test test)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    if (len <= 4 * n)
        return fromBothEnds<2, V>(src, len, test, kBackward);
    if (len <= 8 * n)
        return fromBothEnds<4, V>(src, len, test, kBackward);
    return scanLong<kBackward, V>(src, len, test);
}

// Out of line, so that a scan inlined into its caller stays small.
template <bool kBackward, class V, class U, class Test>
int32_t scanFromThreeBlocks(const U* src, int32_t len, Test test)
{
    return scanThreeBlocksOrMore<kBackward, V>(src, len, test);
}

// Lowest (or, kBackward, highest) position i < len whose lane `test` flags;
// len holds at least one block. `test(p)` gives the flags of the block at p
// and depends on the units alone, so that overlapping blocks agree. Tests
// capture scalars and build their vectors inside (the compiler hoists them
// out of the loops): a captured vector would be passed in memory and force
// an aligned frame. kInline: every path up to eight blocks inline, for the
// cheapest tests (one compare a block); otherwise only strings of one or
// two blocks.
template <bool kBackward, class V, bool kInline = false, class U, class Test>
[[gnu::always_inline]] inline int32_t scanBlocks(const U* src, int32_t len, Test test)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    if (len <= 2 * n) {
        if (len == n)
            return static_cast<int32_t>(hitInGroup<kBackward, 1, V>(src, test));
        return fromBothEnds<1, V>(src, len, test, kBackward);
    }
    if constexpr (kInline)
        return scanThreeBlocksOrMore<kBackward, V>(src, len, test);
    else
        return scanFromThreeBlocks<kBackward, V>(src, len, test);
}

// Position `i` in search order (lowest first, or highest first when
// kBackward) of the first i < count that `pred` accepts.
template <bool kBackward, class Pred>
int32_t firstIndex(ptrdiff_t count, Pred pred)
{
    if constexpr (kBackward) {
        for (ptrdiff_t i = count - 1; i >= 0; --i)
            if (pred(i))
                return static_cast<int32_t>(i);
    } else {
        for (ptrdiff_t i = 0; i < count; ++i)
            if (pred(i))
                return static_cast<int32_t>(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Single units

template <class V, class U>
auto equalTo(U val)
{
    return [val](const U* p) { return V::template equal<U>(V::load(p), V::splat(val)); };
}

#if ZYN_LEVEL_AVX512
// The single-unit scans at the AVX-512 level: 64-byte blocks compared into
// a mask register, one bit per unit, so that a block is tested without a
// byte mask moved out and the first block's hit is answered before the next
// block is read.
template <class U>
constexpr ptrdiff_t kMaskedUnits = kUnitsPerBlock<V512, U>;

template <class U>
[[gnu::always_inline]] inline auto equalUnitsAt(const U* p, U val)
{
    return V512::equalUnits<U>(V512::load(p), V512::splat(val));
}

// The first set bit in search order of a 64- or 32-bit mask.
template <bool kBackward, class Mask>
ptrdiff_t unitIn(Mask hits)
{
    if constexpr (sizeof(Mask) == 8)
        return kBackward ? 63 - __builtin_clzll(hits) : __builtin_ctzll(hits);
    else
        return kBackward ? 31 - __builtin_clz(hits) : __builtin_ctz(hits);
}

// More than four blocks: the first two blocks in search order are known to
// hold no hit. Groups of four blocks aligned to the block size, then the
// four blocks at the other end.
template <bool kBackward, class U>
[[gnu::noinline]] int32_t findCMaskedLong(const U* src, int32_t len, U val)
{
    constexpr ptrdiff_t n = kMaskedUnits<U>;
    const auto inFour = [&](ptrdiff_t at) -> ptrdiff_t {
        const auto m0 = equalUnitsAt(src + at, val), m1 = equalUnitsAt(src + at + n, val),
                   m2 = equalUnitsAt(src + at + 2 * n, val), m3 = equalUnitsAt(src + at + 3 * n, val);
        if ((m0 | m1 | m2 | m3) == 0)
            return -1;
        if constexpr (kBackward) {
            if (m3 != 0)
                return at + 3 * n + unitIn<true>(m3);
            if (m2 != 0)
                return at + 2 * n + unitIn<true>(m2);
            if (m1 != 0)
                return at + n + unitIn<true>(m1);
            return at + unitIn<true>(m0);
        } else {
            if (m0 != 0)
                return at + unitIn<false>(m0);
            if (m1 != 0)
                return at + n + unitIn<false>(m1);
            if (m2 != 0)
                return at + 2 * n + unitIn<false>(m2);
            return at + 3 * n + unitIn<false>(m3);
        }
    };
    if constexpr (kBackward) {
        const ptrdiff_t e = previousAligned<V512>(src + len - n) - src;
        ptrdiff_t at = e - 4 * n;
        for (; at > 0; at -= 4 * n)
            if (const ptrdiff_t found = inFour(at); found >= 0)
                return static_cast<int32_t>(found);
        return static_cast<int32_t>(inFour(0));
    } else {
        ptrdiff_t at = nextAligned<V512>(src + n) - src;
        for (; at + 4 * n < len; at += 4 * n)
            if (const ptrdiff_t found = inFour(at); found >= 0)
                return static_cast<int32_t>(found);
        return static_cast<int32_t>(inFour(len - 4 * n));
    }
}

// Up to a block: one masked compare, on a 16- or 32-byte vector when the
// string fits one (no vzeroupper on return). Up to four blocks: blocks
// from both ends in search order, without a loop, the first alone and the
// others under one test.
template <bool kBackward, class U>
[[gnu::always_inline]] inline int32_t findCMasked(const U* src, int32_t len, U val)
{
    constexpr ptrdiff_t n = kMaskedUnits<U>;
    const auto found = [](ptrdiff_t at, auto hits) {
        return hits == 0 ? -1 : static_cast<int32_t>(at + unitIn<kBackward>(hits));
    };
    if (len <= n) {
        const auto units = static_cast<uint32_t>(len);
        if (len <= kUnitsPerBlock<V128, U>)
            return found(0, V128::equalInFirst(src, units, val));
        if (len <= kUnitsPerBlock<V256, U>)
            return found(0, V256::equalInFirst(src, units, val));
        return found(0, V512::equalInFirst(src, units, val));
    }
    const ptrdiff_t first = kBackward ? len - n : 0, second = kBackward ? 0 : len - n;
    if (const auto hits = equalUnitsAt(src + first, val))
        return found(first, hits);
    if (len <= 2 * n)
        return found(second, equalUnitsAt(src + second, val));
    const ptrdiff_t next = kBackward ? len - 2 * n : n;
    if (len > 4 * n) {
        if (const auto hits = equalUnitsAt(src + next, val))
            return found(next, hits);
        return findCMaskedLong<kBackward>(src, len, val);
    }
    // The other three blocks under one test.
    const ptrdiff_t third = kBackward ? n : len - 2 * n;
    const auto m1 = equalUnitsAt(src + next, val), m2 = equalUnitsAt(src + third, val),
               m3 = equalUnitsAt(src + second, val);
    if ((m1 | m2 | m3) == 0)
        return -1;
    if (m1 != 0)
        return found(next, m1);
    return m2 != 0 ? found(third, m2) : found(second, m3);
}
#endif

// Inline in the exports, without lambdas that could be left out of line
// (they would take their captures in memory and an aligned frame).
template <bool kBackward, class U>
[[gnu::always_inline]] inline int32_t findCUnits(const U* src, int32_t len, U val)
{
#if ZYN_LEVEL_AVX512
    return findCMasked<kBackward>(src, len, val);
#else
#if ZYN_LEVEL_AVX2
    if (len >= kUnitsPerBlock<V256, U>)
        return scanBlocks<kBackward, V256, true>(src, len, equalTo<V256>(val));
#endif
    if (len >= kUnitsPerBlock<V128, U>)
        return scanBlocks<kBackward, V128, true>(src, len, equalTo<V128>(val));
    return firstIndex<kBackward>(len, [&](ptrdiff_t i) { return loadUnit(src + i) == val; });
#endif
}

}  // namespace zyn::ZYN_LEVEL::search

#endif
