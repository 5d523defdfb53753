// Comparison and equality of two strings of one given length, exact or with
// the Latin or Unicode case fold. The block kernels compare 16 (or, in AVX2
// builds, 32) bytes at once and take the lowest bit of the difference mask as
// the first differing byte. The loads never leave the strings: after one
// unaligned block the loop runs aligned on src2, the last partial block is an
// overlapping block ending at len, and strings shorter than a block are read
// in two overlapping 8- or 4-byte windows. Re-reading units already found
// equal cannot change the first difference, so the overlaps are harmless.
#include "frame/impls.h"
#include "frame/status.h"
#include "strings/case_table.h"
#include "strings/simd.h"

namespace {

using namespace zyn::simd;

constexpr LatinFold<Zyn8u> kFold8{0x41, 0x5A, 32};
constexpr LatinFold<Zyn16u> kFold16{0x41, 0x5A, 32};

// First difference of a and b within one block, folded when kFold: the raw
// compare decides most blocks; only a block with a raw difference is folded.
template <class V, class U, bool kFold>
struct BlockCompare {
    FoldBlock<V, U> fold;

    uint32_t operator()(typename V::T a, typename V::T b) const
    {
        uint32_t m = differences<V, U>(a, b);
        if constexpr (kFold) {
            if (m != 0)
                m = differences<V, U>(fold(a), fold(b));
        }
        return m;
    }
};

// Fewer than 16 bytes: two overlapping windows of 8 or 4 bytes, else units
// one by one. The zero lanes above a window compare equal in both.
template <class U, bool kFold>
size_t shortDifference(const U* a, const U* b, size_t n, LatinFold<U> fold)
{
    const size_t bytes = n * sizeof(U);
    const BlockCompare<V128, U, kFold> compare{FoldBlock<V128, U>(fold)};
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
            if (const uint32_t m = compare(va, vb))
                return (offset + lowestBit(m)) / sizeof(U);
        }
        return n;
    }
    for (size_t i = 0; i < n; ++i) {
        const U x = loadUnit(a + i), y = loadUnit(b + i);
        if ((kFold ? fold(x) : x) != (kFold ? fold(y) : y))
            return i;
    }
    return n;
}

// Four blocks per pass from unit i on; src2 is read aligned when kAligned.
// Returns the first difference, or n with i advanced past the last whole
// block.
template <class V, class U, bool kFold, bool kAligned>
size_t blockPasses(const U* a, const U* b, size_t n, size_t& i, const FoldBlock<V, U>& fold)
{
    using T = typename V::T;
    constexpr size_t K = V::kBytes / sizeof(U);
    auto loadB = [&](size_t at) { return kAligned ? V::loadAligned(b + at) : V::load(b + at); };
    auto same = [](T x, T y) { return V::template equal<U>(x, y); };
    for (; n - i >= 4 * K; i += 4 * K) {
        T x[4] = {V::load(a + i), V::load(a + i + K), V::load(a + i + 2 * K), V::load(a + i + 3 * K)};
        T y[4] = {loadB(i), loadB(i + K), loadB(i + 2 * K), loadB(i + 3 * K)};
        T all = V::both(V::both(same(x[0], y[0]), same(x[1], y[1])), V::both(same(x[2], y[2]), same(x[3], y[3])));
        if (V::mask(all) == V::kFull)
            continue;
        if constexpr (kFold) {
            for (int j = 0; j < 4; ++j)
                x[j] = fold(x[j]), y[j] = fold(y[j]);
            all = V::both(V::both(same(x[0], y[0]), same(x[1], y[1])), V::both(same(x[2], y[2]), same(x[3], y[3])));
            if (V::mask(all) == V::kFull)
                continue;
        }
        for (size_t j = 0;; ++j) {
            if (const uint32_t m = differences<V, U>(x[j], y[j]))
                return i + j * K + lowestBit(m) / sizeof(U);
        }
    }
    const BlockCompare<V, U, kFold> compare{fold};
    for (; n - i >= K; i += K) {
        if (const uint32_t m = compare(V::load(a + i), loadB(i)))
            return i + lowestBit(m) / sizeof(U);
    }
    return n;
}

// Index of the first unit at which the (folded) strings differ, or n.
template <class V, class U, bool kFold>
size_t firstDifference(const U* a, const U* b, size_t n, LatinFold<U> fold)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    if (n < K) {
        if constexpr (V::kBytes > 16)
            return firstDifference<V128, U, kFold>(a, b, n, fold);
        else
            return shortDifference<U, kFold>(a, b, n, fold);
    }
    const FoldBlock<V, U> block(fold);
    const BlockCompare<V, U, kFold> compare{block};
    if (const uint32_t m = compare(V::load(a), V::load(b)))
        return lowestBit(m) / sizeof(U);
    // Align src2 when it lies on a unit boundary; otherwise stay unaligned.
    const size_t misalign = reinterpret_cast<uintptr_t>(b) % V::kBytes;
    size_t i = K;
    size_t found;
    if (misalign % sizeof(U) == 0) {
        i = (V::kBytes - misalign) / sizeof(U);
        found = blockPasses<V, U, kFold, true>(a, b, n, i, block);
    } else {
        found = blockPasses<V, U, kFold, false>(a, b, n, i, block);
    }
    if (found != n || i == n)
        return found;
    if (const uint32_t m = compare(V::load(a + n - K), V::load(b + n - K)))
        return n - K + lowestBit(m) / sizeof(U);
    return n;
}

template <class U, bool kFold>
int32_t orderedCompare(const U* a, const U* b, size_t n, LatinFold<U> fold)
{
    const size_t i = firstDifference<Wide, U, kFold>(a, b, n, fold);
    if (i == n)
        return 0;
    const U x = loadUnit(a + i), y = loadUnit(b + i);
    return kFold ? int32_t{fold(x)} - int32_t{fold(y)} : int32_t{x} - int32_t{y};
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
    *outResult = orderedCompare<Zyn8u, false>(src1, src2, static_cast<size_t>(len), kFold8);
    return StatusOk;
}

ZynStatus ZYN_CALL ownsCompare_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = orderedCompare<Zyn16u, false>(src1, src2, static_cast<size_t>(len), kFold16);
    return StatusOk;
}

ZynStatus ZYN_CALL ownsEqual_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len, int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    const size_t n = static_cast<size_t>(len);
    *outResult = firstDifference<Wide, Zyn8u, false>(src1, src2, n, kFold8) == n;
    return StatusOk;
}

ZynStatus ZYN_CALL ownsEqual_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    const size_t n = static_cast<size_t>(len);
    *outResult = firstDifference<Wide, Zyn16u, false>(src1, src2, n, kFold16) == n;
    return StatusOk;
}

ZynStatus ZYN_CALL ownsCompareIgnoreCaseLatin_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len,
                                                 int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = orderedCompare<Zyn8u, true>(src1, src2, static_cast<size_t>(len), kFold8);
    return StatusOk;
}

ZynStatus ZYN_CALL ownsCompareIgnoreCaseLatin_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len,
                                                  int32_t* outResult)
{
    if (const ZynStatus status = checked(src1, src2, len, outResult))
        return status;
    *outResult = orderedCompare<Zyn16u, true>(src1, src2, static_cast<size_t>(len), kFold16);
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
