// Trimming: argument checks, the documented examples, single-unit and set
// trims against scalar models (every length and alignment, sets of 1 to 200
// members with repeats), nothing written past the kept run, and all reads
// inside guarded buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/exports.h"
#include "support/guard.h"
#include "support/text_models.h"
#include "zynch.h"

namespace {

using zyn::test::exportOf;
using zyn::test::GuardedBuffer;

// The signature shared by the exported set trims: string and length, set and length, destination,
// then the kept length as output. An entry whose parameters or calling convention differ does not
// compile into the tables below.
template <class U>
using SetTrim = ZynStatus(ZYN_CALL*)(const U*, int32_t, const U*, int32_t, U*, int32_t*);

// Bit flags: kBoth is kStart | kEnd, so modelTrim can test either end with a single &.
enum Ends { kStart = 1, kEnd = 2, kBoth = 3 };

// Pairs an exported function with the ends it strips. The checks hand ends to modelTrim, so one
// test body serves all three forms, and a row with the wrong ends fails against the model.
template <class U>
struct SetForm {
    const char* name;
    SetTrim<U> function;
    int ends;
};

const SetForm<Zyn8u> kSet8[] = {
    {"TrimCAny_8u", zynsTrimCAny_8u, kBoth},
    {"TrimStartCAny_8u", zynsTrimStartCAny_8u, kStart},
    {"TrimEndCAny_8u", zynsTrimEndCAny_8u, kEnd},
};

const SetForm<Zyn16u> kSet16[] = {
    {"TrimCAny_16u", zynsTrimCAny_16u, kBoth},
    {"TrimStartCAny_16u", zynsTrimStartCAny_16u, kStart},
    {"TrimEndCAny_16u", zynsTrimEndCAny_16u, kEnd},
};

// Kept run [first, last) of the model.
template <class U, class Member>
std::pair<size_t, size_t> modelTrim(const std::vector<U>& s, int ends, Member member)
{
    // The front is scanned first and the back scan stops at first, so the two can't cross when
    // every unit is a member. For "xxxx" with kBoth, first reaches 4 and last stays 4, a kept run
    // of zero units; with kEnd alone the result is [0, 0).
    size_t first = 0, last = s.size();
    if (ends & kStart)
        while (first < last && member(s[first]))
            ++first;
    if (ends & kEnd)
        while (last > first && member(s[last - 1]))
            --last;
    return {first, last};
}

template <class U>
void checkArguments()
{
    constexpr auto trim = exportOf<U, "zynsTrimC_%">;
    constexpr auto trimInPlace = exportOf<U, "zynsTrimC_%_I">;
    // The string would trim to one unit, so a call that went ahead despite a bad argument would
    // change dst[0] from 7 or len from 9.
    const U src[3] = {'x', 'a', 'x'};
    U dst[3] = {7, 7, 7};
    int32_t len = 9;
    EXPECT_EQ(trim(nullptr, 3, 'x', dst, &len), StatusNullPointer);
    EXPECT_EQ(trim(src, 3, 'x', nullptr, &len), StatusNullPointer);
    EXPECT_EQ(trim(src, 3, 'x', dst, nullptr), StatusNullPointer);
    // Two arguments are wrong here: the null pointer must be reported ahead of the negative
    // length.
    EXPECT_EQ(trim(nullptr, -1, 'x', dst, &len), StatusNullPointer);
    EXPECT_EQ(trim(src, -1, 'x', dst, &len), StatusBadLength);
    EXPECT_EQ(trimInPlace(nullptr, &len, 'x'), StatusNullPointer);
    EXPECT_EQ(trimInPlace(dst, nullptr, 'x'), StatusNullPointer);
    // The in-place form takes its input length through the pointer it also writes to, so a
    // rejected length must still read -1 afterwards.
    int32_t negative = -1;
    EXPECT_EQ(trimInPlace(dst, &negative, 'x'), StatusBadLength);
    EXPECT_EQ(negative, -1);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(dst[0], 7);
}

template <class U, size_t N>
void checkSetArguments(const SetForm<U> (&forms)[N])
{
    for (const SetForm<U>& form : forms) {
        SCOPED_TRACE(form.name);
        const U src[3] = {'x', 'a', 'x'}, set[1] = {'x'};
        U dst[3] = {7, 7, 7};
        int32_t len = 9;
        EXPECT_EQ(form.function(nullptr, 3, set, 1, dst, &len), StatusNullPointer);
        EXPECT_EQ(form.function(src, 3, set, 1, nullptr, &len), StatusNullPointer);
        // A null set is an error even with a set length of 0. An empty set therefore needs a
        // non-null pointer, as in the zero-length set call of DocumentedExamples.
        EXPECT_EQ(form.function(src, 3, nullptr, 0, dst, &len), StatusNullPointer);
        EXPECT_EQ(form.function(src, 3, set, 1, dst, nullptr), StatusNullPointer);
        EXPECT_EQ(form.function(src, -1, set, 1, dst, &len), StatusBadLength);
        EXPECT_EQ(form.function(src, 3, set, -1, dst, &len), StatusBadLength);
        EXPECT_EQ(len, 9);
        EXPECT_EQ(dst[0], 7);
    }
}

TEST(Trim, ArgumentChecksWriteNothing)
{
    checkArguments<Zyn8u>();
    checkArguments<Zyn16u>();
    checkSetArguments(kSet8);
    checkSetArguments(kSet16);
}

// Takes the length explicitly, so units past the kept run can be viewed too. n must not be
// negative, since the cast would turn it into a huge size.
std::string text(const Zyn8u* p, int32_t n)
{
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

TEST(Trim, DocumentedExamples)
{
    Zyn8u dst[16];
    // Starts at a value no successful trim can return, so a call that forgets to store the length
    // is noticed.
    int32_t len = -5;
    const std::string s = "xxabcxx";
    const auto* src = reinterpret_cast<const Zyn8u*>(s.data());
    ASSERT_EQ(zynsTrimC_8u(src, 7, 'x', dst, &len), StatusOk);
    EXPECT_EQ(text(dst, len), "abc");

    // Refilled because the previous call left "abc" in dst; the '#' then proves that a string
    // trimmed to nothing writes no unit.
    std::memset(dst, '#', sizeof dst);
    ASSERT_EQ(zynsTrimC_8u(reinterpret_cast<const Zyn8u*>("xxxx"), 4, 'x', dst, &len), StatusOk);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(dst[0], '#');
    ASSERT_EQ(zynsTrimC_8u(src, 0, 'x', dst, &len), StatusOk);
    EXPECT_EQ(len, 0);

    const Zyn16u abc[3] = {'a', 'b', 'c'};
    Zyn16u dst16[3] = {};
    ASSERT_EQ(zynsTrimC_16u(abc, 3, 'x', dst16, &len), StatusOk);
    EXPECT_EQ(len, 3);
    EXPECT_TRUE(zyn::test::sameBytes(abc, dst16, sizeof abc));

    // With dst == src the run moves to the front and the rest stays. In "xxabcxx" the units at 2
    // to 4 are copied over 0 to 2, and positions 3 to 6 still hold "bcxx", which gives "abcbcxx".
    Zyn8u same[8];
    zyn::test::copyBytes(same, "xxabcxx", 7);
    ASSERT_EQ(zynsTrimC_8u(same, 7, 'x', same, &len), StatusOk);
    EXPECT_EQ(text(same, 7), "abcbcxx");
    EXPECT_EQ(len, 3);

    // 20 units of 0x2020, then 15 distinct units (0x114 to 0x122), then 5 more of 0x2020. Since
    // the middle units all differ, a copy that starts at the wrong index can't match.
    Zyn16u mid[40];
    for (int i = 0; i < 40; ++i)
        mid[i] = i < 20 || i >= 35 ? Zyn16u{0x2020} : static_cast<Zyn16u>(0x100 + i);
    Zyn16u before[40];
    zyn::test::copyBytes(before, mid, sizeof mid);
    // len is input as well as output for the in-place call, and still holds 3 from the call
    // before.
    len = 40;
    ASSERT_EQ(zynsTrimC_16u_I(mid, &len, 0x2020), StatusOk);
    EXPECT_EQ(len, 15);
    EXPECT_TRUE(zyn::test::sameBytes(mid, before + 20, 15 * sizeof(Zyn16u)));
    // The 25 units behind the kept run are compared with the same positions of the old contents,
    // not with the shifted ones.
    EXPECT_TRUE(zyn::test::sameBytes(mid + 15, before + 15, 25 * sizeof(Zyn16u)));

    // Three members, "hi", then two members. The three forms keep 2, 4 and 5 units, and a set
    // length of 0 keeps all 7.
    const std::string spaced = " \t hi \t";
    const auto* sp = reinterpret_cast<const Zyn8u*>(spaced.data());
    const auto* set = reinterpret_cast<const Zyn8u*>(" \t");
    ASSERT_EQ(zynsTrimCAny_8u(sp, 7, set, 2, dst, &len), StatusOk);
    EXPECT_EQ(text(dst, len), "hi");
    ASSERT_EQ(zynsTrimStartCAny_8u(sp, 7, set, 2, dst, &len), StatusOk);
    EXPECT_EQ(text(dst, len), "hi \t");
    ASSERT_EQ(zynsTrimEndCAny_8u(sp, 7, set, 2, dst, &len), StatusOk);
    EXPECT_EQ(text(dst, len), " \t hi");
    ASSERT_EQ(zynsTrimCAny_8u(sp, 7, set, 0, dst, &len), StatusOk);
    EXPECT_EQ(text(dst, len), spaced);
    std::memset(dst, '#', sizeof dst);
    // The first three units are all members, so the result is empty and dst must keep its '#'.
    ASSERT_EQ(zynsTrimCAny_8u(sp, 3, set, 2, dst, &len), StatusOk);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(dst[0], '#');
}

// Strings of val runs around random units at every length 0..300 and offset;
// out of place, dst == src, and in place must agree with the model and
// leave every unit past the kept run as it was.
template <class U>
void checkSingleUnit()
{
    constexpr auto trim = exportOf<U, "zynsTrimC_%">;
    constexpr auto trimInPlace = exportOf<U, "zynsTrimC_%_I">;
    std::mt19937 rng(99);
    // The 16-bit value has a nonzero high byte, so a scan that compares just the low byte would
    // not match the model.
    const U val = sizeof(U) == 1 ? U(' ') : U(0x3000);
    constexpr size_t kMax = 300;
    // The 16 spare units leave room for any byte offset from 0 to 15, even at the full 300 units,
    // where 8-bit data ends at byte 315 of 316.
    std::vector<unsigned char> srcBytes((kMax + 16) * sizeof(U)), dstBytes(srcBytes.size());
    for (size_t len = 0; len <= kMax; ++len) {
        for (size_t offset = 0; offset < 16; ++offset) {
            std::vector<U> s(len, val);
            // tail is drawn from what head leaves, so the two runs never overlap: with len 10 and
            // head 4, tail is 0 to 6. The + 1 also keeps both divisors nonzero at len 0.
            const size_t head = rng() % (len + 1), tail = rng() % (len - head + 1);
            // About a third of the middle units are val again, which may lengthen an end run or
            // must survive inside the kept one. Others are val ^ 1, a one-bit near miss that has
            // to stop the scan.
            for (size_t i = head; i < len - tail; ++i)
                s[i] = rng() % 3 == 0 ? val : static_cast<U>(rng() % 3 == 0 ? val ^ 1 : rng());
            const auto [first, last] = modelTrim(s, kBoth, [&](U u) { return u == val; });
            const size_t kept = last - first;
            // Offsets count bytes, not units. As 3 and 16 share no factor, the 16 rounds of a
            // length visit all 16 source offsets, and adding len changes which destination offset
            // each is paired with.
            unsigned char* src = srcBytes.data() + (offset * 3 + len) % 16;
            unsigned char* dst = dstBytes.data() + offset;
            zyn::test::copyBytes(src, s.data(), len * sizeof(U));
            // The whole buffer is refilled each round, because the loops below check the bytes
            // before dst as well as those after the kept run.
            std::memset(dstBytes.data(), 0x5A, dstBytes.size());
            int32_t outLen = -1;
            ASSERT_EQ(trim(reinterpret_cast<const U*>(src), static_cast<int32_t>(len), val, reinterpret_cast<U*>(dst),
                           &outLen),
                      StatusOk);
            ASSERT_EQ(outLen, static_cast<int32_t>(kept)) << len;
            ASSERT_TRUE(zyn::test::sameBytes(dst, s.data() + first, kept * sizeof(U))) << len;
            for (unsigned char* p = dst + kept * sizeof(U); p < dstBytes.data() + dstBytes.size(); ++p)
                ASSERT_EQ(*p, 0x5A);
            for (unsigned char* p = dstBytes.data(); p < dst; ++p)
                ASSERT_EQ(*p, 0x5A);

            // Form 0 is the in-place entry, form 1 the ordinary one with dst == src. The string is
            // copied in anew for each, since the form before has moved units within it.
            for (int form = 0; form < 2; ++form) {
                zyn::test::copyBytes(dst, s.data(), len * sizeof(U));
                int32_t ioLen = static_cast<int32_t>(len);
                U* buffer = reinterpret_cast<U*>(dst);
                ASSERT_EQ(form == 0 ? trimInPlace(buffer, &ioLen, val)
                                    : trim(buffer, static_cast<int32_t>(len), val, buffer, &ioLen),
                          StatusOk);
                ASSERT_EQ(ioLen, static_cast<int32_t>(kept));
                ASSERT_TRUE(zyn::test::sameBytes(dst, s.data() + first, kept * sizeof(U)));
                // Behind the kept run the buffer must still hold the original units of those same
                // positions, hence s.data() + kept rather than s.data() + last.
                ASSERT_TRUE(zyn::test::sameBytes(dst + kept * sizeof(U), s.data() + kept, (len - kept) * sizeof(U)));
            }
        }
    }
}

TEST(TrimC, MatchesModelAtEveryLengthAndAlignment)
{
    checkSingleUnit<Zyn8u>();
    checkSingleUnit<Zyn16u>();
}

// Sets of 1..200 members (with repeats) over a small alphabet, so that runs
// of members are long; the set lies against a guard page, so a read past its
// last member faults.
template <class U, size_t N>
void checkSets(const SetForm<U> (&forms)[N])
{
    std::mt19937 rng(2024);
    // All byte values for 8-bit units; 600 for 16-bit units, so that members and strings also hold
    // values above 0xFF.
    const size_t alphabet = sizeof(U) == 1 ? 256 : 600;
    // Starts at 0: with an empty set no unit is a member, so the model keeps the whole string.
    for (size_t setLen = 0; setLen <= 200; ++setLen) {
        GuardedBuffer setBuffer(setLen * sizeof(U));
        U* set = setBuffer.as<U>();
        // One flag per possible 16-bit value, so a unit of either width indexes it directly.
        // Repeated members set the same flag again and don't alter the model.
        std::vector<bool> member(65536, false);
        // The first distinct entries are drawn from the alphabet and the rest repeat them. With
        // setLen 5 and distinct 2, entries 2 to 4 copy entry 0 or 1, which are already filled in.
        // distinct can't be 0, so the modulo is valid.
        const size_t distinct = 1 + rng() % (setLen + 1);
        for (size_t i = 0; i < setLen; ++i) {
            set[i] = static_cast<U>(i < distinct ? rng() % alphabet : set[rng() % distinct]);
            member[set[i]] = true;
        }
        for (int round = 0; round < 6; ++round) {
            const size_t len = rng() % 120;
            std::vector<U> s(len);
            for (U& u : s) {
                // Three quarters of the units come from the set, which makes long runs at both
                // ends. The setLen test also guards the modulo by setLen on the next line.
                const bool pickMember = setLen > 0 && rng() % 4 != 0;
                u = pickMember ? set[rng() % setLen] : static_cast<U>(rng() % alphabet);
            }
            // Rounds alternate between the two edges of the guarded buffer, so reads beyond the
            // end and reads before the start are both covered.
            GuardedBuffer src(len * sizeof(U), round % 2 ? GuardedBuffer::Edge::End : GuardedBuffer::Edge::Start);
            zyn::test::copyBytes(src.data(), s.data(), len * sizeof(U));
            for (const SetForm<U>& form : forms) {
                SCOPED_TRACE(form.name);
                const auto [first, last] = modelTrim(s, form.ends, [&](U u) { return bool(member[u]); });
                // The extra unit keeps data() non-null for an empty string, where a null
                // destination would count as an argument error, and leaves at least one 0xAB
                // behind the kept run to check.
                std::vector<U> dst(len + 1, U(0xAB));
                int32_t outLen = -1;
                ASSERT_EQ(form.function(src.as<U>(), static_cast<int32_t>(len), set, static_cast<int32_t>(setLen),
                                        dst.data(), &outLen),
                          StatusOk);
                ASSERT_EQ(outLen, static_cast<int32_t>(last - first)) << "set " << setLen << " len " << len;
                ASSERT_TRUE(std::equal(s.begin() + first, s.begin() + last, dst.begin()));
                for (size_t i = last - first; i < dst.size(); ++i)
                    ASSERT_EQ(dst[i], U(0xAB));
            }
        }
    }
}

TEST(TrimCAny, MatchesMemberByMemberModel)
{
    checkSets(kSet8);
    checkSets(kSet16);
}

// Strings of one to two blocks against small sets (1 to 8 members): all
// members, and one or two outsiders at every position and pair of positions,
// so the first and the last outsider fall in either block and in their
// overlap. The string lies against a guard page.
template <class U, size_t N>
void checkOneOrTwoBlocks(const SetForm<U> (&forms)[N])
{
    // Units in a 16-byte block: 16 for 8-bit and 8 for 16-bit units. Lengths K to 2 * K are those
    // that two blocks, possibly overlapping, can cover.
    constexpr size_t K = 16 / sizeof(U);
    // A set is the first setLen entries of this array. It includes 0 and a value with the top bit
    // of a byte set, and neither 'q' nor 'r', so those two are outsiders for every set size.
    const U members[8] = {' ', '\t', '\r', '\n', 0, 0xA0, 'x', 0x7F};
    for (size_t setLen = 1; setLen <= 8; ++setLen) {
        auto member = [&](U u) { return std::find(members, members + setLen, u) != members + setLen; };
        for (size_t len = K; len <= 2 * K; ++len) {
            GuardedBuffer src(len * sizeof(U));
            for (size_t i = 0; i <= len; ++i) {
                // An index equal to len means no outsider is placed. i == j == len gives all
                // members, j == len with a smaller i gives one outsider, and i == j below len also
                // gives one, as 'r' replaces 'q'.
                for (size_t j = i; j <= len; ++j) {
                    std::vector<U> s(len);
                    // Mixes the members rather than repeating one run: for 8 members and len 16
                    // the picks go 0, 5, 2, 7, 4, 1, 6, 3 and start over.
                    for (size_t k = 0; k < len; ++k)
                        s[k] = members[(k * 5 + len) % setLen];
                    if (i < len)
                        s[i] = 'q';
                    if (j < len)
                        s[j] = 'r';
                    zyn::test::copyBytes(src.data(), s.data(), len * sizeof(U));
                    for (const SetForm<U>& form : forms) {
                        SCOPED_TRACE(form.name);
                        // With len 16 and outsiders at 3 and 9, the start form keeps [3, 16), the
                        // end form [0, 10) and the form for both ends [3, 10).
                        const auto [first, last] = modelTrim(s, form.ends, member);
                        std::vector<U> dst(len);
                        int32_t outLen = -1;
                        ASSERT_EQ(form.function(src.as<U>(), static_cast<int32_t>(len), members,
                                                static_cast<int32_t>(setLen), dst.data(), &outLen),
                                  StatusOk);
                        ASSERT_EQ(outLen, static_cast<int32_t>(last - first))
                            << "set " << setLen << " len " << len << " at " << i << " " << j;
                        ASSERT_TRUE(std::equal(s.begin() + first, s.begin() + last, dst.begin()));
                    }
                }
            }
        }
    }
}

TEST(TrimCAny, OneOrTwoBlocksMatchModelForSmallSets)
{
    checkOneOrTwoBlocks(kSet8);
    checkOneOrTwoBlocks(kSet16);
}

// Kept runs of every length up to 20 units go to a destination that ends at
// a guard page, so a copy piece past the run faults; sets of two and of six
// members take the splatted and the larger representations.
template <class U, size_t N>
void checkKeptRunIntoGuardedDestination(const SetForm<U> (&forms)[N])
{
    const U set[6] = {' ', '\t', '\r', '\n', 0, 0xA0};
    for (const int32_t setLen : {2, 6}) {
        for (size_t kept = 0; kept <= 20; ++kept) {
            // Three spaces on either side of the letters, so a one-ended trim keeps three units
            // more than kept. At kept 0 the string is six spaces and every form returns an empty
            // run.
            std::vector<U> s(kept + 6, U(' '));
            for (size_t i = 0; i < kept; ++i)
                s[3 + i] = static_cast<U>('a' + i);
            for (const SetForm<U>& form : forms) {
                SCOPED_TRACE(form.name);
                // Testing for space and tab is enough for the six-member set too, because the
                // string holds nothing but spaces and letters.
                const auto [first, last] = modelTrim(s, form.ends, [&](U u) { return u == ' ' || u == '\t'; });
                // Sized to the run this form keeps, not to the string, so there is no slack for a
                // copy that rounds its length up.
                GuardedBuffer dst((last - first) * sizeof(U));
                int32_t outLen = -1;
                ASSERT_EQ(form.function(s.data(), static_cast<int32_t>(s.size()), set, setLen, dst.as<U>(), &outLen),
                          StatusOk);
                ASSERT_EQ(outLen, static_cast<int32_t>(last - first)) << kept;
                ASSERT_TRUE(std::equal(s.begin() + first, s.begin() + last, dst.as<U>())) << kept;
            }
        }
    }
}

TEST(TrimCAny, CopiesShortKeptRunsExactly)
{
    checkKeptRunIntoGuardedDestination(kSet8);
    checkKeptRunIntoGuardedDestination(kSet16);
}

// The single-unit scans must stay inside strings that touch a guard page.
template <class U>
void checkSingleUnitGuarded()
{
    constexpr auto trim = exportOf<U, "zynsTrimC_%">;
    constexpr auto trimInPlace = exportOf<U, "zynsTrimC_%_I">;
    const U val = 'x';
    for (size_t len = 0; len <= 80; ++len) {
        // 0 leaves a string of val alone, 1 puts 'a' first and 2 puts it last. The scan from the
        // opposite end then has to cross the whole string and stop exactly at its edge.
        for (size_t keep = 0; keep <= 2; ++keep) {
            for (auto edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start}) {
                GuardedBuffer buffer(len * sizeof(U), edge);
                U* s = buffer.as<U>();
                for (size_t i = 0; i < len; ++i)
                    s[i] = val;
                if (keep > 0 && len > 0)
                    s[keep == 1 ? 0 : len - 1] = 'a';
                // One unit more than the string, so that data() is not null at len 0.
                std::vector<U> dst(len + 1);
                int32_t outLen = -1;
                ASSERT_EQ(trim(s, static_cast<int32_t>(len), val, dst.data(), &outLen), StatusOk);
                ASSERT_EQ(outLen, keep > 0 && len > 0 ? 1 : 0);
                // The in-place call comes last because it may rewrite s, which the call above
                // reads as its source. Both must report the same length.
                int32_t ioLen = static_cast<int32_t>(len);
                ASSERT_EQ(trimInPlace(s, &ioLen, val), StatusOk);
                ASSERT_EQ(ioLen, outLen);
            }
        }
    }
}

TEST(TrimC, StaysInsideGuardedBuffers)
{
    checkSingleUnitGuarded<Zyn8u>();
    checkSingleUnitGuarded<Zyn16u>();
}

}  // namespace
