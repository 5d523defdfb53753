// Copy, move and fill kernels tuned by size. The thresholds choose a path,
// never a result: small sizes use overlapping-free 8/4/1-byte pieces, medium
// sizes aligned 16-byte stores in 64- or 128-byte steps, and transfers larger
// than half the last-level cache use stores that bypass the cache (only when
// the processor describes its caches; otherwise those paths are never taken).
#include "frame/blocks.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

using Bytes = unsigned char;

// Largest cache described by a deterministic-cache-parameters leaf (Intel's
// leaf 4, AMD's 0x8000001D share the format), 0 when the leaf says nothing.
size_t largestCacheOfLeaf(unsigned leaf)
{
    size_t largest = 0;
    // Each index describes one cache and type 0 ends the list; the bound of 16 stops the loop even
    // if no such terminator turns up.
    for (unsigned index = 0; index < 16; ++index) {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        __cpuid_count(leaf, index, eax, ebx, ecx, edx);
        if ((eax & 0x1f) == 0)
            break;
        // The fields hold each quantity minus one, hence the + 1. Fields of 7, 0 and 63 with ecx
        // 63 give 8 ways * 1 partition * 64 bytes * 64 sets = 32768.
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
// does not say (then the cache-bypassing paths are never taken).
size_t lastLevelCacheSize()
{
    // Nothing is cached here: each call runs cpuid again, so the callers compare the length with a
    // fixed threshold before they ask.
    size_t size = 0;
    // The highest leaf is unsigned, though some compilers declare it int.
    if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) >= 4u)
        size = largestCacheOfLeaf(4);
    // The second leaf is a fallback, tried when leaf 4 is out of range or described no cache.
    if (size == 0 && static_cast<unsigned>(__get_cpuid_max(0x80000000, nullptr)) >= 0x8000001Du)
        size = largestCacheOfLeaf(0x8000001D);
    return size;
}

// All N bytes are read into tmp before any is written, so one piece is correct even when its
// source and destination overlap. The move functions depend on this.
template <size_t N>
inline void piece(Bytes* dst, const Bytes* src)
{
    Bytes tmp[N];
    std::memcpy(tmp, src, N);
    std::memcpy(dst, tmp, N);
}

