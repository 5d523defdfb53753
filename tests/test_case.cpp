// Case conversion: argument checks, the Latin kernels against a scalar model
// at every length and alignment, reads and writes against guard pages, and
// the Unicode forms unit by unit against the table generator's own mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/guard.h"
#include "support/text_models.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;


// Pairs both entry points of one conversion with its reference. Lengths are in units of U, not
// bytes. The model may be null, so a check that calls it without testing, as checkAgainstModel
// does, takes just the Latin tables.
template <class U>
struct Form {
    const char* name;
    ZynStatus(ZYN_CALL* outOfPlace)(const U*, U*, int32_t);
    ZynStatus(ZYN_CALL* inPlace)(U*, int32_t);
    U (*model)(U);
};

const Form<Zyn8u> kLatin8[] = {
    {"LowercaseLatin_8u", zynsLowercaseLatin_8u, zynsLowercaseLatin_8u_I, zyn::test::latinLower<Zyn8u>},
    {"UppercaseLatin_8u", zynsUppercaseLatin_8u, zynsUppercaseLatin_8u_I, zyn::test::latinUpper<Zyn8u>},
};

const Form<Zyn16u> kLatin16[] = {
    {"LowercaseLatin_16u", zynsLowercaseLatin_16u, zynsLowercaseLatin_16u_I, zyn::test::latinLower<Zyn16u>},
    {"UppercaseLatin_16u", zynsUppercaseLatin_16u, zynsUppercaseLatin_16u_I, zyn::test::latinUpper<Zyn16u>},
};

// No per-unit model here: checkGuarded skips its model comparison for these rows, and
// EveryUnitMatchesGeneratorMapping takes the expected values from generatorMapping(). That test
// finds the direction by comparing the function pointer, so the order of the rows is free.
const Form<Zyn16u> kUnicode[] = {
    {"Lowercase_16u", zynsLowercase_16u, zynsLowercase_16u_I, nullptr},
    {"Uppercase_16u", zynsUppercase_16u, zynsUppercase_16u_I, nullptr},
};

template <class U, size_t N>
void checkArguments(const Form<U> (&forms)[N])
{
    for (const Form<U>& form : forms) {
        SCOPED_TRACE(form.name);
        // One upper and one lower case letter, so a conversion in either direction that ran by
        // mistake would change src; the 7s in dst reveal a stray write.
        U src[2] = {'A', 'a'};
        U dst[2] = {7, 7};
        EXPECT_EQ(form.outOfPlace(nullptr, dst, 0), StatusNullPointer);
        EXPECT_EQ(form.outOfPlace(src, nullptr, 0), StatusNullPointer);
        // Two errors at once fix the order of the checks: the null pointer is reported before the
        // bad length. The calls above also show that null is refused at length 0.
        EXPECT_EQ(form.outOfPlace(nullptr, dst, -1), StatusNullPointer);
        EXPECT_EQ(form.outOfPlace(src, dst, -1), StatusBadLength);
        EXPECT_EQ(form.inPlace(nullptr, 0), StatusNullPointer);
        EXPECT_EQ(form.inPlace(src, -1), StatusBadLength);
        // Length 0 with valid pointers succeeds and, like the refused calls, must leave the four
        // units compared below as they were.
        EXPECT_EQ(form.outOfPlace(src, dst, 0), StatusOk);
        EXPECT_EQ(form.inPlace(src, 0), StatusOk);
        EXPECT_EQ(dst[0], 7);
        EXPECT_EQ(dst[1], 7);
        EXPECT_EQ(src[0], 'A');
        EXPECT_EQ(src[1], 'a');
    }
}

TEST(Case, ArgumentChecksWriteNothing)
{
    checkArguments(kLatin8);
    checkArguments(kLatin16);
    checkArguments(kUnicode);
}

