// Vector building blocks shared by the search, comparison, case and trim
// kernels: 16-byte (SSE2, SSSE3 shuffles) and, at the AVX2 and AVX-512
// levels, 32-byte blocks behind one interface, so each kernel is written
// once per shape and instantiated per width; unaligned unit access (16-bit
// strings may start at odd addresses); and the Latin fold triple with its
// branch-free block form. Compiled once per level (frame/level.h): the
// inline namespace keeps each level's copies apart.
#ifndef ZYNCH_STRINGS_SIMD_H
#define ZYNCH_STRINGS_SIMD_H

#include "frame/level.h"

namespace zyn::simd {
inline namespace ZYN_LEVEL {

template <class U>
inline U loadUnit(const U* p)
{
    U value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class U>
inline void storeUnit(U* p, U value)
{
    std::memcpy(p, &value, sizeof value);
}

inline uint32_t lowestBit(uint32_t mask)
{
    return static_cast<uint32_t>(__builtin_ctz(mask));
}

struct V128 {
    using T = __m128i;
    static constexpr size_t kBytes = 16;
    static constexpr uint32_t kFull = 0xFFFF;

    static T load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static T loadAligned(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, T v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static void storeAligned(void* p, T v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
    // An aligned store that bypasses the caches (finish with a store fence).
    static void stream(void* p, T v) { _mm_stream_si128(static_cast<__m128i*>(p), v); }
    static T zero() { return _mm_setzero_si128(); }
    static T both(T a, T b) { return _mm_and_si128(a, b); }
    static T either(T a, T b) { return _mm_or_si128(a, b); }
    static T exclusive(T a, T b) { return _mm_xor_si128(a, b); }
    static T bothNot(T notMask, T v) { return _mm_andnot_si128(notMask, v); }
    static uint32_t mask(T v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
    // Bits set for the nonzero bytes of v (at AVX-512 one test straight
    // into a mask register).
    static uint32_t nonzeroBytes(T v)
    {
#if ZYN_LEVEL_AVX512
        return _mm_test_epi8_mask(v, v);
#else
        return ~mask(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & kFull;
#endif
    }
    static bool allZero(T v)
    {
#if ZYN_LEVEL_AVX2
        return _mm_testz_si128(v, v) != 0;
#else
        return mask(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == kFull;
#endif
    }

    template <class U>
    static T splat(U u)
    {
        if constexpr (sizeof(U) == 1)
            return _mm_set1_epi8(static_cast<char>(u));
        else
            return _mm_set1_epi16(static_cast<short>(u));
    }
    template <class U>
    static T equal(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm_cmpeq_epi8(a, b);
        else
            return _mm_cmpeq_epi16(a, b);
    }
    template <class U>
    static T greater(T a, T b)  // signed lanes
    {
        if constexpr (sizeof(U) == 1)
            return _mm_cmpgt_epi8(a, b);
        else
            return _mm_cmpgt_epi16(a, b);
    }
    template <class U>
    static T add(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm_add_epi8(a, b);
        else
            return _mm_add_epi16(a, b);
    }

    // Byte tables, shuffles (SSSE3), unsigned minima and unchecked reads.
    // The 16 bytes at p (16-byte aligned) in every 16-byte lane.
    static T everyLane(const void* p) { return loadAligned(p); }
    // table[index & 15] per byte within each lane; 0 where index has its top bit set.
    static T shuffle(T table, T index) { return _mm_shuffle_epi8(table, index); }
    // Each byte's upper four bits, moved down.
    static T highNibbles(T v) { return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0f)); }
    // Unsigned byte minimum.
    static T lowerBytes(T a, T b) { return _mm_min_epu8(a, b); }
    // An aligned block that may reach past the end of the string being read
    // (it never crosses a page), so the address sanitizer must not check it;
    // a caller with the same attribute gets it inlined.
    [[gnu::no_sanitize_address]] static T loadAlignedUnchecked(const void* p)
    {
        return _mm_load_si128(static_cast<const __m128i*>(p));
    }
    // Unaligned, within the aligned blocks already known to be mapped.
    [[gnu::no_sanitize_address]] static T loadUnchecked(const void* p)
    {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }

    // The `bytes` bytes at p (1 to 16) in the lowest lanes, the other lanes
    // unspecified. No byte outside the aligned blocks that hold them is
    // read, so it is safe next to an inaccessible page: below AVX-512 the
    // one or two blocks are shuffled into place.
#if ZYN_LEVEL_AVX512
    static T loadUpTo(const void* p, uint32_t bytes) { return loadFirstBytes(p, bytes); }
#else
    [[gnu::no_sanitize_address]] static T loadUpTo(const void* p, uint32_t bytes)
    {
        // kWindow + 16 + k moves bytes k.. of a block down to lane 0;
        // kWindow + k moves the next block's bytes up behind them.
        alignas(16) static constexpr unsigned char kWindow[48] = {
            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
            0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
        const uintptr_t address = reinterpret_cast<uintptr_t>(p), offset = address & 15;
        const T first = _mm_load_si128(reinterpret_cast<const __m128i*>(address - offset));
        const T last = _mm_load_si128(reinterpret_cast<const __m128i*>((address + bytes - 1) & ~uintptr_t{15}));
        return _mm_or_si128(_mm_shuffle_epi8(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWindow + 16 + offset))),
                            _mm_shuffle_epi8(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWindow + offset))));
    }
#endif

    // The lanes of a block from separate addresses, 16 bytes at each.
    static T fromLanes(const void* const* lanes) { return load(lanes[0]); }
    // Per 16-bit lane: the unsigned bytes of v times the signed bytes of
    // weights, the two products of a lane added.
    static T multiplyAddBytes(T v, T weights) { return _mm_maddubs_epi16(v, weights); }
    // Per 32-bit lane: the two 16-bit products of a and b added (signed).
    static T multiplyAddPairs(T a, T b) { return _mm_madd_epi16(a, b); }
    // The low 8 bytes of each 16-byte lane, one after the other.
    static void storeLowHalves(void* p, T v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
    // The bytes of the first and of the second half of v as 16-bit units.
    static T unitsOfLowHalf(T v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static T unitsOfHighHalf(T v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    // The units of a, then of b, as bytes (saturated).
    static T bytesOfUnits(T a, T b) { return _mm_packus_epi16(a, b); }
    template <int Bits>
    static T unitsShiftedLeft(T v)
    {
        return _mm_slli_epi16(v, Bits);
    }
    template <int Bits>
    static T unitsShiftedRight(T v)
    {
        return _mm_srli_epi16(v, Bits);
    }

#if ZYN_LEVEL_AVX512
    // As V256::loadFirstBytes and V256::equalInFirst, on 16 bytes: a path
    // that stays on 16-byte vectors leaves the upper register halves clean
    // and needs no vzeroupper on return.
    static T loadFirstBytes(const void* p, uint32_t bytes)
    {
        return _mm_maskz_loadu_epi8(static_cast<__mmask16>(_bzhi_u32(~0u, bytes)), p);
    }
    // Stores the first `bytes` bytes of v at p; nothing after them is written.
    static void storeFirstBytes(void* p, T v, uint32_t bytes)
    {
        _mm_mask_storeu_epi8(p, static_cast<__mmask16>(_bzhi_u32(~0u, bytes)), v);
    }
    template <class U>
    static uint32_t equalInFirst(const void* p, uint32_t units, U u)
    {
        const uint32_t keep = _bzhi_u32(~0u, units);
        if constexpr (sizeof(U) == 1)
            return _mm_mask_cmpeq_epi8_mask(static_cast<__mmask16>(keep), _mm_maskz_loadu_epi8(static_cast<__mmask16>(keep), p), splat(u));
        else
            return _mm_mask_cmpeq_epi16_mask(static_cast<__mmask8>(keep), _mm_maskz_loadu_epi16(static_cast<__mmask8>(keep), p), splat(u));
    }
#endif
};

#if ZYN_LEVEL_AVX2
struct V256 {
    using T = __m256i;
    static constexpr size_t kBytes = 32;
    static constexpr uint32_t kFull = 0xFFFFFFFFu;

    static T load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static T loadAligned(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
    static void store(void* p, T v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static void storeAligned(void* p, T v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
    static void stream(void* p, T v) { _mm256_stream_si256(static_cast<__m256i*>(p), v); }
    static T zero() { return _mm256_setzero_si256(); }
    static T both(T a, T b) { return _mm256_and_si256(a, b); }
    static T either(T a, T b) { return _mm256_or_si256(a, b); }
    static T exclusive(T a, T b) { return _mm256_xor_si256(a, b); }
    static T bothNot(T notMask, T v) { return _mm256_andnot_si256(notMask, v); }
    static uint32_t mask(T v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
    static uint32_t nonzeroBytes(T v)
    {
#if ZYN_LEVEL_AVX512
        return _mm256_test_epi8_mask(v, v);
#else
        return ~mask(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
#endif
    }
    static bool allZero(T v) { return _mm256_testz_si256(v, v) != 0; }

    template <class U>
    static T splat(U u)
    {
        if constexpr (sizeof(U) == 1)
            return _mm256_set1_epi8(static_cast<char>(u));
        else
            return _mm256_set1_epi16(static_cast<short>(u));
    }
    template <class U>
    static T equal(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm256_cmpeq_epi8(a, b);
        else
            return _mm256_cmpeq_epi16(a, b);
    }
    template <class U>
    static T greater(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm256_cmpgt_epi8(a, b);
        else
            return _mm256_cmpgt_epi16(a, b);
    }
    template <class U>
    static T add(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm256_add_epi8(a, b);
        else
            return _mm256_add_epi16(a, b);
    }

    // Byte tables, shuffles, unsigned minima and unchecked reads; the
    // shuffle works per 16-byte lane, so a 16-byte table is repeated in both
    // lanes.
    static T everyLane(const void* p)
    {
        return _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i*>(p)));
    }
    static T shuffle(T table, T index) { return _mm256_shuffle_epi8(table, index); }
    static T highNibbles(T v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0f)); }
    static T lowerBytes(T a, T b) { return _mm256_min_epu8(a, b); }
    [[gnu::no_sanitize_address]] static T loadAlignedUnchecked(const void* p)
    {
        return _mm256_load_si256(static_cast<const __m256i*>(p));
    }
    static T fromLanes(const void* const* lanes)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(V128::load(lanes[0])), V128::load(lanes[1]), 1);
    }
    static T multiplyAddBytes(T v, T weights) { return _mm256_maddubs_epi16(v, weights); }
    static T multiplyAddPairs(T a, T b) { return _mm256_madd_epi16(a, b); }
    static void storeLowHalves(void* p, T v) { V128::store(p, _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08))); }
    static T unitsOfLowHalf(T v) { return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)); }
    static T unitsOfHighHalf(T v) { return _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)); }
    static T bytesOfUnits(T a, T b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
    template <int Bits>
    static T unitsShiftedLeft(T v)
    {
        return _mm256_slli_epi16(v, Bits);
    }
    template <int Bits>
    static T unitsShiftedRight(T v)
    {
        return _mm256_srli_epi16(v, Bits);
    }
    [[gnu::no_sanitize_address]] static T loadUnchecked(const void* p)
    {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }

#if ZYN_LEVEL_AVX512
    // Masked loads, stores and compares (AVX-512 BW and VL, on 32-byte
    // vectors). The first `bytes` bytes at p (at most a block), the rest
    // zero; bytes beyond them are never read, so the block may reach into
    // an inaccessible page.
    static T loadFirstBytes(const void* p, uint32_t bytes) { return _mm256_maskz_loadu_epi8(_bzhi_u32(~0u, bytes), p); }
    // Stores the first `bytes` bytes of v at p; nothing after them is written.
    static void storeFirstBytes(void* p, T v, uint32_t bytes) { _mm256_mask_storeu_epi8(p, _bzhi_u32(~0u, bytes), v); }
    // Bit i of the result is set when unit i of the first `units` at p (at
    // most a block) equals u; units beyond them are never read.
    template <class U>
    static uint32_t equalInFirst(const void* p, uint32_t units, U u)
    {
        const uint32_t keep = _bzhi_u32(~0u, units);
        if constexpr (sizeof(U) == 1)
            return _mm256_mask_cmpeq_epi8_mask(keep, _mm256_maskz_loadu_epi8(keep, p), splat(u));
        else
            return _mm256_mask_cmpeq_epi16_mask(keep, _mm256_maskz_loadu_epi16(keep, p), splat(u));
    }
    // Unsigned minimum per unit, and a mask register's bit per zero unit.
    template <class U>
    static T lowerUnits(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm256_min_epu8(a, b);
        else
            return _mm256_min_epu16(a, b);
    }
    template <class U>
    static uint32_t zeroUnits(T v)
    {
        if constexpr (sizeof(U) == 1)
            return _mm256_testn_epi8_mask(v, v);
        else
            return _mm256_testn_epi16_mask(v, v);
    }
#endif
};

