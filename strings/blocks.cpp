// Copy, move and fill kernels, compiled per level over the level's widest
// vector: 16 bytes at SSSE3, 32 at AVX2, 64 at AVX-512 (measured faster
// than 32 from 256 bytes up, and as fast below). The sizes choose a path,
// never a result:
// - up to eight vectors, pieces from both ends that overlap in the middle,
//   every piece loaded before any is stored: no loop, no alignment work, and
//   correct for a move with any overlap;
// - beyond, a loop of four vectors a turn with aligned stores, the first
//   vector and the last four loaded before it and stored after it; a move
//   runs the loop away from the overlap (forward when the source lies above
//   the destination, else backward), so every byte is read before the loop
//   overwrites it;
// - copies larger than half the last-level cache and fills of at least the
//   whole cache store around the cache, only when the processor describes
//   its caches (otherwise those paths are never taken).
// Every read stays inside the source, every write inside the destination.
#include "strings/blocks.h"

#include <cpuid.h>

#include <algorithm>

#include "frame/status.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {

namespace {

using Bytes = unsigned char;
#if ZYN_LEVEL_AVX512
using V = zyn::simd::V512;
#else
using V = zyn::simd::Wide;
#endif
using T = V::T;
constexpr size_t W = V::kBytes;

// Largest cache described by a deterministic-cache-parameters leaf (Intel's
// leaf 4, AMD's 0x8000001D share the format), 0 when the leaf says nothing.
size_t largestCacheOfLeaf(unsigned leaf)
{
    size_t largest = 0;
    for (unsigned index = 0; index < 16; ++index) {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        __cpuid_count(leaf, index, eax, ebx, ecx, edx);
        if ((eax & 0x1f) == 0)
            break;
        const size_t ways = ((ebx >> 22) & 0x3ff) + 1;
        const size_t partitions = ((ebx >> 12) & 0x3ff) + 1;
        const size_t line = (ebx & 0xfff) + 1;
        const size_t sets = static_cast<size_t>(ecx) + 1;
        const size_t size = ways * partitions * line * sets;
        if (size > largest)
            largest = size;
    }
    return largest;
}

// Size in bytes of the largest cache the processor describes, or 0 when it
// does not say.
size_t lastLevelCacheSize()
{
    size_t size = 0;
    // The highest leaf is unsigned, though some compilers declare it int.
    if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) >= 4u)
        size = largestCacheOfLeaf(4);
    if (size == 0 && static_cast<unsigned>(__get_cpuid_max(0x80000000, nullptr)) >= 0x8000001Du)
        size = largestCacheOfLeaf(0x8000001D);
    return size;
}

// Two pieces of type P at both ends of n bytes (sizeof(P) <= n <= 2 sizeof(P)).
template <class P>
inline void endsOf(Bytes* d, const Bytes* s, size_t n)
{
    P first, last;
    std::memcpy(&first, s, sizeof first);
    std::memcpy(&last, s + n - sizeof last, sizeof last);
    std::memcpy(d, &first, sizeof first);
    std::memcpy(d + n - sizeof last, &last, sizeof last);
}

template <class Vec>
inline void vectorEnds(Bytes* d, const Bytes* s, size_t n)
{
    const typename Vec::T first = Vec::load(s), last = Vec::load(s + n - Vec::kBytes);
    Vec::store(d, first);
    Vec::store(d + n - Vec::kBytes, last);
}

// Fewer than two vectors.
inline void transferShort(Bytes* d, const Bytes* s, size_t n)
{
#if ZYN_LEVEL_AVX512
    if (n >= 64)
        return vectorEnds<zyn::simd::V512>(d, s, n);
#endif
#if ZYN_LEVEL_AVX2
    if (n >= 32)
        return vectorEnds<zyn::simd::V256>(d, s, n);
#endif
    if (n >= 16)
        return vectorEnds<zyn::simd::V128>(d, s, n);
    if (n >= 8)
        return endsOf<uint64_t>(d, s, n);
    if (n >= 4)
        return endsOf<uint32_t>(d, s, n);
    if (n >= 2)
        return endsOf<uint16_t>(d, s, n);
    if (n == 1)
        *d = *s;
}