TEST(CaseLatin, BoundaryUnits)
{
    // Holds both ends of each letter range with the neighbours just outside: 0x40 before 'A', '['
    // after 'Z', 0x60 before 'a', '{' after 'z'. 0xC0 and 0xE0 differ by 0x20 like a letter pair,
    // yet stay unchanged.
    const Zyn8u in8[] = {0x40, 'A', 'Z', '[', 0x60, 'a', 'z', '{', 0xC0, 0xE0, 0xFF, 0x00};
    const Zyn8u lower8[] = {0x40, 'a', 'z', '[', 0x60, 'a', 'z', '{', 0xC0, 0xE0, 0xFF, 0x00};
    const Zyn8u upper8[] = {0x40, 'A', 'Z', '[', 0x60, 'A', 'Z', '{', 0xC0, 0xE0, 0xFF, 0x00};
    Zyn8u out8[12];
    ASSERT_EQ(zynsLowercaseLatin_8u(in8, out8, 12), StatusOk);
    EXPECT_TRUE(zyn::test::sameBytes(out8, lower8, 12));
    ASSERT_EQ(zynsUppercaseLatin_8u(in8, out8, 12), StatusOk);
    EXPECT_TRUE(zyn::test::sameBytes(out8, upper8, 12));

    // 0x141 and 0x8041 carry the low byte of 'A' (0x41) and must not change, which catches a
    // kernel that looks at one byte of the unit. 0x8041 and 0xFFFF are also negative when read as
    // signed 16-bit values.
    const Zyn16u in16[] = {0x40, 'A', 'Z', '[', 0x60, 'a', 'z', '{', 0xC0, 0xE0, 0x141, 0x8041, 0xFFFF};
    const Zyn16u lower16[] = {0x40, 'a', 'z', '[', 0x60, 'a', 'z', '{', 0xC0, 0xE0, 0x141, 0x8041, 0xFFFF};
    const Zyn16u upper16[] = {0x40, 'A', 'Z', '[', 0x60, 'A', 'Z', '{', 0xC0, 0xE0, 0x141, 0x8041, 0xFFFF};
    Zyn16u out16[13];
    ASSERT_EQ(zynsLowercaseLatin_16u(in16, out16, 13), StatusOk);
    EXPECT_TRUE(zyn::test::sameBytes(out16, lower16, sizeof out16));
    ASSERT_EQ(zynsUppercaseLatin_16u(in16, out16, 13), StatusOk);
    EXPECT_TRUE(zyn::test::sameBytes(out16, upper16, sizeof out16));
}

// Every length 0..300 at every source and destination offset 0..15 bytes
// (16-bit strings at odd addresses too), out of place, dst == src and in
// place, converted twice; bytes around the destination must stay untouched.
template <class U, size_t N>
void checkAgainstModel(const Form<U> (&forms)[N], bool byteOffsets)
{
    std::mt19937 rng(12345);
    // The padding is in units, the offsets in bytes. A string starts at most 16 + 15 = 31 bytes
    // in, so 300 byte units end by 331 of 396 bytes, and 300 16-bit units by 631 of 792.
    constexpr size_t kMax = 300, kPad = 48;
    std::vector<unsigned char> srcBytes((kMax + 2 * kPad) * sizeof(U)), dstBytes(srcBytes.size());
    for (const Form<U>& form : forms) {
        SCOPED_TRACE(form.name);
        for (size_t len = 0; len <= kMax; ++len) {
            for (size_t offset = 0; offset < 16; offset += byteOffsets ? 1 : sizeof(U)) {
                // Since 7 is odd, the 16 destination offsets meet 16 different source offsets, and
                // len shifts the pairing. At len 3 and offset 2 the source offset is (14 + 3) % 16
                // = 1.
                const size_t srcOffset = (offset * 7 + len) % 16;
                std::vector<U> text(len), expected(len);
                for (size_t i = 0; i < len; ++i) {
                    text[i] = zyn::test::interestingUnit<U>(rng);
                    expected[i] = form.model(text[i]);
                }
                unsigned char* const src = srcBytes.data() + 16 + srcOffset;
                unsigned char* const dst = dstBytes.data() + 16 + offset;
                zyn::test::copyBytes(src, text.data(), len * sizeof(U));
                // Refilled before each conversion, because the previous round left its text here
                // and the scan below relies on 0xA5 everywhere outside the new result.
                std::memset(dstBytes.data(), 0xA5, dstBytes.size());
                ASSERT_EQ(form.outOfPlace(reinterpret_cast<const U*>(src), reinterpret_cast<U*>(dst),
                                          static_cast<int32_t>(len)),
                          StatusOk);
                ASSERT_TRUE(zyn::test::sameBytes(dst, expected.data(), len * sizeof(U))) << len << " " << offset;
                // At length 0 no byte counts as inside, so the whole buffer must still be 0xA5.
                for (size_t i = 0; i < dstBytes.size(); ++i) {
                    const bool inside = &dstBytes[i] >= dst && &dstBytes[i] < dst + len * sizeof(U);
                    if (!inside) {
                        ASSERT_EQ(dstBytes[i], 0xA5) << "written outside at " << len << " " << offset;
                    }
                }
                ASSERT_TRUE(zyn::test::sameBytes(src, text.data(), len * sizeof(U)));

                zyn::test::copyBytes(dst, text.data(), len * sizeof(U));
                ASSERT_EQ(form.inPlace(reinterpret_cast<U*>(dst), static_cast<int32_t>(len)), StatusOk);
                ASSERT_TRUE(zyn::test::sameBytes(dst, expected.data(), len * sizeof(U))) << len << " " << offset;
                // The input is the text just converted in place, so this call checks two things:
                // dst == src is accepted, and a second conversion changes nothing.
                ASSERT_EQ(form.outOfPlace(reinterpret_cast<const U*>(dst), reinterpret_cast<U*>(dst),
                                          static_cast<int32_t>(len)),
                          StatusOk);
                ASSERT_TRUE(zyn::test::sameBytes(dst, expected.data(), len * sizeof(U))) << len << " " << offset;
            }
        }
    }
}

