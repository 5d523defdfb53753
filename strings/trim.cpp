// Trimming: removes one given unit, or any unit of a set, from the ends of a
// string, and copies (or, in place, moves) the kept run to the start of the
// destination.
//
// The single-unit scans compare whole blocks with the unit, forward from the
// start and backward from the end, and finish the last partial block unit by
// unit, so no read leaves the string. Set membership takes constant time per
// unit: 8-bit sets become a 256-bit map, 16-bit sets of up to eight members
// fill one register (padded with the first member, which adds no false
// match), larger ones are tested eight members at a time with the last group
// ending at the set's last member.
#include "frame/blocks.h"
#include "frame/impls.h"
#include "frame/status.h"
#include "strings/simd.h"

namespace {

using namespace zyn::simd;

// Index of the first unit that differs from val, or n.
template <class V, class U>
size_t skipForward(const U* s, size_t n, U val)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    const typename V::T v = V::template splat<U>(val);
    size_t i = 0;
    for (; n - i >= K; i += K) {
        if (const uint32_t m = differences<V, U>(V::load(s + i), v))
            return i + lowestBit(m) / sizeof(U);
    }
    if constexpr (V::kBytes > 16)
        return i + skipForward<V128, U>(s + i, n - i, val);
    for (; i < n; ++i) {
        if (loadUnit(s + i) != val)
            return i;
    }
    return n;
}

// One past the last unit that differs from val, or 0.
template <class V, class U>
size_t skipBackward(const U* s, size_t n, U val)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    const typename V::T v = V::template splat<U>(val);
    size_t end = n;
    for (; end >= K; end -= K) {
        if (const uint32_t m = differences<V, U>(V::load(s + end - K), v))
            return end - K + (31 - static_cast<size_t>(__builtin_clz(m))) / sizeof(U) + 1;
    }
    if constexpr (V::kBytes > 16)
        return skipBackward<V128, U>(s, end, val);
    for (; end > 0; --end) {
        if (loadUnit(s + end - 1) != val)
            return end;
    }
    return 0;
}

inline ZynStatus copyUnits(const Zyn8u* src, Zyn8u* dst, int32_t len) { return ownsCopy_8u(src, dst, len); }
inline ZynStatus copyUnits(const Zyn16u* src, Zyn16u* dst, int32_t len) { return ownsCopy_16u(src, dst, len); }
inline ZynStatus moveUnits(const Zyn8u* src, Zyn8u* dst, int32_t len) { return ownsMove_8u(src, dst, len); }
inline ZynStatus moveUnits(const Zyn16u* src, Zyn16u* dst, int32_t len) { return ownsMove_16u(src, dst, len); }

template <class U>
ZynStatus trimInPlace(U* srcDst, int32_t* ioLen, U val)
{
    if (zyn::anyNull(srcDst, ioLen))
        return StatusNullPointer;
    if (zyn::anyNegative(*ioLen))
        return StatusBadLength;
    const size_t n = static_cast<size_t>(*ioLen);
    const size_t a = skipForward<Wide, U>(srcDst, n, val);
    const size_t kept = a == n ? 0 : skipBackward<Wide, U>(srcDst + a, n - a, val);
    *ioLen = static_cast<int32_t>(kept);
    if (a > 0)
        moveUnits(srcDst + a, srcDst, static_cast<int32_t>(kept));
    return StatusOk;
}

template <class U>
ZynStatus trim(const U* src, int32_t srcLen, U val, U* dst, int32_t* outLen)
{
    if (zyn::anyNull(src, dst, outLen))
        return StatusNullPointer;
    if (zyn::anyNegative(srcLen))
        return StatusBadLength;
    if (dst == src) {
        *outLen = srcLen;
        return trimInPlace(dst, outLen, val);
    }
    const size_t n = static_cast<size_t>(srcLen);
    const size_t a = skipForward<Wide, U>(src, n, val);
    const size_t kept = a == n ? 0 : skipBackward<Wide, U>(src + a, n - a, val);
    *outLen = static_cast<int32_t>(kept);
    copyUnits(src + a, dst, static_cast<int32_t>(kept));
    return StatusOk;
}

