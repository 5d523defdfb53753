// The three hashes against their plain loops, the documented values, the
// argument checks and the reads they are allowed to make.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/guard.h"
#include "support/hash_model.h"
#include "support/slots.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;
using zyn::test::slotOf;

using Hash8 = ZynStatus(ZYN_CALL*)(const Zyn8u*, int32_t, Zyn32u*);
using Hash16 = ZynStatus(ZYN_CALL*)(const Zyn16u*, int32_t, Zyn32u*);

// The order matters: expected8 in ReadsStayInsideTheString is matched to this array by index. The
// last two entries take the MSCS hash straight from the dispatch slots, so both variants are
// tested whichever one is selected.
const Hash8 kHashes8[] = {zynsHash_8u32u, zynsHashSJ2_8u32u, zynsHashMSCS_8u32u, slotOf<Hash8>(ZynRow_zynsHashMSCS_8u32u, 0),
                          slotOf<Hash8>(ZynRow_zynsHashMSCS_8u32u, 1)};
// Keep the same order as in kHashes8, since expected16 is matched by index too.
const Hash16 kHashes16[] = {zynsHash_16u32u, zynsHashSJ2_16u32u, zynsHashMSCS_16u32u, slotOf<Hash16>(ZynRow_zynsHashMSCS_16u32u, 0),
                            slotOf<Hash16>(ZynRow_zynsHashMSCS_16u32u, 1)};

template <class Unit, class Fn>
Zyn32u hashOf(Fn fn, const std::vector<Unit>& s)
{
    const Unit none = 0;  // an empty string still needs a pointer
    // A recognisable starting value exposes a function that returns StatusOk without storing a
    // hash.
    Zyn32u h = 0xDEADBEEF;
    // EXPECT is needed here because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(fn(s.empty() ? &none : s.data(), static_cast<int32_t>(s.size()), &h), StatusOk);
    return h;
}

TEST(Hash, DocumentedValues)
{
    const std::vector<Zyn8u> abc = {'a', 'b', 'c'}, empty8 = {};
    const std::vector<Zyn16u> abc16 = {'a', 'b', 'c'}, empty16 = {}, l = {0x0141};
    // Starting from 0, doubling and then XORing in the unit gives 0x61, then 0xC2 ^ 0x62 = 0xA0,
    // then 0x140 ^ 0x63 = 0x123.
    EXPECT_EQ(hashOf(zynsHash_8u32u, abc), 0x123u);
    EXPECT_EQ(hashOf(zynsHash_16u32u, abc16), 0x123u);
    // Starting from 0 with h * 31 + unit: 97, then 97 * 31 + 98 = 3105, then 3105 * 31 + 99 =
    // 96354.
    EXPECT_EQ(hashOf(zynsHashSJ2_8u32u, abc), 96354u);
    EXPECT_EQ(hashOf(zynsHashSJ2_16u32u, abc16), 96354u);
    // Starting from 5381 with (h * 33) ^ unit: 177604, then 5860902, then 193409669.
    EXPECT_EQ(hashOf(zynsHashMSCS_8u32u, abc), 193409669u);
    EXPECT_EQ(hashOf(zynsHashMSCS_16u32u, abc16), 193409669u);
    // An empty string needs a valid pointer all the same.
    const Zyn8u byte = 0;
    const Zyn16u unit = 0;
    Zyn32u h = 7;
    for (Hash8 fn : kHashes8) {
        ASSERT_EQ(fn(&byte, 0, &h), StatusOk);
        // With no units the result is the starting value: 0 for the first two hashes and 5381 for
        // the MSCS entries.
        EXPECT_EQ(h, fn == zynsHash_8u32u || fn == zynsHashSJ2_8u32u ? 0u : 5381u);
    }
    for (Hash16 fn : kHashes16) {
        ASSERT_EQ(fn(&unit, 0, &h), StatusOk);
        EXPECT_EQ(h, fn == zynsHash_16u32u || fn == zynsHashSJ2_16u32u ? 0u : 5381u);
    }
    // A single unit hashed from 0 gives the unit itself. 0x141 does not fit in a byte, so a
    // version that dropped the high half would return 0x41.
    EXPECT_EQ(hashOf(zynsHash_16u32u, l), 0x141u);
    EXPECT_EQ(hashOf(zynsHashSJ2_16u32u, l), 0x141u);
}