TEST(CaseLatin, MatchesScalarModelAtEveryLengthAndAlignment)
{
    checkAgainstModel(kLatin8, true);
    checkAgainstModel(kLatin16, true);
}

// Strings that end exactly at an inaccessible page or start just after one.
template <class U, size_t N>
void checkGuarded(const Form<U> (&forms)[N])
{
    for (const Form<U>& form : forms) {
        SCOPED_TRACE(form.name);
        for (size_t len = 0; len <= 80; ++len) {
            for (auto edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start}) {
                GuardedBuffer src(len * sizeof(U), edge), dst(len * sizeof(U), edge);
                U* s = src.as<U>();
                // Runs from 'A' (65) to 'z' (65 + 57 = 122) and wraps, covering both cases and the
                // six characters between 'Z' and 'a'.
                for (size_t i = 0; i < len; ++i)
                    s[i] = static_cast<U>('A' + i % 58);
                // Must come before the in-place call, which overwrites s. The final comparison
                // then sets two independent conversions of the same text against each other.
                ASSERT_EQ(form.outOfPlace(s, dst.as<U>(), static_cast<int32_t>(len)), StatusOk);
                ASSERT_EQ(form.inPlace(s, static_cast<int32_t>(len)), StatusOk);
                // s no longer holds the input here, so the model gets each unit from the formula
                // again.
                if (form.model != nullptr) {
                    for (size_t i = 0; i < len; ++i)
                        ASSERT_EQ(s[i], form.model(static_cast<U>('A' + i % 58)));
                }
                ASSERT_TRUE(zyn::test::sameBytes(s, dst.data(), len * sizeof(U)));
            }
        }
    }
}

TEST(Case, StaysInsideGuardedBuffers)
{
    checkGuarded(kLatin8);
    checkGuarded(kLatin16);
    checkGuarded(kUnicode);
}

TEST(CaseTable, CommittedFileMatchesGenerator)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a Windows program cannot start the generator; the Linux builds check the table";
#else
    // ZYNCH_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile
    // time. A nonzero result covers a failed check as well as a python3 that could not be run.
    const std::string command = "python3 " ZYNCH_SOURCE_DIR "/tools/gen_case_table.py --check";
    EXPECT_EQ(std::system(command.c_str()), 0);
#endif
}

