// Comparison and equality of two strings of one given length, exact or with
// the Latin or Unicode case fold. The block kernels compare 16 (or, in AVX2
// builds, 32) bytes at once, four blocks per pass with one combined test, and
// read a pass again block by block only when it holds a difference; the
// lowest set bit of that block's mask is the first differing byte. The loads
// never leave the strings: after four unaligned blocks the passes run aligned
// on src2, the last pass is the four blocks ending at len, and strings
// shorter than a block are read in two overlapping 8- or 4-byte windows.
// Re-reading units already found equal cannot change the first difference,
// so the overlaps are harmless.

#include <type_traits>

#include "frame/impls.h"
#include "frame/status.h"
#include "strings/case_table.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {

namespace {

using namespace zyn::simd;

template <class U>
constexpr LatinFold<U> kLatin{0x41, 0x5A, 32};

// Nonzero lanes where the units of two blocks differ.
template <class V, class U>
struct ExactBlocks {
    static U unit(U u) { return u; }
    typename V::T operator()(typename V::T a, typename V::T b) const { return V::exclusive(a, b); }
};

// The fold sets bit 5 of the capitals, so two units agree under it when
// they are equal, or differ in bit 5 alone and setting bit 5 gives a small
// letter. Testing that takes one range check on one operand instead of
// folding both.
template <class V, class U>
struct CaselessBlocks {
    using T = typename V::T;
    static constexpr unsigned kSign = sizeof(U) == 1 ? 0x80u : 0x8000u;
    static constexpr LatinFold<U> kFold = kLatin<U>;
    static_assert(kFold.delta == 0x20 && (kFold.lowest & 0x20) == 0 && (kFold.highest & 0x20) == 0);
    T bit5, bias, limit;

    // Written out: an implicit constructor would be compiled outside the
    // level's target region.
    CaselessBlocks()
        : bit5(V::template splat<U>(U{0x20})),
          bias(V::template splat<U>(static_cast<U>(kSign - (kFold.lowest | 0x20u)))),
          limit(V::template splat<U>(static_cast<U>(kSign + (kFold.highest - kFold.lowest) + 1u)))
    {
    }

    static U unit(U u) { return kFold(u); }

    T operator()(T a, T b) const
    {
        const T letter = V::template greater<U>(limit, V::template add<U>(V::either(a, bit5), bias));
        return V::bothNot(V::both(letter, bit5), V::exclusive(a, b));
    }
};

// Fewer than 16 bytes: two overlapping windows of 8 or 4 bytes, else units
// one by one. The zero lanes above a window agree in both.
template <class U, template <class, class> class Blocks>
size_t shortDifference(const U* a, const U* b, size_t n)
{
    const size_t bytes = n * sizeof(U);
    const Blocks<V128, U> blocks;
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    if (bytes >= 4) {
        const size_t width = bytes >= 8 ? 8 : 4;
        for (size_t offset : {size_t{0}, bytes - width}) {
            __m128i va, vb;
            if (width == 8) {
                va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pa + offset));
                vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + offset));
            } else {
                va = _mm_cvtsi32_si128(static_cast<int>(loadUnit(reinterpret_cast<const uint32_t*>(pa + offset))));
                vb = _mm_cvtsi32_si128(static_cast<int>(loadUnit(reinterpret_cast<const uint32_t*>(pb + offset))));
            }
            if (const uint32_t m = V128::nonzeroBytes(blocks(va, vb)))
                return (offset + lowestBit(m)) / sizeof(U);
        }
        return n;
    }
    for (size_t i = 0; i < n; ++i) {
        if (blocks.unit(loadUnit(a + i)) != blocks.unit(loadUnit(b + i)))
            return i;
    }
    return n;
}

// Passes of four blocks from unit i on while more than four blocks remain;
// src2 is read aligned when kAligned. Returns the start of the first pass
// with a difference, or of the last four blocks. Two passes share one test
// while both fit, which halves the branches and loop steps per byte.
template <class V, class U, template <class, class> class Blocks, bool kAligned>
size_t blockPasses(const U* a, const U* b, size_t n, size_t i)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    const Blocks<V, U> blocks;
    auto block = [&](size_t at) { return blocks(V::load(a + at), kAligned ? V::loadAligned(b + at) : V::load(b + at)); };
    auto pass = [&](size_t at) {
        return V::either(V::either(block(at), block(at + K)), V::either(block(at + 2 * K), block(at + 3 * K)));
    };
    const size_t last = n - 4 * K;
    for (; i + 4 * K < last; i += 8 * K) {
        if (!V::allZero(V::either(pass(i), pass(i + 4 * K))))
            return V::allZero(pass(i)) ? i + 4 * K : i;
    }
    return i < last && V::allZero(pass(i)) ? i + 4 * K : i;
}

