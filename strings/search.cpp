// Character and substring search over 8-bit and 16-bit strings.
//
// Every kernel is written once over the vector types of strings/simd.h:
// `V128` (16-byte blocks) always, `V256` (32-byte blocks) when the compiler
// targets AVX2. A
// block scan reads its first block unaligned, then continues at aligned
// addresses, and ends with one block that finishes exactly at the end of the
// string (overlapping units already seen), so no read leaves the string and
// no scalar tail is needed once a string holds one whole block.
//
// Substring search tests three units of the needle at a whole block of
// positions at once and compares the rest only where all three agree: the
// first, middle and last unit, or for needles longer than a block two rare
// ones a block apart (one load serves both) and the last. That filter is fast on real text but can be
// quadratic on periodic input, so the work spent on candidates is metered;
// once it exceeds a constant per scanned position the search continues with
// the two-way algorithm, which is linear in every case.
//
// Set search: an 8-bit set of more than a few members becomes a 256-bit
// bitmap tested 16 or 32 bytes at a time with two or three byte shuffles. A
// 16-bit set is broadcast into vectors, or for long strings and large sets
// turned into a 65536-bit table (8 KiB) scanned unit by unit.
//
// The zero-terminated forms find the length first, except the single-unit
// ones, which stop at the unit or the terminator in one pass.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>

#include "frame/impls.h"
#include "frame/levels.h"
#include "frame/status.h"
#include "strings/byte_set.h"
#include "strings/byte_set_scan.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {
namespace search {
namespace {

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
uint32_t withoutHighest(uint32_t hits)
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

// Lowest position i < len whose lane `test` flags; len holds at least one
// block. `test(p)` gives the flags of the block at p and depends on the
// units alone, so that overlapping blocks agree. Tests capture scalars and
// build their vectors inside (the compiler hoists them out of the loops):
// a captured vector would be passed in memory and force an aligned frame.
//
// Up to eight blocks the string is covered by two groups of one, two or
// four blocks, one from each end, without a loop: when the group at the
// start has no hit, the lowest hit of the group at the end is the first one
// (the units the two share hold none). Longer strings go out of line.
template <class V, class U, class Test>
int32_t scanForwardLong(const U* src, int32_t len, Test test);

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

template <class V, class U, class Test>
int32_t scanBackwardLong(const U* src, int32_t len, Test test);

// Strings of three blocks or more: out of line, so that a scan inlined
// into its caller stays small.
template <bool kBackward, class V, class U, class Test>
int32_t scanFromThreeBlocks(const U* src, int32_t len, Test test);

// kInline: every path up to eight blocks inline, for the cheapest tests
// (one compare a block); otherwise only strings of one or two blocks.
template <bool kBackward, class V, bool kInline = false, class U, class Test>
[[gnu::always_inline]] inline int32_t scanBlocks(const U* src, int32_t len, Test test)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    if (len <= 2 * n) {
        if (len == n)
            return static_cast<int32_t>(hitInGroup<kBackward, 1, V>(src, test));
        return fromBothEnds<1, V>(src, len, test, kBackward);
    }
    if constexpr (!kInline)
        return scanFromThreeBlocks<kBackward, V>(src, len, test);
    if (len <= 4 * n)
        return fromBothEnds<2, V>(src, len, test, kBackward);
    if (len <= 8 * n)
        return fromBothEnds<4, V>(src, len, test, kBackward);
    if constexpr (kBackward)
        return scanBackwardLong<V>(src, len, test);
    else
        return scanForwardLong<V>(src, len, test);
}

template <bool kBackward, class V, class U, class Test>
int32_t scanFromThreeBlocks(const U* src, int32_t len, Test test)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    if (len <= 4 * n)
        return fromBothEnds<2, V>(src, len, test, kBackward);
    if (len <= 8 * n)
        return fromBothEnds<4, V>(src, len, test, kBackward);
    if constexpr (kBackward)
        return scanBackwardLong<V>(src, len, test);
    else
        return scanForwardLong<V>(src, len, test);
}

// More than eight blocks: 128 bytes a turn (four 32-byte or eight 16-byte
// blocks), first unaligned, then aligned, then the group that ends the
// string.
template <class V>
constexpr int kTurnBlocks = static_cast<int>(128 / V::kBytes);

template <class V, class U, class Test>
int32_t scanForwardLong(const U* src, int32_t len, Test test)
{
    constexpr int kBlocks = kTurnBlocks<V>;
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>, group = kBlocks * n;
    const U* const end = src + len;
    const auto found = [src](const U* p, ptrdiff_t at) { return static_cast<int32_t>(p - src + at); };
    if (const ptrdiff_t at = hitInGroup<false, kBlocks, V>(src, test); at >= 0)
        return static_cast<int32_t>(at);
    const U* p = nextAligned<V>(src + group - n);
    for (const U* const lastGroup = end - group; p < lastGroup; p += group)
        if (const ptrdiff_t at = hitInGroup<false, kBlocks, V>(p, test); at >= 0)
            return found(p, at);
    if (const ptrdiff_t at = hitInGroup<false, kBlocks, V>(end - group, test); at >= 0)
        return found(end - group, at);
    return -1;
}

