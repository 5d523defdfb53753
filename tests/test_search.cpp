// Character and substring search: the argument checks, the documented
// cases, every block path against the scalar model (random inputs at every
// byte alignment, both unit widths, both dispatch slots of every export),
// reads against guard pages, and the linear fallback of the substring search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "frame/dispatch.h"
#include "strings/search.h"
#include "support/exports.h"
#include "support/guard.h"
#include "support/search_model.h"
#include "support/slots.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;

template <class U>
using UnitFn = ZynStatus(ZYN_CALL*)(const U*, int32_t, U, int32_t*);
template <class U>
using StringFn = ZynStatus(ZYN_CALL*)(const U*, int32_t, const U*, int32_t, int32_t*);
template <class U>
using UnitZFn = ZynStatus(ZYN_CALL*)(const U*, U, int32_t*);
template <class U>
using StringZFn = ZynStatus(ZYN_CALL*)(const U*, const U*, int32_t*);

using zyn::test::rowOf;
using zyn::test::slotOf;

constexpr int32_t kUntouched = 12345;
constexpr int32_t kNotOk = INT32_MIN;

// The index an export wrote, or kNotOk when it did not return StatusOk.
template <class Fn, class... Args>
int32_t indexFrom(Fn fn, Args... args)
{
    int32_t index = kUntouched;
    return fn(args..., &index) == StatusOk ? index : kNotOk;
}

template <class U>
std::vector<U> unitsAt(const U* p, int32_t n)
{
    std::vector<U> units(static_cast<size_t>(n));
    if (n > 0)
        std::memcpy(units.data(), p, static_cast<size_t>(n) * sizeof(U));
    return units;
}

template <class U>
std::vector<U> terminatedAt(const U* p)
{
    std::vector<U> units;
    for (U u;; ++p) {
        std::memcpy(&u, p, sizeof u);
        if (u == 0)
            return units;
        units.push_back(u);
    }
}

// Every explicit-length search of width U, under both slots and through the
// internal linear search, against the model. `other` serves as the set and
// as the needle.
template <class U>
testing::AssertionResult searchesAgree(const U* src, int32_t len, const U* other, int32_t otherLen, U val)
{
    using zyn::test::modelFind;
    const std::vector<U> s = unitsAt(src, len), o = unitsAt(other, otherLen);
    const char* const names[] = {"FindC", "FindRevC", "FindCAny", "FindRevCAny", "Find", "FindRev"};
    const int32_t want[] = {zyn::test::modelFindC(s, val),    zyn::test::modelFindRevC(s, val),
                            zyn::test::modelFindCAny(s, o),   zyn::test::modelFindRevCAny(s, o),
                            modelFind(s, o),                  zyn::test::modelFindRev(s, o)};
    for (int slot : {0, 1}) {
        const int32_t got[] = {
            indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindC_%">, slot), src, len, val),
            indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindRevC_%">, slot), src, len, val),
            indexFrom(slotOf<StringFn<U>>(rowOf<U, "zynsFindCAny_%">, slot), src, len, other, otherLen),
            indexFrom(slotOf<StringFn<U>>(rowOf<U, "zynsFindRevCAny_%">, slot), src, len, other, otherLen),
            indexFrom(slotOf<StringFn<U>>(rowOf<U, "zynsFind_%">, slot), src, len, other, otherLen),
            indexFrom(slotOf<StringFn<U>>(rowOf<U, "zynsFindRev_%">, slot), src, len, other, otherLen),
        };
        for (int k = 0; k < 6; ++k)
            if (got[k] != want[k])
                return testing::AssertionFailure() << names[k] << sizeof(U) * 8 << "u slot " << slot << ": got "
                                                   << got[k] << ", want " << want[k] << " (len " << len
                                                   << ", other " << otherLen << ")";
    }
    const int32_t linear[] = {zyn::search::findLinear(src, len, other, otherLen),
                              zyn::search::findRevLinear(src, len, other, otherLen)};
    if (linear[0] != want[4] || linear[1] != want[5])
        return testing::AssertionFailure() << "linear " << sizeof(U) * 8 << "u: got " << linear[0] << "/"
                                           << linear[1] << ", want " << want[4] << "/" << want[5];
    return testing::AssertionSuccess();
}

// The zero-terminated searches, both slots, against the model.
template <class U>
testing::AssertionResult terminatedAgree(const U* src, const U* sub, U val)
{
    const std::vector<U> s = terminatedAt(src), o = terminatedAt(sub);
    const int32_t wantC = val == 0 ? static_cast<int32_t>(s.size()) : zyn::test::modelFindC(s, val);
    const int32_t wantSub = zyn::test::modelFind(s, o);
    for (int slot : {0, 1}) {
        const int32_t gotC = indexFrom(slotOf<UnitZFn<U>>(rowOf<U, "zynsFindC_Z_%">, slot), src, val);
        const int32_t gotSub = indexFrom(slotOf<StringZFn<U>>(rowOf<U, "zynsFind_Z_%">, slot), src, sub);
        if (gotC != wantC || gotSub != wantSub)
            return testing::AssertionFailure() << "FindC_Z/Find_Z " << sizeof(U) * 8 << "u slot " << slot
                                               << ": got " << gotC << "/" << gotSub << ", want " << wantC << "/"
                                               << wantSub << " (len " << s.size() << ", sub " << o.size() << ")";
    }
    return testing::AssertionSuccess();
}

