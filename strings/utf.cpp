// UTF-8 <-> UTF-16 under the lenient rules: malformed bytes pass through as
// their own values, surrogates pass through both ways, and a character that
// does not fit ends the conversion before it. Each converter takes the
// common shapes on a fast path (16-byte blocks of ASCII, then well-formed
// two- and three-byte sequences or BMP units one by one) and hands anything
// else to the shared one-character rule of strings/utf8.h. The fast tests
// accept only what that rule decodes the same way, so results do not depend
// on which path ran.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/impls.h"
#include "frame/status.h"
#include "strings/utf8.h"

namespace {

inline Zyn16u swapped(Zyn16u u)
{
    return static_cast<Zyn16u>((u >> 8) | (u << 8));
}

template <bool Swap>
inline Zyn16u unitOut(uint32_t u)
{
    return Swap ? swapped(static_cast<Zyn16u>(u)) : static_cast<Zyn16u>(u);
}

inline bool isContinuation(Zyn8u b)
{
    return (b & 0xC0) == 0x80;
}

struct Progress {
    size_t read;
    size_t written;
};

// Eight or sixteen bytes widened to units, bytes exchanged when asked.
template <bool Swap>
inline __m128i widenLow(__m128i bytes)
{
    const __m128i zero = _mm_setzero_si128();
    return Swap ? _mm_unpacklo_epi8(zero, bytes) : _mm_unpacklo_epi8(bytes, zero);
}

template <bool Swap>
inline __m128i widenHigh(__m128i bytes)
{
    const __m128i zero = _mm_setzero_si128();
    return Swap ? _mm_unpackhi_epi8(zero, bytes) : _mm_unpackhi_epi8(bytes, zero);
}

inline void storeUnits(Zyn16u* dst, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

template <bool Swap>
Progress utf8To16(const Zyn8u* src, size_t srcLen, Zyn16u* dst, size_t dstCap)
{
    size_t s = 0, d = 0;
    while (s < srcLen && d < dstCap) {
        const Zyn8u b = src[s];
        if (b < 0x80) {
            // ASCII: whole blocks, then the ASCII head of a mixed block.
            while (srcLen - s >= 16 && dstCap - d >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s));
                const int nonAscii = _mm_movemask_epi8(v);
                if (nonAscii == 0) {
                    storeUnits(dst + d, widenLow<Swap>(v));
                    storeUnits(dst + d + 8, widenHigh<Swap>(v));
                    s += 16, d += 16;
                    continue;
                }
                if ((nonAscii & 0xFF) == 0) {
                    storeUnits(dst + d, widenLow<Swap>(v));
                    s += 8, d += 8;
                }
                break;
            }
            while (s < srcLen && d < dstCap && src[s] < 0x80)
                dst[d++] = unitOut<Swap>(src[s++]);
            continue;
        }
        const size_t left = srcLen - s;
        if (b >= 0xC2 && b < 0xE0 && left >= 2 && isContinuation(src[s + 1])) {
            dst[d++] = unitOut<Swap>(static_cast<uint32_t>(b & 0x1F) << 6 | (src[s + 1] & 0x3Fu));
            s += 2;
            continue;
        }
        if ((b & 0xF0) == 0xE0 && left >= 3 && isContinuation(src[s + 1]) && isContinuation(src[s + 2]) &&
            (b != 0xE0 || src[s + 1] >= 0xA0)) {
            dst[d++] = unitOut<Swap>(static_cast<uint32_t>(b & 0x0F) << 12 | (src[s + 1] & 0x3Fu) << 6 |
                                     (src[s + 2] & 0x3Fu));
            s += 3;
            continue;
        }
        uint32_t value = 0;
        const int length = zyn::utf8::decode(src + s, left, &value);
        if (value <= 0xFFFF) {
            dst[d++] = unitOut<Swap>(value);
        } else {
            if (dstCap - d < 2)
                break;
            // Values above 0x10FFFF keep their low 20 bits after the offset.
            const uint32_t offset = value - 0x10000;
            dst[d] = unitOut<Swap>(0xD800 | ((offset >> 10) & 0x3FF));
            dst[d + 1] = unitOut<Swap>(0xDC00 | (offset & 0x3FF));
            d += 2;
        }
        s += static_cast<size_t>(length);
    }
    return {s, d};
}

template <bool Swap>
inline uint32_t unitIn(const Zyn16u* p)
{
    return Swap ? swapped(*p) : *p;
}

// Units to bytes for a block known to be all ASCII.
template <bool Swap>
inline __m128i narrowAscii(__m128i a, __m128i b)
{
    if (Swap) {
        a = _mm_srli_epi16(a, 8);
        b = _mm_srli_epi16(b, 8);
    }
    return _mm_packus_epi16(a, b);
}

