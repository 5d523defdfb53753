// Comparison: argument checks, the documented results, randomized comparison
// with scalar models at every length and alignment and with one difference
// anywhere in long strings, and mismatches in the last unit before an
// inaccessible page.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/guard.h"
#include "support/text_models.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;

// Every function under test has this shape: it returns a status and writes its answer through the
// last pointer, so one table can hold all forms of a unit width.
template <class U>
using CompareFn = ZynStatus(ZYN_CALL*)(const U*, const U*, int32_t, int32_t*);

// Pairs a library function with the scalar model that must give the same number. The model returns
// its answer directly, so only the library side has a status to check.
template <class U>
struct Form {
    const char* name;
    CompareFn<U> function;
    int32_t (*model)(const U*, const U*, int32_t);
};

template <class U>
int32_t exact(const U* a, const U* b, int32_t n)
{
    // The identity mapping makes the model compare raw units, with no case folding.
    return zyn::test::modelCompare(a, b, n, [](U u) { return u; });
}

// Turns a comparison result of 0 into 1 and anything else into 0, which is the answer the Equal
// forms write.
template <class U>
int32_t equal(const U* a, const U* b, int32_t n)
{
    return exact(a, b, n) == 0;
}

template <class U>
int32_t latin(const U* a, const U* b, int32_t n)
{
    return zyn::test::modelCompare(a, b, n, zyn::test::latinLower<U>);
}

int32_t unicode(const Zyn16u* a, const Zyn16u* b, int32_t n)
{
    // The table is indexed by the unit itself, and at() throws rather than reading past the end if
    // the table is too short.
    const auto& lower = zyn::test::generatorMapping().lower;
    return zyn::test::modelCompare(a, b, n, [&](Zyn16u u) { return lower.at(u); });
}

// A row added here or to the 16-bit table runs through all the table-driven checks. checkArguments
// expects 0 for empty strings from any form other than the two Equal functions.
const Form<Zyn8u> kForms8[] = {
    {"Compare_8u", zynsCompare_8u, exact<Zyn8u>},
    {"Equal_8u", zynsEqual_8u, equal<Zyn8u>},
    {"CompareIgnoreCaseLatin_8u", zynsCompareIgnoreCaseLatin_8u, latin<Zyn8u>},
};

const Form<Zyn16u> kForms16[] = {
    {"Compare_16u", zynsCompare_16u, exact<Zyn16u>},
    {"Equal_16u", zynsEqual_16u, equal<Zyn16u>},
    {"CompareIgnoreCaseLatin_16u", zynsCompareIgnoreCaseLatin_16u, latin<Zyn16u>},
    {"CompareIgnoreCase_16u", zynsCompareIgnoreCase_16u, unicode},
};

template <class U, size_t N>
void checkArguments(const Form<U> (&forms)[N])
{
    for (const Form<U>& form : forms) {
        SCOPED_TRACE(form.name);
        // The units differ on purpose: a function that read them despite a length of 0 would
        // report a difference instead of equality.
        const U a[1] = {1}, b[1] = {2};
        int32_t result = 7;
        EXPECT_EQ(form.function(nullptr, b, 0, &result), StatusNullPointer);
        EXPECT_EQ(form.function(a, nullptr, 0, &result), StatusNullPointer);
        EXPECT_EQ(form.function(a, b, 0, nullptr), StatusNullPointer);
        // With a null pointer and a negative length together, the null pointer is the error
        // reported.
        EXPECT_EQ(form.function(nullptr, b, -1, &result), StatusNullPointer);
        EXPECT_EQ(form.function(a, b, -1, &result), StatusBadLength);
        // 7 is not an answer any form gives for these units, so it shows that none of the failing
        // calls above wrote a result.
        EXPECT_EQ(result, 7);
        EXPECT_EQ(form.function(a, b, 0, &result), StatusOk);
        // Empty strings are equal, which is 1 for the Equal forms and 0 for the others. The casts
        // let both comparisons compile for either unit width; a pointer cast from the other width
        // is only compared, not called.
        EXPECT_EQ(result, form.function == CompareFn<U>(zynsEqual_8u) ||
                                  form.function == CompareFn<U>(zynsEqual_16u)
                              ? 1
                              : 0);
    }
}

