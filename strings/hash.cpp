// The three fixed string hashes. Hash shifts each unit out after 32 steps,
// so only the last 32 units are read; HashSJ2 is a polynomial in 31 and
// folds a block per step with multiply-adds and precomputed powers, which
// breaks the one-multiply-per-unit chain (16 bytes into the running value
// at SSSE3; at AVX2, 32 bytes into eight lane sums). HashMSCS is a strict
// recurrence, h = 33h xor c: the multiply and the xor do not distribute
// over each other, so no block of units can be folded apart from the value
// before it, and the speed is the chain's latency per unit. Its two
// implementations (one per variant) differ in how they look for the
// terminating zero unit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/impls.h"
#include "frame/status.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {

namespace {

// 16-bit strings may start at odd addresses.
template <class Unit>
inline uint32_t unitAt(const Unit* src, size_t i)
{
    return zyn::simd::loadUnit(src + i);
}

// Bytes b[0..31], b[j] contributing b[j] << (31 - j). Lane r of the eight
// 32-bit lanes holds b[r], b[r+8], b[r+16], b[r+24] from its highest byte
// down and needs a shift of 7 - r; three shift-and-fold rounds provide it.
inline uint32_t hashOf32Bytes(__m128i first, __m128i second)
{
    const __m128i low = _mm_unpacklo_epi8(_mm_srli_si128(second, 8), second);
    const __m128i high = _mm_unpacklo_epi8(_mm_srli_si128(first, 8), first);
    const __m128i lanes0to3 = _mm_unpacklo_epi16(low, high);
    const __m128i lanes4to7 = _mm_unpackhi_epi16(low, high);
    const __m128i t = _mm_xor_si128(_mm_slli_epi32(lanes0to3, 4), lanes4to7);
    const __m128i u = _mm_xor_si128(_mm_slli_epi32(t, 2), _mm_srli_si128(t, 8));
    const __m128i w = _mm_xor_si128(_mm_slli_epi32(u, 1), _mm_srli_si128(u, 4));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(w));
}

inline uint32_t hashOf32Bytes(const Zyn8u* b)
{
    return hashOf32Bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)));
}

inline uint32_t hashShiftXor8(const Zyn8u* src, size_t len)
{
    if (len >= 32)
        return hashOf32Bytes(src + len - 32);
    // Leading zero units do not change the hash.
#if ZYN_LEVEL_AVX512
    if (len == 0)
        return 0;
    // The block that ends with the string, the bytes before it masked off
    // and never read (so they may lie in an inaccessible page).
    const auto end = reinterpret_cast<uintptr_t>(src + len);
    const __m256i v = _mm256_maskz_loadu_epi8(~0u << (32 - len), reinterpret_cast<const void*>(end - 32));
    return hashOf32Bytes(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
#else
    Zyn8u padded[32] = {};
    std::memcpy(padded + 32 - len, src, len);
    return hashOf32Bytes(padded);
#endif
}

// The last 32 units, four per step: shifting distributes over xor, so the
// chain carries one shift by 4 instead of four shifts by 1.
inline uint32_t hashShiftXor16(const Zyn16u* src, size_t len)
{
    size_t i = len > 32 ? len - 32 : 0;
    uint32_t h = 0;
    for (; i + 4 <= len; i += 4) {
        const uint32_t a = unitAt(src, i), b = unitAt(src, i + 1), c = unitAt(src, i + 2), d = unitAt(src, i + 3);
        h = (h << 4) ^ (a << 3) ^ (b << 2) ^ (c << 1) ^ d;
    }
    for (; i < len; ++i)
        h = (h << 1) ^ unitAt(src, i);
    return h;
}

constexpr uint32_t powerOf31(int n)
{
    uint32_t p = 1;
    for (int i = 0; i < n; ++i)
        p *= 31;
    return p;
}

// Four 32-bit terms t[k] with weights w[k] summed mod 2^32 (the SSE2
// multiply takes the even lanes; the odd ones are shifted down to them).
inline uint32_t weightedSum(__m128i terms, __m128i evenWeights, __m128i oddWeights)
{
    const __m128i even = _mm_mul_epu32(terms, evenWeights);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(terms, 32), oddWeights);
    const __m128i sum = _mm_add_epi64(even, odd);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

// sum of b[j] * 31^(15 - j) over sixteen bytes: byte pairs, then pairs of
// pairs by multiply-add (their values stay below 2^15 and 2^23), then the
// four quads by their powers.
inline uint32_t sj2Of16Bytes(const Zyn8u* b)
{
    constexpr uint32_t p4 = powerOf31(4), p8 = powerOf31(8), p12 = powerOf31(12);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi16(0x011F));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x000103C1));
    return weightedSum(quads, _mm_set_epi64x(p4, p12), _mm_set_epi64x(1, p8));
}

