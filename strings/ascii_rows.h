// Sixteen-byte tests against a set of ASCII bytes held as ByteSet::low holds
// it (bit h of rows[l]: byte 0xhl is a member), for the pattern matcher's
// inner loops: the run of a repeated class, the last place before a run
// where its continuation may begin. They are inline at the baseline level
// (SSSE3): each call tests one or a few blocks, which a call through the
// dispatch table would cost more than.
#ifndef ZYNCH_STRINGS_ASCII_ROWS_H
#define ZYNCH_STRINGS_ASCII_ROWS_H

#include <tmmintrin.h>

#include <cstdint>

#include "strings/byte_set.h"

namespace zyn::ascii_rows {

// rows (16 bytes, aligned to 16) from a 128-bit set: bit b of bits[b / 64].
inline void build(const uint64_t bits[2], uint8_t* rows)
{
    const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    __m128i out = _mm_setzero_si128();
    for (int h = 0; h < 8; ++h) {
        // Bytes 0xh0 .. 0xhf: bit l of the chunk to byte l, then to bit h.
        const auto chunk = static_cast<int>((bits[h >> 2] >> (16 * (h & 3))) & 0xFFFF);
        const __m128i lanes = _mm_shuffle_epi8(_mm_cvtsi32_si128(chunk), spread);
        const __m128i hit = _mm_cmpeq_epi8(_mm_and_si128(lanes, select), select);
        out = _mm_or_si128(out, _mm_and_si128(hit, _mm_set1_epi8(static_cast<char>(1 << h))));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(rows), out);
}

// Bit k: p[k] is an ASCII member of rows.
inline uint32_t members16(const uint8_t* rows, const uint8_t* p)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i bitOfHigh = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    // The shuffle gives 0 for bytes from 0x80 up, and so does bitOfHigh.
    const __m128i row = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(rows)), x);
    const __m128i bit = _mm_shuffle_epi8(bitOfHigh, _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0F)));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(row, bit), _mm_setzero_si128()))) &
           0xFFFF;
}

// Bit k: p[k] is 0x80 or more.
inline uint32_t nonAscii16(const uint8_t* p)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// Bit k: p[k] is a or b.
inline uint32_t either16(const uint8_t* p, uint8_t a, uint8_t b)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(a))),
                                      _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b))));
    return static_cast<uint32_t>(_mm_movemask_epi8(hits));
}

// The bytes that end a run of the set: the ASCII bytes it refuses and every
// byte from 0x80 up.
inline ByteSet stopsOf(const uint8_t* rows)
{
    ByteSet stops;
    const __m128i members = _mm_load_si128(reinterpret_cast<const __m128i*>(rows));
    _mm_store_si128(reinterpret_cast<__m128i*>(stops.low), _mm_xor_si128(members, _mm_set1_epi8(static_cast<char>(0xFF))));
    _mm_store_si128(reinterpret_cast<__m128i*>(stops.high), _mm_set1_epi8(static_cast<char>(0xFF)));
    stops.asciiOnly = false;
    return stops;
}

}  // namespace zyn::ascii_rows

#endif
