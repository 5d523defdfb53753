// UTF-8 <-> UTF-16 under the lenient rules: malformed bytes pass through as
// their own values, surrogates pass through both ways, and a character that
// does not fit ends the conversion before it. Most text is ASCII, two- and
// three-byte characters, so each converter works in 16-byte blocks while
// source and room allow: the block is classified with vector compares, its
// leading characters that are well formed (UTF-8) or not surrogates (UTF-16)
// are converted together and packed with shuffle tables, and exactly their
// units are stored. Runs go faster: ASCII a wide block at a time, and UTF-8
// runs of one- and two-byte or of one- to three-byte characters validated
// 64 bytes at a time and then decoded by table-driven steps. Whatever a block cannot take (four- to six-byte forms,
// malformed bytes, surrogates, the last few units) goes one character at a
// time through the shared rule of strings/utf8.h, so results never depend
// on which path ran. UTF-16 may sit at odd addresses, so single units are
// read and written with unaligned accesses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/impls.h"
#include "frame/status.h"
#include "strings/utf8.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {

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

// Shuffle rows that pack selected lanes of a 16-byte vector to its front,
// with the number of bytes kept. Rows are followed by padding so that a row
// may also be read from an offset inside it (to fetch its last lanes).
struct PackTable {
    alignas(16) uint8_t rows[256 * 16 + 16];
    uint8_t bytes[256];
};

// Row m holds the byte indices that keep(m, row) writes into it, and
// bytes[m] their count; the rest of the row and the padding select zero.
template <class Keep>
consteval PackTable packTable(Keep keep)
{
    PackTable t{};
    for (uint8_t& b : t.rows)
        b = 0x80;
    for (int m = 0; m < 256; ++m)
        t.bytes[m] = static_cast<uint8_t>(keep(m, t.rows + 16 * m));
    return t;
}

// Row m keeps the 16-bit lanes j whose bit j of m is set.
consteval PackTable unitPackTable()
{
    return packTable([](int m, uint8_t* row) {
        int n = 0;
        for (int j = 0; j < 8; ++j)
            if (m & (1 << j)) {
                row[n++] = static_cast<uint8_t>(2 * j);
                row[n++] = static_cast<uint8_t>(2 * j + 1);
            }
        return n;
    });
}

// Row m holds, for the four 32-bit lanes j, a 2-bit code (m >> 2j) & 3 and
// keeps the first code + 1 bytes of lane j, none for code 3.
consteval PackTable bytePackTable()
{
    return packTable([](int m, uint8_t* row) {
        int n = 0;
        for (int j = 0; j < 4; ++j)
            for (int b = 0, code = (m >> (2 * j)) & 3; code != 3 && b <= code; ++b)
                row[n++] = static_cast<uint8_t>(4 * j + b);
        return n;
    });
}

// Row m keeps, for the eight 16-bit lanes j, the low byte of lane j when
// bit j of m is set (an ASCII unit) and otherwise the high then the low byte
// (lead and continuation byte of a two-byte sequence).
consteval PackTable oneOrTwoBytePackTable()
{
    return packTable([](int m, uint8_t* row) {
        int n = 0;
        for (int j = 0; j < 8; ++j) {
            if (!(m & (1 << j)))
                row[n++] = static_cast<uint8_t>(2 * j + 1);
            row[n++] = static_cast<uint8_t>(2 * j);
        }
        return n;
    });
}

constexpr PackTable kUnitPack = unitPackTable();
constexpr PackTable kBytePack = bytePackTable();
constexpr PackTable kOneOrTwoBytePack = oneOrTwoBytePackTable();

// Six characters of one or two bytes each from the front of a block. Indexed
// by the character ends among the first 12 bytes (which hold at least six
// such characters): which of the six are two bytes long, and the bytes they
// take. The shuffle row for those lengths puts each character in a 16-bit
// lane, a two-byte one as continuation byte low and lead byte high.
struct SixCharacters {
    struct Step {
        uint8_t lengths;
        uint8_t bytes;
    };
    Step steps[4096];
    alignas(16) uint8_t rows[64][16];
};

consteval SixCharacters sixCharacters()
{
    SixCharacters t{};
    for (int ends = 0; ends < 4096; ++ends) {
        int start = 0, lengths = 0;
        for (int k = 0; k < 6 && start < 12; ++k) {
            const bool two = start + 1 < 12 && !(ends & (1 << start));
            lengths |= two << k;
            start += 1 + two;
        }
        t.steps[ends] = {static_cast<uint8_t>(lengths), static_cast<uint8_t>(start)};
    }
    for (int lengths = 0; lengths < 64; ++lengths) {
        uint8_t* row = t.rows[lengths];
        for (int i = 0; i < 16; ++i)
            row[i] = 0x80;
        int at = 0;
        for (int k = 0; k < 6; ++k) {
            if (lengths & (1 << k)) {
                row[2 * k] = static_cast<uint8_t>(at + 1);
                row[2 * k + 1] = static_cast<uint8_t>(at);
                at += 2;
            } else {
                row[2 * k] = static_cast<uint8_t>(at++);
            }
        }
    }
    return t;
}