TEST(Compare, ArgumentChecksLeaveResultUntouched)
{
    checkArguments(kForms8);
    checkArguments(kForms16);
}

template <class U>
int32_t run(CompareFn<U> function, std::vector<U> a, std::vector<U> b)
{
    // No expected value below is 12345, so a function that returns StatusOk without writing a
    // result fails.
    int32_t result = 12345;
    // Only the size of a is passed on, so a shorter b would be read past its end.
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(function(a.data(), b.data(), static_cast<int32_t>(a.size()), &result), StatusOk);
    return result;
}

TEST(Compare, DocumentedResults)
{
    using V8 = std::vector<Zyn8u>;
    using V16 = std::vector<Zyn16u>;
    EXPECT_EQ(run<Zyn8u>(zynsCompare_8u, V8{'a', 'b', 'c'}, V8{'a', 'b', 'd'}), -1);
    EXPECT_EQ(run<Zyn8u>(zynsCompare_8u, V8{'a', 'b', 'd'}, V8{'a', 'b', 'c'}), 1);
    EXPECT_EQ(run<Zyn8u>(zynsCompare_8u, V8{'a', 'b', 'c'}, V8{'a', 'b', 'c'}), 0);
    // The first difference decides: 'b' - 'a' is 1, and the later 'a' against 'z' does not count.
    EXPECT_EQ(run<Zyn8u>(zynsCompare_8u, V8{'b', 'a'}, V8{'a', 'z'}), 1);
    // Units are subtracted as unsigned values; as signed bytes, 0xFF against 0 would give -1.
    EXPECT_EQ(run<Zyn8u>(zynsCompare_8u, V8{0xFF}, V8{0x00}), 255);
    EXPECT_EQ(run<Zyn16u>(zynsCompare_16u, V16{0xFFFF}, V16{0x0000}), 65535);
    EXPECT_EQ(run<Zyn16u>(zynsCompare_16u, V16{0x0000}, V16{0xFFFF}), -65535);
    EXPECT_EQ(run<Zyn8u>(zynsEqual_8u, V8{'a', 'b'}, V8{'a', 'b'}), 1);
    EXPECT_EQ(run<Zyn8u>(zynsEqual_8u, V8{'a', 'b'}, V8{'a', 'B'}), 0);

    EXPECT_EQ(run<Zyn8u>(zynsCompareIgnoreCaseLatin_8u, V8{'H', 'e', 'l', 'l', 'o'}, V8{'h', 'E', 'L', 'L', 'O'}), 0);
    // Pins the direction of the fold. '_' is 95 and both 'a' and 'A' count as 97, giving -2;
    // folding to upper case would give 95 - 65 = 30.
    EXPECT_EQ(run<Zyn8u>(zynsCompareIgnoreCaseLatin_8u, V8{'_'}, V8{'a'}), -2);
    EXPECT_EQ(run<Zyn8u>(zynsCompareIgnoreCaseLatin_8u, V8{'_'}, V8{'A'}), -2);
    // Letters outside ASCII are not folded here, so 0xC0 and 0xE0 keep their difference of 32.
    EXPECT_EQ(run<Zyn8u>(zynsCompareIgnoreCaseLatin_8u, V8{0xC0}, V8{0xE0}), -32);
    // 'Z' folds to 122 and '[' stays 91, giving 31; the raw units would give -1.
    EXPECT_EQ(run<Zyn8u>(zynsCompareIgnoreCaseLatin_8u, V8{'Z'}, V8{'['}), 31);
    EXPECT_EQ(run<Zyn16u>(zynsCompareIgnoreCaseLatin_16u, V16{'_'}, V16{'A'}), -2);
    EXPECT_EQ(run<Zyn16u>(zynsCompareIgnoreCaseLatin_16u, V16{0xC0}, V16{0xE0}), -32);

    const CompareFn<Zyn16u> fold = zynsCompareIgnoreCase_16u;
    EXPECT_EQ(run(fold, V16{0x0130}, V16{'i'}), 0);
    EXPECT_EQ(run(fold, V16{0x03A3}, V16{0x03C3}), 0);
    // Final sigma is already lower case and is not merged with the ordinary sigma, so 0x03C2 -
    // 0x03C3 remains.
    EXPECT_EQ(run(fold, V16{0x03C2}, V16{0x03C3}), -1);
    EXPECT_EQ(run(fold, V16{0x10A0}, V16{0x10D0}), 0);
    // The Kelvin sign is expected to stay distinct from 'k', and the result is the plain
    // difference, 8383.
    EXPECT_EQ(run(fold, V16{0x212A}, V16{'k'}), 0x212A - 0x6B);
    EXPECT_EQ(run(fold, V16{0x00DF}, V16{0x1E9E}), 0xDF - 0x1E9E);
    EXPECT_EQ(run(fold, V16{'x', 0x0130}, V16{'X', 'I'}), 0);
}

