// Editing and composition: insertion, removal, unit replacement,
// concatenation and splitting. Moving units is left to the block helpers
// (their status is ignored: a zero-length call is simply no work), except
// for the short entries of joins and pieces of splits, where a call per
// piece would cost more than the copy. The unit replacement has kernels of
// its own, 16-byte blocks with a branch-free select, because it touches
// every unit. The split scans for its delimiters itself, a window of 64
// units at a time, so that a piece costs a bit scan rather than a search
// call. 16-bit strings may sit at odd addresses: single units are read and
// written with unaligned accesses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "strings/blocks.h"
#include "frame/impls.h"
#include "frame/status.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {

namespace {

using zyn::anyNegative;
using zyn::anyNull;

inline void copyUnits(const Zyn8u* src, Zyn8u* dst, int32_t len) { ownsCopy_8u(src, dst, len); }
inline void copyUnits(const Zyn16u* src, Zyn16u* dst, int32_t len) { ownsCopy_16u(src, dst, len); }
inline void moveUnits(const Zyn8u* src, Zyn8u* dst, int32_t len) { ownsMove_8u(src, dst, len); }
inline void moveUnits(const Zyn16u* src, Zyn16u* dst, int32_t len) { ownsMove_16u(src, dst, len); }

// The out-of-place insertion copies one large block at a time, which the
// large-transfer copy serves better for bytes.
inline void insertCopy(const Zyn8u* src, Zyn8u* dst, int32_t len) { ownsCopyLarge_8u(src, dst, len); }
inline void insertCopy(const Zyn16u* src, Zyn16u* dst, int32_t len) { ownsCopy_16u(src, dst, len); }

// Up to 16 bytes. Word lengths spread over 2..7 bytes, and a branch per
// size class would mispredict on every other word, so 2..8 bytes take one
// shape: four 2-byte pieces at 0, k, n - 2 - k and n - 2 with
// k = (n - 1) / 3, which leaves no gap wider than 2. (Offsets from min()
// would be compiled into just such a branch.)
inline void copyShort(const unsigned char* s, unsigned char* d, size_t bytes)
{
    if (bytes >= 8) {
        uint64_t first = 0, last = 0;
        std::memcpy(&first, s, 8);
        std::memcpy(&last, s + bytes - 8, 8);
        std::memcpy(d, &first, 8);
        std::memcpy(d + bytes - 8, &last, 8);
    } else if (bytes >= 2) {
        const size_t last = bytes - 2, second = (bytes - 1) / 3, third = last - second;
        uint16_t p0 = 0, p1 = 0, p2 = 0, p3 = 0;
        std::memcpy(&p0, s, 2);
        std::memcpy(&p1, s + second, 2);
        std::memcpy(&p2, s + third, 2);
        std::memcpy(&p3, s + last, 2);
        std::memcpy(d, &p0, 2);
        std::memcpy(d + second, &p1, 2);
        std::memcpy(d + third, &p2, 2);
        std::memcpy(d + last, &p3, 2);
    } else if (bytes == 1) {
        d[0] = s[0];
    }
}

// The entries of a join and the pieces of a split are mostly words and
// lines: up to 256 bytes, 32-byte steps finished by pieces that end exactly
// at the last byte beat a call into the block copy.
template <class Unit>
inline void copyPiece(const Unit* src, Unit* dst, int32_t len)
{
    const size_t bytes = sizeof(Unit) * static_cast<size_t>(len);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    auto* d = reinterpret_cast<unsigned char*>(dst);
    if (bytes <= 16) {
        copyShort(s, d, bytes);
        return;
    }
    if (bytes > 256) {
        copyUnits(src, dst, len);
        return;
    }
    const auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto store = [](unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    if (bytes > 32) {
        for (size_t i = 0; i + 32 < bytes; i += 32) {
            const __m128i a = load(s + i), b = load(s + i + 16);
            store(d + i, a), store(d + i + 16, b);
        }
        const __m128i a = load(s + bytes - 32), b = load(s + bytes - 16);
        store(d + bytes - 32, a), store(d + bytes - 16, b);
    } else {
        const __m128i a = load(s), b = load(s + bytes - 16);
        store(d, a), store(d + bytes - 16, b);
    }
}

// A sum of two non-negative int32 values compared in 64 bits cannot wrap.
inline bool endsBeyond(int32_t start, int32_t count, int32_t len)
{
    return static_cast<int64_t>(start) + count > len;
}

template <class Unit>
ZynStatus insert(const Unit* src, int32_t srcLen, const Unit* ins, int32_t insLen, Unit* dst, int32_t startIndex)
{
    if (anyNull(src, ins, dst))
        return StatusNullPointer;
    if (anyNegative(srcLen, insLen, startIndex) || startIndex > srcLen)
        return StatusBadLength;
    // The head is already in place when dst is src; the tail moves before
    // ins lands, so that case works too.
    if (src != dst)
        insertCopy(src, dst, startIndex);
    moveUnits(src + startIndex, dst + startIndex + insLen, srcLen - startIndex);
    insertCopy(ins, dst + startIndex, insLen);
    return StatusOk;
}

template <class Unit>
ZynStatus insertInPlace(const Unit* ins, int32_t insLen, Unit* srcDst, int32_t* ioLen, int32_t startIndex)
{
    if (anyNull(ins, srcDst, ioLen))
        return StatusNullPointer;
    const int32_t len = *ioLen;
    if (anyNegative(insLen, len, startIndex) || startIndex > len)
        return StatusBadLength;
    // The new length must still be an int32.
    if (insLen > INT32_MAX - len)
        return StatusBadLength;
    if (insLen == 0)
        return StatusOk;
    moveUnits(srcDst + startIndex, srcDst + startIndex + insLen, len - startIndex);
    copyUnits(ins, srcDst + startIndex, insLen);
    *ioLen = len + insLen;
    return StatusOk;
}

template <class Unit>
ZynStatus removeRun(const Unit* src, int32_t srcLen, Unit* dst, int32_t startIndex, int32_t removeLen)
{
    if (anyNull(src, dst))
        return StatusNullPointer;
    if (anyNegative(removeLen, startIndex) || endsBeyond(startIndex, removeLen, srcLen))
        return StatusBadLength;
    copyUnits(src, dst, startIndex);
    copyUnits(src + startIndex + removeLen, dst + startIndex, srcLen - startIndex - removeLen);
    return StatusOk;
}

template <class Unit>
ZynStatus removeInPlace(Unit* srcDst, int32_t* ioLen, int32_t startIndex, int32_t removeLen)
{
    if (anyNull(srcDst, ioLen))
        return StatusNullPointer;
    const int32_t len = *ioLen;
    if (anyNegative(removeLen, len, startIndex) || endsBeyond(startIndex, removeLen, len))
        return StatusBadLength;
    moveUnits(srcDst + startIndex + removeLen, srcDst + startIndex, len - startIndex - removeLen);
    *ioLen = len - removeLen;
    return StatusOk;
}

template <class Unit>
ZynStatus concat(const Unit* src1, int32_t len1, const Unit* src2, int32_t len2, Unit* dst)
{
    if (anyNull(src1, src2, dst))
        return StatusNullPointer;
    if (anyNegative(len1, len2))
        return StatusBadLength;
    copyUnits(src1, dst, len1);
    copyUnits(src2, dst + len1, len2);
    return StatusOk;
}

// Entries are checked as they are reached, so a bad entry leaves the ones
// before it (and their delimiters) in dst.
template <bool Joined, class Unit>
ZynStatus concatList(const Unit* const* srcList, const int32_t* lenList, int32_t listCount, Unit delim, Unit* dst)
{
    if (anyNull(srcList, lenList, dst))
        return StatusNullPointer;
    if (listCount < 1)
        return StatusBadSize;
    for (int32_t i = 0; i < listCount; ++i) {
        const Unit* entry = srcList[i];
        const int32_t len = lenList[i];
        if (entry == nullptr)
            return StatusNullPointer;
        if (len < 0)
            return StatusBadLength;
        if (Joined && i > 0)
            zyn::simd::storeUnit(dst++, delim);
        copyPiece(entry, dst, len);
        dst += len;
    }
    return StatusOk;
}

// Unit replacement kernels. A unit processed twice stays right: once
// replaced it equals newVal, which is either oldVal (no change) or no longer
// a match, so the blocks may overlap each other freely.
template <class Unit>
inline void replaceScalar(const Unit* src, Unit* dst, size_t len, Unit oldVal, Unit newVal)
{
    for (size_t i = 0; i < len; ++i)
    {
        const Unit u = zyn::simd::loadUnit(src + i);
        zyn::simd::storeUnit(dst + i, u == oldVal ? newVal : u);
    }
}

template <class Unit>
inline __m128i equalUnits(__m128i a, __m128i b)
{
    return sizeof(Unit) == 1 ? _mm_cmpeq_epi8(a, b) : _mm_cmpeq_epi16(a, b);
}

template <class Unit>
inline __m128i splat(Unit value)
{
    return sizeof(Unit) == 1 ? _mm_set1_epi8(static_cast<char>(value)) : _mm_set1_epi16(static_cast<short>(value));
}

template <class Unit>
inline __m128i blend(__m128i v, __m128i oldV, __m128i newV)
{
    const __m128i hit = equalUnits<Unit>(v, oldV);
    return _mm_or_si128(_mm_and_si128(hit, newV), _mm_andnot_si128(hit, v));
}

inline __m128i loadPiece(const unsigned char* p, size_t n)
{
    if (n == 8)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    int32_t v = 0;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void storePiece(unsigned char* p, size_t n, __m128i v)
{
    if (n == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        return;
    }
    const int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

// Two overlapping pieces of n bytes (4 or 8) covering `bytes` (n..2n)
// bytes, both loaded before either is stored.
template <class Unit>
inline void replacePair(const Unit* src, Unit* dst, size_t bytes, size_t n, __m128i oldV, __m128i newV)
{
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    auto* d = reinterpret_cast<unsigned char*>(dst);
    const __m128i first = blend<Unit>(loadPiece(s, n), oldV, newV);
    const __m128i last = blend<Unit>(loadPiece(s + bytes - n, n), oldV, newV);
    storePiece(d, n, first);
    storePiece(d + bytes - n, n, last);
}

template <class Unit>
void replaceBlocks(const Unit* src, Unit* dst, size_t len, Unit oldVal, Unit newVal)
{
    constexpr size_t kLanes = 16 / sizeof(Unit);
    const __m128i oldV = splat(oldVal), newV = splat(newVal);
    const size_t bytes = len * sizeof(Unit);
    if (len < kLanes) {
        if (bytes >= 8)
            replacePair(src, dst, bytes, 8, oldV, newV);
        else if (bytes >= 4)
            replacePair(src, dst, bytes, 4, oldV, newV);
        else
            replaceScalar(src, dst, len, oldVal, newVal);
        return;
    }
    size_t i = 0;
#if ZYN_LEVEL_AVX2
    const __m256i oldW = _mm256_broadcastsi128_si256(oldV), newW = _mm256_broadcastsi128_si256(newV);
    for (; i + 2 * kLanes <= len; i += 2 * kLanes) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i hit = sizeof(Unit) == 1 ? _mm256_cmpeq_epi8(v, oldW) : _mm256_cmpeq_epi16(v, oldW);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(v, newW, hit));
    }
#endif
    // Four blocks a step: the loop overhead is shared and the loads run
    // ahead of the stores.
    for (; i + 4 * kLanes <= len; i += 4 * kLanes) {
        __m128i v[4];
        for (size_t k = 0; k < 4; ++k)
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + k * kLanes));
        for (size_t k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + k * kLanes), blend<Unit>(v[k], oldV, newV));
    }
    for (; i + kLanes <= len; i += kLanes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blend<Unit>(v, oldV, newV));
    }
    if (i < len) {
        // The last block ends at len and overlaps units already done.
        i = len - kLanes;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blend<Unit>(v, oldV, newV));
    }
}