inline __m128i load16(const Bytes* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The store faults when p is not on a 16-byte boundary, so callers align the destination first;
// sources go through the unaligned load16.
inline void storeAligned16(Bytes* p, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// Fewer than 16 bytes: 8, 4, then 1 to 3 single bytes.
inline void copySmall(Bytes* dst, const Bytes* src, size_t n)
{
    if (n >= 8) {
        piece<8>(dst, src);
        dst += 8, src += 8, n -= 8;
    }
    if (n >= 4) {
        piece<4>(dst, src);
        dst += 4, src += 4, n -= 4;
    }
    while (n-- > 0)
        *dst++ = *src++;
}

// Brings dst to a 16-byte boundary with 1-, 2-, 4- and 8-byte pieces; n >= 16.
inline void alignDestination(Bytes*& dst, const Bytes*& src, size_t& n)
{
    // Distance up to the next 16-byte boundary, 0 when already there. An address ending in hex 5
    // gives 11 = 1 + 2 + 8, and the bits of head pick those pieces. As head is at most 15, n >= 16
    // keeps the subtraction below from wrapping.
    const size_t head = (0u - reinterpret_cast<uintptr_t>(dst)) & 15;
    if (head & 1) { piece<1>(dst, src); dst += 1, src += 1; }
    if (head & 2) { piece<2>(dst, src); dst += 2, src += 2; }
    if (head & 4) { piece<4>(dst, src); dst += 4, src += 4; }
    if (head & 8) { piece<8>(dst, src); dst += 8, src += 8; }
    n -= head;
}

// dst is 16-byte aligned; fewer than 128 bytes: 64, 32 and 16-byte pieces,
// then the small tail.
inline void copyAlignedTail(Bytes* dst, const Bytes* src, size_t n)
{
    // With n below 128 each step is needed at most once: 127 takes 64, 32 and 16 and leaves 15 for
    // copySmall. A larger n would leave too much for it.
    for (size_t step : {size_t{64}, size_t{32}, size_t{16}}) {
        if (n >= step) {
            for (size_t i = 0; i < step; i += 16)
                storeAligned16(dst + i, load16(src + i));
            dst += step, src += step, n -= step;
        }
    }
    copySmall(dst, src, n);
}

// Needs dst on a 16-byte boundary, as the streaming store faults otherwise. At most 15 bytes are
// left for copySmall.
void copyStreaming(Bytes* dst, const Bytes* src, size_t n)
{
    for (; n >= 16; n -= 16, dst += 16, src += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), load16(src));
    // Streaming stores are weakly ordered; the fence puts them ahead of later stores, so another
    // thread that is signalled afterwards sees the copied data.
    _mm_sfence();
    copySmall(dst, src, n);
}

void copyForward(Bytes* dst, const Bytes* src, size_t n)
{
    if (n < 16) {
        copySmall(dst, src, n);
        return;
    }
    // Must come before both the streaming and the 128-byte path, since each writes with aligned
    // stores. The tests below use the length that remains after it.
    alignDestination(dst, src, n);
    if (n > 131072) {
        const size_t cache = lastLevelCacheSize();
        // With an 8 MiB cache, more than 4 MiB must remain to take this path; an unknown size (0)
        // falls through to the ordinary loop.
        if (cache != 0 && n > cache / 2) {
            copyStreaming(dst, src, n);
            return;
        }
    }
    // Runs until fewer than 128 bytes remain, which is the precondition of copyAlignedTail; dst
    // stays aligned because it advances by multiples of 16.
    for (; n >= 128; n -= 128, dst += 128, src += 128) {
        const __m128i v0 = load16(src), v1 = load16(src + 16), v2 = load16(src + 32), v3 = load16(src + 48);
        const __m128i v4 = load16(src + 64), v5 = load16(src + 80), v6 = load16(src + 96), v7 = load16(src + 112);
        storeAligned16(dst, v0), storeAligned16(dst + 16, v1), storeAligned16(dst + 32, v2);
        storeAligned16(dst + 48, v3), storeAligned16(dst + 64, v4), storeAligned16(dst + 80, v5);
        storeAligned16(dst + 96, v6), storeAligned16(dst + 112, v7);
    }
    copyAlignedTail(dst, src, n);
}

// Below 64 bytes: 32, 16, 8, 4 pieces, then the last 1 to 3 bytes.
inline void copyBelow64(Bytes* dst, const Bytes* src, size_t n)
{
    if (n >= 32) { piece<32>(dst, src); dst += 32, src += 32, n -= 32; }
    if (n >= 16) { piece<16>(dst, src); dst += 16, src += 16, n -= 16; }
    if (n >= 8) { piece<8>(dst, src); dst += 8, src += 8, n -= 8; }
    if (n >= 4) { piece<4>(dst, src); dst += 4, src += 4, n -= 4; }
    while (n-- > 0)
        *dst++ = *src++;
}

inline void copy64(Bytes* dst, const Bytes* src)
{
    const __m128i v0 = load16(src), v1 = load16(src + 16), v2 = load16(src + 32), v3 = load16(src + 48);
    storeAligned16(dst, v0), storeAligned16(dst + 16, v1), storeAligned16(dst + 32, v2), storeAligned16(dst + 48, v3);
}

// Lengths below 64 are copied in pieces without aligning. Longer ones align dst, then either
// stream in chunks or copy 64-byte blocks in the order that suits the page offsets, and finish
// with copyBelow64.
void copyLarge(Bytes* dst, const Bytes* src, size_t n)
{
    if (n < 64) {
        copyBelow64(dst, src, n);
        return;
    }
    alignDestination(dst, src, n);
    if (n >= 1048576) {
        const size_t cache = lastLevelCacheSize();
        if (cache != 0 && n >= cache / 2) {
            constexpr size_t kChunk = 262144;
            while (n >= 16) {
                // A chunk is a multiple of 16, so dst stays aligned. With 262244 bytes left, the
                // chunks are 262144 and then 96, and the last 4 bytes go to copyBelow64.
                const size_t chunk = n < kChunk ? n & ~size_t{15} : kChunk;
                // Touch every line of the chunk first so the loads stream in.
                volatile Bytes sink = 0;
                // Reading one byte in every 64 is enough to pull in the cache lines; the volatile
                // sink keeps the compiler from dropping these otherwise useless reads.
                for (size_t i = 0; i < chunk; i += 64)
                    sink = sink + src[i];
                for (size_t i = 0; i < chunk; i += 16)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), load16(src + i));
                dst += chunk, src += chunk, n -= chunk;
            }
            _mm_sfence();
            copyBelow64(dst, src, n);
            return;
        }
    }
    // May be 0: 64 bytes with a 15-byte head leave 49, both loops are skipped and copyBelow64 does
    // the rest.
    const size_t blocks = n / 64;
    // Testing src alone is enough, as dst was aligned above.
    const bool bothAligned = (reinterpret_cast<uintptr_t>(src) & 15) == 0;
    const size_t srcPage = reinterpret_cast<uintptr_t>(src) & 4095;
    const size_t dstPage = reinterpret_cast<uintptr_t>(dst) & 4095;
    // Backward order avoids 4 KiB aliasing between loads and recent stores
    // when the source trails the destination within a page.
    const bool forward = !bothAligned || (srcPage > dstPage && srcPage - dstPage <= 160) ||
                         (srcPage < dstPage && dstPage - srcPage > 3936);
    // The order affects speed, not the result, because the ranges must not overlap. Forward is
    // taken when src leads dst by up to 160 bytes within the page, or by less than 160 across its
    // end: offsets 16 and 4080 differ by 4064, a lead of 32 modulo 4096. Equal offsets with an
    // aligned src go backward.
    if (forward) {
        for (size_t i = 0; i < blocks; ++i)
            copy64(dst + 64 * i, src + 64 * i);
    } else {
        // The test decrements after comparing, so the body sees blocks - 1 down to 0 and the
        // unsigned index never wraps inside it.
        for (size_t i = blocks; i-- > 0;)
            copy64(dst + 64 * i, src + 64 * i);
    }
    copyBelow64(dst + 64 * blocks, src + 64 * blocks, n - 64 * blocks);
}

