// The substring filter over explicit strings. Compiled once per level
// (frame/level.h), in the level's namespace.
#include "strings/substring.h"
#include "strings/two_way.h"

namespace zyn::ZYN_LEVEL::search {
namespace {

// Whether a candidate, whose first, middle and last units already agree,
// is an occurrence; needles of up to three units are then complete.
template <class U>
bool middleMatches(const U* at, const U* sub, int32_t subLen)
{
    return subLen <= 3 || std::memcmp(at + 1, sub + 1, static_cast<size_t>(subLen - 2) * sizeof(U)) == 0;
}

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

// The single block that tests the next of the positions [lo, hi) in
// search order, inside [0, positions): forward hi is positions, backward lo
// is 0. Dropping it leaves the positions it did not test.
template <class D>
ptrdiff_t nextBlock(ptrdiff_t lo, ptrdiff_t hi, ptrdiff_t n)
{
    return D::kBackward ? std::max(hi - n, lo) : std::min(lo, hi - n);
}
template <class D>
void dropBlock(ptrdiff_t& lo, ptrdiff_t& hi, ptrdiff_t at, ptrdiff_t n)
{
    if constexpr (D::kBackward)
        hi = at;
    else
        lo = at + n;
}

// The byte-mask bits of the units of the block at `at` that lie in
// [lo, hi): forward the block ends at hi, backward it starts at lo.
template <class D, class U>
uint32_t unitsWithin(ptrdiff_t lo, ptrdiff_t hi, ptrdiff_t at)
{
    constexpr unsigned kBits = sizeof(U);
    if constexpr (D::kBackward) {
        const unsigned end = static_cast<unsigned>(hi - at) * kBits;
        return end >= 32 ? ~0u : (1u << end) - 1;
    } else {
        return ~0u << static_cast<unsigned>(lo - at) * kBits;
    }
}

// subLen >= 2 and at least one block of positions. A position is a
// candidate when the three probe units of sub are there (two for kRare).
template <class D, bool kPaired, class V, bool kRare = false, class U>
int32_t findBlocks(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    using T = typename V::T;
    constexpr ptrdiff_t n = kUnitsPerBlock<V, U>;
    constexpr ptrdiff_t kGroup = 4 * n;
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
    // Positions [lo, hi) remain.
    ptrdiff_t lo = 0, hi = positions;
    const auto tooCostly = [&] { return spent > kWorkAllowance + kWorkPerPosition * (positions - (hi - lo)); };
    // Two-way over the positions that remain.
    const auto rest = [&]() -> int32_t {
        if (lo >= hi)
            return -1;
        const auto units = static_cast<int32_t>(hi - lo - 1 + subLen);
        const int32_t found = D::kBackward ? twoWayBackward(src + lo, units, sub, subLen)
                                           : twoWayForward(src + lo, units, sub, subLen);
        return found < 0 ? -1 : static_cast<int32_t>(lo + found);
    };
    if constexpr (kPaired) {
        // The pair's loads start at src + at0; after a first block tested as
        // it falls, they continue at aligned addresses, each group reusing
        // the load at its edge from the group before.
        const U* const pairBase = src + at0;
        const ptrdiff_t first = D::edge(lo, hi, n);
        if (const ptrdiff_t at = hitInGroup<D::kBackward, 1, V>(src + first, candidates, matches); at >= 0)
            return static_cast<int32_t>(first + at);
        D::template afterEdge<V>(lo, hi, pairBase, n);
        // Blocks 0 .. 4 of a group: the one carried over from the group
        // before, and the one carried on to the next.
        constexpr int kCarried = D::kBackward ? 4 : 0, kCarriedOn = 4 - kCarried;
        T carried = V::load(pairBase + (D::kBackward ? hi : lo));
        for (ptrdiff_t turns = (hi - lo) / kGroup; turns > 0; --turns) {
            const ptrdiff_t g = D::take(lo, hi, kGroup);
            const U* const q = pairBase + g;
            T c[5];
            for (int k = 0; k < 5; ++k)
                c[k] = k == kCarried ? carried : V::load(q + k * n);
            carried = c[kCarriedOn];
            const U* const s = src + g;
            const T any = V::either(V::either(fromPair(s, c[0], c[1]), fromPair(s + n, c[1], c[2])),
                                    V::either(fromPair(s + 2 * n, c[2], c[3]), fromPair(s + 3 * n, c[3], c[4])));
            if (V::mask(any) == 0)
                continue;
            if (const ptrdiff_t at = hitInBlocks<D::kBackward, 4, V>(s, candidates, matches); at >= 0)
                return static_cast<int32_t>(g + at);
            if (tooCostly())
                return rest();
        }
    } else {
        // Groups from an aligned address of the loads at at1, after a
        // first block tested as it falls, so that those loads never split
        // a cache line.
        if (positions >= 5 * n) {
            const ptrdiff_t first = D::edge(lo, hi, n);
            if (const ptrdiff_t at = hitInGroup<D::kBackward, 1, V>(src + first, candidates, matches); at >= 0)
                return static_cast<int32_t>(first + at);
            D::template afterEdge<V>(lo, hi, src + at1, n);
        }
        for (ptrdiff_t turns = (hi - lo) / kGroup; turns > 0; --turns) {
            const ptrdiff_t g = D::take(lo, hi, kGroup);
            const T flags[4] = {candidates(src + g), candidates(src + g + n), candidates(src + g + 2 * n),
                                candidates(src + g + 3 * n)};
            if (V::mask(V::either(V::either(flags[0], flags[1]), V::either(flags[2], flags[3]))) == 0)
                continue;
            for (int i = 0; i < 4; ++i) {
                const int k = D::kBackward ? 3 - i : i;
                for (uint32_t hits = unitHits<V, U>(flags[k]); hits != 0; hits = D::withoutFirst(hits))
                    if (const ptrdiff_t at = g + k * n + D::template firstHit<U>(hits); matches(src + at))
                        return static_cast<int32_t>(at);
            }
            if (tooCostly())
                return rest();
        }
    }
    // Single blocks; the last one ends at the end of the positions, and the
    // units it repeats are skipped.
    while (lo < hi) {
        const ptrdiff_t at = nextBlock<D>(lo, hi, n);
        for (uint32_t hits = unitHits<V, U>(candidates(src + at)) & unitsWithin<D, U>(lo, hi, at); hits != 0;
             hits = D::withoutFirst(hits))
            if (const ptrdiff_t i = at + D::template firstHit<U>(hits); matches(src + i))
                return static_cast<int32_t>(i);
        dropBlock<D>(lo, hi, at, n);
        if (tooCostly())
            return rest();
    }
    return -1;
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

}  // namespace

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
    using Direction = DirectionOf<kBackward>;
    return byWidth<U>(
        positions,
        [&](auto v) {
            using V = decltype(v);
            // The paired filter needs a needle longer than a block and room
            // for a group after its first block.
            if (subLen > kUnitsPerBlock<V, U> && positions >= 5 * kUnitsPerBlock<V, U>)
                return findBlocks<Direction, true, V>(src, len, sub, subLen);
#if ZYN_LEVEL_AVX2
            if (positions >= kRarePairPositions)
                return findBlocks<Direction, false, V, true>(src, len, sub, subLen);
#endif
            return findBlocks<Direction, false, V>(src, len, sub, subLen);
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

template int32_t findUnits<false>(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
template int32_t findUnits<false>(const Zyn16u*, int32_t, const Zyn16u*, int32_t);
template int32_t findUnits<true>(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
template int32_t findUnits<true>(const Zyn16u*, int32_t, const Zyn16u*, int32_t);

}  // namespace zyn::ZYN_LEVEL::search

#include "frame/level_end.h"
