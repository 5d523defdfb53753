// Scans of zero-terminated strings: the length, and the first unit equal
// to a value or to the terminator in one pass. Compiled once per level
// (frame/level.h), in the level's namespace.
//
// The length is unknown, so these scans read whole aligned blocks: an
// aligned block never crosses a page, so the bytes read beyond the
// terminator are always mapped. The address sanitizer cannot know that,
// hence the unchecked loads, and the same attribute on the scan that they
// are inlined into.
#ifndef ZYNCH_STRINGS_TERMINATED_H
#define ZYNCH_STRINGS_TERMINATED_H

#include "strings/scan.h"
#include "strings/substring.h"

namespace zyn::ZYN_LEVEL::search {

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

// Position of the first unit equal to val or 0; str must be unit-aligned.
// Inline where the address sanitizer is off (ZYN_INLINE_UNCHECKED): the
// aligned block that holds str first, which is all a short string needs.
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

// The number of units before the first zero unit.
inline int32_t length(const Zyn8u* str)
{
    return static_cast<int32_t>(firstStopOrZero(str, Zyn8u{0}));
}

inline int32_t length(const Zyn16u* str)
{
    if (reinterpret_cast<uintptr_t>(str) % sizeof(Zyn16u) != 0) {
        int32_t n = 0;
        while (loadUnit(str + n) != 0)
            ++n;
        return n;
    }
    return static_cast<int32_t>(firstStopOrZero(str, Zyn16u{0}));
}

// The first unit equal to val before the terminator, or -1; with val 0 the
// terminator's position.
[[gnu::no_sanitize_address]] ZYN_INLINE_UNCHECKED int32_t findCZ(const Zyn8u* str, Zyn8u val)
{
    const ptrdiff_t stop = firstStopOrZero(str, val);
    return str[stop] == val ? static_cast<int32_t>(stop) : -1;
}

inline int32_t findCZ(const Zyn16u* str, Zyn16u val)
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
// terminator before it (out of line, in terminated.cpp).
template <class V, class U>
int32_t findTerminatedFrom(const U* src, uintptr_t first, const U* sub, int32_t subLen);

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

// The first occurrence of sub in src, both zero-terminated, or -1.
template <class U>
inline int32_t findTerminated(const U* src, const U* sub)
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

}  // namespace zyn::ZYN_LEVEL::search

#endif