// The first difference within count consecutive blocks from unit at, or n.
// Out of line: it runs once per call at most, and inlined its offsets would
// give every call a stack frame.
template <class V, class U, template <class, class> class Blocks>
[[gnu::noinline]] size_t firstInBlocks(const U* a, const U* b, size_t at, size_t count, size_t n)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    const Blocks<V, U> blocks;
    for (; count > 0; --count, at += K) {
        if (const uint32_t m = V::nonzeroBytes(blocks(V::load(a + at), V::load(b + at))))
            return at + lowestBit(m) / sizeof(U);
    }
    return n;
}

// The first differing unit of two blocks from their differences d0 and d1
// (one of them nonzero), block 0 at unit 0 and block 1 `second` units on (at
// most a block): their byte masks joined in one word, so that no branch
// picks the block and no offsets wait in memory.
template <class V, class U>
[[gnu::always_inline]] inline size_t firstInPair(typename V::T d0, typename V::T d1, size_t second)
{
    const uint64_t m = V::nonzeroBytes(d0) | uint64_t{V::nonzeroBytes(d1)} << (second * sizeof(U));
    return static_cast<size_t>(__builtin_ctzll(m)) / sizeof(U);
}

// Index of the first unit at which the (folded) strings differ, or n. The
// blocks are tested in groups with one combined test. Strings of up to four
// blocks are covered by blocks from both ends, located from the differences
// at hand; up to eight, the first four and the last four blocks under one
// test; longer ones run passes and end with the four blocks that end at n. A
// group with a difference in the longer cases is read again block by block.
// Below a block, the AVX-512 level compares once with masked loads.
template <class V, class U, template <class, class> class Blocks>
[[gnu::always_inline]] inline size_t firstDifference(const U* a, const U* b, size_t n)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    if (n < K) {
#if ZYN_LEVEL_AVX512
        const auto bytes = static_cast<uint32_t>(n * sizeof(U));
        const auto masked = [&](auto v) {
            using W = decltype(v);
            const uint32_t m = W::nonzeroBytes(Blocks<W, U>{}(W::loadFirstBytes(a, bytes), W::loadFirstBytes(b, bytes)));
            return m == 0 ? n : lowestBit(m) / sizeof(U);
        };
        return bytes <= V128::kBytes ? masked(V128{}) : masked(V256{});
#else
        if constexpr (V::kBytes > 16)
            return firstDifference<V128, U, Blocks>(a, b, n);
        else
            return shortDifference<U, Blocks>(a, b, n);
#endif
    }
    using T = typename V::T;
    const Blocks<V, U> blocks;
    auto block = [&](size_t at) { return blocks(V::load(a + at), V::load(b + at)); };
    // The first difference in blocks [from, from + count) and then, if none,
    // in the blocks from unit then on.
    auto first = [&](size_t from, size_t count, size_t then = 0, size_t thenCount = 0) {
        const size_t i = firstInBlocks<V, U, Blocks>(a, b, from, count, n);
        return i != n || thenCount == 0 ? i : firstInBlocks<V, U, Blocks>(a, b, then, thenCount, n);
    };
    if (n == K) {
        const uint32_t m = V::nonzeroBytes(block(0));
        return m == 0 ? n : lowestBit(m) / sizeof(U);
    }
    if (n <= 2 * K) {
        const T d0 = block(0), d1 = block(n - K);
        return V::allZero(V::either(d0, d1)) ? n : firstInPair<V, U>(d0, d1, n - K);
    }
    if (n <= 4 * K) {
        const T d0 = block(0), d1 = block(K), d2 = block(n - 2 * K), d3 = block(n - K);
        const T low = V::either(d0, d1);
        if (V::allZero(V::either(low, V::either(d2, d3))))
            return n;
        return V::allZero(low) ? n - 2 * K + firstInPair<V, U>(d2, d3, K) : firstInPair<V, U>(d0, d1, K);
    }
    const size_t at = n - 4 * K;
    auto lastFour = [&] {
        return V::either(V::either(block(at), block(at + K)), V::either(block(at + 2 * K), block(at + 3 * K)));
    };
    const auto firstFour = V::either(V::either(block(0), block(K)), V::either(block(2 * K), block(3 * K)));
    // Up to eight blocks: the first four and the last four, which overlap,
    // under one test.
    if (n <= 8 * K) {
        return V::allZero(V::either(firstFour, lastFour()))
                   ? n
                   : first(0, 4, at, 4);
    }
    if (!V::allZero(firstFour))
        return first(0, 4);
    // Align src2 when it lies on a unit boundary; otherwise stay unaligned.
    const size_t misalign = reinterpret_cast<uintptr_t>(b) % V::kBytes;
    const size_t i = misalign % sizeof(U) == 0 ? blockPasses<V, U, Blocks, true>(a, b, n, 4 * K - misalign / sizeof(U))
                                               : blockPasses<V, U, Blocks, false>(a, b, n, 4 * K);
    if (i < at)
        return first(i, 4);
    return V::allZero(lastFour()) ? n : first(at, 4);
}