// Highest flagged position; the mirror of scanForwardLong.
template <class V, class U, class Test>
int32_t scanBackwardLong(const U* src, int32_t len, Test test)
{
    constexpr int kBlocks = kTurnBlocks<V>;
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>, group = kBlocks * n;
    const U* const end = src + len;
    const auto found = [src](const U* p, ptrdiff_t at) { return static_cast<int32_t>(p - src + at); };
    if (const ptrdiff_t at = hitInGroup<true, kBlocks, V>(end - group, test); at >= 0)
        return found(end - group, at);
    const U* e = previousAligned<V>(end - group + n);
    for (const U* const lowestEnd = src + group; e > lowestEnd; e -= group)
        if (const ptrdiff_t at = hitInGroup<true, kBlocks, V>(e - group, test); at >= 0)
            return found(e - group, at);
    return static_cast<int32_t>(hitInGroup<true, kBlocks, V>(src, test));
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
// Single unit

template <class V, class U>
auto equalTo(U val)
{
    return [val](const U* p) { return V::template equal<U>(V::load(p), V::splat(val)); };
}

// Inline in the exports, without lambdas that could be left out of line
// (they would take their captures in memory and an aligned frame). Below a
// block, the AVX-512 level makes one masked compare, on a 16-byte vector
// when the string fits one.
template <bool kBackward, class U>
[[gnu::always_inline]] inline int32_t findCUnits(const U* src, int32_t len, U val)
{
#if ZYN_LEVEL_AVX512
    if (len < kUnitsPerBlock<V256, U>) {
        const auto units = static_cast<uint32_t>(len);
        const uint32_t hits = len <= kUnitsPerBlock<V128, U> ? V128::equalInFirst(src, units, val)
                                                              : V256::equalInFirst(src, units, val);
        if (hits == 0)
            return -1;
        return kBackward ? 31 - __builtin_clz(hits) : __builtin_ctz(hits);
    }
#endif
#if ZYN_LEVEL_AVX2
    if (len >= kUnitsPerBlock<V256, U>)
        return scanBlocks<kBackward, V256, true>(src, len, equalTo<V256>(val));
#endif
    if (len >= kUnitsPerBlock<V128, U>)
        return scanBlocks<kBackward, V128, true>(src, len, equalTo<V128>(val));
    return firstIndex<kBackward>(len, [&](ptrdiff_t i) { return loadUnit(src + i) == val; });
}

// ---------------------------------------------------------------------------
// Zero-terminated strings
//
// The length is unknown, so these scans read whole aligned blocks: an
// aligned block never crosses a page, so the bytes read beyond the
// terminator are always mapped. The address sanitizer cannot know that,
// hence the unchecked loads, and the same attribute on the scan that they
// are inlined into.

// A block's stops: 8-bit units give min(x ^ val, x), which is 0 exactly at
// val and at 0, so that blocks merge with one unsigned minimum each; 16-bit
// units (no unsigned 16-bit minimum before SSE4.1) give flags, merged by OR.
template <class V, class U>
[[gnu::always_inline]] inline typename V::T stops(uintptr_t block, typename V::T needle, typename V::T zero)
{
    const typename V::T x = V::loadAlignedUnchecked(reinterpret_cast<const void*>(block));
    if constexpr (sizeof(U) == 1)
        return V::lowerBytes(V::exclusive(x, needle), x);
    else
        return V::either(V::template equal<U>(x, needle), V::template equal<U>(x, zero));
}

template <class V, class U>
[[gnu::always_inline]] inline typename V::T mergeStops(typename V::T a, typename V::T b)
{
    if constexpr (sizeof(U) == 1)
        return V::lowerBytes(a, b);
    else
        return V::either(a, b);
}

template <class V, class U>
[[gnu::always_inline]] inline uint32_t stopHits(typename V::T stopped, typename V::T zero)
{
    if constexpr (sizeof(U) == 1)
        return V::mask(V::template equal<U>(stopped, zero));
    else
        return unitHits<V, U>(stopped);
}

// Position of the first unit equal to val or 0 from the aligned block
// `block` on, as an offset from start. Single blocks up to a 4-block
// boundary, then groups of 4 blocks: a group aligned to its own size never
// crosses a page either.
template <class V, class U>
[[gnu::noinline, gnu::no_sanitize_address]] ptrdiff_t firstStopFrom(uintptr_t start, uintptr_t block, U val)
{
    constexpr uintptr_t kGroup = 4 * V::kBytes;
    const typename V::T needle = V::splat(val), zero = V::splat(U{0});
    const auto offset = [start](uintptr_t at, uint32_t hits) {
        return static_cast<ptrdiff_t>(at - start) / static_cast<ptrdiff_t>(sizeof(U)) + lowestUnit<U>(hits);
    };
    for (; block % kGroup != 0; block += V::kBytes)
        if (const uint32_t hits = stopHits<V, U>(stops<V, U>(block, needle, zero), zero))
            return offset(block, hits);
    for (;; block += kGroup) {
        const typename V::T group[4] = {
            stops<V, U>(block, needle, zero), stops<V, U>(block + V::kBytes, needle, zero),
            stops<V, U>(block + 2 * V::kBytes, needle, zero), stops<V, U>(block + 3 * V::kBytes, needle, zero)};
        const typename V::T merged =
            mergeStops<V, U>(mergeStops<V, U>(group[0], group[1]), mergeStops<V, U>(group[2], group[3]));
        if (stopHits<V, U>(merged, zero) == 0)
            continue;
        for (int k = 0; k < 4; ++k)
            if (const uint32_t hits = stopHits<V, U>(group[k], zero))
                return offset(block + k * V::kBytes, hits);
    }
}

// Inline where the address sanitizer is off (it cannot inline the
// unchecked loads into checked code): the aligned block that holds str
// first, which is all a short string needs. GCC tells of the sanitizer with
// a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZYN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ZYN_ADDRESS_SANITIZER
#define ZYN_INLINE_UNCHECKED inline
#else
#define ZYN_INLINE_UNCHECKED [[gnu::always_inline]] inline
#endif

// Position of the first unit equal to val or 0; str must be unit-aligned.
template <class V, class U>
[[gnu::no_sanitize_address]] ZYN_INLINE_UNCHECKED ptrdiff_t firstStop(const U* str, U val)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(str);
    const typename V::T needle = V::splat(val), zero = V::splat(U{0});
    const uintptr_t block = start & ~uintptr_t{V::kBytes - 1};
    if (const uint32_t hits = stopHits<V, U>(stops<V, U>(block, needle, zero), zero) >> (start - block))
        return lowestUnit<U>(hits);
    return firstStopFrom<V>(start, block + V::kBytes, val);
}

#if ZYN_LEVEL_AVX512
// The AVX-512 form: min(x ^ val, x) is zero exactly at val and at 0 for
// either unit width, and its zero units go straight into a mask register
// (one bit per unit), so a group of four blocks costs three minima and one
// test.
template <class V, class U>
[[gnu::always_inline]] inline typename V::T stopUnits(uintptr_t block, typename V::T needle)
{
    const typename V::T x = V::loadAlignedUnchecked(reinterpret_cast<const void*>(block));
    return V::template lowerUnits<U>(V::exclusive(x, needle), x);
}

template <class V, class U>
[[gnu::noinline, gnu::no_sanitize_address]] ptrdiff_t firstStopMaskedFrom(uintptr_t start, uintptr_t block, U val)
{
    constexpr uintptr_t kGroup = 4 * V::kBytes;
    const typename V::T needle = V::splat(val);
    const auto offset = [start](uintptr_t at, uint64_t hits) {
        return static_cast<ptrdiff_t>(at - start) / static_cast<ptrdiff_t>(sizeof(U)) + __builtin_ctzll(hits);
    };
    for (; block % kGroup != 0; block += V::kBytes)
        if (const uint64_t hits = V::template zeroUnits<U>(stopUnits<V, U>(block, needle)))
            return offset(block, hits);
    for (;; block += kGroup) {
        const typename V::T s0 = stopUnits<V, U>(block, needle), s1 = stopUnits<V, U>(block + V::kBytes, needle),
                            s2 = stopUnits<V, U>(block + 2 * V::kBytes, needle),
                            s3 = stopUnits<V, U>(block + 3 * V::kBytes, needle);
        const typename V::T merged = V::template lowerUnits<U>(V::template lowerUnits<U>(s0, s1), V::template lowerUnits<U>(s2, s3));
        if (V::template zeroUnits<U>(merged) == 0)
            continue;
        if (const uint64_t hits = V::template zeroUnits<U>(s0))
            return offset(block, hits);
        if (const uint64_t hits = V::template zeroUnits<U>(s1))
            return offset(block + V::kBytes, hits);
        if (const uint64_t hits = V::template zeroUnits<U>(s2))
            return offset(block + 2 * V::kBytes, hits);
        return offset(block + 3 * V::kBytes, V::template zeroUnits<U>(s3));
    }
}