constexpr SixCharacters kSixCharacters = sixCharacters();

// Read at 16 - k: a shuffle that moves bytes up by k; at 16 + k: down by k.
alignas(16) constexpr uint8_t kShiftBytes[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

inline __m128i load(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline __m128i shuffleRow(__m128i v, const uint8_t* row)
{
    return _mm_shuffle_epi8(v, load(row));
}

inline void store4(void* p, __m128i v)
{
    const int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

// Writes the bytes that row m of `table` keeps of v, exactly that many (0
// to 16): two overlapping stores of the first and the last 8, 4 or 2 bytes,
// so nothing past them is touched.
inline size_t storePacked(uint8_t* p, __m128i v, const PackTable& table, unsigned m)
{
    const uint8_t* row = table.rows + 16 * m;
    const size_t n = table.bytes[m];
    if (n >= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), shuffleRow(v, row));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), shuffleRow(v, row + n - 8));
    } else if (n >= 4) {
        store4(p, shuffleRow(v, row));
        store4(p + n - 4, shuffleRow(v, row + n - 4));
    } else if (n >= 2) {
        const uint16_t first = static_cast<uint16_t>(_mm_cvtsi128_si32(shuffleRow(v, row)));
        const uint16_t last = static_cast<uint16_t>(_mm_cvtsi128_si32(shuffleRow(v, row + n - 2)));
        std::memcpy(p, &first, 2);
        std::memcpy(p + n - 2, &last, 2);
    } else if (n == 1) {
        *p = static_cast<uint8_t>(_mm_cvtsi128_si32(shuffleRow(v, row)));
    }
    return n;
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <bool Swap>
inline __m128i swapUnits(__m128i v)
{
    return Swap ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

// Units of the characters starting at the byte positions of one half of
// the block: ASCII as it is, two- and three-byte sequences decoded from the
// bytes at and after each position.
template <bool Swap>
inline __m128i decodeHalf(__m128i b0, __m128i b1, __m128i b2, __m128i ascii, __m128i lead3)
{
    const __m128i payload = _mm_and_si128(b0, _mm_set1_epi16(0x1F));  // 0x0F for E0..EF, whose bit 4 is 0
    const __m128i c1 = _mm_and_si128(b1, _mm_set1_epi16(0x3F));
    const __m128i c2 = _mm_and_si128(b2, _mm_set1_epi16(0x3F));
    const __m128i two = _mm_or_si128(_mm_slli_epi16(payload, 6), c1);
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(payload, 12), _mm_slli_epi16(c1, 6)), c2);
    return swapUnits<Swap>(select(ascii, b0, select(lead3, three, two)));
}

// Signed compares after flipping the top bit: bytes lo..hi.
inline __m128i bytesInRange(__m128i w, int lo, int hi)
{
    const __m128i x = _mm_xor_si128(w, _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 0x81))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi - 0x7F))));
}

// Bit masks of the bytes of one block: not ASCII, continuation (80..BF),
// two-byte lead (C2..DF).
struct ByteClasses {
    unsigned nonAscii, cont, lead2;
};

inline ByteClasses classify(__m128i w)
{
    return {static_cast<unsigned>(_mm_movemask_epi8(w)),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(w, _mm_set1_epi8(static_cast<char>(0xC0))))),
            static_cast<unsigned>(_mm_movemask_epi8(bytesInRange(w, 0xC2, 0xDF)))};
}

// Bytes that break a run of ASCII and well-formed two-byte sequences: a
// continuation byte without its lead, a lead without its continuation byte
// (seen at the position after it) or any other non-ASCII byte.
template <class Mask>
inline Mask outsideOneOrTwoByteRun(Mask nonAscii, Mask cont, Mask lead2)
{
    return (cont ^ (lead2 << 1)) | (nonAscii & ~(cont | lead2));
}