#if ZYN_LEVEL_AVX512
// The exact comparison at the AVX-512 level: 64-byte blocks whose
// differences go straight into a mask register, one bit per byte, so each
// block is tested without a byte mask moved out and the first block's
// difference is answered before the next one is read. Up to four blocks
// take no loop and no frame.
inline uint64_t differentBytesAt(const Zyn8u* a, const Zyn8u* b, size_t at)
{
    return V512::differentBytes(V512::load(a + at), V512::load(b + at));
}

// More than four blocks: the first two are known equal; passes of four
// blocks aligned on b, then the four blocks that end the strings. Returns
// the first differing byte, or `bytes`.
[[gnu::noinline]] size_t firstDifferentByteFrom128(const Zyn8u* a, const Zyn8u* b, size_t bytes)
{
    constexpr size_t K = V512::kBytes;
    const auto firstOfFour = [&](size_t at) -> size_t {
        const uint64_t m0 = differentBytesAt(a, b, at), m1 = differentBytesAt(a, b, at + K),
                       m2 = differentBytesAt(a, b, at + 2 * K), m3 = differentBytesAt(a, b, at + 3 * K);
        if ((m0 | m1 | m2 | m3) == 0)
            return bytes;
        if (m0 != 0)
            return at + static_cast<size_t>(__builtin_ctzll(m0));
        if (m1 != 0)
            return at + K + static_cast<size_t>(__builtin_ctzll(m1));
        if (m2 != 0)
            return at + 2 * K + static_cast<size_t>(__builtin_ctzll(m2));
        return at + 3 * K + static_cast<size_t>(__builtin_ctzll(m3));
    };
    size_t i = 2 * K - reinterpret_cast<uintptr_t>(b + 2 * K) % K;
    for (; i + 4 * K < bytes; i += 4 * K)
        if (const size_t at = firstOfFour(i); at != bytes)
            return at;
    return firstOfFour(bytes - 4 * K);
}

template <class U>
[[gnu::always_inline]] inline size_t firstDifferenceMasked(const U* a, const U* b, size_t n)
{
    constexpr size_t K = V512::kBytes;
    const auto* pa = reinterpret_cast<const Zyn8u*>(a);
    const auto* pb = reinterpret_cast<const Zyn8u*>(b);
    const size_t bytes = n * sizeof(U);
    const auto unitAt = [n](size_t at, uint64_t m) { return m == 0 ? n : (at + static_cast<size_t>(__builtin_ctzll(m))) / sizeof(U); };
    if (bytes <= K) {
        // Strings that fit 16 or 32 bytes stay on the narrower vectors,
        // which leave the upper register halves clean.
        const auto b32 = static_cast<uint32_t>(bytes);
        if (bytes <= V128::kBytes)
            return unitAt(0, V128::nonzeroBytes(V128::exclusive(V128::loadFirstBytes(a, b32), V128::loadFirstBytes(b, b32))));
        if (bytes <= V256::kBytes)
            return unitAt(0, V256::nonzeroBytes(V256::exclusive(V256::loadFirstBytes(a, b32), V256::loadFirstBytes(b, b32))));
        return unitAt(0, V512::differentBytes(V512::loadFirstBytes(a, b32), V512::loadFirstBytes(b, b32)));
    }
    if (const uint64_t m = differentBytesAt(pa, pb, 0))
        return unitAt(0, m);
    if (bytes <= 2 * K)
        return unitAt(bytes - K, differentBytesAt(pa, pb, bytes - K));
    if (const uint64_t m = differentBytesAt(pa, pb, K))
        return unitAt(K, m);
    if (bytes <= 4 * K) {
        if (const uint64_t m = differentBytesAt(pa, pb, bytes - 2 * K))
            return unitAt(bytes - 2 * K, m);
        return unitAt(bytes - K, differentBytesAt(pa, pb, bytes - K));
    }
    return firstDifferentByteFrom128(pa, pb, bytes) / sizeof(U);
}
#endif

