// Substring search in zero-terminated strings, the part past the first
// group of blocks. Compiled once per level (frame/level.h), in the level's
// namespace.
#include "strings/terminated.h"
#include "strings/two_way.h"

namespace zyn::ZYN_LEVEL::search {

#if ZYN_LEVEL_AVX512
template <class V, class U>
[[gnu::no_sanitize_address]] int32_t findTerminatedFrom(const U* src, uintptr_t first, const U* sub,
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


template int32_t findTerminatedFrom<V256>(const Zyn8u*, uintptr_t, const Zyn8u*, int32_t);
template int32_t findTerminatedFrom<V256>(const Zyn16u*, uintptr_t, const Zyn16u*, int32_t);
#endif

}  // namespace zyn::ZYN_LEVEL::search

#include "frame/level_end.h"
