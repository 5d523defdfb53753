// Substring search in zero-terminated strings. Compiled once per level
// (frame/level.h), in the level's namespace.
#include "strings/substring.h"
#include "strings/terminated.h"
#include "strings/two_way.h"

namespace zyn::ZYN_LEVEL::search {
namespace {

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
int32_t findTerminatedUnits(const U* src, const U* sub)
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

int32_t findTerminated(const Zyn8u* src, const Zyn8u* sub)
{
    return findTerminatedUnits(src, sub);
}
int32_t findTerminated(const Zyn16u* src, const Zyn16u* sub)
{
    return findTerminatedUnits(src, sub);
}

}  // namespace zyn::ZYN_LEVEL::search

#include "frame/level_end.h"