// sum of u[j] * 31^(7 - j) over eight 16-bit units, split into their low
// and high bytes so that every product fits the signed 16-bit multiply-add:
// u = low + 256 * high.
inline uint32_t sj2Of8Units(const Zyn16u* u)
{
    constexpr uint32_t p4 = powerOf31(4);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
    const __m128i pairWeights = _mm_set1_epi32(0x0001001F);
    const __m128i low = _mm_madd_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), pairWeights);
    const __m128i high = _mm_madd_epi16(_mm_srli_epi16(v, 8), pairWeights);
    const __m128i quads = _mm_madd_epi16(_mm_packs_epi32(low, high), _mm_set1_epi32(0x000103C1));
    return weightedSum(quads, _mm_set_epi64x(256 * p4, p4), _mm_set_epi64x(256, 1));
}

// One 16-byte block of units folded into h.
template <class Unit>
inline uint32_t sj2Block16(uint32_t h, const Unit* src)
{
    constexpr uint32_t blockPower = powerOf31(16 / sizeof(Unit));
    if constexpr (sizeof(Unit) == 1)
        return h * blockPower + sj2Of16Bytes(src);
    else
        return h * blockPower + sj2Of8Units(src);
}

#if ZYN_LEVEL_AVX2
// Thirty-two bytes or sixteen 16-bit units as eight 32-bit terms, term r
// covering bytes 4r..4r+3 (or units 2r, 2r+1) weighted by 31 within it.
inline __m256i sj2Terms(const Zyn8u* b)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x011F));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x000103C1));
}

inline __m256i sj2Terms(const Zyn16u* u)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
    const __m256i pairWeights = _mm256_set1_epi32(0x0001001F);
    const __m256i low = _mm256_madd_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0xFF)), pairWeights);
    const __m256i high = _mm256_madd_epi16(_mm256_srli_epi16(v, 8), pairWeights);
    return _mm256_add_epi32(low, _mm256_slli_epi32(high, 8));
}

// The blocks stay in eight lane sums, each multiplied by 31^(units per
// block) per block, so the chain per block is one vector multiply and add
// and the lanes are weighted and summed once at the end.
template <class Unit>
uint32_t hashSJ2(const Unit* src, size_t len)
{
    constexpr size_t kStep = 32 / sizeof(Unit);
    constexpr int kLaneUnits = static_cast<int>(kStep / 8);
    uint32_t h = 0;
    size_t i = 0;
    if (len >= kStep) {
        const __m256i stepPower = _mm256_set1_epi32(static_cast<int>(powerOf31(kStep)));
        __m256i sums = sj2Terms(src);
        for (i = kStep; i + kStep <= len; i += kStep)
            sums = _mm256_add_epi32(_mm256_mullo_epi32(sums, stepPower), sj2Terms(src + i));
        const __m256i weights = _mm256_setr_epi32(
            static_cast<int>(powerOf31(7 * kLaneUnits)), static_cast<int>(powerOf31(6 * kLaneUnits)),
            static_cast<int>(powerOf31(5 * kLaneUnits)), static_cast<int>(powerOf31(4 * kLaneUnits)),
            static_cast<int>(powerOf31(3 * kLaneUnits)), static_cast<int>(powerOf31(2 * kLaneUnits)),
            static_cast<int>(powerOf31(kLaneUnits)), 1);
        const __m256i weighted = _mm256_mullo_epi32(sums, weights);
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(weighted), _mm256_extracti128_si256(weighted, 1));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        h = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    }
    if (i + kStep / 2 <= len) {
        h = sj2Block16(h, src + i);
        i += kStep / 2;
    }
    for (; i < len; ++i)
        h = h * 31 + unitAt(src, i);
    return h;
}
#else
template <class Unit>
uint32_t hashSJ2(const Unit* src, size_t len)
{
    constexpr size_t kStep = 16 / sizeof(Unit);
    uint32_t h = 0;
    size_t i = 0;
    for (; i + kStep <= len; i += kStep)
        h = sj2Block16(h, src + i);
    for (; i < len; ++i)
        h = h * 31 + unitAt(src, i);
    return h;
}
#endif