// All 65536 units in both directions, out of place and in place, equal the
// generator's mapping; converting the result again changes nothing.
TEST(CaseUnicode, EveryUnitMatchesGeneratorMapping)
{
    const auto& mapping = zyn::test::generatorMapping();
    // Stops the test before expected[u] could index past the end of a short table.
    ASSERT_EQ(mapping.lower.size(), 65536u);
    std::vector<Zyn16u> all(65536), out(65536), again(65536);
    for (size_t u = 0; u < all.size(); ++u)
        all[u] = static_cast<Zyn16u>(u);
    int lowerChanges = 0, upperChanges = 0;
    for (const Form<Zyn16u>& form : kUnicode) {
        const bool lower = form.outOfPlace == zynsLowercase_16u;
        const std::vector<uint16_t>& expected = lower ? mapping.lower : mapping.upper;
        ASSERT_EQ(form.outOfPlace(all.data(), out.data(), 65536), StatusOk);
        for (size_t u = 0; u < all.size(); ++u) {
            ASSERT_EQ(out[u], expected[u]) << form.name << " U+" << std::hex << u;
            (lower ? lowerChanges : upperChanges) += out[u] != u;
        }
        zyn::test::copyBytes(again.data(), all.data(), all.size() * sizeof(Zyn16u));
        ASSERT_EQ(form.inPlace(again.data(), 65536), StatusOk);
        EXPECT_EQ(again, out);
        ASSERT_EQ(form.inPlace(again.data(), 65536), StatusOk);
        EXPECT_EQ(again, out) << "not idempotent";
    }
    // The totals catch what the comparison above cannot: the library and the generator changing
    // together and still agreeing.
    EXPECT_EQ(lowerChanges, 704);
    EXPECT_EQ(upperChanges, 673);
}

TEST(CaseUnicode, NamedMappings)
{
    struct Case {
        Zyn16u unit, lower, upper;
    };
    // Rows are unit, lower, upper. The two directions need not undo each other: 0x10A0 lowers to
    // 0x10D0, but 0x10D0 has no upper form here. 0x01C5 changes both ways, to 0x01C6 and 0x01C4,
    // and the lone surrogate 0xD800 passes through.
    const Case cases[] = {
        {0x0041, 0x0061, 0x0041}, {0x0061, 0x0061, 0x0041}, {0x00B5, 0x00B5, 0x00B5},
        {0x00DF, 0x00DF, 0x00DF}, {0x00FF, 0x00FF, 0x0178}, {0x0130, 0x0069, 0x0130},
        {0x0131, 0x0131, 0x0049}, {0x017F, 0x017F, 0x0053}, {0x018E, 0x0258, 0x018E},
        {0x0258, 0x0258, 0x018E}, {0x01C5, 0x01C6, 0x01C4}, {0x0345, 0x0345, 0x0345},
        {0x03C2, 0x03C2, 0x03C2}, {0x03A3, 0x03C3, 0x03A3}, {0x0400, 0x0400, 0x0400},
        {0x0450, 0x0450, 0x0450}, {0x10A0, 0x10D0, 0x10A0}, {0x10D0, 0x10D0, 0x10D0},
        {0x1E9E, 0x1E9E, 0x1E9E}, {0x1F80, 0x1F80, 0x1F88}, {0x1F88, 0x1F80, 0x1F88},
        {0x1FBC, 0x1FB3, 0x1FBC}, {0x2126, 0x2126, 0x2126}, {0x212A, 0x212A, 0x212A},
        {0x24B6, 0x24D0, 0x24B6}, {0x2170, 0x2170, 0x2160}, {0xFF21, 0xFF41, 0xFF21},
        {0xD800, 0xD800, 0xD800},
    };
    for (const Case& c : cases) {
        // No row expects 0, so a call that returned StatusOk without writing would fail.
        Zyn16u lower = 0, upper = 0;
        ASSERT_EQ(zynsLowercase_16u(&c.unit, &lower, 1), StatusOk);
        ASSERT_EQ(zynsUppercase_16u(&c.unit, &upper, 1), StatusOk);
        EXPECT_EQ(lower, c.lower) << std::hex << c.unit;
        EXPECT_EQ(upper, c.upper) << std::hex << c.unit;
    }
}

}  // namespace