// Move with src above dst: forward, each piece read before it is written.
void moveForward(Bytes* dst, const Bytes* src, size_t n)
{
    if (n >= 64) {
        // Single bytes are correct for any overlap, even src = dst + 1. At most 15 are moved, so n
        // cannot run out here.
        while ((reinterpret_cast<uintptr_t>(dst) & 15) != 0) {
            *dst++ = *src++;
            --n;
        }
        for (; n >= 64; n -= 64, dst += 64, src += 64) {
            // All 64 bytes are loaded before the first store. With src = dst + 1 the stores
            // overwrite source bytes, but only ones already held in v0 to v3; the next block is
            // read from beyond them.
            const __m128i v0 = load16(src), v1 = load16(src + 16), v2 = load16(src + 32), v3 = load16(src + 48);
            storeAligned16(dst, v0), storeAligned16(dst + 16, v1);
            storeAligned16(dst + 32, v2), storeAligned16(dst + 48, v3);
        }
    }
    // Fewer than 64 bytes remain, so each size is needed at most once: 63 = 32 + 16 + 8 + 4 + 2 +
    // 1.
    if (n >= 32) { piece<32>(dst, src); dst += 32, src += 32, n -= 32; }
    if (n >= 16) { piece<16>(dst, src); dst += 16, src += 16, n -= 16; }
    if (n >= 8) { piece<8>(dst, src); dst += 8, src += 8, n -= 8; }
    if (n >= 4) { piece<4>(dst, src); dst += 4, src += 4, n -= 4; }
    if (n >= 2) { piece<2>(dst, src); dst += 2, src += 2, n -= 2; }
    if (n >= 1) piece<1>(dst, src);
}

// Move with src below dst: backward from the last byte.
void moveBackward(Bytes* dst, const Bytes* src, size_t n)
{
    Bytes* dEnd = dst + n;
    const Bytes* sEnd = src + n;
    if (n >= 64) {
        // The end of the destination is aligned rather than its start, because the blocks below
        // are stored downward from dEnd in multiples of 16.
        while ((reinterpret_cast<uintptr_t>(dEnd) & 15) != 0) {
            *--dEnd = *--sEnd;
            --n;
        }
        for (; n >= 64; n -= 64) {
            // The pointers step down first, so they name the low end of the block. Its stores
            // reach no source byte below sEnd, as dst lies above src, so the bytes still to be
            // read stay intact.
            dEnd -= 64, sEnd -= 64;
            const __m128i v0 = load16(sEnd), v1 = load16(sEnd + 16), v2 = load16(sEnd + 32), v3 = load16(sEnd + 48);
            storeAligned16(dEnd + 48, v3), storeAligned16(dEnd + 32, v2);
            storeAligned16(dEnd + 16, v1), storeAligned16(dEnd, v0);
        }
    }
    // The pieces also step down before copying, working from the high end of the remainder towards
    // its start; ascending pieces could overwrite source bytes not yet read.
    if (n >= 32) { dEnd -= 32, sEnd -= 32, n -= 32; piece<32>(dEnd, sEnd); }
    if (n >= 16) { dEnd -= 16, sEnd -= 16, n -= 16; piece<16>(dEnd, sEnd); }
    if (n >= 8) { dEnd -= 8, sEnd -= 8, n -= 8; piece<8>(dEnd, sEnd); }
    if (n >= 4) { dEnd -= 4, sEnd -= 4, n -= 4; piece<4>(dEnd, sEnd); }
    if (n >= 2) { dEnd -= 2, sEnd -= 2, n -= 2; piece<2>(dEnd, sEnd); }
    if (n >= 1) piece<1>(dEnd - 1, sEnd - 1);
}