// Six characters of one or two bytes from the front of the bytes at src,
// whose character ends among the first 12 bytes are `ends`. Stores the six
// units and returns the bytes they took.
template <bool Swap>
inline size_t decodeSixCharacters(const Zyn8u* src, unsigned ends, Zyn16u* dst)
{
    const SixCharacters::Step step = kSixCharacters.steps[ends & 0xFFF];
    const __m128i pairs = shuffleRow(load(src), kSixCharacters.rows[step.lengths]);
    const __m128i units = swapUnits<Swap>(
        _mm_or_si128(_mm_and_si128(pairs, _mm_set1_epi16(0x7F)),
                     _mm_srli_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0x1F00)), 2)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), units);
    store4(dst + 4, _mm_srli_si128(units, 8));
    return step.bytes;
}

constexpr size_t kRunWindow = 64;

// A run of one- and two-byte characters, classified 64 bytes at a time so
// that each six-character step only shifts the window's masks: the step
// needs its 12 bytes inside the part of the window before the first byte
// that breaks the run. Needs 64 bytes of source and 64 units of room (a
// window writes at most one unit per byte); stops when less is left, the
// run ends or a window is all ASCII, after at least one step when the
// first 12 bytes are in the run and not all ASCII.
template <bool Swap>
[[gnu::noinline]] Progress decodeOneOrTwoByteRun(const Zyn8u* src, size_t srcLen, Zyn16u* dst, size_t dstCap)
{
    size_t s = 0, d = 0;
    while (srcLen - s >= kRunWindow && dstCap - d >= kRunWindow) {
        uint64_t nonAscii = 0, cont = 0, lead2 = 0;
        for (size_t i = 0; i < kRunWindow; i += 16) {
            const ByteClasses c = classify(load(src + s + i));
            nonAscii |= uint64_t{c.nonAscii} << i;
            cont |= uint64_t{c.cont} << i;
            lead2 |= uint64_t{c.lead2} << i;
        }
        // Plain ASCII goes faster through the block loop.
        if (nonAscii == 0)
            break;
        const uint64_t outside = outsideOneOrTwoByteRun(nonAscii, cont, lead2);
        const size_t usable = outside != 0 ? static_cast<size_t>(__builtin_ctzll(outside)) : kRunWindow;
        const uint64_t ends = ~nonAscii | cont;
        // Each step reads 16 bytes, which must stay inside the window.
        const size_t stepsEnd = std::min(usable, kRunWindow - 4);
        size_t at = 0;
        while (at + 12 <= stepsEnd) {
            // Sixteen ASCII bytes are in the run whatever follows them.
            if (((nonAscii >> at) & 0xFFFF) == 0) {
                const __m128i w = load(src + s + at);
                storeUnits(dst + d, widenLow<Swap>(w));
                storeUnits(dst + d + 8, widenHigh<Swap>(w));
                at += 16, d += 16;
                continue;
            }
            at += decodeSixCharacters<Swap>(src + s + at, static_cast<unsigned>(ends >> at), dst + d);
            d += 6;
        }
        s += at;
        if (usable < kRunWindow)
            break;
    }
    return {s, d};
}

// Four characters of one to three bytes each from the front of a 16-byte
// lane. Indexed by the character ends among the first 11 bytes (12 bytes
// hold at least four such characters, and a fourth that has not ended by
// byte 11 is three bytes long): the lengths of the four, as a row, and the
// bytes they take. The row's shuffle puts each character in a 32-bit
// lane, last byte first, and its mask keeps the payload bits of each byte.
struct FourCharacters {
    struct Step {
        uint8_t row;
        uint8_t bytes;
    };
    struct Row {
        uint8_t shuffle[16];
        uint8_t mask[16];
    };
    Step steps[2048];
    Row rows[81];
};

consteval FourCharacters fourCharacters()
{
    FourCharacters t{};
    for (int ends = 0; ends < 2048; ++ends) {
        // Lengths above three never occur in validated text; they are cut
        // to three so that every entry stays a well-formed row.
        int start = 0, row = 0, scale = 1;
        for (int k = 0; k < 4; ++k) {
            int length = 1;
            while (length < 3 && !(ends & (1 << (start + length - 1))))
                ++length;
            row += (length - 1) * scale;
            scale *= 3;
            start += length;
        }
        t.steps[ends] = {static_cast<uint8_t>(row), static_cast<uint8_t>(start)};
    }
    constexpr uint8_t kMasks[3][3] = {{0x7F, 0, 0}, {0x3F, 0x1F, 0}, {0x3F, 0x3F, 0x0F}};
    for (int row = 0; row < 81; ++row) {
        FourCharacters::Row& r = t.rows[row];
        int at = 0;
        for (int k = 0, code = row; k < 4; ++k, code /= 3) {
            const int length = code % 3 + 1;
            for (int b = 0; b < 4; ++b) {
                r.shuffle[4 * k + b] = b < length ? static_cast<uint8_t>(at + length - 1 - b) : 0x80;
                r.mask[4 * k + b] = b < length ? kMasks[length - 1][b] : 0;
            }
            at += length;
        }
    }
    return t;
}