class ByteSet {
public:
    ByteSet(const Zyn8u* members, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            bits_[members[i] >> 5] |= 1u << (members[i] & 31);
    }
    bool contains(Zyn8u u) const { return (bits_[u >> 5] >> (u & 31)) & 1; }

private:
    uint32_t bits_[8] = {};
};

class UnitSet {
public:
    // count >= 1.
    UnitSet(const Zyn16u* members, size_t count) : members_(members), count_(count)
    {
        if (count <= 8) {
            Zyn16u padded[8];
            for (Zyn16u& unit : padded)
                unit = loadUnit(members);
            for (size_t i = 0; i < count; ++i)
                padded[i] = loadUnit(members + i);
            small_ = V128::load(padded);
        }
    }
    bool contains(Zyn16u u) const
    {
        const __m128i x = _mm_set1_epi16(static_cast<short>(u));
        if (count_ <= 8)
            return V128::mask(_mm_cmpeq_epi16(small_, x)) != 0;
        __m128i hits = _mm_cmpeq_epi16(V128::load(members_ + count_ - 8), x);
        for (size_t i = 0; i + 8 < count_; i += 8)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi16(V128::load(members_ + i), x));
        return V128::mask(hits) != 0;
    }

private:
    const Zyn16u* members_;
    size_t count_;
    __m128i small_ = _mm_setzero_si128();
};

ByteSet makeSet(const Zyn8u* members, size_t count)
{
    return ByteSet(members, count);
}

UnitSet makeSet(const Zyn16u* members, size_t count)
{
    return UnitSet(members, count);
}

enum Ends { kStart = 1, kEnd = 2, kBoth = 3 };

template <int kEnds, class U>
ZynStatus trimAny(const U* src, int32_t srcLen, const U* anyOf, int32_t anyLen, U* dst, int32_t* outLen)
{
    if (zyn::anyNull(src, dst, anyOf, outLen))
        return StatusNullPointer;
    if (zyn::anyNegative(srcLen, anyLen))
        return StatusBadLength;
    size_t a = 0, b = static_cast<size_t>(srcLen);
    if (anyLen > 0 && b > 0) {
        const auto set = makeSet(anyOf, static_cast<size_t>(anyLen));
        if (kEnds & kStart) {
            while (a < b && set.contains(loadUnit(src + a)))
                ++a;
        }
        if (kEnds & kEnd) {
            while (b > a && set.contains(loadUnit(src + b - 1)))
                --b;
        }
    }
    *outLen = static_cast<int32_t>(b - a);
    copyUnits(src + a, dst, static_cast<int32_t>(b - a));
    return StatusOk;
}

}  // namespace

ZynStatus ZYN_CALL ownsTrimC_8u(const Zyn8u* src, int32_t srcLen, Zyn8u val, Zyn8u* dst, int32_t* outLen)
{
    return trim(src, srcLen, val, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimC_16u(const Zyn16u* src, int32_t srcLen, Zyn16u val, Zyn16u* dst, int32_t* outLen)
{
    return trim(src, srcLen, val, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimC_8u_I(Zyn8u* srcDst, int32_t* ioLen, Zyn8u val)
{
    return trimInPlace(srcDst, ioLen, val);
}

ZynStatus ZYN_CALL ownsTrimC_16u_I(Zyn16u* srcDst, int32_t* ioLen, Zyn16u val)
{
    return trimInPlace(srcDst, ioLen, val);
}

ZynStatus ZYN_CALL ownsTrimCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen, Zyn8u* dst,
                                   int32_t* outLen)
{
    return trimAny<kBoth>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen,
                                    Zyn16u* dst, int32_t* outLen)
{
    return trimAny<kBoth>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimStartCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen,
                                        Zyn8u* dst, int32_t* outLen)
{
    return trimAny<kStart>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimStartCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen,
                                         Zyn16u* dst, int32_t* outLen)
{
    return trimAny<kStart>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimEndCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen,
                                      Zyn8u* dst, int32_t* outLen)
{
    return trimAny<kEnd>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimEndCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen,
                                       Zyn16u* dst, int32_t* outLen)
{
    return trimAny<kEnd>(src, srcLen, anyOf, anyLen, dst, outLen);
}