// The aligned block that holds str and the one after it inline, which is
// all a short string needs. 64-byte blocks: on this level they measured
// 1.7x the 32-byte form of the same loop at 4 KiB.
template <class V, class U>
[[gnu::no_sanitize_address]] ZYN_INLINE_UNCHECKED ptrdiff_t firstStopMasked(const U* str, U val)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(str);
    const typename V::T needle = V::splat(val);
    const uintptr_t block = start & ~uintptr_t{V::kBytes - 1};
    if (const uint64_t hits = uint64_t{V::template zeroUnits<U>(stopUnits<V, U>(block, needle))} >> ((start - block) / sizeof(U)))
        return __builtin_ctzll(hits);
    const ptrdiff_t before = static_cast<ptrdiff_t>(block + V::kBytes - start) / static_cast<ptrdiff_t>(sizeof(U));
    if (const uint64_t hits = V::template zeroUnits<U>(stopUnits<V, U>(block + V::kBytes, needle)))
        return before + __builtin_ctzll(hits);
    return firstStopMaskedFrom<V>(start, block + 2 * V::kBytes, val);
}
#endif

template <class U>
[[gnu::no_sanitize_address]] ZYN_INLINE_UNCHECKED ptrdiff_t firstStopOrZero(const U* str, U val)
{
#if ZYN_LEVEL_AVX512
    return firstStopMasked<V512>(str, val);
#elif ZYN_LEVEL_AVX2
    return firstStop<V256>(str, val);
#else
    return firstStop<V128>(str, val);
#endif
}

// ---------------------------------------------------------------------------
// Sets of units

using simd::inSet;

template <class V, bool kAscii>
auto memberOf(const ByteSet& set)
{
    return [&set](const Zyn8u* p) { return inSet<V, kAscii>(set, V::load(p)); };
}

// Up to K members, compared one by one (missing ones repeat the last).
template <class V, int K, class U>
auto equalToFew(const U* anyOf, int32_t anyLen)
{
    return [anyOf, anyLen](const U* p) {
        const typename V::T x = V::load(p);
        typename V::T found = V::template equal<U>(x, V::splat(loadUnit(anyOf)));
        for (int j = 1; j < K; ++j)
            found = V::either(found, V::template equal<U>(x, V::splat(loadUnit(anyOf + std::min(j, anyLen - 1)))));
        return found;
    };
}

// Calls scan(std::integral_constant<int, K>) with the smallest K out of 3,
// 4, 6 and 9 that holds anyLen <= 9 members: each compare costs a broadcast,
// so short strings gain from comparing no more members than the set has.
template <class Scan>
int32_t byMemberCount(int32_t anyLen, Scan scan)
{
    if (anyLen <= 3)
        return scan(std::integral_constant<int, 3>{});
    if (anyLen == 4)
        return scan(std::integral_constant<int, 4>{});
    if (anyLen <= 6)
        return scan(std::integral_constant<int, 6>{});
    return scan(std::integral_constant<int, 9>{});
}

// Any number of members; member(j) gives the j-th broadcast. kStep 2 takes
// the members in pairs, the scheduling of the "s8" variant.
template <class V, int kStep, class Member>
auto equalToAny(int32_t count, Member member)
{
    return [count, member](const Zyn16u* p) {
        const typename V::T x = V::load(p);
        typename V::T found = V::template equal<Zyn16u>(x, member(0));
        int32_t j = 1;
        if constexpr (kStep == 2)
            for (; j + 1 < count; j += 2)
                found = V::either(found, V::either(V::template equal<Zyn16u>(x, member(j)), V::template equal<Zyn16u>(x, member(j + 1))));
        for (; j < count; ++j)
            found = V::either(found, V::template equal<Zyn16u>(x, member(j)));
        return found;
    };
}

// A string of one 16-byte block (two from AVX2 on) is tested as a whole
// against the set, with nothing built per call. From AVX2 on (which brings
// SSE4.2) a string compare tests a block against 16 bytes of members at
// once, larger sets taking one compare per 16 bytes of members; the SSSE3
// level compares the block with each member, and tests it in the bitmap for
// sets above kShortMembers 8-bit members.
template <class U>
constexpr int32_t kLanes = static_cast<int32_t>(16 / sizeof(U));

// Lowest (or, kBackward, highest) of the first `units` lanes of x that equal
// a member, or -1; anyLen >= 1.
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

// 1 <= len <= kShortUnits<U>, anyLen >= 1; kOneGroup: anyLen <= kLanes<U>.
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

// Longer strings: the 8-bit set search compares up to kFewMembers members
// one by one at any length, and up to kSomeMembers in strings shorter than
// kShortString, where filling the bitmap would cost more than the compares;
// larger sets go through the bitmap, whose cost does not grow with the set.
constexpr int32_t kFewMembers = 3;
constexpr int32_t kSomeMembers = 9;
constexpr int32_t kShortString = 256;

template <bool kBackward>
[[gnu::noinline]] int32_t findCAny8Blocks(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen)
{
    using V = simd::Wide;
    if (anyLen <= kFewMembers)
        return scanBlocks<kBackward, V>(src, len, equalToFew<V, kFewMembers>(anyOf, anyLen));
    if (anyLen <= kSomeMembers && len < kShortString)
        return byMemberCount(anyLen, [&](auto count) {
            return scanBlocks<kBackward, V>(src, len, equalToFew<V, decltype(count)::value>(anyOf, anyLen));
        });
    const ByteSet set(anyOf, anyLen);
    if (set.asciiOnly)
        return scanBlocks<kBackward, V>(src, len, memberOf<V, true>(set));
    return scanBlocks<kBackward, V>(src, len, memberOf<V, false>(set));
}

// Whether a 16-bit set search of a few hundred members at most fills the bit
// table: its clear and per-unit lookups only long strings with many members
// repay.
bool useBitTable(int32_t len, int32_t anyLen)
{
    if (len >= 32768)
        return anyLen >= 10;
    if (len >= 16384)
        return anyLen >= 18;
    if (len >= 8192)
        return anyLen >= 24;
    if (len >= 4096)
        return anyLen >= 58;
    return false;
}

// Sets up to kPreparedMembers are broadcast once into a frame-sized area;
// larger ones take the bit table, whose cost does not grow with the set and
// which beats that many compares per block at every length.
constexpr int32_t kPreparedMembers = 256;

// One bit per 16-bit unit: 8 KiB, cleared per call. 32-bit words keep the
// lookup a single shift on 32-bit targets as well.
template <bool kBackward>
[[gnu::noinline]] int32_t findInBitTable(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen)
{
    uint32_t bits[65536 / 32];
    std::memset(bits, 0, sizeof bits);
    for (int32_t j = 0; j < anyLen; ++j) {
        const uint32_t u = loadUnit(anyOf + j);
        bits[u >> 5] |= 1u << (u & 31);
    }
    return firstIndex<kBackward>(len, [&](ptrdiff_t i) {
        const uint32_t u = loadUnit(src + i);
        return ((bits[u >> 5] >> (u & 31)) & 1) != 0;
    });
}

template <bool kBackward, int kStep>
[[gnu::noinline]] int32_t findPrepared(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen)
{
    using V = simd::Wide;
    __m128i lanes[kPreparedMembers];
    for (int32_t j = 0; j < anyLen; ++j)
        lanes[j] = _mm_set1_epi16(static_cast<short>(loadUnit(anyOf + j)));
    const __m128i* prepared = lanes;
    return scanBlocks<kBackward, V>(
        src, len, equalToAny<V, kStep>(anyLen, [prepared](int32_t j) { return V::everyLane(prepared + j); }));
}

