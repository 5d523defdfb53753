// Block copy, move and fill helpers, at the level the suite runs under:
// every offset pairing for small sizes, the thresholds where kernels switch
// (vector counts of every level, cache sizes), overlap in both directions,
// guard bytes around the destination and guard pages around both buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "strings/blocks.h"
#include "support/guard.h"

namespace {

using zyn::test::GuardedBuffer;

// Non-zero on purpose: the zero-fill test tells cleared bytes from untouched ones by comparing
// with this value.
constexpr unsigned char kGuard = 0xEE;
// Slack on each side of the destination. Offsets of up to 15 are added on top, so at least 64 - 15
// = 49 guard bytes always follow the range.
constexpr size_t kSlack = 64;

// A fixed seed makes the bytes the same on every run, since the output sequence of std::mt19937 is
// set by the standard. A failing size and offset can therefore be replayed.
std::vector<unsigned char> pattern(size_t n, uint32_t seed)
{
    std::vector<unsigned char> bytes(n);
    std::mt19937 rng(seed);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

using CopyFn = ZynStatus (*)(const Zyn8u*, Zyn8u*, int32_t);

// Gives the 16-bit copy the CopyFn shape, so that checkCopy can drive it with byte counts. The
// division drops an odd last byte, so callers must pass even lengths and even offsets.
ZynStatus copy16AsBytes(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return ownsCopy_16u(reinterpret_cast<const Zyn16u*>(src), reinterpret_cast<Zyn16u*>(dst), len / 2);
}

ZynStatus move16AsBytes(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return ownsMove_16u(reinterpret_cast<const Zyn16u*>(src), reinterpret_cast<Zyn16u*>(dst), len / 2);
}

// Copies n bytes from source offset `so` to destination offset `dOff` and checks the result
// and that the slack around the destination is untouched.
void checkCopy(CopyFn fn, size_t n, size_t so, size_t dOff, const std::vector<unsigned char>& source)
{
    // Static so that the allocations are reused over several hundred thousand calls. assign()
    // rewrites the whole contents, so no bytes of an earlier call can make this one pass.
    static std::vector<unsigned char> src, dst;
    src.assign(n + 2 * kSlack, 0);
    dst.assign(n + 2 * kSlack, kGuard);
    std::memcpy(src.data() + so, source.data(), n);
    // A failed ASSERT only leaves this helper; the caller's loops go on with the next combination.
    ASSERT_EQ(fn(src.data() + so, dst.data() + kSlack + dOff, static_cast<int32_t>(n)), StatusOk);
    const unsigned char* out = dst.data() + kSlack + dOff;
    ASSERT_EQ(std::memcmp(out, source.data(), n), 0) << "n=" << n << " so=" << so << " do=" << dOff;
    for (const unsigned char* p = dst.data(); p < out; ++p)
        ASSERT_EQ(*p, kGuard) << "wrote before dst, n=" << n;
    for (const unsigned char* p = out + n; p < dst.data() + dst.size(); ++p)
        ASSERT_EQ(*p, kGuard) << "wrote after dst, n=" << n;
}

// Past eight 64-byte vectors, where the widest level starts its loop.
TEST(Blocks, CopiesEverySmallSizeAtEveryOffset)
{
    const auto source = pattern(600, 1);
    for (CopyFn fn : {&ownsCopy_8u, &ownsCopyLarge_8u, &ownsMove_8u})
        for (size_t n = 1; n <= 600; ++n)
            for (size_t so = 0; so < 16; ++so)
                for (size_t dOff = 0; dOff < 16; ++dOff)
                    checkCopy(fn, n, so, dOff, source);
    // Steps of 2 keep both pointers on 16-bit boundaries and the length a whole number of units.
    for (CopyFn fn : {&copy16AsBytes, &move16AsBytes})
        for (size_t n = 2; n <= 600; n += 2)
            for (size_t so = 0; so < 16; so += 2)
                for (size_t dOff = 0; dOff < 16; dOff += 2)
                    checkCopy(fn, n, so, dOff, source);
}

TEST(Blocks, CopiesAroundTheLargeThresholds)
{
    const auto source = pattern(1048577 + 16, 2);
    // Most sizes sit on a power of two or one unit to either side, so an off-by-one in a threshold
    // comparison shows. For the 16-bit copy the masks clear the lowest bit (8193 becomes 8192,
    // offset 15 becomes 14); for the byte functions size_t{false} is 0, the mask is all ones and
    // nothing changes.
    for (size_t n : {8191u, 8192u, 8193u, 65537u, 131071u, 131072u, 131073u, 524289u, 1048575u, 1048576u, 1048577u})
        for (CopyFn fn : {&ownsCopy_8u, &ownsCopyLarge_8u, &ownsMove_8u, &copy16AsBytes})
            for (size_t so : {0u, 1u, 8u, 15u})
                for (size_t dOff : {0u, 3u, 8u, 15u})
                    checkCopy(fn, fn == &copy16AsBytes ? n & ~size_t{1} : n, so & ~size_t{fn == &copy16AsBytes},
                              dOff & ~size_t{fn == &copy16AsBytes}, source);
}

// Larger than half of any cache this suite runs on, so that the
// cache-bypassing copies run where the processor describes its caches.
TEST(Blocks, CopiesBeyondTheCache)
{
    constexpr size_t n = 40u << 20;
    const auto source = pattern(n, 5);
    // Offsets 3 and 7 leave source and destination misaligned relative to each other, and n - 5
    // makes the length odd, so head and tail handling run as well as the bulk loop.
    for (CopyFn fn : {&ownsCopy_8u, &ownsCopyLarge_8u})
        checkCopy(fn, n - 5, 3, 7, source);
}

TEST(Blocks, MovesWithOverlapInBothDirections)
{
    std::mt19937 rng(3);
    for (size_t n : {1u, 3u, 10u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 200u, 255u, 256u, 257u, 511u, 512u, 513u,
                     1000u, 4099u}) {
        for (size_t shift : {1u, 2u, 3u, 7u, 16u, 33u, 64u}) {
            for (bool up : {true, false}) {
                // The highest byte touched is at 5 + shift + n - 1, which leaves 27 bytes behind
                // the move and 5 in front of it.
                std::vector<unsigned char> buffer(n + shift + 32);
                for (auto& b : buffer)
                    b = static_cast<unsigned char>(rng());
                // With `up` the destination lies above the source, so a plain front-to-back copy
                // would overwrite bytes it has yet to read; the other direction has the same
                // problem back to front. Where n <= shift, such as n = 1 and shift = 64, the
                // ranges do not overlap at all.
                const size_t from = up ? 5 : 5 + shift;
                const size_t to = up ? 5 + shift : 5;
                std::vector<unsigned char> expected = buffer;
                std::memmove(expected.data() + to, expected.data() + from, n);
                ASSERT_EQ(ownsMove_8u(buffer.data() + from, buffer.data() + to, static_cast<int32_t>(n)), StatusOk);
                // Compares the whole buffer, so a stray write outside the moved range fails too.
                ASSERT_EQ(buffer, expected) << "n=" << n << " shift=" << shift << " up=" << up;
            }
        }
    }
    // Ten units from 0 to 3 and from 3 to 0, 16-bit.
    for (bool up : {true, false}) {
        // The ranges cover units 0 to 9 and 3 to 12; units 13 to 15 must come through unchanged.
        std::vector<Zyn16u> units(16);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<Zyn16u>(0x1000 + i);
        std::vector<Zyn16u> expected = units;
        std::memmove(expected.data() + (up ? 3 : 0), expected.data() + (up ? 0 : 3), 10 * sizeof(Zyn16u));
        ASSERT_EQ(ownsMove_16u(units.data() + (up ? 0 : 3), units.data() + (up ? 3 : 0), 10), StatusOk);
        EXPECT_EQ(units, expected);
    }
}

TEST(Blocks, ZeroFillsExactlyTheRange)
{
    for (size_t n = 1; n <= 300; ++n) {
        for (size_t offset = 0; offset < 16; ++offset) {
            std::vector<unsigned char> buffer(n + 2 * kSlack, kGuard);
            ASSERT_EQ(ownsZero_8u(buffer.data() + kSlack + offset, static_cast<int32_t>(n)), StatusOk);
            for (size_t i = 0; i < buffer.size(); ++i) {
                const bool inside = i >= kSlack + offset && i < kSlack + offset + n;
                ASSERT_EQ(buffer[i], inside ? 0 : kGuard) << "n=" << n << " offset=" << offset << " i=" << i;
            }
        }
    }
    // For these sizes only the two bytes next to the range are checked as guards, in place of the
    // byte-by-byte scan above.
    for (size_t n : {524288u, 524289u, 1048576u, 33554433u}) {
        std::vector<unsigned char> buffer(n + 2 * kSlack, kGuard);
        ASSERT_EQ(ownsZero_8u(buffer.data() + kSlack + 3, static_cast<int32_t>(n)), StatusOk);
        EXPECT_EQ(buffer[kSlack + 2], kGuard);
        EXPECT_EQ(buffer[kSlack + 3 + n], kGuard);
        std::vector<unsigned char> zeros(n, 0);
        EXPECT_EQ(std::memcmp(buffer.data() + kSlack + 3, zeros.data(), n), 0);
    }
}

TEST(Blocks, ChecksArgumentsFirst)
{
    unsigned char src[4] = {1, 2, 3, 4};
    unsigned char dst[4] = {9, 9, 9, 9};
    Zyn16u src16[2] = {1, 2}, dst16[2] = {9, 9};
    EXPECT_EQ(ownsCopy_8u(nullptr, dst, 4), StatusNullPointer);
    // Both arguments are bad here, and the null pointer has to win over the negative length. The
    // next call pins the same order for a length of 0.
    EXPECT_EQ(ownsCopy_8u(src, nullptr, -1), StatusNullPointer);
    EXPECT_EQ(ownsMove_8u(nullptr, dst, 0), StatusNullPointer);
    EXPECT_EQ(ownsZero_8u(nullptr, 5), StatusNullPointer);
    for (int32_t len : {0, -5}) {
        EXPECT_EQ(ownsCopy_8u(src, dst, len), StatusBadSize);
        EXPECT_EQ(ownsCopyLarge_8u(src, dst, len), StatusBadSize);
        EXPECT_EQ(ownsMove_8u(src, dst, len), StatusBadSize);
        EXPECT_EQ(ownsCopy_16u(src16, dst16, len), StatusBadSize);
        EXPECT_EQ(ownsMove_16u(src16, dst16, len), StatusBadSize);
        EXPECT_EQ(ownsZero_8u(dst, len), StatusBadSize);
    }
    // The rejected calls must not have written to the destination.
    EXPECT_EQ(std::memcmp(dst, "\x09\x09\x09\x09", 4), 0);
    EXPECT_EQ(dst16[0], 9);
}

TEST(Blocks, StayInsideBuffersThatTouchInaccessiblePages)
{
    const auto source = pattern(5000, 4);
    for (size_t n : {1u, 7u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 4096u, 5000u}) {
        for (auto edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start}) {
            GuardedBuffer src(n, edge), dst(n, edge);
            std::memcpy(src.data(), source.data(), n);
            const auto len = static_cast<int32_t>(n);
            for (CopyFn fn : {&ownsCopy_8u, &ownsCopyLarge_8u, &ownsMove_8u}) {
                // Clears the previous function's output, which would otherwise satisfy the
                // comparison below.
                std::memset(dst.data(), 0, n);
                ASSERT_EQ(fn(src.data(), dst.data(), len), StatusOk);
                ASSERT_EQ(std::memcmp(dst.data(), source.data(), n), 0) << n;
            }
            ASSERT_EQ(ownsZero_8u(dst.data(), len), StatusOk);
            if (n % 2 == 0) {
                ASSERT_EQ(ownsCopy_16u(src.as<Zyn16u>(), dst.as<Zyn16u>(), len / 2), StatusOk);
                ASSERT_EQ(ownsMove_16u(src.as<Zyn16u>(), dst.as<Zyn16u>(), len / 2), StatusOk);
                ASSERT_EQ(std::memcmp(dst.data(), source.data(), n), 0) << n;
            }
            // Overlapping moves inside one guarded buffer, both directions.
            if (n > 8) {
                // The first move reads the last byte of the buffer and the second writes it, while
                // both touch the first byte, so each edge is tested in both directions. They come
                // last because they destroy the source text.
                ASSERT_EQ(ownsMove_8u(src.data() + 3, src.data(), len - 3), StatusOk);
                ASSERT_EQ(ownsMove_8u(src.data(), src.data() + 3, len - 3), StatusOk);
            }
        }
    }
}

}  // namespace