// Two to eight vectors: two or four from each end.
inline void transferMedium(Bytes* d, const Bytes* s, size_t n)
{
    if (n <= 4 * W) {
        const T a0 = V::load(s), a1 = V::load(s + W);
        const T b0 = V::load(s + n - 2 * W), b1 = V::load(s + n - W);
        V::store(d, a0), V::store(d + W, a1);
        V::store(d + n - 2 * W, b0), V::store(d + n - W, b1);
        return;
    }
    const T a0 = V::load(s), a1 = V::load(s + W), a2 = V::load(s + 2 * W), a3 = V::load(s + 3 * W);
    const T b0 = V::load(s + n - 4 * W), b1 = V::load(s + n - 3 * W);
    const T b2 = V::load(s + n - 2 * W), b3 = V::load(s + n - W);
    V::store(d, a0), V::store(d + W, a1), V::store(d + 2 * W, a2), V::store(d + 3 * W, a3);
    V::store(d + n - 4 * W, b0), V::store(d + n - 3 * W, b1);
    V::store(d + n - 2 * W, b2), V::store(d + n - W, b3);
}

enum class Stores { Cached, Streamed, StreamedInChunks };

// Every line of a chunk read once before it is copied, so that the loads
// of the cache-bypassing copy find it on its way in.
constexpr size_t kChunk = 262144;

inline void touchLines(const Bytes* s, size_t n)
{
    volatile Bytes sink = 0;
    for (size_t i = 0; i < n; i += 64)
        sink = sink + s[i];
}

// More than eight vectors, from the first byte up.
template <Stores kStores>
void transferForward(Bytes* d, const Bytes* s, size_t n)
{
    const T head = V::load(s);
    const T t0 = V::load(s + n - 4 * W), t1 = V::load(s + n - 3 * W);
    const T t2 = V::load(s + n - 2 * W), t3 = V::load(s + n - W);
    const size_t start = W - (reinterpret_cast<uintptr_t>(d) & (W - 1));
    for (size_t i = start; i < n - 4 * W; i += 4 * W) {
        if constexpr (kStores == Stores::StreamedInChunks) {
            if ((i - start) % kChunk == 0)
                touchLines(s + i, std::min(kChunk, n - i));
        }
        const T v0 = V::load(s + i), v1 = V::load(s + i + W), v2 = V::load(s + i + 2 * W), v3 = V::load(s + i + 3 * W);
        if constexpr (kStores == Stores::Cached) {
            V::storeAligned(d + i, v0), V::storeAligned(d + i + W, v1);
            V::storeAligned(d + i + 2 * W, v2), V::storeAligned(d + i + 3 * W, v3);
        } else {
            V::stream(d + i, v0), V::stream(d + i + W, v1);
            V::stream(d + i + 2 * W, v2), V::stream(d + i + 3 * W, v3);
        }
    }
    if constexpr (kStores != Stores::Cached)
        _mm_sfence();
    V::store(d + n - 4 * W, t0), V::store(d + n - 3 * W, t1);
    V::store(d + n - 2 * W, t2), V::store(d + n - W, t3);
    V::store(d, head);
}

// More than eight vectors, from the last byte down.
void transferBackward(Bytes* d, const Bytes* s, size_t n)
{
    const T tail = V::load(s + n - W);
    const T h0 = V::load(s), h1 = V::load(s + W), h2 = V::load(s + 2 * W), h3 = V::load(s + 3 * W);
    for (size_t e = n - ((reinterpret_cast<uintptr_t>(d) + n) & (W - 1)); e > 4 * W; e -= 4 * W) {
        const size_t i = e - 4 * W;
        const T v0 = V::load(s + i), v1 = V::load(s + i + W), v2 = V::load(s + i + 2 * W), v3 = V::load(s + i + 3 * W);
        V::storeAligned(d + i + 3 * W, v3), V::storeAligned(d + i + 2 * W, v2);
        V::storeAligned(d + i + W, v1), V::storeAligned(d + i, v0);
    }
    V::store(d, h0), V::store(d + W, h1), V::store(d + 2 * W, h2), V::store(d + 3 * W, h3);
    V::store(d + n - W, tail);
}

// A copy that stays in the cache, more than eight vectors. From 8 KiB the
// processors with AVX2 copy faster with the string instruction (64 KiB:
// 740 ns against 900 ns for the 64-byte loop, memcpy 660-750 ns).
void copyCached(Bytes* d, const Bytes* s, size_t n)
{
#if ZYN_LEVEL_AVX2
    if (n >= 8192) {
        asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
        return;
    }
#endif
    transferForward<Stores::Cached>(d, s, n);
}

void copy(Bytes* d, const Bytes* s, size_t n)
{
    if (n < 2 * W)
        return transferShort(d, s, n);
    if (n <= 8 * W)
        return transferMedium(d, s, n);
    if (n > 131072) {
        const size_t cache = lastLevelCacheSize();
        if (cache != 0 && n > cache / 2)
            return transferForward<Stores::Streamed>(d, s, n);
    }
    copyCached(d, s, n);
}