constexpr FourCharacters kFourCharacters = fourCharacters();
constexpr uint8_t kFourThreeByteRow = 80;

alignas(16) constexpr int16_t kPayloadWeights[8] = {1 | 64 << 8, 1 | 64 << 8, 1 | 64 << 8, 1 | 64 << 8,
                                                    1 | 64 << 8, 1 | 64 << 8, 1 | 64 << 8, 1 | 64 << 8};
alignas(16) constexpr int16_t kLeadWeights[8] = {1, 4096, 1, 4096, 1, 4096, 1, 4096};
alignas(16) constexpr uint8_t kLowUnits[2][16] = {
    {0, 1, 4, 5, 8, 9, 12, 13, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {1, 0, 5, 4, 9, 8, 13, 12, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}};

// Four characters per 16-byte lane of V, the lanes reading from `lanes`
// with the rows `rows`; stores their 4 units per lane, one lane after the
// other.
template <class V, bool Swap>
inline void decodeFourPerLane(const void* const* lanes, const void* const* rows, Zyn16u* dst)
{
    using T = typename V::T;
    constexpr size_t kLanes = V::kBytes / 16;
    const void* masks[kLanes];
    for (size_t lane = 0; lane < kLanes; ++lane)
        masks[lane] = static_cast<const FourCharacters::Row*>(rows[lane])->mask;
    const T bytes = V::both(V::shuffle(V::fromLanes(lanes), V::fromLanes(rows)), V::fromLanes(masks));
    const T values = V::multiplyAddPairs(V::multiplyAddBytes(bytes, V::everyLane(kPayloadWeights)),
                                         V::everyLane(kLeadWeights));
    V::storeLowHalves(dst, V::shuffle(values, V::everyLane(kLowUnits[Swap])));
}

// Bit masks of the bytes of a 64-byte window.
struct WindowClasses {
    uint64_t nonAscii = 0, cont = 0, lead2 = 0, lead3 = 0, e0 = 0, lowCont = 0;
};

// Signed compares of bytes: 80..BF are the smallest values.
template <class V>
inline typename V::T bytesBelow(typename V::T w, Zyn8u b)
{
    return V::template greater<Zyn8u>(V::template splat<Zyn8u>(b), w);
}

template <class V>
inline typename V::T bytesAbove(typename V::T w, Zyn8u b)
{
    return V::template greater<Zyn8u>(w, V::template splat<Zyn8u>(b));
}

template <class V>
inline WindowClasses classifyWindow(const Zyn8u* p)
{
    using T = typename V::T;
    WindowClasses c;
    for (size_t i = 0; i < kRunWindow; i += V::kBytes) {
        const T w = V::load(p + i);
        c.nonAscii |= uint64_t{V::mask(w)} << i;
        c.cont |= uint64_t{V::mask(bytesBelow<V>(w, 0xC0))} << i;
        c.lead2 |= uint64_t{V::mask(V::both(bytesAbove<V>(w, 0xC1), bytesBelow<V>(w, 0xE0)))} << i;
        c.lead3 |= uint64_t{V::mask(V::both(bytesAbove<V>(w, 0xDF), bytesBelow<V>(w, 0xF0)))} << i;
        c.e0 |= uint64_t{V::mask(V::template equal<Zyn8u>(w, V::template splat<Zyn8u>(0xE0)))} << i;
        c.lowCont |= uint64_t{V::mask(bytesBelow<V>(w, 0xA0))} << i;
    }
    return c;
}

// A run of well-formed characters of one to three bytes, as in CJK text
// with ASCII punctuation, validated 64 bytes at a time so that the steps
// that decode four characters per 16-byte lane need no checks of their
// own. Needs 64 bytes of source and 64 units of room (a window writes at
// most one unit per byte); stops when less is left, the run ends or a
// window is all ASCII.
template <bool Swap>
[[gnu::noinline]] Progress decodeUpToThreeByteRun(const Zyn8u* src, size_t srcLen, Zyn16u* dst, size_t dstCap)
{
    using simd::V128;
    using simd::Wide;
    constexpr size_t kWideLanes = Wide::kBytes / 16;
    size_t s = 0, d = 0;
    while (srcLen - s >= kRunWindow && dstCap - d >= kRunWindow) {
        const WindowClasses c = classifyWindow<Wide>(src + s);
        if (c.nonAscii == 0)
            break;
        // Continuation bytes exactly where the leads expect them, and E0
        // followed by A0..BF (shortest form). Expectations past the window
        // are lost, but no character reaching past it is taken.
        const uint64_t expected = ((c.lead2 | c.lead3) << 1) | (c.lead3 << 2);
        const uint64_t bad = (c.nonAscii & ~(c.cont | c.lead2 | c.lead3)) | (c.cont ^ expected) |
                             ((c.e0 << 1) & c.lowCont);
        const size_t usable = bad != 0 ? static_cast<size_t>(__builtin_ctzll(bad)) : kRunWindow;
        // A character ends where no continuation byte follows, which is
        // known only below the first bad byte; a step reads 16 bytes and
        // looks at the ends of its first 12, which must stay inside that
        // part and inside the window.
        const uint64_t ends = ~(c.cont >> 1);
        const size_t stepsEnd = std::min(usable, kRunWindow - 3) - (usable != 0);
        size_t at = 0;
        while (at + 12 <= stepsEnd) {
            if (((c.nonAscii >> at) & 0xFFFF) == 0) {
                const __m128i w = load(src + s + at);
                storeUnits(dst + d, widenLow<Swap>(w));
                storeUnits(dst + d + 8, widenHigh<Swap>(w));
                at += 16, d += 16;
                continue;
            }
            const void* lanes[kWideLanes];
            const void* rows[kWideLanes];
            if (kWideLanes > 1 && at + 12 * kWideLanes <= stepsEnd) {
                // Twelve three-byte characters per lane, as in CJK text,
                // need no table to find where the next lane starts.
                constexpr uint64_t kSpan = (uint64_t{1} << (12 * kWideLanes)) - 1;
                const bool threes = ((c.lead3 >> at) & kSpan) == (0x249249249249 & kSpan);
                for (size_t lane = 0; lane < kWideLanes; ++lane) {
                    const FourCharacters::Step step =
                        threes ? FourCharacters::Step{kFourThreeByteRow, 12} : kFourCharacters.steps[(ends >> at) & 0x7FF];
                    lanes[lane] = src + s + at;
                    rows[lane] = &kFourCharacters.rows[step.row];
                    at += step.bytes;
                }
                decodeFourPerLane<Wide, Swap>(lanes, rows, dst + d);
                d += 4 * kWideLanes;
                continue;
            }
            const FourCharacters::Step step = ((c.lead3 >> at) & 0xFFF) == 0x249
                                                  ? FourCharacters::Step{kFourThreeByteRow, 12}
                                                  : kFourCharacters.steps[(ends >> at) & 0x7FF];
            lanes[0] = src + s + at;
            rows[0] = &kFourCharacters.rows[step.row];
            decodeFourPerLane<V128, Swap>(lanes, rows, dst + d);
            at += step.bytes, d += 4;
        }
        s += at;
        if (usable < kRunWindow || at == 0)
            break;
    }
    return {s, d};
}

// ASCII from the front of src, a block of V at a time while source and room
// allow; returns how many bytes (and units) it converted.
template <class V, bool Swap>
inline size_t widenAscii(const Zyn8u* src, size_t srcLen, Zyn16u* dst, size_t dstCap)
{
    using T = typename V::T;
    size_t n = 0;
    for (; srcLen - n >= V::kBytes && dstCap - n >= V::kBytes; n += V::kBytes) {
        const T w = V::load(src + n);
        if (V::mask(w) != 0)
            break;
        T low = V::unitsOfLowHalf(w), high = V::unitsOfHighHalf(w);
        if (Swap)
            low = V::template unitsShiftedLeft<8>(low), high = V::template unitsShiftedLeft<8>(high);
        V::store(dst + n, low);
        V::store(dst + n + V::kBytes / 2, high);
    }
    return n;
}

// The same for UTF-16 to UTF-8: units below 0x80 (in the byte order read).
template <class V, bool Swap>
inline size_t narrowAsciiRun(const Zyn16u* src, size_t srcLen, Zyn8u* dst, size_t dstCap)
{
    using T = typename V::T;
    const T nonAscii = V::template splat<Zyn16u>(Swap ? 0x80FF : 0xFF80);
    size_t n = 0;
    for (; srcLen - n >= V::kBytes && dstCap - n >= V::kBytes; n += V::kBytes) {
        T a = V::load(src + n), b = V::load(src + n + V::kBytes / 2);
        if (!V::allZero(V::both(V::either(a, b), nonAscii)))
            break;
        if (Swap)
            a = V::template unitsShiftedRight<8>(a), b = V::template unitsShiftedRight<8>(b);
        V::store(dst + n, V::bytesOfUnits(a, b));
    }
    return n;
}

// Converts the leading characters of the 16 bytes at src that are ASCII or
// well-formed two- and three-byte sequences, up to the first byte that is
// anything else and without a character cut by the block end. Returns the
// bytes consumed (0: let the one-character rule take the next character)
// and the units written (at most 16).
template <bool Swap>
inline Progress decodeBlock(const Zyn8u* src, size_t srcLeft, Zyn16u* dst, size_t dstLeft)
{
    const __m128i w = load(src);
    const unsigned nonAscii = static_cast<unsigned>(_mm_movemask_epi8(w));
    const __m128i zero = _mm_setzero_si128();
    if (nonAscii == 0) {
        // A run of ASCII, wide blocks after these 16 bytes.
        storeUnits(dst, widenLow<Swap>(w));
        storeUnits(dst + 8, widenHigh<Swap>(w));
        const size_t n = 16 + widenAscii<simd::Wide, Swap>(src + 16, srcLeft - 16, dst + 16, dstLeft - 16);
        return {n, n};
    }
    const ByteClasses classes = classify(w);
    const unsigned cont = classes.cont, l2 = classes.lead2;
    // The first 12 bytes ASCII and well-formed two-byte sequences (a lead
    // at byte 11 is never among the first six characters), some of them
    // two-byte, as in alphabetic text other than Latin: six characters at a
    // time, longer runs by the run loop. ASCII followed by something else
    // is left to the general decoding, which takes all of the ASCII.
    if ((outsideOneOrTwoByteRun(nonAscii, cont, l2) & 0xFFF) == 0 && (nonAscii & 0xFFF) != 0) {
        if (srcLeft >= kRunWindow && dstLeft >= kRunWindow)
            return decodeOneOrTwoByteRun<Swap>(src, srcLeft, dst, dstLeft);
        return {decodeSixCharacters<Swap>(src, ~nonAscii | cont, dst), 6};
    }
    const __m128i lead3 = bytesInRange(w, 0xE0, 0xEF);
    const unsigned l3 = static_cast<unsigned>(_mm_movemask_epi8(lead3));
    // Three-byte characters, as in CJK text: the run loop, which also takes
    // the ASCII and two-byte characters among them.
    if (l3 != 0 && srcLeft >= kRunWindow && dstLeft >= kRunWindow) {
        const Progress run = decodeUpToThreeByteRun<Swap>(src, srcLeft, dst, dstLeft);
        if (run.read != 0)
            return run;
    }
    const unsigned e0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(0xE0)))));
    const unsigned lowCont = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(w, _mm_set1_epi8(static_cast<char>(0xE0))), _mm_set1_epi8(static_cast<char>(0x80)))));
    const unsigned e0Short = (e0 << 1) & lowCont;
    // Five three-byte characters in a row, the common case of CJK text: a
    // fixed gather in place of the general decoding.
    if ((l3 & 0x1249) == 0x1249 && (cont & 0x6DB6) == 0x6DB6 && (e0Short & 0x7FFF) == 0) {
        const __m128i leadAndFirst = _mm_shuffle_epi8(w, _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1));
        const __m128i second = _mm_shuffle_epi8(w, _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1));
        const __m128i units = swapUnits<Swap>(_mm_or_si128(
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(leadAndFirst, _mm_set1_epi16(0x0F00)), 4),
                         _mm_slli_epi16(_mm_and_si128(leadAndFirst, _mm_set1_epi16(0x3F)), 6)),
            _mm_and_si128(second, _mm_set1_epi16(0x3F))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), units);
        store4(dst + 3, _mm_srli_si128(units, 6));
        return {15, 5};
    }
    // Continuation bytes must be exactly where the leads expect them, and
    // E0 needs A0..BF after it (shortest form).
    const unsigned expected = ((l2 | l3) << 1) | (l3 << 2);
    const unsigned other = nonAscii & ~(cont | l2 | l3);
    const unsigned bad = (other | ((cont ^ expected) & 0xFFFF) | e0Short) | 0x10000;
    // Take the characters that end before the first bad byte; one that
    // starts one or two bytes before it may be involved, and so may one cut
    // by the block end (the bit above the block counts as bad).
    unsigned end = static_cast<unsigned>(__builtin_ctz(bad));
    const unsigned leadBefore = ((l2 | l3) << 1) >> end & 1;
    const unsigned lead3TwoBefore = (l3 << 2) >> end & 1 & ~leadBefore;
    end -= leadBefore + 2 * lead3TwoBefore;
    if (end == 0)
        return {0, 0};
    const unsigned starts = ~cont & ((1u << end) - 1);

    const __m128i b1 = _mm_srli_si128(w, 1), b2 = _mm_srli_si128(w, 2);
    const __m128i ascii = _mm_cmpgt_epi8(w, _mm_set1_epi8(-1));
    Zyn8u* out = reinterpret_cast<Zyn8u*>(dst);
    const __m128i low = decodeHalf<Swap>(_mm_unpacklo_epi8(w, zero), _mm_unpacklo_epi8(b1, zero),
                                         _mm_unpacklo_epi8(b2, zero), _mm_unpacklo_epi8(ascii, ascii),
                                         _mm_unpacklo_epi8(lead3, lead3));
    const __m128i high = decodeHalf<Swap>(_mm_unpackhi_epi8(w, zero), _mm_unpackhi_epi8(b1, zero),
                                          _mm_unpackhi_epi8(b2, zero), _mm_unpackhi_epi8(ascii, ascii),
                                          _mm_unpackhi_epi8(lead3, lead3));
    const unsigned lowKeep = starts & 0xFF, highKeep = starts >> 8;
    const size_t lowBytes = kUnitPack.bytes[lowKeep], highBytes = kUnitPack.bytes[highKeep];
    const size_t n = lowBytes + highBytes;
    if (n < 16) {
        storePacked(out, low, kUnitPack, lowKeep);
        storePacked(out + lowBytes, high, kUnitPack, highKeep);
        return {end, n / 2};
    }
    // Eight units or more: the first eight and the last eight of the
    // packed units, each assembled from both halves, in two stores.
    const __m128i packedLow = shuffleRow(low, kUnitPack.rows + 16 * lowKeep);
    const __m128i packedHigh = shuffleRow(high, kUnitPack.rows + 16 * highKeep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(packedLow, shuffleRow(packedHigh, kShiftBytes + 16 - lowBytes)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16),
                     _mm_or_si128(shuffleRow(packedLow, kShiftBytes + 16 + (n - 16)),
                                  shuffleRow(packedHigh, kShiftBytes + 16 - (16 - highBytes))));
    return {end, n / 2};
}