template <class Unit>
ZynStatus replaceC(const Unit* src, Unit* dst, int32_t len, Unit oldVal, Unit newVal)
{
    if (anyNull(src, dst))
        return StatusNullPointer;
    if (len < 0)
        return StatusBadLength;
    replaceBlocks(src, dst, static_cast<size_t>(len), oldVal, newVal);
    return StatusOk;
}

// Bits for the units of src[0..16) equal to the delimiter; 16-bit compares
// are packed to bytes first so that every unit has one bit.
inline uint32_t blockHits(const Zyn8u* src, __m128i delim)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, delim)));
}

inline uint32_t blockHits(const Zyn16u* src, __m128i delim)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
    const __m128i hits = _mm_packs_epi16(_mm_cmpeq_epi16(lo, delim), _mm_cmpeq_epi16(hi, delim));
    return static_cast<uint32_t>(_mm_movemask_epi8(hits));
}

// The same for src[0..64).
template <class Unit>
inline uint64_t windowHits(const Unit* src, __m128i delim)
{
#if ZYN_LEVEL_AVX2
    const __m256i wide = _mm256_broadcastsi128_si256(delim);
    const auto half = [&](const Unit* p) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if constexpr (sizeof(Unit) == 1)
            return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, wide)));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
        // The pack interleaves the 128-bit lanes of a and b; the permute
        // puts the units back in order.
        const __m256i packed = _mm256_packs_epi16(_mm256_cmpeq_epi16(a, wide), _mm256_cmpeq_epi16(b, wide));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, 0xD8)));
    };
    return half(src) | static_cast<uint64_t>(half(src + 32)) << 32;