void copyLarge(Bytes* d, const Bytes* s, size_t n)
{
    if (n >= 1048576) {
        const size_t cache = lastLevelCacheSize();
        if (cache != 0 && n >= cache / 2)
            return transferForward<Stores::StreamedInChunks>(d, s, n);
    }
    if (n < 2 * W)
        return transferShort(d, s, n);
    if (n <= 8 * W)
        return transferMedium(d, s, n);
    copyCached(d, s, n);
}

void move(Bytes* d, const Bytes* s, size_t n)
{
    if (n < 2 * W)
        return transferShort(d, s, n);
    if (n <= 8 * W)
        return transferMedium(d, s, n);
    if (s > d)
        return transferForward<Stores::Cached>(d, s, n);
    if (s < d)
        transferBackward(d, s, n);
}

template <class P>
inline void zeroEnds(Bytes* d, size_t n)
{
    const P z{};
    std::memcpy(d, &z, sizeof z);
    std::memcpy(d + n - sizeof z, &z, sizeof z);
}

void zero(Bytes* d, size_t n)
{
    const T z = V::zero();
    if (n < 2 * W) {
#if ZYN_LEVEL_AVX512
        if (n >= 64) {
            V::store(d, z), V::store(d + n - 64, z);
            return;
        }
#endif
#if ZYN_LEVEL_AVX2
        if (n >= 32) {
            zyn::simd::V256::store(d, _mm256_setzero_si256());
            zyn::simd::V256::store(d + n - 32, _mm256_setzero_si256());
            return;
        }
#endif
        if (n >= 16) {
            zyn::simd::V128::store(d, _mm_setzero_si128());
            zyn::simd::V128::store(d + n - 16, _mm_setzero_si128());
        } else if (n >= 8) {
            zeroEnds<uint64_t>(d, n);
        } else if (n >= 4) {
            zeroEnds<uint32_t>(d, n);
        } else if (n >= 2) {
            zeroEnds<uint16_t>(d, n);
        } else if (n == 1) {
            *d = 0;
        }
        return;
    }
    if (n <= 4 * W) {
        V::store(d, z), V::store(d + W, z), V::store(d + n - 2 * W, z), V::store(d + n - W, z);
        return;
    }
    V::store(d, z);
    const size_t start = W - (reinterpret_cast<uintptr_t>(d) & (W - 1));
    size_t i = start;
    bool streamed = false;
    if (n > 524288) {
        const size_t cache = lastLevelCacheSize();
        if (cache != 0 && n >= cache) {
            for (; i < n - 4 * W; i += 4 * W)
                V::stream(d + i, z), V::stream(d + i + W, z), V::stream(d + i + 2 * W, z), V::stream(d + i + 3 * W, z);
            _mm_sfence();
            streamed = true;
        }
    }
    if (!streamed) {
        for (; i < n - 4 * W; i += 4 * W) {
            V::storeAligned(d + i, z), V::storeAligned(d + i + W, z);
            V::storeAligned(d + i + 2 * W, z), V::storeAligned(d + i + 3 * W, z);
        }
    }
    V::store(d + n - 4 * W, z), V::store(d + n - 3 * W, z), V::store(d + n - 2 * W, z), V::store(d + n - W, z);
}

inline Bytes* bytes(void* p)
{
    return static_cast<Bytes*>(p);
}

inline const Bytes* bytes(const void* p)
{
    return static_cast<const Bytes*>(p);
}

template <class Unit, void (*Kernel)(Bytes*, const Bytes*, size_t)>
ZynStatus transfer(const Unit* src, Unit* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadSize;
    Kernel(bytes(dst), bytes(src), static_cast<size_t>(len) * sizeof(Unit));
    return StatusOk;
}

}  // namespace

ZynStatus ownsCopy_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return transfer<Zyn8u, copy>(src, dst, len);
}

ZynStatus ownsCopy_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return transfer<Zyn16u, copy>(src, dst, len);
}

ZynStatus ownsCopyLarge_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return transfer<Zyn8u, copyLarge>(src, dst, len);
}

ZynStatus ownsMove_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return transfer<Zyn8u, move>(src, dst, len);
}

ZynStatus ownsMove_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return transfer<Zyn16u, move>(src, dst, len);
}

ZynStatus ownsZero_8u(Zyn8u* dst, int32_t len)
{
    if (dst == nullptr)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadSize;
    zero(dst, static_cast<size_t>(len));
    return StatusOk;
}

const ZynBlockKernels kBlockKernels = {
    &ownsCopy_8u, &ownsCopy_16u, &ownsCopyLarge_8u, &ownsMove_8u, &ownsMove_16u, &ownsZero_8u,
};

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