// True when all units of a and b are below 0x80 (in the byte order read).
template <bool Swap>
inline bool allAscii(__m128i a, __m128i b)
{
    const __m128i mask = Swap ? _mm_set1_epi16(static_cast<short>(0x80FF)) : _mm_set1_epi16(static_cast<short>(0xFF80));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), mask), _mm_setzero_si128())) == 0xFFFF;
}

template <bool Swap>
Progress utf16To8(const Zyn16u* src, size_t srcLen, Zyn8u* dst, size_t dstCap)
{
    size_t s = 0, d = 0;
    while (s < srcLen && d < dstCap) {
        const uint32_t u = unitIn<Swap>(src + s);
        if (u < 0x80) {
            while (srcLen - s >= 16 && dstCap - d >= 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s + 8));
                if (!allAscii<Swap>(a, b))
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + d), narrowAscii<Swap>(a, b));
                s += 16, d += 16;
            }
            uint32_t c = 0;
            while (s < srcLen && d < dstCap && (c = unitIn<Swap>(src + s)) < 0x80) {
                dst[d++] = static_cast<Zyn8u>(c);
                ++s;
            }
            continue;
        }
        const size_t room = dstCap - d;
        if (u < 0x800) {
            if (room < 2)
                break;
            dst[d] = static_cast<Zyn8u>(0xC0 | (u >> 6));
            dst[d + 1] = static_cast<Zyn8u>(0x80 | (u & 0x3F));
            d += 2, s += 1;
            continue;
        }
        uint32_t value = u;
        size_t units = 1;
        if (u >= 0xD800 && u < 0xDC00 && srcLen - s >= 2) {
            const uint32_t next = unitIn<Swap>(src + s + 1);
            if (next >= 0xDC00 && next < 0xE000) {
                value = 0x10000 + ((u & 0x3FF) << 10 | (next & 0x3FF));
                units = 2;
            }
        }
        if (value <= 0xFFFF) {
            // Unpaired surrogates take this path too, as ordinary values.
            if (room < 3)
                break;
            dst[d] = static_cast<Zyn8u>(0xE0 | (value >> 12));
            dst[d + 1] = static_cast<Zyn8u>(0x80 | ((value >> 6) & 0x3F));
            dst[d + 2] = static_cast<Zyn8u>(0x80 | (value & 0x3F));
            d += 3;
        } else {
            if (room < 4)
                break;
            dst[d] = static_cast<Zyn8u>(0xF0 | (value >> 18));
            dst[d + 1] = static_cast<Zyn8u>(0x80 | ((value >> 12) & 0x3F));
            dst[d + 2] = static_cast<Zyn8u>(0x80 | ((value >> 6) & 0x3F));
            dst[d + 3] = static_cast<Zyn8u>(0x80 | (value & 0x3F));
            d += 4;
        }
        s += units;
    }
    return {s, d};
}

// The lengths are in/out: source units to convert and destination capacity
// in, units consumed and written out. Negative lengths are refused as in the
// other families rather than read as sizes.
template <class From, class To>
ZynStatus convertExport(const From* src, int32_t* srcLen, To* dst, int32_t* dstLen, bool swap,
                        Progress (*plain)(const From*, size_t, To*, size_t),
                        Progress (*byteSwapped)(const From*, size_t, To*, size_t))
{
    if (zyn::anyNull(src, srcLen, dst, dstLen))
        return StatusNullPointer;
    if (zyn::anyNegative(*srcLen, *dstLen))
        return StatusBadLength;
    const auto [read, written] = (swap ? byteSwapped : plain)(src, static_cast<size_t>(*srcLen), dst,
                                                              static_cast<size_t>(*dstLen));
    *srcLen = static_cast<int32_t>(read);
    *dstLen = static_cast<int32_t>(written);
    return StatusOk;
}

}  // namespace

ZynStatus ZYN_CALL ownsConvertUTF_8u16u(const Zyn8u* src, int32_t* srcLen, Zyn16u* dst, int32_t* dstLen,
                                        int32_t swapBytes)
{
    return convertExport(src, srcLen, dst, dstLen, swapBytes != 0, utf8To16<false>, utf8To16<true>);
}

ZynStatus ZYN_CALL ownsConvertUTF_16u8u(const Zyn16u* src, int32_t* srcLen, Zyn8u* dst, int32_t* dstLen,
                                        int32_t swapBytes)
{
    return convertExport(src, srcLen, dst, dstLen, swapBytes != 0, utf16To8<false>, utf16To8<true>);
}