#else
    return blockHits(src, delim) | static_cast<uint64_t>(blockHits(src + 16, delim)) << 16 |
           static_cast<uint64_t>(blockHits(src + 32, delim)) << 32 |
           static_cast<uint64_t>(blockHits(src + 48, delim)) << 48;
#endif
}

// The same for src[0..len), len < 64, reading nothing outside it: whole
// blocks, then one block that ends at len, then for strings shorter than a
// block, unit by unit.
template <class Unit>
inline uint64_t shortHits(const Unit* src, size_t len, Unit delim, __m128i delims)
{
    uint64_t hits = 0;
    size_t i = 0;
    for (; i + 16 <= len; i += 16)
        hits |= static_cast<uint64_t>(blockHits(src + i, delims)) << i;
    if (i < len && len >= 16)
        return hits | static_cast<uint64_t>(blockHits(src + len - 16, delims) >> (16 - (len - i))) << i;
    for (; i < len; ++i)
        hits |= static_cast<uint64_t>(zyn::simd::loadUnit(src + i) == delim) << i;
    return hits;
}

// Calls atDelimiter(i) for the index of every delimiter of src[0..len) in
// increasing order, found a 64-unit window at a time, until it returns
// false; returns whether the whole string was scanned.
template <class Unit, class Visit>
inline bool forEachDelimiter(const Unit* src, size_t len, Unit delim, Visit atDelimiter)
{
    const __m128i delims = splat(delim);
    const auto visit = [&](uint64_t hits, size_t base) {
        for (; hits != 0; hits &= hits - 1)
            if (!atDelimiter(base + static_cast<size_t>(__builtin_ctzll(hits))))
                return false;
        return true;
    };
    if (len < 64)
        return visit(shortHits(src, len, delim, delims), 0);
    size_t base = 0;
    for (; base + 64 <= len; base += 64)
        if (!visit(windowHits(src + base, delims), base))
            return false;
    // The last window ends at len; its units before `base` are done.
    if (base < len)
        return visit(windowHits(src + len - 64, delims) & ~uint64_t{0} << (64 - (len - base)), len - 64);
    return true;
}