// Random strings over a few unit values per case, so that matches, partial
// needle matches and set hits are frequent; the values themselves span the
// whole unit range.
template <class U>
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    void newAlphabet(bool withZero)
    {
        alphabet_.assign(1 + rng_() % 4, 0);
        for (U& u : alphabet_)
            do
                u = static_cast<U>(rng_());
            while (!withZero && u == 0);
    }
    U unit() { return alphabet_[rng_() % alphabet_.size()]; }
    // A nonzero unit that `s` does not hold.
    U fresh(const std::vector<U>& s)
    {
        for (;;) {
            const U u = static_cast<U>(rng_());
            if (u != 0 && std::find(s.begin(), s.end(), u) == s.end())
                return u;
        }
    }
    // Plants a unit found nowhere else at the first, the last or a random
    // position, and returns it: the only hit, so each end of a scan counts.
    U plant(std::vector<U>& s)
    {
        const U u = fresh(s);
        const uint32_t where = rng_() % 3;
        s[where == 0 ? 0 : where == 1 ? s.size() - 1 : rng_() % s.size()] = u;
        return u;
    }
    U anyUnit() { return rng_() % 4 == 0 ? static_cast<U>(rng_() | 1) : unit(); }
    std::vector<U> text(size_t n)
    {
        std::vector<U> out(n);
        for (U& u : out)
            u = unit();
        return out;
    }
    // A needle of 0..60 units: random, or copied from `s` with sometimes
    // its last unit changed.
    std::vector<U> needle(const std::vector<U>& s)
    {
        const size_t n = rng_() % 61;
        if (rng_() % 2 == 0 || n > s.size())
            return text(n);
        const size_t at = rng_() % (s.size() - n + 1);
        std::vector<U> out(s.begin() + static_cast<ptrdiff_t>(at), s.begin() + static_cast<ptrdiff_t>(at + n));
        if (n > 0 && rng_() % 3 == 0)
            out.back() = anyUnit();
        return out;
    }
    // A set of 0..200 members with repeats; members from the alphabet only
    // as often as this case wants.
    std::vector<U> set()
    {
        std::vector<U> out(rng_() % 201);
        const uint32_t alphabetShare = rng_() % 3;
        for (U& u : out)
            u = rng_() % 8 < alphabetShare ? unit() : static_cast<U>(rng_());
        return out;
    }
    uint32_t next() { return rng_(); }

private:
    std::mt19937 rng_;
    std::vector<U> alphabet_;
};

template <class U>
U* placeAt(std::vector<unsigned char>& bytes, size_t offset, const std::vector<U>& units)
{
    bytes.assign(offset + (units.size() + 1) * sizeof(U), 0);
    if (!units.empty())
        std::memcpy(bytes.data() + offset, units.data(), units.size() * sizeof(U));
    return reinterpret_cast<U*>(bytes.data() + offset);
}

template <class U>
void randomAgainstModel(uint32_t seed)
{
    Generator<U> gen(seed);
    std::vector<unsigned char> srcBytes, otherBytes;
    for (int32_t len = 0; len <= 300; ++len) {
        for (size_t align = 0; align < 16; ++align) {
            gen.newAlphabet(true);
            std::vector<U> s = gen.text(static_cast<size_t>(len));
            const bool planted = len > 0 && gen.next() % 2 == 0;
            const U val = planted ? gen.plant(s) : gen.anyUnit();
            const U* src = placeAt(srcBytes, align, s);
            std::vector<U> set = gen.set();
            if (planted && !set.empty())
                set[gen.next() % set.size()] = val;
            for (const std::vector<U>& o : {gen.needle(s), set}) {
                const U* other = placeAt(otherBytes, (align * 7 + o.size()) % 16, o);
                ASSERT_TRUE(searchesAgree(src, len, other, static_cast<int32_t>(o.size()), val));
            }
            // Zero-terminated: the text, sometimes cut short by a zero unit.
            gen.newAlphabet(false);
            std::vector<U> z = gen.text(static_cast<size_t>(len));
            if (len > 0 && gen.next() % 4 == 0)
                z[gen.next() % z.size()] = 0;
            std::vector<U> zsub = gen.needle(z);
            for (U& u : zsub)
                u = u == 0 ? 1 : u;
            const U* zsrc = placeAt(srcBytes, align, z);
            const U* zother = placeAt(otherBytes, (align * 5 + 3) % 16, zsub);
            ASSERT_TRUE(terminatedAgree(zsrc, zother, gen.next() % 5 == 0 ? U{0} : gen.anyUnit()));
        }
    }
}

TEST(SearchRandom, EightBitAgreesWithModel)
{
    randomAgainstModel<Zyn8u>(1);
}

TEST(SearchRandom, SixteenBitAgreesWithModel)
{
    randomAgainstModel<Zyn16u>(2);
}