#if ZYN_LEVEL_AVX512
// 64-byte blocks, for the kernels that move bytes and the scans that gain
// from them (AVX-512 BW): only what those use.
struct V512 {
    using T = __m512i;
    static constexpr size_t kBytes = 64;

    static T load(const void* p) { return _mm512_loadu_si512(p); }
    static void store(void* p, T v) { _mm512_storeu_si512(p, v); }
    static void storeAligned(void* p, T v) { _mm512_store_si512(p, v); }
    static void stream(void* p, T v) { _mm512_stream_si512(static_cast<__m512i*>(p), v); }
    static T zero() { return _mm512_setzero_si512(); }
    static T exclusive(T a, T b) { return _mm512_xor_si512(a, b); }
    [[gnu::no_sanitize_address]] static T loadAlignedUnchecked(const void* p) { return _mm512_load_si512(p); }
    // A mask of the lowest `bits` bits (at most 64), without _bzhi_u64,
    // which 32-bit code lacks.
    static uint64_t lowBits(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }
    // As V256::loadFirstBytes and V256::equalInFirst, on 64 bytes.
    static T loadFirstBytes(const void* p, uint32_t bytes) { return _mm512_maskz_loadu_epi8(lowBits(bytes), p); }
    // The masks of 16-bit units stay 32-bit: GCC's 32-bit code has been
    // seen to test such a mask widened to 64 bits as nonzero when it was 0.
    template <class U>
    static auto equalInFirst(const void* p, uint32_t units, U u)
    {
        const uint64_t keep = lowBits(units);
        if constexpr (sizeof(U) == 1)
            return _mm512_mask_cmpeq_epi8_mask(keep, _mm512_maskz_loadu_epi8(keep, p), splat(u));
        else
            return _mm512_mask_cmpeq_epi16_mask(static_cast<__mmask32>(keep), _mm512_maskz_loadu_epi16(static_cast<__mmask32>(keep), p), splat(u));
    }
    // A mask register's bit per unit of a that equals the unit of b.
    template <class U>
    static auto equalUnits(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm512_cmpeq_epi8_mask(a, b);
        else
            return _mm512_cmpeq_epi16_mask(a, b);
    }
    // A bit per byte where a and b differ.
    static uint64_t differentBytes(T a, T b) { return _mm512_cmpneq_epi8_mask(a, b); }
    template <class U>
    static T splat(U u)
    {
        if constexpr (sizeof(U) == 1)
            return _mm512_set1_epi8(static_cast<char>(u));
        else
            return _mm512_set1_epi16(static_cast<short>(u));
    }
    template <class U>
    static T lowerUnits(T a, T b)
    {
        if constexpr (sizeof(U) == 1)
            return _mm512_min_epu8(a, b);
        else
            return _mm512_min_epu16(a, b);
    }
    template <class U>
    static uint64_t zeroUnits(T v)
    {
        if constexpr (sizeof(U) == 1)
            return _mm512_testn_epi8_mask(v, v);
        else
            return _mm512_testn_epi16_mask(v, v);
    }
};
#endif
using Wide = V256;
#else
using Wide = V128;
#endif


