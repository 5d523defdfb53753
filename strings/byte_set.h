// A set of bytes laid out for vector membership tests: 16 x 16 bits,
// indexed by low nibble and then high nibble, so that two or three byte
// shuffles test 16 or more bytes at once (strings/byte_set_scan.h). Plain
// bytes without pointers: the pattern find keeps one in a compiled block.
#ifndef ZYNCH_STRINGS_BYTE_SET_H
#define ZYNCH_STRINGS_BYTE_SET_H

#ifdef ZYN_LEVEL_REGION
#error "include strings/byte_set.h before frame/level.h"
#endif

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "zynch.h"

namespace zyn {

struct ByteSet {
    alignas(16) Zyn8u low[16] = {};   // bit h of low[l]: byte 0xhl is a member, h < 8
    alignas(16) Zyn8u high[16] = {};  // bit h - 8 of high[l], h >= 8
    bool asciiOnly = true;            // high is empty

    ByteSet() = default;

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

    void add(Zyn8u b)
    {
        (b < 0x80 ? low : high)[b & 15] |= static_cast<Zyn8u>(1u << ((b >> 4) & 7));
        asciiOnly = asciiOnly && b < 0x80;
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

// The first bytes (up to three) of a set of literals, as nibble masks over
// eight buckets of literals: a literal of bucket j may begin at p only when
// bit j is set in low[k][p[k] & 15] & high[k][p[k] >> 4] for every k below
// width. A filter: positions that pass still need checking.
struct PrefixMasks {
    static constexpr int32_t kMaxWidth = 3;

    alignas(16) Zyn8u low[kMaxWidth][16] = {};
    alignas(16) Zyn8u high[kMaxWidth][16] = {};
    int32_t width = 0;

    void add(int32_t k, Zyn8u b, int32_t bucket)
    {
        low[k][b & 15] |= static_cast<Zyn8u>(1u << (bucket & 7));
        high[k][b >> 4] |= static_cast<Zyn8u>(1u << (bucket & 7));
    }
    // p[0 .. width) readable.
    bool mayBeginAt(const Zyn8u* p) const
    {
        unsigned buckets = 0xff;
        for (int32_t k = 0; k < width; ++k)
            buckets &= low[k][p[k] & 15] & high[k][p[k] >> 4];
        return buckets != 0;
    }
};

}  // namespace zyn

#endif