TEST(Hash, ZeroUnitEndsOnlyTheMscsHash)
{
    const std::vector<Zyn8u> withZero = {'a', 'b', 0, 'c', 'd'}, ab = {'a', 'b'}, leading = {0, 'x'};
    const std::vector<Zyn16u> withZero16 = {'a', 'b', 0, 'c', 'd'}, ab16 = {'a', 'b'};
    for (Hash8 fn : {zynsHashMSCS_8u32u, slotOf<Hash8>(ZynRow_zynsHashMSCS_8u32u, 0), slotOf<Hash8>(ZynRow_zynsHashMSCS_8u32u, 1)}) {
        EXPECT_EQ(hashOf(fn, withZero), hashOf(fn, ab));
        // A zero in first place stops the hash before any unit is mixed in, which leaves the
        // starting value.
        EXPECT_EQ(hashOf(fn, leading), 5381u);
    }
    for (Hash16 fn : {zynsHashMSCS_16u32u, slotOf<Hash16>(ZynRow_zynsHashMSCS_16u32u, 0), slotOf<Hash16>(ZynRow_zynsHashMSCS_16u32u, 1)})
        EXPECT_EQ(hashOf(fn, withZero16), hashOf(fn, ab16));
    // Hash goes on past the zero: "ab" gives 0xA0, and the zero, 'c' and 'd' turn that into 0x140,
    // 0x2E3 and 0x5A2.
    EXPECT_NE(hashOf(zynsHash_8u32u, withZero), hashOf(zynsHash_8u32u, ab));
    EXPECT_EQ(hashOf(zynsHashSJ2_8u32u, withZero), zyn::test::plainHashSJ2(withZero.data(), 5));
}

TEST(Hash, ChecksLeaveTheResultAlone)
{
    const Zyn8u bytes[4] = {};
    const Zyn16u units[4] = {};
    for (Hash8 fn : kHashes8) {
        Zyn32u h = 7;
        EXPECT_EQ(fn(nullptr, 0, &h), StatusNullPointer);
        // With a null pointer and a bad length together, the pointer error is reported, so the
        // pointer check takes precedence. A null source is refused even for length 0.
        EXPECT_EQ(fn(nullptr, -1, &h), StatusNullPointer);
        EXPECT_EQ(fn(bytes, 0, nullptr), StatusNullPointer);
        EXPECT_EQ(fn(bytes, -1, &h), StatusBadLength);
        // The failed calls must not have touched the output, which still holds the 7 from before
        // them.
        EXPECT_EQ(h, 7u);
    }
    for (Hash16 fn : kHashes16) {
        Zyn32u h = 7;
        EXPECT_EQ(fn(nullptr, 0, &h), StatusNullPointer);
        EXPECT_EQ(fn(units, 0, nullptr), StatusNullPointer);
        EXPECT_EQ(fn(units, -1, &h), StatusBadLength);
        EXPECT_EQ(h, 7u);
    }
}