// Pairs that are equal under the fold up to one random position, where they
// may differ; lengths 0..300, both strings at byte offsets 0..15 (16-bit
// strings at odd addresses too).
template <class U, size_t N>
void checkAgainstModel(const Form<U> (&forms)[N])
{
    std::mt19937 rng(777);
    constexpr size_t kMax = 300;
    std::vector<unsigned char> bytesA((kMax + 32) * sizeof(U)), bytesB(bytesA.size());
    for (const Form<U>& form : forms) {
        SCOPED_TRACE(form.name);
        for (size_t len = 0; len <= kMax; ++len) {
            for (size_t offset = 0; offset < 16; ++offset) {
                std::vector<U> a(len), b(len);
                for (size_t i = 0; i < len; ++i) {
                    a[i] = zyn::test::interestingUnit<U>(rng);
                    // One unit in three is raised, one lowered and one left alone.
                    const uint32_t flip = rng() % 3;
                    b[i] = flip == 0 ? zyn::test::latinUpper(a[i]) : flip == 1 ? zyn::test::latinLower(a[i]) : a[i];
                }
                // About three quarters of the non-empty pairs get one replaced unit, which may
                // happen to match. The length test also keeps the modulus from being zero.
                if (len > 0 && rng() % 4 != 0)
                    b[rng() % len] = zyn::test::interestingUnit<U>(rng);
                unsigned char* pa = bytesA.data() + offset;
                // Since 5 is odd, the 16 values of offset give b 16 different offsets at each
                // length, in an order that shifts with len. Length 3 and offset 2 give 13.
                unsigned char* pb = bytesB.data() + (offset * 5 + len) % 16;
                zyn::test::copyBytes(pa, a.data(), len * sizeof(U));
                zyn::test::copyBytes(pb, b.data(), len * sizeof(U));
                int32_t result = 0;
                ASSERT_EQ(form.function(reinterpret_cast<const U*>(pa), reinterpret_cast<const U*>(pb),
                                        static_cast<int32_t>(len), &result),
                          StatusOk);
                // The model reads the vectors, not pa and pb, because dereferencing a misaligned
                // 16-bit pointer is undefined in C++.
                ASSERT_EQ(result, form.model(a.data(), b.data(), static_cast<int32_t>(len)))
                    << "len " << len << " offset " << offset;
            }
        }
    }
}

TEST(Compare, MatchesScalarModelAtEveryLengthAndAlignment)
{
    checkAgainstModel(kForms8);
    checkAgainstModel(kForms16);
}

// Strings long enough for the aligned passes, which test two passes at once
// where both fit: one difference at every position, so every block of every
// pass, the pass left over and the last four blocks each hold it once;
// src2 at several offsets from a block boundary and src1 elsewhere. The
// other units differ only in case.
template <class U, size_t N>
void checkLongAgainstModel(const Form<U> (&forms)[N])
{
    std::mt19937 rng(4242);
    constexpr size_t kLengths[] = {97, 191, 192, 193, 255, 385, 449, 513, 640, 1023, 1200};
    std::vector<unsigned char> bytesA((1200 + 64) * sizeof(U)), bytesB(bytesA.size());
    for (const Form<U>& form : forms) {
        SCOPED_TRACE(form.name);
        for (const size_t len : kLengths) {
            for (const size_t offsetB : {size_t{0}, size_t{1}, size_t{16}, size_t{30}, size_t{33}, size_t{63}}) {
                std::vector<U> a(len), b(len);
                for (size_t i = 0; i < len; ++i) {
                    a[i] = static_cast<U>('a' + rng() % 26);
                    b[i] = rng() % 2 ? zyn::test::latinUpper(a[i]) : a[i];
                }
                // Gives src1 a different offset modulo 32 from src2 for each listed value; 16, for
                // example, gives 19.
                unsigned char* pa = bytesA.data() + (offsetB * 7 + 3) % 32;
                unsigned char* pb = bytesB.data() + offsetB;
                zyn::test::copyBytes(pa, a.data(), len * sizeof(U));
                for (size_t at = 0; at < len; ++at) {
                    std::vector<U> changed = b;
                    // '@' comes just before 'A' and '{' just after 'z', so neither matches a
                    // letter and a fold range one unit too wide would change the result. Under
                    // folding they also give both signs: 'a' - '@' is 33, 'z' - '{' is -1.
                    changed[at] = static_cast<U>(at % 2 ? '{' : '@');
                    zyn::test::copyBytes(pb, changed.data(), len * sizeof(U));
                    int32_t result = 0;
                    ASSERT_EQ(form.function(reinterpret_cast<const U*>(pa), reinterpret_cast<const U*>(pb),
                                            static_cast<int32_t>(len), &result),
                              StatusOk);
                    ASSERT_EQ(result, form.model(a.data(), changed.data(), static_cast<int32_t>(len)))
                        << "len " << len << " at " << at << " offset " << offsetB;
                }
            }
        }
    }
}