template <class U, template <class, class> class Blocks>
[[gnu::always_inline]] inline size_t firstUnitDifference(const U* a, const U* b, size_t n)
{
#if ZYN_LEVEL_AVX512
    if constexpr (std::is_same_v<Blocks<Wide, U>, ExactBlocks<Wide, U>>)
        return firstDifferenceMasked(a, b, n);
#endif
    return firstDifference<Wide, U, Blocks>(a, b, n);
}

template <class U, template <class, class> class Blocks>
[[gnu::always_inline]] inline int32_t orderedCompare(const U* a, const U* b, size_t n)
{
    const size_t i = firstUnitDifference<U, Blocks>(a, b, n);
    if (i == n)
        return 0;
    return int32_t{Blocks<Wide, U>::unit(loadUnit(a + i))} - int32_t{Blocks<Wide, U>::unit(loadUnit(b + i))};
}

// Unicode fold: equal units fold equal, so the blocks only find the
// candidates and the table decides each raw difference.
int32_t unicodeCompare(const Zyn16u* a, const Zyn16u* b, size_t n)
{
    const ZynCaseTable table = ownCaseTable;
    auto decide = [&](size_t i, int32_t& result) {
        const int32_t x = zyn::casemap::toLower(table, loadUnit(a + i));
        const int32_t y = zyn::casemap::toLower(table, loadUnit(b + i));
        result = x - y;
        return x != y;
    };
    int32_t result = 0;
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        uint32_t m = differences<V128, Zyn16u>(V128::load(a + i), V128::load(b + i));
        while (m != 0) {
            if (decide(i + lowestBit(m) / 2, result))
                return result;
            m &= m - 1;
            m &= m - 1;
        }
    }
    for (; i < n; ++i) {
        if (loadUnit(a + i) != loadUnit(b + i) && decide(i, result))
            return result;
    }
    return 0;
}

template <class U>
ZynStatus checked(const U* src1, const U* src2, int32_t len, const int32_t* outResult)
{
    if (zyn::anyNull(src1, src2, outResult))
        return StatusNullPointer;
    if (zyn::anyNegative(len))
        return StatusBadLength;
    return StatusOk;
}

}  // namespace

ZynStatus ZYN_CALL ownsCompare_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len, int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = orderedCompare<Zyn8u, ExactBlocks>(src1, src2, static_cast<size_t>(len));
    return StatusOk;
}

ZynStatus ZYN_CALL ownsCompare_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = orderedCompare<Zyn16u, ExactBlocks>(src1, src2, static_cast<size_t>(len));
    return StatusOk;
}

ZynStatus ZYN_CALL ownsEqual_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len, int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    const size_t n = static_cast<size_t>(len);
    *outResult = firstUnitDifference<Zyn8u, ExactBlocks>(src1, src2, n) == n;
    return StatusOk;
}

ZynStatus ZYN_CALL ownsEqual_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    const size_t n = static_cast<size_t>(len);
    *outResult = firstUnitDifference<Zyn16u, ExactBlocks>(src1, src2, n) == n;
    return StatusOk;
}

ZynStatus ZYN_CALL ownsCompareIgnoreCaseLatin_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len,
                                                 int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = orderedCompare<Zyn8u, CaselessBlocks>(src1, src2, static_cast<size_t>(len));
    return StatusOk;
}

ZynStatus ZYN_CALL ownsCompareIgnoreCaseLatin_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len,
                                                  int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = orderedCompare<Zyn16u, CaselessBlocks>(src1, src2, static_cast<size_t>(len));
    return StatusOk;
}

ZynStatus ZYN_CALL ownsCompareIgnoreCase_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len,
                                             int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = unicodeCompare(src1, src2, static_cast<size_t>(len));
    return StatusOk;
}

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