// Strings longer than kShortUnits.
template <bool kBackward, int kStep>
[[gnu::noinline]] int32_t findCAny16Blocks(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen)
{
    using V = simd::Wide;
    if (useBitTable(len, anyLen) || anyLen > kPreparedMembers)
        return findInBitTable<kBackward>(src, len, anyOf, anyLen);
    if (anyLen <= kSomeMembers)
        return byMemberCount(anyLen, [&](auto count) {
            return scanBlocks<kBackward, V>(src, len, equalToFew<V, decltype(count)::value>(anyOf, anyLen));
        });
    return findPrepared<kBackward, kStep>(src, len, anyOf, anyLen);
}

// The set searches: short strings inline, so that their first branch
// follows the checks.
template <bool kBackward, int kStep = 1, class U>
[[gnu::always_inline]] inline int32_t findAnyUnits(const U* src, int32_t len, const U* anyOf, int32_t anyLen)
{
    if (len == 0 || anyLen == 0)
        return -1;
    if (len <= kShortUnits<U>)
        return findAnyShort<kBackward>(src, len, anyOf, anyLen);
    if constexpr (sizeof(U) == 1)
        return findCAny8Blocks<kBackward>(src, len, anyOf, anyLen);
    else
        return findCAny16Blocks<kBackward, kStep>(src, len, anyOf, anyLen);
}

// The exports' longer strings and larger sets, entered by a jump, so that
// the short path saves no registers for the result.
template <bool kBackward, int kStep, class U>
[[gnu::noinline]] ZynStatus setSearchBlocks(const U* src, int32_t len, const U* anyOf, int32_t anyLen,
                                            int32_t* outIndex)
{
    *outIndex = findAnyUnits<kBackward, kStep>(src, len, anyOf, anyLen);
    return StatusOk;
}

// ---------------------------------------------------------------------------
// Substrings

// Units read forward from `base`, or backward from `last`.
template <class U>
struct Ahead {
    const U* base;
    U operator[](ptrdiff_t i) const { return loadUnit(base + i); }
};
template <class U>
struct Behind {
    const U* last;
    U operator[](ptrdiff_t i) const { return loadUnit(last - i); }
};

// Start (minus one) and period of the maximal suffix of x under `before`.
template <class Needle, class Before>
ptrdiff_t maximalSuffix(Needle x, ptrdiff_t m, ptrdiff_t& period, Before before)
{
    ptrdiff_t start = -1, j = 0, k = 1;
    period = 1;
    while (j + k < m) {
        const auto a = x[j + k], b = x[start + k];
        if (before(a, b)) {
            j += k;
            k = 1;
            period = j - start;
        } else if (a == b) {
            if (k != period) {
                ++k;
            } else {
                j += period;
                k = 1;
            }
        } else {
            start = j;
            j = start + 1;
            k = period = 1;
        }
    }
    return start;
}

// First occurrence of x (length m >= 1) in y (length n) by two-way matching
// (Crochemore and Perrin): at most about 2n unit comparisons, no extra space.
template <class Text, class Needle>
ptrdiff_t twoWay(Text y, ptrdiff_t n, Needle x, ptrdiff_t m)
{
    ptrdiff_t periodLess = 1, periodGreater = 1;
    const ptrdiff_t less = maximalSuffix(x, m, periodLess, std::less<>{});
    const ptrdiff_t greater = maximalSuffix(x, m, periodGreater, std::greater<>{});
    const ptrdiff_t ell = std::max(less, greater);
    ptrdiff_t period = less > greater ? periodLess : periodGreater;
    bool periodic = true;
    for (ptrdiff_t k = 0; k <= ell && periodic; ++k)
        periodic = x[k] == x[k + period];
    if (periodic) {
        // Remember how much of the left part matched at the last shift.
        ptrdiff_t memory = -1;
        for (ptrdiff_t j = 0; j <= n - m;) {
            ptrdiff_t i = std::max(ell, memory) + 1;
            while (i < m && x[i] == y[i + j])
                ++i;
            if (i < m) {
                j += i - ell;
                memory = -1;
                continue;
            }
            i = ell;
            while (i > memory && x[i] == y[i + j])
                --i;
            if (i <= memory)
                return j;
            j += period;
            memory = m - period - 1;
        }
        return -1;
    }
    period = std::max(ell + 1, m - ell - 1) + 1;
    for (ptrdiff_t j = 0; j <= n - m;) {
        ptrdiff_t i = ell + 1;
        while (i < m && x[i] == y[i + j])
            ++i;
        if (i < m) {
            j += i - ell;
            continue;
        }
        i = ell;
        while (i >= 0 && x[i] == y[i + j])
            --i;
        if (i < 0)
            return j;
        j += period;
    }
    return -1;
}

// Two-way over explicit strings, subLen >= 1; backward runs the reversed
// needle over the reversed text.
template <class U>
int32_t twoWayForward(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    return static_cast<int32_t>(twoWay(Ahead<U>{src}, len, Ahead<U>{sub}, subLen));
}

template <class U>
int32_t twoWayBackward(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    const ptrdiff_t found = twoWay(Behind<U>{src + len - 1}, len, Behind<U>{sub + subLen - 1}, subLen);
    return found < 0 ? -1 : static_cast<int32_t>(len - subLen - found);
}

// Whether a candidate, whose first, middle and last units already agree,
// is an occurrence; needles of up to three units are then complete.
template <class U>
bool middleMatches(const U* at, const U* sub, int32_t subLen)
{
    return subLen <= 3 || std::memcmp(at + 1, sub + 1, static_cast<size_t>(subLen - 2) * sizeof(U)) == 0;
}

// Candidate verification may cost this many units per scanned position,
// plus a fixed allowance, before the filter hands over to two-way.
constexpr ptrdiff_t kWorkPerPosition = 4;
constexpr ptrdiff_t kWorkAllowance = 4096;

// How common a unit is in text, 0 for the rarest: letters by their
// frequency in English prose, the space most common of all. Other bytes and
// units above 0xFF count as rare.
constexpr std::array<Zyn8u, 256> kTextFrequency = [] {
    constexpr char kMostCommonFirst[] = " etaonihsrdlucmwfgypbvk\r\n,.\"'-TAISHWMBCNOLDEFGRPYUJVKXQZxjqz0123456789";
    constexpr int kCount = sizeof kMostCommonFirst - 1;
    std::array<Zyn8u, 256> frequency{};
    for (int i = 0; i < kCount; ++i)
        frequency[static_cast<unsigned char>(kMostCommonFirst[i])] = static_cast<Zyn8u>(kCount - i);
    return frequency;
}();

template <class U>
int textFrequency(U u)
{
    return u <= 0xFF ? kTextFrequency[u] : 0;
}

// The three units of sub that the paired block filter (needles longer than
// a block) compares, by offset: the first two lie exactly one block apart,
// as the least common such pair, so that one load per block serves both;
// the third is the last unit (or another one).
template <class U>
struct Probe {
    ptrdiff_t at[3];
    U unit[3];