template <bool Swap>
Progress utf8To16(const Zyn8u* src, size_t srcLen, Zyn16u* dst, size_t dstCap)
{
    size_t s = 0, d = 0;
    while (s < srcLen && d < dstCap) {
        // Blocks take no lead of four bytes or more, so one at the front
        // (as from emoji) goes straight to the one-character rule.
        if (srcLen - s >= 16 && dstCap - d >= 16 && src[s] < 0xF0) {
            const Progress block = decodeBlock<Swap>(src + s, srcLen - s, dst + d, dstCap - d);
            if (block.read != 0) {
                s += block.read, d += block.written;
                continue;
            }
        }
        uint32_t value = 0;
        const int length = zyn::utf8::decode(src + s, srcLen - s, &value);
        if (value <= 0xFFFF) {
            zyn::simd::storeUnit(dst + d++, unitOut<Swap>(value));
        } else {
            if (dstCap - d < 2)
                break;
            // Values above 0x10FFFF keep their low 20 bits after the offset.
            const uint32_t offset = value - 0x10000;
            zyn::simd::storeUnit(dst + d, unitOut<Swap>(0xD800 | ((offset >> 10) & 0x3FF)));
            zyn::simd::storeUnit(dst + d + 1, unitOut<Swap>(0xDC00 | (offset & 0x3FF)));
            d += 2;
        }
        s += static_cast<size_t>(length);
    }
    return {s, d};
}