// Every read stays inside the strings: each one ends at an inaccessible page,
// or (for the backward searches' sake) starts right after one.
template <class U>
void guardedSearches(int32_t len)
{
    Generator<U> gen(static_cast<uint32_t>(len) * 31 + sizeof(U));
    for (GuardedBuffer::Edge edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start}) {
        gen.newAlphabet(false);
        GuardedBuffer srcBuffer(static_cast<size_t>(len) * sizeof(U), edge);
        U* src = srcBuffer.as<U>();
        std::vector<U> s = gen.text(static_cast<size_t>(len));
        const U first = len > 0 ? (s.front() = gen.fresh(s)) : U{1};
        const U last = len > 1 ? (s.back() = gen.fresh(s)) : first;
        if (len > 0)
            std::memcpy(src, s.data(), s.size() * sizeof(U));
        // No match anywhere (full scans), the first and the last units,
        // random needles and sets.
        const U absent = 0;
        std::vector<std::vector<U>> others = {{absent},       gen.needle(s), gen.set(), {absent, absent, absent, absent},
                                              {first, absent}, {absent, last}, {first, last, absent, absent}};
        for (int32_t n : {1, 2, 3, 8, 9, 33, 60})
            if (n <= len && (len <= 128 || n == 2 || n == 33)) {
                others.emplace_back(s.begin(), s.begin() + n);
                others.emplace_back(s.end() - n, s.end());
                std::vector<U> missing(s.end() - n, s.end());
                missing.front() = absent;
                others.push_back(missing);
            }
        for (const std::vector<U>& o : others) {
            GuardedBuffer otherBuffer(o.size() * sizeof(U), edge);
            U* other = otherBuffer.as<U>();
            if (!o.empty())
                std::memcpy(other, o.data(), o.size() * sizeof(U));
            const U vals[] = {absent, first, last};
            for (U val : vals)
                ASSERT_TRUE(searchesAgree<U>(src, len, other, static_cast<int32_t>(o.size()), val))
                    << (edge == GuardedBuffer::Edge::End ? "end" : "start") << " guard";
        }
        // Zero-terminated: the terminator is the last unit before the page.
        GuardedBuffer zBuffer((static_cast<size_t>(len) + 1) * sizeof(U), edge);
        U* z = zBuffer.as<U>();
        if (len > 0)
            std::memcpy(z, s.data(), s.size() * sizeof(U));
        for (const U* sub : {z + len, z + len - std::min(len, 2), z + len - std::min(len, 40)})
            for (U val : {absent, first, last})
                ASSERT_TRUE(terminatedAgree<U>(z, sub, val));
    }
}

TEST(SearchGuard, ReadsStayInsideTheStrings)
{
    std::vector<int32_t> lengths;
    for (int32_t len = 0; len <= 64; ++len)
        lengths.push_back(len);
    for (int32_t len : {127, 1000, 4096 + 17, 65536 + 3})
        lengths.push_back(len);
    for (int32_t len : lengths) {
        ASSERT_NO_FATAL_FAILURE(guardedSearches<Zyn8u>(len)) << "len " << len;
        ASSERT_NO_FATAL_FAILURE(guardedSearches<Zyn16u>(len)) << "len " << len;
    }
}

// The zero-terminated single-unit search at every start offset within a
// 256-byte group of blocks, with the unit it stops at (the one sought or
// the terminator) at every position up to several groups on: every block of
// the inline start, of the blocks before the first whole group and of the
// groups themselves finds its stop.
template <class U>
void terminatedStopsEverywhere()
{
    constexpr size_t kUnits = 1100 / sizeof(U);
    const U val = 7;
    std::vector<U> text(kUnits + 256, U{1});
    for (size_t offset = 0; offset < 256 / sizeof(U); ++offset) {
        U* const str = reinterpret_cast<U*>(reinterpret_cast<uintptr_t>(text.data() + 255 / sizeof(U)) & ~uintptr_t{255}) + offset;
        for (size_t stop = 0; stop < kUnits - 256 / sizeof(U); stop += 1 + stop / 64) {
            for (const U unit : {val, U{0}}) {
                str[stop] = unit;
                str[stop + 1] = 0;
                ASSERT_TRUE(terminatedAgree<U>(str, str + stop + 1, val)) << "offset " << offset << " stop " << stop;
                str[stop] = 1;
                str[stop + 1] = 1;
            }
        }
    }
}

TEST(SearchRandom, TerminatedStopsAtEveryBlockPosition)
{
    terminatedStopsEverywhere<Zyn8u>();
    terminatedStopsEverywhere<Zyn16u>();
}

// The zero-terminated substring search reads aligned blocks up to the one
// that holds the terminator. Here the terminator falls at every offset of a
// 64-byte group with junk after it up to an inaccessible page, junk that
// would complete the needle; needles end right before the terminator, run
// into it, or differ in their first unit, at lengths that take the search
// through its first blocks, its single blocks and its groups.
template <class U>
void terminatorAtEveryOffset()
{
    std::mt19937 rng(11);
    for (size_t len = 0; len <= 140; ++len)
        for (size_t junk = 0; junk <= 64 / sizeof(U) + 1; ++junk) {
            std::vector<U> text(len), after(junk);
            for (U& u : text)
                u = static_cast<U>('a' + rng() % 3);
            for (size_t subLen : {2, 3, 8, 33, 70}) {
                for (int variant = 0; variant < 3; ++variant) {
                    // variant 0: the text's tail; 1: its first unit changed;
                    // 2: the tail less one unit, then the first junk unit.
                    const size_t fromText = variant == 2 ? subLen - 1 : subLen;
                    if (fromText > len || (variant == 2 && junk == 0))
                        continue;
                    std::vector<U> sub(text.end() - static_cast<ptrdiff_t>(fromText), text.end());
                    for (U& u : after)
                        u = static_cast<U>('a' + rng() % 3);
                    if (variant == 1)
                        sub.front() = static_cast<U>('d');
                    if (variant == 2)
                        sub.push_back(after.front());
                    else
                        std::copy(sub.begin(), sub.begin() + static_cast<ptrdiff_t>(std::min(junk, subLen)), after.begin());
                    GuardedBuffer buffer((len + 1 + junk) * sizeof(U), GuardedBuffer::Edge::End);
                    U* z = buffer.as<U>();
                    std::copy(text.begin(), text.end(), z);
                    z[len] = 0;
                    std::copy(after.begin(), after.end(), z + len + 1);
                    sub.push_back(0);
                    ASSERT_TRUE(terminatedAgree<U>(z, sub.data(), U{'d'}))
                        << "len " << len << ", junk " << junk << ", needle " << subLen << ", variant " << variant;
                }
            }
        }
}