// Every length from 0 to well past the block sizes, with random units (zero
// units included, so the MSCS stop is exercised), against the plain loops;
// 16-bit strings of byte values hash like their 8-bit twins, and the two
// MSCS implementations agree.
TEST(Hash, MatchesPlainLoops)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(5);
    for (int len = 0; len <= 300; ++len) {
        for (int round = 0; round < 4; ++round) {
            std::vector<Zyn8u> s8(static_cast<size_t>(len));
            std::vector<Zyn16u> s16(static_cast<size_t>(len)), wide(static_cast<size_t>(len));
            for (int i = 0; i < len; ++i) {
                const uint32_t r = rng();
                // Round 0 plants extra zeros, about one in 16. Round 1 uses 0xFF throughout, the
                // largest unit, which also lets the MSCS hash run the full length. The other
                // rounds take the low byte of the random number.
                s8[i] = static_cast<Zyn8u>(round == 0 && r % 16 == 0 ? 0 : (round == 1 ? 0xFF : r));
                s16[i] = s8[i];
                // The zero test looks at the low four bits and the value comes from bits 8 to 23,
                // so the choice of zeros does not skew the values.
                wide[i] = static_cast<Zyn16u>(round == 1 ? 0xFFFF : (r % 16 == 0 ? 0 : r >> 8));
            }
            const size_t n = static_cast<size_t>(len);
            using namespace zyn::test;
            EXPECT_EQ(hashOf(zynsHash_8u32u, s8), plainHash(s8.data(), n)) << len;
            EXPECT_EQ(hashOf(zynsHashSJ2_8u32u, s8), plainHashSJ2(s8.data(), n)) << len;
            EXPECT_EQ(hashOf(zynsHashMSCS_8u32u, s8), plainHashMSCS(s8.data(), n)) << len;
            // Both slots are called directly, because the public function reaches only the variant
            // currently selected.
            EXPECT_EQ(hashOf(slotOf<Hash8>(ZynRow_zynsHashMSCS_8u32u, 1), s8), plainHashMSCS(s8.data(), n)) << len;
            EXPECT_EQ(hashOf(slotOf<Hash8>(ZynRow_zynsHashMSCS_8u32u, 0), s8), plainHashMSCS(s8.data(), n)) << len;
            EXPECT_EQ(hashOf(zynsHash_16u32u, wide), plainHash(wide.data(), n)) << len;
            EXPECT_EQ(hashOf(zynsHashSJ2_16u32u, wide), plainHashSJ2(wide.data(), n)) << len;
            EXPECT_EQ(hashOf(slotOf<Hash16>(ZynRow_zynsHashMSCS_16u32u, 1), wide), plainHashMSCS(wide.data(), n)) << len;
            EXPECT_EQ(hashOf(slotOf<Hash16>(ZynRow_zynsHashMSCS_16u32u, 0), wide), plainHashMSCS(wide.data(), n)) << len;
            EXPECT_EQ(hashOf(zynsHash_16u32u, s16), hashOf(zynsHash_8u32u, s8)) << len;
            EXPECT_EQ(hashOf(zynsHashSJ2_16u32u, s16), hashOf(zynsHashSJ2_8u32u, s8)) << len;
            EXPECT_EQ(hashOf(zynsHashMSCS_16u32u, s16), hashOf(zynsHashMSCS_8u32u, s8)) << len;
        }
    }
}

// 16-bit strings at odd addresses hash like aligned ones.
TEST(Hash, OddAddressedUnits)
{
    std::mt19937 rng(7);
    for (size_t len = 0; len <= 70; ++len) {
        std::vector<Zyn16u> units(len);
        for (Zyn16u& u : units)
            u = static_cast<Zyn16u>(rng() % 8 == 0 ? 0 : rng());
        // One spare byte in front moves the units to an odd address, as the vector's own storage
        // starts at an even one.
        std::vector<unsigned char> storage(2 * len + 1);
        // For length 0 the source vector may have a null data pointer, which memcpy must not be
        // given.
        if (len > 0)
            std::memcpy(storage.data() + 1, units.data(), 2 * len);
        const auto* odd = reinterpret_cast<const Zyn16u*>(storage.data() + 1);
        for (Hash16 fn : kHashes16) {
            // Different starting values keep two calls that store nothing from comparing equal.
            Zyn32u aligned = 0, unaligned = 1;
            const Zyn16u none = 0;
            ASSERT_EQ(fn(len ? units.data() : &none, static_cast<int32_t>(len), &aligned), StatusOk);
            ASSERT_EQ(fn(odd, static_cast<int32_t>(len), &unaligned), StatusOk);
            EXPECT_EQ(unaligned, aligned) << len;
        }
    }
}