template <bool Swap>
inline uint32_t unitIn(const Zyn16u* p)
{
    const Zyn16u u = zyn::simd::loadUnit(p);
    return Swap ? swapped(u) : u;
}

// Spreads bit j of a 4-bit value to bit 2j.
inline unsigned spread(unsigned bits)
{
    static constexpr uint8_t kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                            0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
    return kSpread[bits & 15];
}

inline unsigned laneMask(__m128i mask16)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(mask16, mask16))) & 0xFF;
}

// Encodes the leading units of the 8 at src up to the first surrogate, each
// in one to three bytes. Returns the units consumed (0: let the
// one-character code take the next unit, which may pair) and the bytes
// written (at most 24).
template <bool Swap>
inline Progress encodeBlock(const Zyn16u* src, Zyn8u* dst)
{
    const __m128i v = swapUnits<Swap>(load(src));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top5 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i below80 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m128i below800 = _mm_cmpeq_epi16(top5, zero);
    const unsigned ascii = laneMask(below80);
    if (ascii == 0xFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
        return {8, 8};
    }
    if (laneMask(below800) == 0xFF) {
        // One or two bytes each: the two-byte form built in every lane
        // (lead high, continuation low), ASCII lanes kept as they are.
        const __m128i two = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 2), _mm_set1_epi16(0x1F00)), _mm_and_si128(v, _mm_set1_epi16(0x3F))),
            _mm_set1_epi16(static_cast<short>(0xC080)));
        return {8, storePacked(dst, select(below80, v, two), kOneOrTwoBytePack, ascii)};
    }
    const unsigned surrogates = laneMask(_mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800))));
    const unsigned units = surrogates != 0 ? static_cast<unsigned>(__builtin_ctz(surrogates)) : 8;
    if (units == 0)
        return {0, 0};
    // Per unit a 2-bit code: 0, 1 or 2 for one, two or three bytes, 3 for
    // the units from the first surrogate on, which are left alone.
    const unsigned wide = ~ascii & 0xFF, wider = ~laneMask(below800) & 0xFF, skip = (0xFFu << units) & 0xFF;
    const unsigned codesLow = (spread(wide) + spread(wider)) | 3 * spread(skip);
    const unsigned codesHigh = (spread(wide >> 4) + spread(wider >> 4)) | 3 * spread(skip >> 4);

    const __m128i low6 = _mm_and_si128(v, _mm_set1_epi16(0x3F));
    const __m128i mid6 = _mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x3F));
    const __m128i lead = select(below800, _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0)),
                                _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0)));
    const __m128i first = select(below80, v, lead);
    const __m128i second = _mm_or_si128(select(below800, low6, mid6), _mm_set1_epi16(0x80));
    const __m128i third = _mm_or_si128(low6, _mm_set1_epi16(0x80));
    // One unit's bytes per 32-bit lane, in order: first, second, third.
    const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(second, 8));
    size_t n = storePacked(dst, _mm_unpacklo_epi16(pairs, third), kBytePack, codesLow);
    n += storePacked(dst + n, _mm_unpackhi_epi16(pairs, third), kBytePack, codesHigh);
    return {units, n};
}

