// The set searches' longer strings and larger sets. Compiled once per
// level (frame/level.h), in the level's namespace.
#include "frame/status.h"
#include "strings/byte_set.h"
#include "strings/sets.h"

namespace zyn::ZYN_LEVEL::search {
namespace {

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

// Whether a 16-bit set search of more than kSomeMembers members takes the
// bit table rather than comparing every block with every member: the table
// costs its clear and a lookup per unit, about as much as kBitTableMembers
// members compared per unit after kBitTableStart unit-member compares
// (measured at the SSSE3 and AVX2 levels, whose compares differ in width).
#if ZYN_LEVEL_AVX2
constexpr int64_t kBitTableMembers = 24;
constexpr int64_t kBitTableStart = 6000;
#else
constexpr int64_t kBitTableMembers = 12;
constexpr int64_t kBitTableStart = 2000;
#endif

// Sets up to kPreparedMembers are broadcast once into a frame-sized area;
// larger ones take the bit table, whose cost does not grow with the set and
// which beats that many compares per block at every length.
constexpr int32_t kPreparedMembers = 256;

// One bit per 16-bit unit: 8 KiB, cleared per call. 32-bit words keep the
// lookup a single shift on 32-bit targets as well. Eight units a turn have
// their bits combined before one branch, which beats gathering them in
// vectors; a turn with a hit is scanned again unit by unit.
template <bool kBackward>
[[gnu::noinline]] int32_t findInBitTable(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen)
{
    uint32_t bits[65536 / 32];
    std::memset(bits, 0, sizeof bits);
    for (int32_t j = 0; j < anyLen; ++j) {
        const uint32_t u = loadUnit(anyOf + j);
        bits[u >> 5] |= 1u << (u & 31);
    }
    const auto bit = [&](ptrdiff_t i) {
        const uint32_t u = loadUnit(src + i);
        return (bits[u >> 5] >> (u & 31)) & 1;
    };
    const auto anyOfEight = [&](ptrdiff_t i) {
        return (bit(i) | bit(i + 1) | bit(i + 2) | bit(i + 3) | bit(i + 4) | bit(i + 5) | bit(i + 6) | bit(i + 7)) != 0;
    };
    // Backward the units [0, rest) are left, forward [len - rest, len).
    int32_t rest = len;
    for (; rest >= 8; rest -= 8)
        if (anyOfEight(kBackward ? rest - 8 : len - rest))
            break;
    const int32_t from = kBackward ? 0 : len - rest;
    const int32_t found = firstIndex<kBackward>(rest, [&](ptrdiff_t i) { return bit(from + i) != 0; });
    return found < 0 ? -1 : from + found;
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
    if (anyLen <= kSomeMembers)
        return byMemberCount(anyLen, [&](auto count) {
            return scanBlocks<kBackward, V>(src, len, equalToFew<V, decltype(count)::value>(anyOf, anyLen));
        });
    if (anyLen > kPreparedMembers || (anyLen - kBitTableMembers) * len >= kBitTableStart)
        return findInBitTable<kBackward>(src, len, anyOf, anyLen);
    return findPrepared<kBackward, kStep>(src, len, anyOf, anyLen);
}

// Any string and set.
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

}  // namespace

// Out of line in the exports, entered by a jump, so that the short path
// saves no registers for the result.
template <bool kBackward, int kStep, class U>
ZynStatus setSearchBlocks(const U* src, int32_t len, const U* anyOf, int32_t anyLen, int32_t* outIndex)
{
    *outIndex = findAnyUnits<kBackward, kStep>(src, len, anyOf, anyLen);
    return StatusOk;
}

template ZynStatus setSearchBlocks<false, 1>(const Zyn8u*, int32_t, const Zyn8u*, int32_t, int32_t*);
template ZynStatus setSearchBlocks<true, 1>(const Zyn8u*, int32_t, const Zyn8u*, int32_t, int32_t*);
template ZynStatus setSearchBlocks<false, 1>(const Zyn16u*, int32_t, const Zyn16u*, int32_t, int32_t*);
template ZynStatus setSearchBlocks<true, 1>(const Zyn16u*, int32_t, const Zyn16u*, int32_t, int32_t*);
template ZynStatus setSearchBlocks<false, 2>(const Zyn16u*, int32_t, const Zyn16u*, int32_t, int32_t*);
template ZynStatus setSearchBlocks<true, 2>(const Zyn16u*, int32_t, const Zyn16u*, int32_t, int32_t*);

int32_t findCAny(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen)
{
    return findAnyUnits<false>(src, len, anyOf, anyLen);
}

}  // namespace zyn::ZYN_LEVEL::search

#include "frame/level_end.h"