    Probe(const U* sub, ptrdiff_t subLen, ptrdiff_t blockUnits)
    {
        ptrdiff_t best = 0;
        int bestFrequency = 1 << 30;
        for (ptrdiff_t x = 0; x + blockUnits < subLen; ++x) {
            const int frequency = textFrequency(loadUnit(sub + x)) + textFrequency(loadUnit(sub + x + blockUnits));
            if (frequency < bestFrequency) {
                best = x;
                bestFrequency = frequency;
            }
        }
        const ptrdiff_t pairEnd = best + blockUnits;
        at[0] = best;
        at[1] = pairEnd;
        at[2] = pairEnd != subLen - 1 ? subLen - 1 : best != 0 ? 0 : blockUnits / 2;
        for (int k = 0; k < 3; ++k)
            unit[k] = loadUnit(sub + at[k]);
    }
};

#if ZYN_LEVEL_AVX2
// Positions from which the plain filter compares the two least common units
// of the needle rather than its first, middle and last: below, the pass over
// the needle that picks them costs more than the compare it saves. Not at
// SSSE3, where two 16-byte compares let too many candidates through.
constexpr ptrdiff_t kRarePairPositions = 1024;
#endif

// The two units of sub that the plain block filter of long strings
// compares, lower offset first.
template <class U>
struct Pair {
    ptrdiff_t at[2];
    U unit[2];

    Pair(const U* sub, ptrdiff_t subLen)
    {
        at[0] = 0;
        at[1] = subLen - 1;
        if (subLen > 2) {
            // The two least common units in one pass; of equals the first
            // and last unit, then the lowest offset.
            ptrdiff_t a = subLen - 1, b = 0;
            int fa = textFrequency(loadUnit(sub + a)), fb = textFrequency(loadUnit(sub));
            if (fb < fa) {
                std::swap(a, b);
                std::swap(fa, fb);
            }
            for (ptrdiff_t i = 1; i < subLen - 1; ++i) {
                const int f = textFrequency(loadUnit(sub + i));
                if (f < fa) {
                    b = a, fb = fa;
                    a = i, fa = f;
                } else if (f < fb) {
                    b = i, fb = f;
                }
            }
            at[0] = std::min(a, b);
            at[1] = std::max(a, b);
        }
        unit[0] = loadUnit(sub + at[0]);
        unit[1] = loadUnit(sub + at[1]);
    }
};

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

// subLen >= 2 and at least one block of positions. A position is a
// candidate when the three probe units of sub are there.
template <bool kBackward, bool kPaired, class V, bool kRare = false, class U>
int32_t findBlocks(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    using T = typename V::T;
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    constexpr ptrdiff_t kGroup = 4 * n;
    constexpr unsigned kBitsPerUnit = sizeof(U);
    const ptrdiff_t positions = ptrdiff_t{len} - subLen + 1;
    ptrdiff_t at0, at1, at2 = 0;
    U u0, u1, u2 = 0;
    if constexpr (kPaired) {
        const Probe<U> probe(sub, subLen, n);
        at0 = probe.at[0], at1 = probe.at[1], at2 = probe.at[2];
        u0 = probe.unit[0], u1 = probe.unit[1], u2 = probe.unit[2];
    } else if constexpr (kRare) {
        const Pair<U> pair(sub, subLen);
        at0 = pair.at[0], at1 = pair.at[1];
        u0 = pair.unit[0], u1 = pair.unit[1];
    } else {
        at0 = 0, at1 = subLen / 2, at2 = subLen - 1;
        u0 = loadUnit(sub), u1 = loadUnit(sub + at1), u2 = loadUnit(sub + at2);
    }
    const auto candidates = [=](const U* p) {
        const T two = V::both(V::template equal<U>(V::load(p + at0), V::splat(u0)),
                              V::template equal<U>(V::load(p + at1), V::splat(u1)));
        if constexpr (kRare)
            return two;
        else
            return V::both(two, V::template equal<U>(V::load(p + at2), V::splat(u2)));
    };
    // Candidates of the block at p from the pair's two loads, one block apart.
    const auto fromPair = [=](const U* p, T low, T high) {
        return V::both(V::both(V::template equal<U>(low, V::splat(u0)), V::template equal<U>(high, V::splat(u1))),
                       V::template equal<U>(V::load(p + at2), V::splat(u2)));
    };
    ptrdiff_t spent = 0;
    const auto matches = [&spent, sub, subLen](const U* at) {
        spent += subLen;
        if constexpr (kPaired || kRare)
            return subLen == 2 || sameUnits(at, sub, subLen);
        else
            return middleMatches(at, sub, subLen);
    };
    const auto tooCostly = [&](ptrdiff_t scanned) { return spent > kWorkAllowance + kWorkPerPosition * scanned; };
    // The pair's loads start at src + at0; after a first block tested as it
    // falls, they continue at aligned addresses.
    const U* const pairBase = src + at0;
    if constexpr (!kBackward) {
        // Positions [0, from) are done; two-way takes the rest.
        const auto rest = [&](ptrdiff_t from) {
            const int32_t found = twoWayForward(src + from, len - static_cast<int32_t>(from), sub, subLen);
            return found < 0 ? -1 : static_cast<int32_t>(from + found);
        };
        ptrdiff_t p = 0;
        if constexpr (kPaired) {
            if (const ptrdiff_t at = hitInGroup<false, 1, V>(src, candidates, matches); at >= 0)
                return static_cast<int32_t>(at);
            p = nextAligned<V>(pairBase) - pairBase;
            T low = V::load(pairBase + p);
            for (; p + kGroup <= positions; p += kGroup) {
                const U* const q = pairBase + p;
                const T b1 = V::load(q + n), b2 = V::load(q + 2 * n), b3 = V::load(q + 3 * n), b4 = V::load(q + 4 * n);
                const U* const g = src + p;
                const T any = V::either(V::either(fromPair(g, low, b1), fromPair(g + n, b1, b2)),
                                        V::either(fromPair(g + 2 * n, b2, b3), fromPair(g + 3 * n, b3, b4)));
                low = b4;
                if (V::mask(any) == 0)
                    continue;
                if (const ptrdiff_t at = hitInBlocks<false, 4, V>(g, candidates, matches); at >= 0)
                    return static_cast<int32_t>(p + at);
                if (tooCostly(p + kGroup))
                    return rest(p + kGroup);
            }
        } else {
            for (; p + kGroup <= positions; p += kGroup) {
                const T flags[4] = {candidates(src + p), candidates(src + p + n), candidates(src + p + 2 * n),
                                    candidates(src + p + 3 * n)};
                if (V::mask(V::either(V::either(flags[0], flags[1]), V::either(flags[2], flags[3]))) == 0)
                    continue;
                for (ptrdiff_t k = 0; k < 4; ++k)
                    for (uint32_t hits = unitHits<V, U>(flags[k]); hits != 0; hits &= hits - 1)
                        if (const ptrdiff_t i = p + k * n + lowestUnit<U>(hits); matches(src + i))
                            return static_cast<int32_t>(i);
                if (tooCostly(p + kGroup))
                    return rest(p + kGroup);
            }
        }
        for (; p < positions; p += n) {
            // The last block ends at the last position; skip what it repeats.
            const ptrdiff_t at = std::min(p, positions - n);
            uint32_t hits = unitHits<V, U>(candidates(src + at)) & (~0u << (p - at) * kBitsPerUnit);
            for (; hits != 0; hits &= hits - 1)
                if (const ptrdiff_t i = at + lowestUnit<U>(hits); matches(src + i))
                    return static_cast<int32_t>(i);
            if (tooCostly(p + n))
                return rest(p + n);
        }
        return -1;
    } else {
        // Positions [0, before) remain, within the first before - 1 + subLen units.
        const auto rest = [&](ptrdiff_t before) {
            return before == 0 ? -1 : twoWayBackward(src, static_cast<int32_t>(before - 1 + subLen), sub, subLen);
        };
        ptrdiff_t e = positions;
        if constexpr (kPaired) {
            if (const ptrdiff_t at = hitInGroup<true, 1, V>(src + positions - n, candidates, matches); at >= 0)
                return static_cast<int32_t>(positions - n + at);
            e = previousAligned<V>(pairBase + positions) - pairBase;
            T high = V::load(pairBase + e);
            for (; e >= kGroup; e -= kGroup) {
                const ptrdiff_t g = e - kGroup;
                const U* const q = pairBase + g;
                const T b0 = V::load(q), b1 = V::load(q + n), b2 = V::load(q + 2 * n), b3 = V::load(q + 3 * n);
                const U* const s = src + g;
                const T any = V::either(V::either(fromPair(s, b0, b1), fromPair(s + n, b1, b2)),
                                        V::either(fromPair(s + 2 * n, b2, b3), fromPair(s + 3 * n, b3, high)));
                high = b0;
                if (V::mask(any) == 0)
                    continue;
                if (const ptrdiff_t at = hitInBlocks<true, 4, V>(s, candidates, matches); at >= 0)
                    return static_cast<int32_t>(g + at);
                if (tooCostly(positions - g))
                    return rest(g);
            }
        } else {
            for (; e >= kGroup; e -= kGroup) {
                const ptrdiff_t g = e - kGroup;
                const T flags[4] = {candidates(src + g), candidates(src + g + n), candidates(src + g + 2 * n),
                                    candidates(src + g + 3 * n)};
                if (V::mask(V::either(V::either(flags[0], flags[1]), V::either(flags[2], flags[3]))) == 0)
                    continue;
                for (ptrdiff_t k = 3; k >= 0; --k)
                    for (uint32_t hits = unitHits<V, U>(flags[k]); hits != 0; hits = withoutHighest(hits))
                        if (const ptrdiff_t i = g + k * n + highestUnit<U>(hits); matches(src + i))
                            return static_cast<int32_t>(i);
                if (tooCostly(positions - g))
                    return rest(g);
            }
        }
        for (; e > 0; e -= n) {
            // Positions [at, e) are tested; the first block starts at 0.
            const ptrdiff_t at = std::max<ptrdiff_t>(e - n, 0);
            const unsigned keep = static_cast<unsigned>(e - at) * kBitsPerUnit;
            uint32_t hits = unitHits<V, U>(candidates(src + at)) & (keep >= 32 ? ~0u : (1u << keep) - 1);
            for (; hits != 0; hits = withoutHighest(hits))
                if (const ptrdiff_t i = at + highestUnit<U>(hits); matches(src + i))
                    return static_cast<int32_t>(i);
            if (tooCostly(positions - at))
                return rest(at);
        }
        return -1;
    }
}

