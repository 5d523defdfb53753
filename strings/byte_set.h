// A set of bytes as a 256-bit bitmap that byte shuffles test a whole block
// at a time: the set searches use it, and so does any kernel that scans for
// a class of bytes. Compiled once per level (frame/level.h), in the level's
// namespace.
#ifndef ZYNCH_STRINGS_BYTE_SET_H
#define ZYNCH_STRINGS_BYTE_SET_H

#include "strings/simd.h"
#include "zynch.h"

namespace zyn::ZYN_LEVEL::search {

// A set of bytes as 16 x 16 bits, indexed by low nibble and then high nibble,
// so that two or three byte shuffles test 16 or 32 bytes at once.
struct ByteSet {
    alignas(16) Zyn8u low[16];   // bit h of low[l]: byte 0xhl is a member, h < 8
    alignas(16) Zyn8u high[16];  // bit h - 8 of high[l], h >= 8
    bool asciiOnly;              // high is empty

    ByteSet(const Zyn8u* members, int32_t count)
    {
        // Each member ORs in its own precomputed pair of rows, so the set is
        // built in registers, without read-modify-write chains in memory.
        __m128i lows = _mm_setzero_si128(), highs = _mm_setzero_si128();
        for (int32_t j = 0; j < count; ++j) {
            const Rows& rows = kRows[members[j]];
            lows = _mm_or_si128(lows, _mm_load_si128(reinterpret_cast<const __m128i*>(rows.low)));
            highs = _mm_or_si128(highs, _mm_load_si128(reinterpret_cast<const __m128i*>(rows.high)));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(low), lows);
        _mm_store_si128(reinterpret_cast<__m128i*>(high), highs);
        asciiOnly = _mm_movemask_epi8(_mm_cmpeq_epi8(highs, _mm_setzero_si128())) == 0xFFFF;
    }
    bool contains(Zyn8u b) const { return ((b < 0x80 ? low : high)[b & 15] >> ((b >> 4) & 7)) & 1; }

private:
    struct Rows {
        alignas(16) Zyn8u low[16];
        alignas(16) Zyn8u high[16];
    };
    static constexpr std::array<Rows, 256> kRows = [] {
        std::array<Rows, 256> rows{};
        for (int b = 0; b < 256; ++b)
            (b < 0x80 ? rows[b].low : rows[b].high)[b & 15] = static_cast<Zyn8u>(1u << ((b >> 4) & 7));
        return rows;
    }();
};

// Flags for the bytes of x that are members. kAscii: the set has no member
// above 0x7F, so one row shuffle suffices (bytes above 0x7F shuffle to an
// empty row).
template <class V, bool kAscii>
[[gnu::always_inline]] inline typename V::T inSet(const ByteSet& set, typename V::T x)
{
    alignas(16) static constexpr Zyn8u kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const typename V::T low = V::everyLane(set.low), high = V::everyLane(set.high), bit = V::everyLane(kBit);
    // Bytes below 0x80 pick their row from `low`, the others from `high`:
    // a shuffle index with the top bit set yields 0.
    typename V::T rows = V::shuffle(low, x);
    if constexpr (!kAscii)
        rows = V::either(rows, V::shuffle(high, V::exclusive(x, V::splat(Zyn8u{0x80}))));
    const typename V::T want = V::shuffle(bit, V::highNibbles(x));
    return V::template equal<Zyn8u>(V::both(rows, want), want);
}

template <class V, bool kAscii>
auto memberOf(const ByteSet& set)
{
    return [&set](const Zyn8u* p) { return inSet<V, kAscii>(set, V::load(p)); };
}

}  // namespace zyn::ZYN_LEVEL::search

#endif