// True when all units of a and b are below 0x80 (in the byte order read).
template <bool Swap>
inline bool allAscii(__m128i a, __m128i b)
{
    const __m128i mask = _mm_set1_epi16(static_cast<short>(Swap ? 0x80FF : 0xFF80));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), mask), _mm_setzero_si128())) == 0xFFFF;
}

template <bool Swap>
inline __m128i narrowAscii(__m128i a, __m128i b)
{
    return Swap ? _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)) : _mm_packus_epi16(a, b);
}

template <bool Swap>
Progress utf16To8(const Zyn16u* src, size_t srcLen, Zyn8u* dst, size_t dstCap)
{
    size_t s = 0, d = 0;
    while (s < srcLen && d < dstCap) {
        // Runs of ASCII, sixteen units tested first so that other text pays
        // for one test, then wide blocks; then mixed blocks of eight.
        if (srcLen - s >= 16 && dstCap - d >= 16) {
            const __m128i a = load(src + s), b = load(src + s + 8);
            if (allAscii<Swap>(a, b)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + d), narrowAscii<Swap>(a, b));
                const size_t n = 16 + narrowAsciiRun<simd::Wide, Swap>(src + s + 16, srcLen - s - 16, dst + d + 16,
                                                                       dstCap - d - 16);
                s += n, d += n;
                continue;
            }
        }
        if (srcLen - s >= 8 && dstCap - d >= 24) {
            const Progress block = encodeBlock<Swap>(src + s, dst + d);
            if (block.read != 0) {
                s += block.read, d += block.written;
                continue;
            }
        }
        const uint32_t u = unitIn<Swap>(src + s);
        uint32_t value = u;
        size_t units = 1;
        if (u >= 0xD800 && u < 0xDC00 && srcLen - s >= 2) {
            const uint32_t next = unitIn<Swap>(src + s + 1);
            if (next >= 0xDC00 && next < 0xE000) {
                value = 0x10000 + ((u & 0x3FF) << 10 | (next & 0x3FF));
                units = 2;
            }
        }
        // Shortest form; unpaired surrogates are ordinary three-byte values.
        const size_t room = dstCap - d;
        if (value < 0x80) {
            dst[d++] = static_cast<Zyn8u>(value);
        } else if (value < 0x800) {
            if (room < 2)
                break;
            dst[d] = static_cast<Zyn8u>(0xC0 | (value >> 6));
            dst[d + 1] = static_cast<Zyn8u>(0x80 | (value & 0x3F));
            d += 2;
        } else if (value <= 0xFFFF) {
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

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