// Fewer positions than one block in a string of at least one block: the
// first, middle and last units of every position come from one block each,
// the ones that would pass the end taken from the last block of the string
// and shifted into place.
template <bool kBackward, class U>
int32_t findInOneBlock(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    constexpr ptrdiff_t n = kUnitsPerBlock<V128, U>;
    alignas(16) static constexpr Zyn8u kShift[32] = {0,    1,    2,    3,    4,    5,    6,    7,
                                                     8,    9,    10,   11,   12,   13,   14,   15,
                                                     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    const auto unitsAt = [&](ptrdiff_t offset) {
        const ptrdiff_t over = offset + n - len;  // units the block at offset would pass the end by
        if (over <= 0)
            return V128::load(src + offset);
        return V128::shuffle(V128::load(src + len - n), V128::load(kShift + over * ptrdiff_t{sizeof(U)}));
    };
    const ptrdiff_t positions = ptrdiff_t{len} - subLen + 1, middle = subLen / 2, tail = subLen - 1;
    const uint32_t inRange = (1u << positions * ptrdiff_t{sizeof(U)}) - 1;
    uint32_t hits = inRange & unitHits<V128, U>(V128::both(
                                  V128::both(V128::equal<U>(unitsAt(0), V128::splat(loadUnit(sub))),
                                            V128::equal<U>(unitsAt(middle), V128::splat(loadUnit(sub + middle)))),
                                  V128::equal<U>(unitsAt(tail), V128::splat(loadUnit(sub + tail)))));
    for (; hits != 0; hits = kBackward ? withoutHighest(hits) : hits & (hits - 1)) {
        const ptrdiff_t p = kBackward ? highestUnit<U>(hits) : lowestUnit<U>(hits);
        if (middleMatches(src + p, sub, subLen))
            return static_cast<int32_t>(p);
    }
    return -1;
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

template <bool kBackward, class U>
int32_t findUnits(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    if (subLen == 0 || subLen > len)
        return -1;
    if (subLen == 1)
        return findCUnits<kBackward>(src, len, loadUnit(sub));
    const ptrdiff_t positions = ptrdiff_t{len} - subLen + 1;
#if ZYN_LEVEL_AVX512
    if (positions < kUnitsPerBlock<V256, U>)
        return findInFirstBlock<kBackward>(src, len, sub, subLen);
#endif
    return byWidth<U>(
        positions,
        [&](auto v) {
            using V = decltype(v);
            // The paired filter needs a needle longer than a block and room
            // for a group after its first block.
            if (subLen > kUnitsPerBlock<V, U> && positions >= 5 * kUnitsPerBlock<V, U>)
                return findBlocks<kBackward, true, V>(src, len, sub, subLen);
#if ZYN_LEVEL_AVX2
            if (positions >= kRarePairPositions)
                return findBlocks<kBackward, false, V, true>(src, len, sub, subLen);
#endif
            return findBlocks<kBackward, false, V>(src, len, sub, subLen);
        },
        [&] {
            if (len >= kUnitsPerBlock<V128, U>)
                return findInOneBlock<kBackward>(src, len, sub, subLen);
            // A short string: the quadratic check stays bounded.
            const U head = loadUnit(sub);
            return firstIndex<kBackward>(positions, [&](ptrdiff_t p) {
                return loadUnit(src + p) == head && std::memcmp(src + p, sub, static_cast<size_t>(subLen) * sizeof(U)) == 0;
            });
        });
}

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

// The kernels that the exports below and kSearchKernels take.

int32_t findC(const Zyn8u* src, int32_t len, Zyn8u val)
{
    return findCUnits<false>(src, len, val);
}
int32_t findC(const Zyn16u* src, int32_t len, Zyn16u val)
{
    return findCUnits<false>(src, len, val);
}
int32_t findRevC(const Zyn8u* src, int32_t len, Zyn8u val)
{
    return findCUnits<true>(src, len, val);
}
int32_t findRevC(const Zyn16u* src, int32_t len, Zyn16u val)
{
    return findCUnits<true>(src, len, val);
}

int32_t findCAny(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen)
{
    return findAnyUnits<false>(src, len, anyOf, anyLen);
}

int32_t find(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return findUnitsInline<false>(src, len, sub, subLen);
}
int32_t find(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return findUnitsInline<false>(src, len, sub, subLen);
}
int32_t findRev(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return findUnitsInline<true>(src, len, sub, subLen);
}
int32_t findRev(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return findUnitsInline<true>(src, len, sub, subLen);
}

int32_t findLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayForward(src, len, sub, subLen);
}
int32_t findLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayForward(src, len, sub, subLen);
}
int32_t findRevLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayBackward(src, len, sub, subLen);
}
int32_t findRevLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayBackward(src, len, sub, subLen);
}