// Bits set where the units of a and b differ (one bit per byte).
template <class V, class U>
inline uint32_t differences(typename V::T a, typename V::T b)
{
    return ~V::mask(V::template equal<U>(a, b)) & V::kFull;
}

// A Latin case fold: units in [lowest, highest] get delta added (modulo the
// unit width), all others stay. Both bounds lie below 0x80.
template <class U>
struct LatinFold {
    U lowest;
    U highest;
    U delta;

    U operator()(U u) const
    {
        return static_cast<U>(u - lowest) <= static_cast<U>(highest - lowest) ? static_cast<U>(u + delta) : u;
    }
};

// The fold of one block without branches. Adding (sign bit - lowest) moves
// the range to the smallest signed lane values, so one signed comparison
// against (sign bit + range size) tests lowest <= u <= highest exactly, for
// 8-bit and 16-bit lanes alike; the comparison result masks the delta.
template <class V, class U>
struct FoldBlock {
    using T = typename V::T;
    T bias, limit, delta;

    explicit FoldBlock(LatinFold<U> fold)
    {
        constexpr unsigned kSign = sizeof(U) == 1 ? 0x80u : 0x8000u;
        bias = V::template splat<U>(static_cast<U>(kSign - fold.lowest));
        limit = V::template splat<U>(static_cast<U>(kSign + (fold.highest - fold.lowest) + 1u));
        delta = V::template splat<U>(fold.delta);
    }

    T operator()(T units) const
    {
        const T inRange = V::template greater<U>(limit, V::template add<U>(units, bias));
        return V::template add<U>(units, V::both(inRange, delta));
    }
};

}  // namespace ZYN_LEVEL
}  // namespace zyn::simd

#endif