constexpr uint32_t kMscsStart = 5381;

inline uint32_t mscsStep(uint32_t h, uint32_t c)
{
    return ((h << 5) + h) ^ c;
}

// One unit per step, testing each for the terminating zero.
template <class Unit>
uint32_t hashMscsPlain(const Unit* src, size_t len)
{
    uint32_t h = kMscsStart;
    for (size_t i = 0; i < len && unitAt(src, i) != 0; ++i)
        h = mscsStep(h, unitAt(src, i));
    return h;
}

// Tests four units at a time for a zero one, then steps through them
// without further tests; the unit-wise loop finishes the rest.
inline bool hasZeroUnit(const Zyn8u* s)
{
    uint32_t w = 0;
    std::memcpy(&w, s, 4);
    return ((w - 0x01010101u) & ~w & 0x80808080u) != 0;
}

inline bool hasZeroUnit(const Zyn16u* s)
{
    uint64_t w = 0;
    std::memcpy(&w, s, 8);
    return ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) != 0;
}

template <class Unit>
uint32_t hashMscsGrouped(const Unit* src, size_t len)
{
    uint32_t h = kMscsStart;
    size_t i = 0;
    for (; i + 4 <= len && !hasZeroUnit(src + i); i += 4)
        h = mscsStep(mscsStep(mscsStep(mscsStep(h, unitAt(src, i)), unitAt(src, i + 1)), unitAt(src, i + 2)),
                     unitAt(src, i + 3));
    for (; i < len && unitAt(src, i) != 0; ++i)
        h = mscsStep(h, unitAt(src, i));
    return h;
}

template <class Unit, uint32_t (*Kernel)(const Unit*, size_t)>
ZynStatus hashExport(const Unit* src, int32_t len, Zyn32u* outHash)
{
    if (zyn::anyNull(src, outHash))
        return StatusNullPointer;
    if (len < 0)
        return StatusBadLength;
    *outHash = Kernel(src, static_cast<size_t>(len));
    return StatusOk;
}

}  // namespace

ZynStatus ZYN_CALL ownsHash_8u32u(const Zyn8u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn8u, hashShiftXor8>(src, len, outHash);
}

ZynStatus ZYN_CALL ownsHash_16u32u(const Zyn16u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn16u, hashShiftXor16>(src, len, outHash);
}

ZynStatus ZYN_CALL ownsHashSJ2_8u32u(const Zyn8u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn8u, hashSJ2<Zyn8u>>(src, len, outHash);
}

ZynStatus ZYN_CALL ownsHashSJ2_16u32u(const Zyn16u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn16u, hashSJ2<Zyn16u>>(src, len, outHash);
}

ZynStatus ZYN_CALL ownsHashMSCS_8u32u_v8(const Zyn8u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn8u, hashMscsPlain<Zyn8u>>(src, len, outHash);
}

ZynStatus ZYN_CALL ownsHashMSCS_8u32u_s8(const Zyn8u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn8u, hashMscsGrouped<Zyn8u>>(src, len, outHash);
}

ZynStatus ZYN_CALL ownsHashMSCS_16u32u_v8(const Zyn16u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn16u, hashMscsPlain<Zyn16u>>(src, len, outHash);
}

ZynStatus ZYN_CALL ownsHashMSCS_16u32u_s8(const Zyn16u* src, int32_t len, Zyn32u* outHash)
{
    return hashExport<Zyn16u, hashMscsGrouped<Zyn16u>>(src, len, outHash);
}

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