int32_t length(const Zyn8u* str)
{
    return static_cast<int32_t>(firstStopOrZero(str, Zyn8u{0}));
}

int32_t length(const Zyn16u* str)
{
    if (reinterpret_cast<uintptr_t>(str) % sizeof(Zyn16u) != 0) {
        int32_t n = 0;
        while (loadUnit(str + n) != 0)
            ++n;
        return n;
    }
    return static_cast<int32_t>(firstStopOrZero(str, Zyn16u{0}));
}

[[gnu::no_sanitize_address]] ZYN_INLINE_UNCHECKED int32_t findCZ(const Zyn8u* str, Zyn8u val)
{
    const ptrdiff_t stop = firstStopOrZero(str, val);
    return str[stop] == val ? static_cast<int32_t>(stop) : -1;
}

int32_t findCZ(const Zyn16u* str, Zyn16u val)
{
    if (reinterpret_cast<uintptr_t>(str) % sizeof(Zyn16u) != 0) {
        for (int32_t i = 0;; ++i) {
            const Zyn16u unit = loadUnit(str + i);
            if (unit == val)
                return i;
            if (unit == 0)
                return -1;
        }
    }
    const ptrdiff_t stop = firstStopOrZero(str, val);
    return str[stop] == val ? static_cast<int32_t>(stop) : -1;
}

// Zero-terminated substring search in one pass over aligned groups of blocks
// of src. Each block holds the last units of the positions it tests, so no
// aligned read passes the group with the terminator; the first unit is read
// behind them, within the string. The first positions, whose needle would
// reach back before src from such a group, go to the explicit-length search
// once the blocks up to the first usable group show no terminator; a string
// that ends within that group or before is searched as a whole. Candidate
// checks are metered as in findBlocks, two-way taking over past the budget.
constexpr uintptr_t kTerminatedGroup = 64;

template <class V, class U>
uintptr_t firstTerminatedGroup(const U* src, int32_t subLen)
{
    constexpr uintptr_t kGroup = kTerminatedGroup;
    const uintptr_t back = static_cast<uintptr_t>(subLen - 1) * sizeof(U);
    return (reinterpret_cast<uintptr_t>(src) + back + kGroup - 1) & ~(kGroup - 1);
}

// The length of src if it ends before `limit` (an aligned address), else -1.
template <class V, class U>
[[gnu::no_sanitize_address]] ZYN_INLINE_UNCHECKED ptrdiff_t lengthBefore(const U* src, uintptr_t limit)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(src);
    const typename V::T zero = V::splat(U{0});
    const auto zerosAt = [zero](uintptr_t block) {
        return unitHits<V, U>(V::template equal<U>(V::loadAlignedUnchecked(reinterpret_cast<const void*>(block)), zero));
    };
    uintptr_t block = start & ~uintptr_t{V::kBytes - 1};
    if (const uint32_t zeros = zerosAt(block) >> (start - block))
        return lowestUnit<U>(zeros);
    for (block += V::kBytes; block < limit; block += V::kBytes)
        if (const uint32_t zeros = zerosAt(block))
            return static_cast<ptrdiff_t>(block - start) / ptrdiff_t{sizeof(U)} + lowestUnit<U>(zeros);
    return -1;
}

// The positions that end from the group at `first` on, when src has no
// terminator before it.
template <class V, class U>
[[gnu::noinline, gnu::no_sanitize_address]] int32_t findTerminatedFrom(const U* src, uintptr_t first, const U* sub,
                                                                          int32_t subLen)
{
    using T = typename V::T;
    constexpr ptrdiff_t kUnit = sizeof(U);
    constexpr uintptr_t kBlock = V::kBytes, kGroup = kTerminatedGroup;
    const uintptr_t start = reinterpret_cast<uintptr_t>(src);
    const T zero = V::splat(U{0});
    const auto index = [start](uintptr_t at) { return static_cast<ptrdiff_t>(at - start) / kUnit; };
    // The last unit and the first, `behind` bytes before it.
    const uintptr_t behind = static_cast<uintptr_t>(subLen - 1) * kUnit;
    const U lastUnit = loadUnit(sub + subLen - 1), firstUnit = loadUnit(sub);
    const auto candidates = [=](uintptr_t at, T x) {
        const T y = V::loadUnchecked(reinterpret_cast<const void*>(at - behind));
        return V::both(V::template equal<U>(x, V::splat(lastUnit)), V::template equal<U>(y, V::splat(firstUnit)));
    };
    ptrdiff_t spent = 0;
    // The block at `at`: the first match ending in it, or -1 with `done` set
    // when the string ends there or the search handed over to two-way.
    const auto inBlock = [&](uintptr_t at, bool& done) -> int32_t {
        const T x = V::loadAlignedUnchecked(reinterpret_cast<const void*>(at));
        uint32_t hits = unitHits<V, U>(candidates(at, x));
        const uint32_t zeros = unitHits<V, U>(V::template equal<U>(x, zero));
        if (zeros != 0) {
            hits &= (zeros & (0u - zeros)) - 1;
            done = true;
        }
        for (; hits != 0; hits &= hits - 1) {
            const ptrdiff_t p = index(at) + lowestUnit<U>(hits) - (subLen - 1);
            spent += subLen;
            if (subLen == 2 || sameUnits(src + p, sub, subLen))
                return static_cast<int32_t>(p);
        }
        if (!done && spent > kWorkAllowance + kWorkPerPosition * index(at)) {
            // Every position ending before the next block is tested.
            done = true;
            const ptrdiff_t next = index(at + kBlock), from = next - (subLen - 1);
            const ptrdiff_t total = next + length(src + next);
            const int32_t found = twoWayForward(src + from, static_cast<int32_t>(total - from), sub, subLen);
            return found < 0 ? -1 : static_cast<int32_t>(from + found);
        }
        return -1;
    };
    // Groups aligned to their size, so that none crosses a page.
    constexpr int kBlocks = static_cast<int>(kGroup / kBlock);
    bool done = false;
    for (uintptr_t group = first;; group += kGroup) {
        T any = zero;
        for (int k = 0; k < kBlocks; ++k) {
            const uintptr_t at = group + static_cast<uintptr_t>(k) * kBlock;
            const T x = V::loadAlignedUnchecked(reinterpret_cast<const void*>(at));
            any = V::either(any, V::either(candidates(at, x), V::template equal<U>(x, zero)));
        }
        if (V::mask(any) == 0)
            continue;
        for (int k = 0; k < kBlocks; ++k)
            if (const int32_t found = inBlock(group + static_cast<uintptr_t>(k) * kBlock, done); found >= 0 || done)
                return found;
    }
}