// On entry lenList[i] is the capacity of dstList[i]; on return the length
// of piece i. Entries are checked as they are reached: a bad one returns at
// once with the earlier pieces stored and *ioCount as it came.
template <class Unit>
ZynStatus split(const Unit* src, int32_t srcLen, Unit delim, Unit* const* dstList, int32_t* lenList, int32_t* ioCount)
{
    if (anyNull(src, dstList, lenList, ioCount))
        return StatusNullPointer;
    if (srcLen < 0)
        return StatusBadLength;
    const int32_t count = *ioCount;
    if (count < 1)
        return StatusBadSize;
    ZynStatus status = StatusOk;
    const size_t len = static_cast<size_t>(srcLen);
    size_t start = 0;
    int32_t i = 0;
    // Stores the piece that ends at `stop`; false when the split must stop.
    const auto takePiece = [&](size_t stop) {
        Unit* dst = dstList[i];
        if (dst == nullptr) {
            status = StatusNullPointer;
            return false;
        }
        const int32_t capacity = lenList[i];
        if (capacity < 0) {
            status = StatusBadLength;
            return false;
        }
        const int32_t piece = static_cast<int32_t>(stop - start);
        // A piece over its capacity is cut; the next one still starts after it.
        if (piece > capacity)
            status = StatusPieceTruncated;
        const int32_t kept = std::min(piece, capacity);
        lenList[i] = kept;
        copyPiece(src + start, dst, kept);
        start = stop + 1;
        return ++i < count;
    };
    // The last piece has no delimiter after it.
    if (forEachDelimiter(src, len, delim, takePiece) && start < len)
        takePiece(len);
    if (status < 0)
        return status;
    if (i == count && start < len)
        status = StatusSourceLeftOver;
    *ioCount = i;
    return status;
}

}  // namespace

ZynStatus ZYN_CALL ownsInsert_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* ins, int32_t insLen, Zyn8u* dst,
                                 int32_t startIndex)
{
    return insert(src, srcLen, ins, insLen, dst, startIndex);
}

ZynStatus ZYN_CALL ownsInsert_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* ins, int32_t insLen, Zyn16u* dst,
                                  int32_t startIndex)
{
    return insert(src, srcLen, ins, insLen, dst, startIndex);
}