// Strings that end at an inaccessible page, or start right after one, with
// random units (zero units in one round of two), against the plain loops;
// the 8-bit Hash also starts reading no earlier than the last 32 bytes, so
// bytes before those may be unreadable too.
TEST(Hash, ReadsStayInsideTheString)
{
    using namespace zyn::test;
    std::mt19937 rng(11);
    for (int len = 0; len <= 300; ++len) {
        for (auto edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start}) {
            const size_t n = static_cast<size_t>(len);
            // The sizes are in bytes, so the 16-bit buffer needs 2 * n to put its last unit right
            // at the edge.
            GuardedBuffer bytes(n, edge), units(2 * n, edge);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t r = rng();
                // Extra zeros are planted only at the End edge, where a kernel that looks ahead
                // for the terminator would run into the inaccessible page. At the Start edge zeros
                // come only by chance, so the MSCS hash usually reads further.
                bytes.data()[i] = static_cast<Zyn8u>(edge == GuardedBuffer::Edge::End && r % 16 == 0 ? 0 : r);
                // Testing for remainder 1 instead of 0 puts the planted zeros of the two strings
                // at different positions.
                const auto unit = static_cast<Zyn16u>(edge == GuardedBuffer::Edge::End && r % 16 == 1 ? 0 : r >> 12);
                std::memcpy(units.data() + 2 * i, &unit, 2);
            }
            const Zyn8u* s8 = bytes.data();
            const Zyn16u* s16 = units.as<Zyn16u>();
            // One expected value for each entry of kHashes8, in its order, with the MSCS value
            // repeated for the public function and the two slots.
            const uint32_t expected8[] = {plainHash(s8, n), plainHashSJ2(s8, n), plainHashMSCS(s8, n),
                                          plainHashMSCS(s8, n), plainHashMSCS(s8, n)};
            const uint32_t expected16[] = {plainHash(s16, n), plainHashSJ2(s16, n), plainHashMSCS(s16, n),
                                           plainHashMSCS(s16, n), plainHashMSCS(s16, n)};
            for (size_t k = 0; k < std::size(kHashes8); ++k) {
                Zyn32u h = 0;
                ASSERT_EQ(kHashes8[k](s8, len, &h), StatusOk);
                EXPECT_EQ(h, expected8[k]) << "8-bit hash " << k << " len " << len;
            }
            for (size_t k = 0; k < std::size(kHashes16); ++k) {
                Zyn32u h = 0;
                ASSERT_EQ(kHashes16[k](s16, len, &h), StatusOk);
                EXPECT_EQ(h, expected16[k]) << "16-bit hash " << k << " len " << len;
            }
        }
    }
    // Each later byte shifts the 32-bit hash left by one, so a byte with 32 or more bytes after it
    // has been shifted out entirely. The byte with 31 after it still contributes its lowest bit,
    // so exactly the last 32 bytes can matter.
    GuardedBuffer tail(32, GuardedBuffer::Edge::Start);
    for (int i = 0; i < 32; ++i)
        tail.data()[i] = static_cast<Zyn8u>(i * 13 + 5);
    Zyn32u expected = 0, h = 0;
    ASSERT_EQ(zynsHash_8u32u(tail.data(), 32, &expected), StatusOk);
    // The lengths run from 33 to 4128, and the hash must equal that of the 32 readable bytes
    // alone. Reading one byte further forward would fault instead of giving a wrong value.
    for (int before : {1, 31, 32, 1000, 4096}) {
        // The string begins `before` bytes ahead, in the inaccessible page.
        ASSERT_EQ(zynsHash_8u32u(tail.data() - before, 32 + before, &h), StatusOk);
        EXPECT_EQ(h, expected) << before;
    }
}

}  // namespace