template <class V, class U>
[[gnu::always_inline]] inline int32_t findTerminatedIn(const U* src, const U* sub, int32_t subLen)
{
    const uintptr_t first = firstTerminatedGroup<V>(src, subLen);
    if (const ptrdiff_t len = lengthBefore<V>(src, first + kTerminatedGroup); len >= 0)
        return findUnitsInline<false>(src, static_cast<int32_t>(len), sub, subLen);
    const auto head = static_cast<int32_t>(static_cast<ptrdiff_t>(first - reinterpret_cast<uintptr_t>(src)) /
                                           ptrdiff_t{sizeof(U)});
    if (const int32_t found = findUnits<false>(src, head, sub, subLen); found >= 0)
        return found;
    return findTerminatedFrom<V>(src, first, sub, subLen);
}

template <class U>
int32_t findTerminated(const U* src, const U* sub)
{
    const int32_t subLen = length(sub);
    if (subLen <= 1)
        return subLen == 0 ? -1 : findCZ(src, loadUnit(sub));
#if ZYN_LEVEL_AVX512
    // A 16-bit string at an odd address meets no aligned block of units. A
    // needle longer than a block gains more from the explicit search's
    // filter of three units than from the single pass.
    if (reinterpret_cast<uintptr_t>(src) % sizeof(U) == 0 && subLen * ptrdiff_t{sizeof(U)} <= 32)
        return findTerminatedIn<V256>(src, sub, subLen);
#endif
    // Below AVX-512 the single pass measured slower than measuring the
    // string and searching it (AVX2: 1.2-2.3x at 256 B, up to 1.56x at 4 KiB).
    return findUnits<false>(src, length(src), sub, subLen);
}

}  // namespace
}  // namespace search

const ZynSearchKernels kSearchKernels = {
    &search::findC,      &search::findC,      &search::findRevC,      &search::findRevC,
    &search::find,       &search::find,       &search::findRev,       &search::findRev,
    &search::findLinear, &search::findLinear, &search::findRevLinear, &search::findRevLinear,
    &search::findCAny,
};

// ---------------------------------------------------------------------------
// Exports: the documented checks in order, then the kernel.

namespace {

// The kernel inline: its first branch follows the checks directly.
template <bool kBackward, class U>
[[gnu::always_inline]] inline ZynStatus unitSearch(const U* src, int32_t len, U val, int32_t* outIndex)
{
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    if (zyn::anyNegative(len))
        return StatusBadLength;
    *outIndex = search::findCUnits<kBackward>(src, len, val);
    return StatusOk;
}

template <bool kBackward, int kStep = 1, class U>
[[gnu::always_inline]] inline ZynStatus setSearch(const U* src, int32_t len, const U* anyOf, int32_t anyLen,
                                                  int32_t* outIndex)
{
    if (zyn::anyNull(src, anyOf, outIndex))
        return StatusNullPointer;
    if (zyn::anyNegative(len, anyLen))
        return StatusBadLength;
    if (len > search::kShortUnits<U> || anyLen > search::kLanes<U>)
        return search::setSearchBlocks<kBackward, kStep>(src, len, anyOf, anyLen, outIndex);
    *outIndex = len == 0 || anyLen == 0 ? -1 : search::findAnyShort<kBackward, true>(src, len, anyOf, anyLen);
    return StatusOk;
}

template <class U>
ZynStatus stringSearch(int32_t (*kernel)(const U*, int32_t, const U*, int32_t), const U* src, int32_t len,
                       const U* other, int32_t otherLen, int32_t* outIndex)
{
    if (zyn::anyNull(src, other, outIndex))
        return StatusNullPointer;
    if (zyn::anyNegative(len, otherLen))
        return StatusBadLength;
    *outIndex = kernel(src, len, other, otherLen);
    return StatusOk;
}

template <class U>
ZynStatus zeroTerminatedSearch(const U* src, const U* sub, int32_t* outIndex)
{
    if (zyn::anyNull(src, sub, outIndex))
        return StatusNullPointer;
    *outIndex = search::findTerminated(src, sub);
    return StatusOk;
}

}  // namespace

ZynStatus ZYN_CALL ownsFindC_8u(const Zyn8u* src, int32_t len, Zyn8u val, int32_t* outIndex)
{
    return unitSearch<false>(src, len, val, outIndex);
}
ZynStatus ZYN_CALL ownsFindC_16u(const Zyn16u* src, int32_t len, Zyn16u val, int32_t* outIndex)
{
    return unitSearch<false>(src, len, val, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevC_8u(const Zyn8u* src, int32_t len, Zyn8u val, int32_t* outIndex)
{
    return unitSearch<true>(src, len, val, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevC_16u(const Zyn16u* src, int32_t len, Zyn16u val, int32_t* outIndex)
{
    return unitSearch<true>(src, len, val, outIndex);
}

// "v8": one pass that stops at val or at the terminator.
[[gnu::no_sanitize_address]] ZynStatus ZYN_CALL ownsFindC_Z_8u(const Zyn8u* src, Zyn8u val, int32_t* outIndex)
{
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    *outIndex = search::findCZ(src, val);
    return StatusOk;
}

// "s8": the length first, then the explicit-length export.
ZynStatus ZYN_CALL ownsFindC_Z_8u_s8(const Zyn8u* src, Zyn8u val, int32_t* outIndex)
{
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    const int32_t n = search::length(src);
    if (val == 0) {
        *outIndex = n;
        return StatusOk;
    }
    return zynsFindC_8u(src, n, val, outIndex);
}

ZynStatus ZYN_CALL ownsFindC_Z_16u(const Zyn16u* src, Zyn16u val, int32_t* outIndex)
{
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    *outIndex = search::findCZ(src, val);
    return StatusOk;
}

ZynStatus ZYN_CALL ownsFindCAny_8u(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen, int32_t* outIndex)
{
    return setSearch<false>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevCAny_8u(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen,
                                      int32_t* outIndex)
{
    return setSearch<true>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindCAny_16u(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                    int32_t* outIndex)
{
    return setSearch<false>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindCAny_16u_s8(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                       int32_t* outIndex)
{
    return setSearch<false, 2>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevCAny_16u(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                       int32_t* outIndex)
{
    return setSearch<true>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevCAny_16u_s8(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                          int32_t* outIndex)
{
    return setSearch<true, 2>(src, len, anyOf, anyLen, outIndex);
}

ZynStatus ZYN_CALL ownsFind_8u(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen, int32_t* outIndex)
{
    return stringSearch(search::find, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFind_16u(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen, int32_t* outIndex)
{
    return stringSearch(search::find, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRev_8u(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen, int32_t* outIndex)
{
    return stringSearch(search::findRev, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRev_16u(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen,
                                   int32_t* outIndex)
{
    return stringSearch(search::findRev, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFind_Z_8u(const Zyn8u* src, const Zyn8u* sub, int32_t* outIndex)
{
    return zeroTerminatedSearch(src, sub, outIndex);
}
ZynStatus ZYN_CALL ownsFind_Z_16u(const Zyn16u* src, const Zyn16u* sub, int32_t* outIndex)
{
    return zeroTerminatedSearch(src, sub, outIndex);
}

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