ZynStatus ZYN_CALL ownsInsert_8u_I(const Zyn8u* ins, int32_t insLen, Zyn8u* srcDst, int32_t* ioLen, int32_t startIndex)
{
    return insertInPlace(ins, insLen, srcDst, ioLen, startIndex);
}

ZynStatus ZYN_CALL ownsInsert_16u_I(const Zyn16u* ins, int32_t insLen, Zyn16u* srcDst, int32_t* ioLen,
                                    int32_t startIndex)
{
    return insertInPlace(ins, insLen, srcDst, ioLen, startIndex);
}

ZynStatus ZYN_CALL ownsRemove_8u(const Zyn8u* src, int32_t srcLen, Zyn8u* dst, int32_t startIndex, int32_t removeLen)
{
    return removeRun(src, srcLen, dst, startIndex, removeLen);
}

ZynStatus ZYN_CALL ownsRemove_16u(const Zyn16u* src, int32_t srcLen, Zyn16u* dst, int32_t startIndex,
                                  int32_t removeLen)
{
    return removeRun(src, srcLen, dst, startIndex, removeLen);
}

ZynStatus ZYN_CALL ownsRemove_8u_I(Zyn8u* srcDst, int32_t* ioLen, int32_t startIndex, int32_t removeLen)
{
    return removeInPlace(srcDst, ioLen, startIndex, removeLen);
}

ZynStatus ZYN_CALL ownsRemove_16u_I(Zyn16u* srcDst, int32_t* ioLen, int32_t startIndex, int32_t removeLen)
{
    return removeInPlace(srcDst, ioLen, startIndex, removeLen);
}

ZynStatus ZYN_CALL ownsReplaceC_8u(const Zyn8u* src, Zyn8u* dst, int32_t len, Zyn8u oldVal, Zyn8u newVal)
{
    return replaceC(src, dst, len, oldVal, newVal);
}

ZynStatus ZYN_CALL ownsReplaceC_16u(const Zyn16u* src, Zyn16u* dst, int32_t len, Zyn16u oldVal, Zyn16u newVal)
{
    return replaceC(src, dst, len, oldVal, newVal);
}

ZynStatus ZYN_CALL ownsConcat_8u(const Zyn8u* src1, int32_t len1, const Zyn8u* src2, int32_t len2, Zyn8u* dst)
{
    return concat(src1, len1, src2, len2, dst);
}

ZynStatus ZYN_CALL ownsConcat_16u(const Zyn16u* src1, int32_t len1, const Zyn16u* src2, int32_t len2, Zyn16u* dst)
{
    return concat(src1, len1, src2, len2, dst);
}

ZynStatus ZYN_CALL ownsConcat_8u_D2L(const Zyn8u* const* srcList, const int32_t* lenList, int32_t listCount,
                                     Zyn8u* dst)
{
    return concatList<false>(srcList, lenList, listCount, Zyn8u{0}, dst);
}

ZynStatus ZYN_CALL ownsConcat_16u_D2L(const Zyn16u* const* srcList, const int32_t* lenList, int32_t listCount,
                                      Zyn16u* dst)
{
    return concatList<false>(srcList, lenList, listCount, Zyn16u{0}, dst);
}

ZynStatus ZYN_CALL ownsConcatC_8u_D2L(const Zyn8u* const* srcList, const int32_t* lenList, int32_t listCount,
                                      Zyn8u delim, Zyn8u* dst)
{
    return concatList<true>(srcList, lenList, listCount, delim, dst);
}

ZynStatus ZYN_CALL ownsConcatC_16u_D2L(const Zyn16u* const* srcList, const int32_t* lenList, int32_t listCount,
                                       Zyn16u delim, Zyn16u* dst)
{
    return concatList<true>(srcList, lenList, listCount, delim, dst);
}

ZynStatus ZYN_CALL ownsSplitC_8u_D2L(const Zyn8u* src, int32_t srcLen, Zyn8u delim, Zyn8u* const* dstList,
                                     int32_t* lenList, int32_t* ioCount)
{
    return split(src, srcLen, delim, dstList, lenList, ioCount);
}

ZynStatus ZYN_CALL ownsSplitC_16u_D2L(const Zyn16u* src, int32_t srcLen, Zyn16u delim, Zyn16u* const* dstList,
                                      int32_t* lenList, int32_t* ioCount)
{
    return split(src, srcLen, delim, dstList, lenList, ioCount);
}

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