// The direction is chosen so that no source byte is overwritten before it is read. For ranges that
// do not overlap either direction would do.
void move(Bytes* dst, const Bytes* src, size_t n)
{
    if (src == dst)
        return;
    if (src > dst)
        moveForward(dst, src, n);
    else
        moveBackward(dst, src, n);
}

void zero(Bytes* dst, size_t n)
{
    if (n < 16) {
        const uint64_t z8 = 0;
        const uint32_t z4 = 0;
        if (n >= 8) {
            std::memcpy(dst, &z8, 8);
            // The second store ends exactly at dst + n and may overlap the first: for n = 11 they
            // cover bytes 0 to 7 and 3 to 10. The 4-byte pair below works the same way for 4 to 7
            // bytes.
            std::memcpy(dst + n - 8, &z8, 8);
        } else if (n >= 4) {
            std::memcpy(dst, &z4, 4);
            std::memcpy(dst + n - 4, &z4, 4);
        } else {
            for (size_t i = 0; i < n; ++i)
                dst[i] = 0;
        }
        return;
    }
    // At least 16 bytes are present here, so clearing a head of up to 15 stays inside the range
    // and the aligned stores can follow.
    const size_t head = (0u - reinterpret_cast<uintptr_t>(dst)) & 15;
    std::memset(dst, 0, head & 15);  // at most 15 bytes, compiled to a few stores
    dst += head, n -= head;
    const __m128i z = _mm_setzero_si128();
    bool streamed = false;
    if (n > 524288) {
        const size_t cache = lastLevelCacheSize();
        // Streaming starts at the full cache size here, not at half of it as in the copies.
        if (cache != 0 && n >= cache) {
            for (; n >= 16; n -= 16, dst += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(dst), z);
            _mm_sfence();
            // The streaming loop leaves fewer than 16 bytes, so after it only the final byte loop
            // has work.
            streamed = true;
        }
    }
    if (!streamed) {
        for (; n >= 64; n -= 64, dst += 64) {
            storeAligned16(dst, z), storeAligned16(dst + 16, z);
            storeAligned16(dst + 32, z), storeAligned16(dst + 48, z);
        }
    }
    // Takes up to three 16-byte stores left over from the 64-byte loop; the last 0 to 15 bytes are
    // cleared singly.
    for (; n >= 16; n -= 16, dst += 16)
        storeAligned16(dst, z);
    for (size_t i = 0; i < n; ++i)
        dst[i] = 0;
}

// The cast comes before the doubling, since len * 2 in 32 bits would overflow above 1073741823.
// Callers reject negative lengths first; one would turn into a huge size here.
inline size_t bytesOf16(int32_t len)
{
    return static_cast<size_t>(len) * 2;
}

}  // namespace

ZynStatus ownsCopy_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    // Pointers are checked before the length, so a null pointer with length 0 answers
    // StatusNullPointer, not StatusBadSize. The other entry points keep the same order.
    if (src == nullptr || dst == nullptr)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadSize;
    copyForward(dst, src, static_cast<size_t>(len));
    return StatusOk;
}

ZynStatus ownsCopy_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadSize;
    // The kernel works on bytes, so the length is doubled; its one-byte alignment piece also copes
    // with an odd dst address.
    copyForward(reinterpret_cast<Bytes*>(dst), reinterpret_cast<const Bytes*>(src), bytesOf16(len));
    return StatusOk;
}

ZynStatus ownsCopyLarge_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadSize;
    copyLarge(dst, src, static_cast<size_t>(len));
    return StatusOk;
}

ZynStatus ownsMove_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadSize;
    // Overlap is allowed here, unlike in the copy functions, because move picks its direction from
    // the two addresses.
    move(dst, src, static_cast<size_t>(len));
    return StatusOk;
}

ZynStatus ownsMove_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadSize;
    move(reinterpret_cast<Bytes*>(dst), reinterpret_cast<const Bytes*>(src), bytesOf16(len));
    return StatusOk;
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