TEST(SearchGuard, TerminatorAtEveryOffsetOfABlock)
{
    terminatorAtEveryOffset<Zyn8u>();
    terminatorAtEveryOffset<Zyn16u>();
}

// The single-unit scans around every block boundary of their short shapes
// and long loops: one or two planted units at every position of strings at
// every byte offset within a 64-byte block (16-bit strings at odd addresses
// too), against the plain first and last index.
template <class U>
void singleUnitAtEveryPosition()
{
    constexpr int32_t kLengths[] = {1,   2,   7,   8,   9,   15,  16,  17,  31,  32,  33,  63,  64,  65,  95,
                                    127, 128, 129, 191, 192, 193, 255, 256, 257, 300, 383, 384, 385, 511,
                                    512, 513, 640, 767, 768, 769, 1000};
    const U val = 7, other = 9;
    std::vector<unsigned char> bytes(1100 * sizeof(U) + 128);
    for (const int32_t len : kLengths) {
        for (size_t offset = 0; offset < 64 + sizeof(U); offset += 1 + (len > 300)) {
            U* const src = reinterpret_cast<U*>(
                ((reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t{63}) + offset);
            const auto put = [src](int32_t i, U u) { std::memcpy(src + i, &u, sizeof u); };
            for (int32_t i = 0; i < len; ++i)
                put(i, other);
            const int32_t step = len > 300 ? 7 : 1;
            for (int32_t at = 0; at < len; at += step) {
                const int32_t second = (at * 5 + 3) % len;
                put(at, val);
                put(second, val);
                const int32_t first = std::min(at, second), last = std::max(at, second);
                ASSERT_EQ(indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindC_%">, 0), src, len, val), first)
                    << "len " << len << " offset " << offset << " at " << at;
                ASSERT_EQ(indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindRevC_%">, 0), src, len, val), last)
                    << "len " << len << " offset " << offset << " at " << at;
                put(second, other);
                put(at, val);
                ASSERT_EQ(indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindC_%">, 0), src, len, val), at);
                ASSERT_EQ(indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindRevC_%">, 0), src, len, val), at);
                put(at, other);
            }
            ASSERT_EQ(indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindC_%">, 0), src, len, val), -1);
            ASSERT_EQ(indexFrom(slotOf<UnitFn<U>>(rowOf<U, "zynsFindRevC_%">, 0), src, len, val), -1);
        }
    }
}

TEST(SearchSingleUnit, EveryPositionAtEveryBlockOffset)
{
    singleUnitAtEveryPosition<Zyn8u>();
    singleUnitAtEveryPosition<Zyn16u>();
}

// A 16-bit string at an odd address goes through every path unit by unit
// without unaligned unit reads (the 16-byte paths are covered above).
TEST(SearchRandom, SixteenBitAtOddAddresses)
{
    Generator<Zyn16u> gen(3);
    std::vector<unsigned char> srcBytes, otherBytes;
    for (int32_t len : {0, 1, 7, 8, 9, 15, 16, 17, 33, 100}) {
        for (int round = 0; round < 20; ++round) {
            gen.newAlphabet(false);
            const std::vector<Zyn16u> s = gen.text(static_cast<size_t>(len));
            const Zyn16u* src = placeAt(srcBytes, 1 + 2 * (round % 8), s);
            const std::vector<Zyn16u> o = round % 2 ? gen.set() : gen.needle(s);
            const Zyn16u* other = placeAt(otherBytes, 3, o);
            ASSERT_TRUE(searchesAgree(src, len, other, static_cast<int32_t>(o.size()), gen.unit()));
            ASSERT_TRUE(terminatedAgree(src, other, gen.unit()));
        }
    }
}

// The 16-bit set search chooses between broadcast members, members prepared
// in the work area and the 65536-bit table by string length and set size;
// all give the plain scan's answer.
TEST(SearchSets, SixteenBitPathsAtTheirThresholds)
{
    std::mt19937 rng(4);
    const int32_t lengths[] = {7, 8, 9, 15, 16, 17, 4095, 4096, 8191, 8192, 16383, 16384, 32767, 32768};
    const int32_t sizes[] = {1, 2, 3, 4, 9, 10, 17, 18, 23, 24, 57, 58, 256, 257, 4096, 4097};
    for (int32_t len : lengths) {
        std::vector<Zyn16u> s(static_cast<size_t>(len));
        for (Zyn16u& u : s)
            u = static_cast<Zyn16u>(rng() % 30000);
        for (int32_t size : sizes) {
            if (int64_t{len} * size > 40'000'000)
                continue;
            std::vector<Zyn16u> set(static_cast<size_t>(size));
            for (Zyn16u& u : set)
                u = static_cast<Zyn16u>(30000 + rng() % 35000);
            // One member near each end, or none.
            std::vector<Zyn16u> text = s;
            if (rng() % 3 != 0) {
                text[rng() % (text.size() / 4 + 1)] = set[rng() % set.size()];
                text[text.size() - 1 - rng() % (text.size() / 4 + 1)] = set[rng() % set.size()];
            }
            ASSERT_TRUE(searchesAgree<Zyn16u>(text.data(), len, set.data(), size, set[0]))
                << "len " << len << ", set " << size;
        }
    }
}

// Short strings and small sets, where the set searches test one or two
// blocks against the whole set: every length up to 64 with every set size
// up to 20, both strings against an inaccessible page (after their end, or
// before their start), 16-bit ones also at odd addresses. Each set has
// either no unit of the text, one unit planted once at a random place, or
// many members of the text's alphabet.
template <class U>
void shortSetsAtGuards(uint32_t seed)
{
    Generator<U> gen(seed);
    for (GuardedBuffer::Edge edge : {GuardedBuffer::Edge::End, GuardedBuffer::Edge::Start})
        for (size_t odd = 0; odd < sizeof(U); ++odd)
            for (int32_t len = 0; len <= 64; ++len) {
                const size_t srcBytes = static_cast<size_t>(len) * sizeof(U) + odd;
                GuardedBuffer srcBuffer(srcBytes, edge);
                U* src = reinterpret_cast<U*>(srcBuffer.data() + odd);
                for (int32_t size = 1; size <= 20; ++size)
                    for (int round = 0; round < 3; ++round) {
                        gen.newAlphabet(true);
                        std::vector<U> s = gen.text(static_cast<size_t>(len));
                        std::vector<U> set(static_cast<size_t>(size));
                        for (U& u : set)
                            u = round == 2 && gen.next() % 2 ? gen.unit() : gen.fresh(s);
                        if (round == 1 && len > 0)
                            set[gen.next() % set.size()] = gen.plant(s);
                        if (len > 0)
                            std::memcpy(src, s.data(), s.size() * sizeof(U));
                        GuardedBuffer setBuffer(set.size() * sizeof(U) + odd, edge);
                        U* other = reinterpret_cast<U*>(setBuffer.data() + odd);
                        std::memcpy(other, set.data(), set.size() * sizeof(U));
                        const int32_t want[] = {zyn::test::modelFindCAny(s, set), zyn::test::modelFindRevCAny(s, set)};
                        for (int slot : {0, 1}) {
                            const int32_t got[] = {
                                indexFrom(slotOf<StringFn<U>>(rowOf<U, "zynsFindCAny_%">, slot), src, len, other, size),
                                indexFrom(slotOf<StringFn<U>>(rowOf<U, "zynsFindRevCAny_%">, slot), src, len, other, size)};
                            ASSERT_EQ(got[0], want[0]) << "forward, slot " << slot << ", len " << len << ", set "
                                                       << size << ", round " << round << ", odd " << odd;
                            ASSERT_EQ(got[1], want[1]) << "backward, slot " << slot << ", len " << len << ", set "
                                                       << size << ", round " << round << ", odd " << odd;
                        }
                        if constexpr (sizeof(U) == 1) {
                            ASSERT_EQ(zyn::search::findCAny(src, len, other, size), want[0]);
                        }
                    }
            }
}

TEST(SearchSets, ShortStringsAndSmallSetsAtGuardPages)
{
    shortSetsAtGuards<Zyn8u>(5);
    shortSetsAtGuards<Zyn16u>(6);
}

// Periodic text where the units the filter compares match almost everywhere
// but the needle does not: the filter's candidates all fail late, the search
// hands over to two-way, and must still find exactly the first and the last
// occurrence (the zero-terminated search the first).
template <class U>
void periodicFallback()
{
    struct Case {
        std::string period;
        size_t length;
        size_t defect;  // the one unit where the needle leaves the period
    };
    const Case cases[] = {
        {"a", 41, 10}, {"a", 60, 45}, {"a", 9, 3}, {"ab", 40, 9}, {"ab", 41, 33}, {"aab", 31, 7}, {"abcab", 45, 12},
    };
    for (const Case& c : cases) {
        std::string needle;
        for (size_t i = 0; i < c.length; ++i)
            needle += c.period[i % c.period.size()];
        needle[c.defect] = needle[c.defect] == 'a' ? 'b' : 'a';
        // A long text with a few occurrences, and a short one (where the
        // hand-over comes early) with one at every position.
        for (size_t length : {20000, 600}) {
            std::string base;
            while (base.size() < length)
                base += c.period;
            std::vector<size_t> places = {std::string::npos, 0, 7, base.size() / 2, base.size() - needle.size()};
            if (length < 1000 && c.period.size() < 3)
                for (size_t at = 0; at + needle.size() <= base.size(); ++at)
                    places.push_back(at);
            for (size_t at : places) {
                std::string text = base;
                if (at != std::string::npos)
                    text.replace(at, needle.size(), needle);
                const std::vector<U> s(text.begin(), text.end()), sub(needle.begin(), needle.end());
                ASSERT_TRUE(searchesAgree<U>(s.data(), static_cast<int32_t>(s.size()), sub.data(),
                                             static_cast<int32_t>(sub.size()), U{'a'}))
                    << needle << " at " << static_cast<int64_t>(at);
                std::vector<U> z = s, zsub = sub;
                z.push_back(0);
                zsub.push_back(0);
                ASSERT_TRUE(terminatedAgree<U>(z.data(), zsub.data(), U{'a'}))
                    << needle << " at " << static_cast<int64_t>(at);
            }
        }
    }
}

TEST(SearchSubstring, PeriodicTextFallsBackToTwoWay)
{
    periodicFallback<Zyn8u>();
    periodicFallback<Zyn16u>();
}

// Needles longer than a vector block: the filter's first two units lie one
// block apart and share loads, restarting at an aligned address after the
// first block. Occurrences at every position near both ends, at every start
// alignment, and near-misses that differ only outside the compared units.
template <class U>
void longNeedlesNearTheEnds()
{
    std::mt19937 rng(7);
    std::vector<U> base(420);
    for (U& u : base)
        u = static_cast<U>('a' + rng() % 4);
    std::vector<unsigned char> bytes;
    for (size_t subLen : {17, 31, 33, 34, 48, 65, 100}) {
        std::vector<U> needle(subLen);
        for (U& u : needle)
            u = static_cast<U>('e' + rng() % 3);
        std::vector<size_t> places;
        for (size_t at = 0; at < 100; ++at)
            places.push_back(at);
        for (size_t at = base.size() - subLen - 100; at <= base.size() - subLen; ++at)
            places.push_back(at);
        for (size_t at : places)
            for (size_t inner : {size_t{0}, size_t{1}, subLen / 3, subLen - 2}) {
                std::vector<U> text = base;
                std::copy(needle.begin(), needle.end(), text.begin() + static_cast<ptrdiff_t>(at));
                // inner > 0: one unit of the copy changed, so only a full comparison rejects it.
                if (inner > 0)
                    text[at + inner] = static_cast<U>('z');
                for (size_t align : {0, 1, 2, 5}) {
                    const U* src = placeAt(bytes, align * sizeof(U), text);
                    ASSERT_TRUE(searchesAgree<U>(src, static_cast<int32_t>(text.size()), needle.data(),
                                                 static_cast<int32_t>(subLen), U{'a'}))
                        << "needle " << subLen << " at " << at << " changed at " << inner << " align " << align;
                }
            }
    }
}

TEST(SearchSubstring, LongNeedlesNearTheEnds)
{
    longNeedlesNearTheEnds<Zyn8u>();
    longNeedlesNearTheEnds<Zyn16u>();
}

// Two-way on its own over small alphabets and periodic needles, where its
// shift rules are easiest to get wrong.
TEST(SearchSubstring, TwoWayAgreesWithModel)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        const size_t letters = 1 + rng() % 3;
        std::vector<Zyn8u> block(1 + rng() % 6);
        for (Zyn8u& u : block)
            u = static_cast<Zyn8u>('a' + rng() % letters);
        std::vector<Zyn8u> needle;
        for (size_t n = 1 + rng() % 60; needle.size() < n;)
            needle.push_back(rng() % 8 == 0 ? static_cast<Zyn8u>('a' + rng() % letters) : block[needle.size() % block.size()]);
        std::vector<Zyn8u> text;
        for (size_t n = rng() % 400; text.size() < n;)
            text.push_back(rng() % 16 == 0 ? static_cast<Zyn8u>('a' + rng() % letters) : block[text.size() % block.size()]);
        const int32_t len = static_cast<int32_t>(text.size()), subLen = static_cast<int32_t>(needle.size());
        ASSERT_EQ(zyn::search::findLinear(text.data(), len, needle.data(), subLen), zyn::test::modelFind(text, needle));
        ASSERT_EQ(zyn::search::findRevLinear(text.data(), len, needle.data(), subLen),
                  zyn::test::modelFindRev(text, needle));
    }
}

// ---------------------------------------------------------------------------
// Documented cases

std::vector<Zyn16u> wide(const std::string& text)
{
    return std::vector<Zyn16u>(text.begin(), text.end());
}

const Zyn8u* bytes(const std::string& text)
{
    return reinterpret_cast<const Zyn8u*>(text.c_str());
}

TEST(SearchCases, DocumentedResults)
{
    std::string at16(17, 'x'), pair(64, 'x');
    at16[16] = 'y';
    pair[3] = pair[40] = 'y';
    const std::string run(300, 'a');
    const std::string runWithNeedle = run.substr(0, 200) + "aaaaaaaab" + run.substr(0, 91);
    struct Case {
        const char* what;
        std::function<int32_t(int32_t*)> call;
        int32_t want;
    };
    const std::string hello = "hello world";
    const std::vector<Zyn16u> wideHello = wide(hello), wideOw = wide("ow"), wideAbc = wide("abc");
    const Zyn16u wideEmpty[1] = {0};
    const Case cases[] = {
        {"FindC_Z_8u abc 0", [&](int32_t* out) { return zynsFindC_Z_8u(bytes("abc"), 0, out); }, 3},
        {"FindC_Z_8u empty 0", [&](int32_t* out) { return zynsFindC_Z_8u(bytes(""), 0, out); }, 0},
        {"FindC_Z_8u abc d", [&](int32_t* out) { return zynsFindC_Z_8u(bytes("abc"), 'd', out); }, -1},
        {"FindC_Z_8u ab0c c", [&](int32_t* out) { return zynsFindC_Z_8u(bytes(std::string("ab\0c", 4)), 'c', out); }, -1},
        {"FindC_Z_16u abc 0", [&](int32_t* out) { return zynsFindC_Z_16u(wide(std::string("abc\0", 4)).data(), 0, out); }, 3},
        {"FindC_Z_16u ab0c c", [&](int32_t* out) { return zynsFindC_Z_16u(wide(std::string("ab\0c\0", 5)).data(), 'c', out); }, -1},
        {"FindC_8u only at 16", [&](int32_t* out) { return zynsFindC_8u(bytes(at16), 17, 'y', out); }, 16},
        {"FindC_8u 3 and 40", [&](int32_t* out) { return zynsFindC_8u(bytes(pair), 64, 'y', out); }, 3},
        {"FindRevC_8u 3 and 40", [&](int32_t* out) { return zynsFindRevC_8u(bytes(pair), 64, 'y', out); }, 40},
        {"FindC_8u len 0", [&](int32_t* out) { return zynsFindC_8u(bytes("y"), 0, 'y', out); }, -1},
        {"FindRevC_16u len 0", [&](int32_t* out) { return zynsFindRevC_16u(wideAbc.data(), 0, 'a', out); }, -1},
        {"FindCAny_8u ow", [&](int32_t* out) { return zynsFindCAny_8u(bytes(hello), 11, bytes("ow"), 2, out); }, 4},
        {"FindRevCAny_8u ow", [&](int32_t* out) { return zynsFindRevCAny_8u(bytes(hello), 11, bytes("ow"), 2, out); }, 7},
        {"FindCAny_8u xyz", [&](int32_t* out) { return zynsFindCAny_8u(bytes(hello), 11, bytes("xyz"), 3, out); }, -1},
        {"FindCAny_8u empty set", [&](int32_t* out) { return zynsFindCAny_8u(bytes(hello), 11, bytes("o"), 0, out); }, -1},
        {"FindCAny_16u ow", [&](int32_t* out) { return zynsFindCAny_16u(wideHello.data(), 11, wideOw.data(), 2, out); }, 4},
        {"FindRevCAny_16u ow", [&](int32_t* out) { return zynsFindRevCAny_16u(wideHello.data(), 11, wideOw.data(), 2, out); }, 7},
        {"Find_8u empty sub", [&](int32_t* out) { return zynsFind_8u(bytes("abc"), 3, bytes("a"), 0, out); }, -1},
        {"Find_8u empty both", [&](int32_t* out) { return zynsFind_8u(bytes(""), 0, bytes(""), 0, out); }, -1},
        {"FindRev_16u empty sub", [&](int32_t* out) { return zynsFindRev_16u(wideAbc.data(), 3, wideAbc.data(), 0, out); }, -1},
        {"Find_8u equal", [&](int32_t* out) { return zynsFind_8u(bytes("abcd"), 4, bytes("abcd"), 4, out); }, 0},
        {"Find_8u one unit off", [&](int32_t* out) { return zynsFind_8u(bytes("abcd"), 4, bytes("abce"), 4, out); }, -1},
        {"Find_8u longer sub", [&](int32_t* out) { return zynsFind_8u(bytes("abc"), 3, bytes("abcd"), 4, out); }, -1},
        {"Find_8u aaa in aaaa", [&](int32_t* out) { return zynsFind_8u(bytes("aaaa"), 4, bytes("aaa"), 3, out); }, 0},
        {"FindRev_8u aaa in aaaa", [&](int32_t* out) { return zynsFindRev_8u(bytes("aaaa"), 4, bytes("aaa"), 3, out); }, 1},
        {"Find_Z_8u bc in abc", [&](int32_t* out) { return zynsFind_Z_8u(bytes("abc"), bytes("bc"), out); }, 1},
        {"Find_Z_8u abc in empty", [&](int32_t* out) { return zynsFind_Z_8u(bytes(""), bytes("abc"), out); }, -1},
        {"Find_Z_8u empty sub", [&](int32_t* out) { return zynsFind_Z_8u(bytes("abc"), bytes(""), out); }, -1},
        {"Find_Z_16u bc in abc", [&](int32_t* out) { return zynsFind_Z_16u(wide(std::string("abc\0", 4)).data(), wide(std::string("bc\0", 3)).data(), out); }, 1},
        {"Find_Z_16u empty sub", [&](int32_t* out) { return zynsFind_Z_16u(wideAbc.data(), wideEmpty, out); }, -1},
        {"Find_8u a*8b absent", [&](int32_t* out) { return zynsFind_8u(bytes(run), 300, bytes("aaaaaaaab"), 9, out); }, -1},
        {"Find_8u a*8b at 200", [&](int32_t* out) { return zynsFind_8u(bytes(runWithNeedle), 300, bytes("aaaaaaaab"), 9, out); }, 200},
        {"FindRev_8u a*8b at 200", [&](int32_t* out) { return zynsFindRev_8u(bytes(runWithNeedle), 300, bytes("aaaaaaaab"), 9, out); }, 200},
    };
    for (const Case& c : cases) {
        int32_t index = kUntouched;
        EXPECT_EQ(c.call(&index), StatusOk) << c.what;
        EXPECT_EQ(index, c.want) << c.what;
    }
}

// Texts of 143 to 145 units with patterns of 1 to 60 units, matching at 0,
// at the last position and across 8-byte boundaries.
TEST(SearchCases, PatternsAroundTextLength144)
{
    std::mt19937 rng(6);
    for (int32_t len : {143, 144, 145}) {
        for (int32_t subLen = 1; subLen <= 60; ++subLen) {
            std::vector<Zyn8u> text(static_cast<size_t>(len));
            for (Zyn8u& u : text)
                u = static_cast<Zyn8u>('a' + rng() % 2);
            for (int32_t at : {0, len - subLen, 5, 13}) {
                const std::vector<Zyn8u> sub(text.begin() + at, text.begin() + at + subLen);
                ASSERT_TRUE(searchesAgree<Zyn8u>(text.data(), len, sub.data(), subLen, 'a'))
                    << "len " << len << ", sub " << subLen;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Argument checks: the first failing check decides, nothing is written.

TEST(SearchChecks, FailedChecksWriteNothing)
{
    const Zyn8u s8[4] = {'a', 'b', 0, 0};
    const Zyn16u s16[4] = {'a', 'b', 0, 0};
    struct Case {
        const char* what;
        std::function<ZynStatus(int slot, int32_t*)> call;
        ZynStatus want;
    };
    using U8 = Zyn8u;
    using U16 = Zyn16u;
    auto unit8 = [](ZynExportRow row) { return [row](int slot) { return slotOf<UnitFn<U8>>(row, slot); }; };
    auto unit16 = [](ZynExportRow row) { return [row](int slot) { return slotOf<UnitFn<U16>>(row, slot); }; };
    auto str8 = [](ZynExportRow row) { return [row](int slot) { return slotOf<StringFn<U8>>(row, slot); }; };
    auto str16 = [](ZynExportRow row) { return [row](int slot) { return slotOf<StringFn<U16>>(row, slot); }; };
    std::vector<Case> cases;
    for (auto fn : {unit8(ZynRow_zynsFindC_8u), unit8(ZynRow_zynsFindRevC_8u)}) {
        cases.push_back({"null src", [=](int k, int32_t* o) { return fn(k)(nullptr, 1, 'a', o); }, StatusNullPointer});
        cases.push_back({"null src, bad len", [=](int k, int32_t* o) { return fn(k)(nullptr, -1, 'a', o); }, StatusNullPointer});
        cases.push_back({"null out", [=](int k, int32_t*) { return fn(k)(s8, 1, 'a', nullptr); }, StatusNullPointer});
        cases.push_back({"bad len", [=](int k, int32_t* o) { return fn(k)(s8, -1, 'a', o); }, StatusBadLength});
    }
    for (auto fn : {unit16(ZynRow_zynsFindC_16u), unit16(ZynRow_zynsFindRevC_16u)}) {
        cases.push_back({"null src 16", [=](int k, int32_t* o) { return fn(k)(nullptr, 1, 'a', o); }, StatusNullPointer});
        cases.push_back({"null out 16", [=](int k, int32_t*) { return fn(k)(s16, 1, 'a', nullptr); }, StatusNullPointer});
        cases.push_back({"bad len 16", [=](int k, int32_t* o) { return fn(k)(s16, INT32_MIN, 'a', o); }, StatusBadLength});
    }
    for (auto fn : {str8(ZynRow_zynsFindCAny_8u), str8(ZynRow_zynsFindRevCAny_8u), str8(ZynRow_zynsFind_8u),
                    str8(ZynRow_zynsFindRev_8u)}) {
        cases.push_back({"null src", [=](int k, int32_t* o) { return fn(k)(nullptr, 1, s8, 1, o); }, StatusNullPointer});
        cases.push_back({"null other", [=](int k, int32_t* o) { return fn(k)(s8, -1, nullptr, 1, o); }, StatusNullPointer});
        cases.push_back({"null out", [=](int k, int32_t*) { return fn(k)(s8, 1, s8, -1, nullptr); }, StatusNullPointer});
        cases.push_back({"bad len", [=](int k, int32_t* o) { return fn(k)(s8, -1, s8, 1, o); }, StatusBadLength});
        cases.push_back({"bad other len", [=](int k, int32_t* o) { return fn(k)(s8, 1, s8, -1, o); }, StatusBadLength});
    }
    for (auto fn : {str16(ZynRow_zynsFindCAny_16u), str16(ZynRow_zynsFindRevCAny_16u), str16(ZynRow_zynsFind_16u),
                    str16(ZynRow_zynsFindRev_16u)}) {
        cases.push_back({"null src 16", [=](int k, int32_t* o) { return fn(k)(nullptr, 1, s16, 1, o); }, StatusNullPointer});
        cases.push_back({"null other 16", [=](int k, int32_t* o) { return fn(k)(s16, 1, nullptr, 1, o); }, StatusNullPointer});
        cases.push_back({"null out 16", [=](int k, int32_t*) { return fn(k)(s16, 1, s16, 1, nullptr); }, StatusNullPointer});
        cases.push_back({"bad other len 16", [=](int k, int32_t* o) { return fn(k)(s16, 1, s16, -7, o); }, StatusBadLength});
    }
    auto cz8 = [](int k) { return slotOf<UnitZFn<U8>>(ZynRow_zynsFindC_Z_8u, k); };
    auto cz16 = [](int k) { return slotOf<UnitZFn<U16>>(ZynRow_zynsFindC_Z_16u, k); };
    auto z8 = [](int k) { return slotOf<StringZFn<U8>>(ZynRow_zynsFind_Z_8u, k); };
    auto z16 = [](int k) { return slotOf<StringZFn<U16>>(ZynRow_zynsFind_Z_16u, k); };
    cases.push_back({"C_Z_8u null src", [=](int k, int32_t* o) { return cz8(k)(nullptr, 'a', o); }, StatusNullPointer});
    cases.push_back({"C_Z_8u null out, val 0", [=](int k, int32_t*) { return cz8(k)(s8, 0, nullptr); }, StatusNullPointer});
    cases.push_back({"C_Z_16u null src", [=](int k, int32_t* o) { return cz16(k)(nullptr, 0, o); }, StatusNullPointer});
    cases.push_back({"C_Z_16u null out, val 0", [=](int k, int32_t*) { return cz16(k)(s16, 0, nullptr); }, StatusNullPointer});
    cases.push_back({"Z_8u null src", [=](int k, int32_t* o) { return z8(k)(nullptr, s8, o); }, StatusNullPointer});
    cases.push_back({"Z_8u null sub", [=](int k, int32_t* o) { return z8(k)(s8, nullptr, o); }, StatusNullPointer});
    cases.push_back({"Z_8u null out", [=](int k, int32_t*) { return z8(k)(s8, s8, nullptr); }, StatusNullPointer});
    cases.push_back({"Z_16u null sub", [=](int k, int32_t* o) { return z16(k)(s16, nullptr, o); }, StatusNullPointer});
    cases.push_back({"Z_16u null out", [=](int k, int32_t*) { return z16(k)(s16, s16, nullptr); }, StatusNullPointer});
    for (const Case& c : cases)
        for (int slot : {0, 1}) {
            int32_t index = kUntouched;
            EXPECT_EQ(c.call(slot, &index), c.want) << c.what << " slot " << slot;
            EXPECT_EQ(index, kUntouched) << c.what << " slot " << slot;
        }
}

}  // namespace