TEST(Compare, LongStringsMatchScalarModelWithTheDifferenceAnywhere)
{
    checkLongAgainstModel(kForms8);
    checkLongAgainstModel(kForms16);
}

// Units spread over the whole 16-bit range, against the generator's mapping.
TEST(Compare, UnicodeFoldOverTheWholeUnitRange)
{
    const auto& lower = zyn::test::generatorMapping().lower;
    ASSERT_EQ(lower.size(), 65536u);
    std::vector<Zyn16u> a(65536), b(65536);
    for (size_t u = 0; u < a.size(); ++u) {
        a[u] = static_cast<Zyn16u>(u);
        // The call lowers both sides, so equality over the whole range also needs the mapping to
        // leave its own output unchanged.
        b[u] = lower[u];
    }
    int32_t result = 1;
    ASSERT_EQ(zynsCompareIgnoreCase_16u(a.data(), b.data(), 65536, &result), StatusOk);
    EXPECT_EQ(result, 0);
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        // About half the rounds pair x with its own lower-case form, since two random units would
        // rarely fold to the same value.
        const Zyn16u x = static_cast<Zyn16u>(rng()), y = static_cast<Zyn16u>(rng() % 2 ? rng() : lower[x]);
        ASSERT_EQ(zynsCompareIgnoreCase_16u(&x, &y, 1, &result), StatusOk);
        ASSERT_EQ(result, int32_t{lower[x]} - int32_t{lower[y]}) << std::hex << x << " " << y;
    }
}

// Both strings end at (or start right after) an inaccessible page; the only
// difference is the last unit.
template <class U, size_t N>
void checkGuarded(const Form<U> (&forms)[N])
{
    for (const Form<U>& form : forms) {
        SCOPED_TRACE(form.name);
        for (size_t len = 1; len <= 80; ++len) {
            // End catches reads past the last unit, Start reads before the first.
            for (auto edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start}) {
                GuardedBuffer a(len * sizeof(U), edge), b(len * sizeof(U), edge);
                for (size_t i = 0; i < len; ++i)
                    a.as<U>()[i] = b.as<U>()[i] = static_cast<U>('a' + i % 26);
                // '~' is not a letter and differs from all of 'a' to 'z', so each form must see
                // it. At length 1 the comparing forms give 97 - 126 = -29.
                b.as<U>()[len - 1] = '~';
                int32_t result = 0;
                ASSERT_EQ(form.function(a.as<U>(), b.as<U>(), static_cast<int32_t>(len), &result), StatusOk);
                ASSERT_EQ(result, form.model(a.as<U>(), b.as<U>(), static_cast<int32_t>(len))) << len;
                // Comparing a with itself gives the answer for equal strings, so this proves the
                // last unit really changed the result.
                ASSERT_NE(result, form.model(a.as<U>(), a.as<U>(), static_cast<int32_t>(len))) << len;
            }
        }
    }
}

TEST(Compare, FindsLastUnitMismatchAgainstGuardPage)
{
    checkGuarded(kForms8);
    checkGuarded(kForms16);
}

}  // namespace
