// Upper- and lowercase conversion: Latin forms change only 'A'..'Z' or
// 'a'..'z' with a branch-free block fold; Unicode forms map every 16-bit unit
// on its own through the generated case table.
//
// The Latin kernels rely on the fold being idempotent (its output range is
// disjoint from its input range): the first block is converted unaligned and
// the loop restarts at the next aligned destination address, the last block
// overlaps the one before it, and short strings take two overlapping 8- or
// 4-byte windows. Units converted twice come out the same, also in place.

#include "frame/impls.h"
#include "frame/status.h"
#include "strings/case_table.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {

namespace {

using namespace zyn::simd;

constexpr LatinFold<Zyn8u> kLower8{0x41, 0x5A, 32};
constexpr LatinFold<Zyn8u> kUpper8{0x61, 0x7A, static_cast<Zyn8u>(-32)};
constexpr LatinFold<Zyn16u> kLower16{0x41, 0x5A, 32};
constexpr LatinFold<Zyn16u> kUpper16{0x61, 0x7A, static_cast<Zyn16u>(-32)};

// Fewer than 16 bytes.
template <class U>
void convertLatinShort(const U* src, U* dst, size_t n, LatinFold<U> fold)
{
    const size_t bytes = n * sizeof(U);
    const FoldBlock<V128, U> block(fold);
    const auto* in = reinterpret_cast<const unsigned char*>(src);
    auto* out = reinterpret_cast<unsigned char*>(dst);
    if (bytes >= 8) {
        for (size_t offset : {size_t{0}, bytes - 8}) {
            const __m128i v = block(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + offset)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + offset), v);
        }
    } else if (bytes >= 4) {
        for (size_t offset : {size_t{0}, bytes - 4}) {
            const int word = static_cast<int>(loadUnit(reinterpret_cast<const uint32_t*>(in + offset)));
            const __m128i v = block(_mm_cvtsi32_si128(word));
            storeUnit(reinterpret_cast<uint32_t*>(out + offset), static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            storeUnit(dst + i, fold(loadUnit(src + i)));
    }
}

// One kernel for both directions and both in-place and out-of-place use.
template <class V, class U>
void convertLatin(const U* src, U* dst, size_t n, LatinFold<U> fold)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    if (n < K) {
#if ZYN_LEVEL_AVX512
        // One masked load and store, which touch nothing past the string.
        const auto bytes = static_cast<uint32_t>(n * sizeof(U));
        const auto masked = [&](auto v) {
            using W = decltype(v);
            W::storeFirstBytes(dst, FoldBlock<W, U>(fold)(W::loadFirstBytes(src, bytes)), bytes);
        };
        if (bytes <= V128::kBytes)
            masked(V128{});
        else
            masked(V256{});
#else
        if constexpr (V::kBytes > 16)
            convertLatin<V128, U>(src, dst, n, fold);
        else
            convertLatinShort(src, dst, n, fold);
#endif
        return;
    }
    const FoldBlock<V, U> block(fold);
    V::store(dst, block(V::load(src)));
    const size_t misalign = reinterpret_cast<uintptr_t>(dst) % V::kBytes;
    size_t i = K;
    if (misalign % sizeof(U) == 0) {
        for (i = (V::kBytes - misalign) / sizeof(U); n - i >= K; i += K)
            V::storeAligned(dst + i, block(V::load(src + i)));
    } else {
        for (; n - i >= K; i += K)
            V::store(dst + i, block(V::load(src + i)));
    }
    if (i < n)
        V::store(dst + n - K, block(V::load(src + n - K)));
}

// Each output unit depends only on the unit at the same position, so the
// in-place form is the same loop. Below U+0080 the table changes exactly the
// Latin letters, so blocks of such units take the Latin fold instead of the
// lookups (the all-units test holds both paths to the table).
template <bool kLower>
void convertUnicode(const Zyn16u* src, Zyn16u* dst, size_t n)
{
    using V = Wide;
    constexpr size_t K = V::kBytes / sizeof(Zyn16u);
    const ZynCaseTable table = ownCaseTable;
    auto map = [&](size_t i) {
        const Zyn16u u = loadUnit(src + i);
        storeUnit(dst + i, kLower ? zyn::casemap::toLower(table, u) : zyn::casemap::toUpper(table, u));
    };
    const FoldBlock<V, Zyn16u> ascii(kLower ? kLower16 : kUpper16);
    const typename V::T high = V::splat<Zyn16u>(0xFF80), zero = V::splat<Zyn16u>(0);
    size_t i = 0;
    for (; n - i >= K; i += K) {
        const typename V::T units = V::load(src + i);
        if (V::mask(V::equal<Zyn16u>(V::both(units, high), zero)) == V::kFull) {
            V::store(dst + i, ascii(units));
        } else {
#pragma GCC unroll 16
            for (size_t j = 0; j < K; ++j)
                map(i + j);
        }
    }
    for (; i < n; ++i)
        map(i);
}

template <class U>
ZynStatus checked(const U* src, const U* dst, int32_t len)
{
    if (zyn::anyNull(src, dst))
        return StatusNullPointer;
    if (zyn::anyNegative(len))
        return StatusBadLength;
    return StatusOk;
}

template <class U>
ZynStatus latin(const U* src, U* dst, int32_t len, LatinFold<U> fold)
{
    if (const ZynStatus status = checked(src, dst, len))
        return status;
    convertLatin<Wide, U>(src, dst, static_cast<size_t>(len), fold);
    return StatusOk;
}

template <bool kLower>
ZynStatus unicode(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    if (const ZynStatus status = checked(src, dst, len))
        return status;
    convertUnicode<kLower>(src, dst, static_cast<size_t>(len));
    return StatusOk;
}

}  // namespace

ZynStatus ZYN_CALL ownsLowercaseLatin_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return latin(src, dst, len, kLower8);
}

ZynStatus ZYN_CALL ownsLowercaseLatin_8u_I(Zyn8u* srcDst, int32_t len)
{
    return latin<Zyn8u>(srcDst, srcDst, len, kLower8);
}

ZynStatus ZYN_CALL ownsUppercaseLatin_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return latin(src, dst, len, kUpper8);
}

ZynStatus ZYN_CALL ownsUppercaseLatin_8u_I(Zyn8u* srcDst, int32_t len)
{
    return latin<Zyn8u>(srcDst, srcDst, len, kUpper8);
}

ZynStatus ZYN_CALL ownsLowercaseLatin_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return latin(src, dst, len, kLower16);
}

ZynStatus ZYN_CALL ownsLowercaseLatin_16u_I(Zyn16u* srcDst, int32_t len)
{
    return latin<Zyn16u>(srcDst, srcDst, len, kLower16);
}

ZynStatus ZYN_CALL ownsUppercaseLatin_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return latin(src, dst, len, kUpper16);
}

ZynStatus ZYN_CALL ownsUppercaseLatin_16u_I(Zyn16u* srcDst, int32_t len)
{
    return latin<Zyn16u>(srcDst, srcDst, len, kUpper16);
}

ZynStatus ZYN_CALL ownsLowercase_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return unicode<true>(src, dst, len);
}

ZynStatus ZYN_CALL ownsLowercase_16u_I(Zyn16u* srcDst, int32_t len)
{
    return unicode<true>(srcDst, srcDst, len);
}

ZynStatus ZYN_CALL ownsUppercase_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return unicode<false>(src, dst, len);
}

ZynStatus ZYN_CALL ownsUppercase_16u_I(Zyn16u* srcDst, int32_t len)
{
    return unicode<false>(srcDst, srcDst, len);
}

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
