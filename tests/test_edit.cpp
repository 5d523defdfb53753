// Insertion, removal, unit replacement, concatenation and splitting: the
// documented cases, the argument checks (nothing written on failure), the
// partial results of the list forms, and the replacement kernels against a
// scalar loop at every length and alignment.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/guard.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;

using Bytes = std::vector<Zyn8u>;
using Units = std::vector<Zyn16u>;

// The test strings are ASCII, so one literal can feed both the 8-bit and the 16-bit functions. An
// empty string gives a vector whose data() may be null. Where a null pointer would change the
// outcome, the tests add a spare character or pass another pointer.
Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Units units(const std::string& s)
{
    return Units(s.begin(), s.end());
}

// Narrows each unit to a char so that results of both widths compare with the same literal. A
// 16-bit unit above 0xFF would lose its high byte, so this suits only tests whose units are ASCII.
template <class Unit>
std::string text(const Unit* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(p[i]));
    return s;
}

TEST(Insert, OutOfPlace)
{
    struct Case {
        const char* src;
        const char* ins;
        int32_t start;
        ZynStatus status;
        const char* result;  // dst after the call (it starts as "????????")
    };
    const Case cases[] = {
        {"abc", "XY", 0, StatusOk, "XYabc???"}, {"abc", "XY", 1, StatusOk, "aXYbc???"},
        {"abc", "XY", 3, StatusOk, "abcXY???"}, {"abc", "XY", 4, StatusBadLength, "????????"},
        {"abc", "XY", -1, StatusBadLength, "????????"}, {"abc", "", 2, StatusOk, "abc?????"},
        {"", "XY", 0, StatusOk, "XY??????"}, {"", "", 0, StatusOk, "????????"},
    };
    for (const Case& c : cases) {
        const Bytes s8 = bytes(c.src), i8 = bytes(c.ins);
        const Units s16 = units(c.src), i16 = units(c.ins);
        Bytes d8 = bytes("????????");
        Units d16 = units("????????");
        const int32_t srcLen = static_cast<int32_t>(s8.size()), insLen = static_cast<int32_t>(i8.size());
        // The vector of an empty string may have a null data(), which would test the null check
        // and not the length 0. The destination then serves as a non-null pointer from which no
        // units are taken.
        EXPECT_EQ(zynsInsert_8u(s8.data() ? s8.data() : d8.data(), srcLen, i8.data() ? i8.data() : d8.data(), insLen,
                                d8.data(), c.start),
                  c.status);
        EXPECT_EQ(zynsInsert_16u(s16.data() ? s16.data() : d16.data(), srcLen, i16.data() ? i16.data() : d16.data(),
                                 insLen, d16.data(), c.start),
                  c.status);
        // All eight units are compared, not just the result, so a unit written past the end of the
        // string or on a failed call shows up as a missing question mark.
        EXPECT_EQ(text(d8.data(), 8), c.result) << c.src << " " << c.ins << " " << c.start;
        EXPECT_EQ(text(d16.data(), 8), c.result) << c.src << " " << c.ins << " " << c.start;
    }
}

// dst may be src itself when it has room for the result; long strings take
// the block paths of the copy and the move.
TEST(Insert, IntoItsOwnSource)
{
    std::mt19937 rng(1);
    for (int len : {0, 5, 17, 100, 1000}) {
        for (int insLen : {0, 3, 64, 300}) {
            for (int start : {0, len / 3, len}) {
                std::string src(static_cast<size_t>(len), 'a'), ins(static_cast<size_t>(insLen), 'X');
                for (char& ch : src)
                    ch = static_cast<char>('a' + rng() % 26);
                // The expected text is built from the separate strings, before the shared buffer
                // is overwritten by the call.
                const std::string expected = src.substr(0, static_cast<size_t>(start)) + ins +
                                             src.substr(static_cast<size_t>(start));
                // The copy of ins behind src merely reserves room for the result, len + insLen
                // units. The # keeps data() non-null when both strings are empty.
                Bytes b8 = bytes(src + ins + "#");
                Units b16 = units(src + ins + "#");
                const Bytes i8 = bytes(ins + "!");
                const Units i16 = units(ins + "!");
                // Source and destination are the same buffer, so the tail behind start has to be
                // moved up before the inserted string is copied in. In the other order the
                // insertion would overwrite source units that are still needed.
                ASSERT_EQ(zynsInsert_8u(b8.data(), len, i8.data(), insLen, b8.data(), start), StatusOk);
                ASSERT_EQ(zynsInsert_16u(b16.data(), len, i16.data(), insLen, b16.data(), start), StatusOk);
                EXPECT_EQ(text(b8.data(), expected.size()), expected);
                EXPECT_EQ(text(b16.data(), expected.size()), expected);
            }
        }
    }
}

TEST(Insert, InPlace)
{
    struct Case {
        const char* buffer;  // the string, then spare room
        int32_t len;
        const char* ins;
        int32_t start;
        ZynStatus status;
        const char* result;
        int32_t newLen;
    };
    // The length goes in and comes out. On success it grows by the length of the insertion, 3 + 2
    // = 5, and on failure both the buffer and the length keep their values, even a length of -1.
    const Case cases[] = {
        {"abc?????", 3, "XY", 0, StatusOk, "XYabc???", 5}, {"abc?????", 3, "XY", 1, StatusOk, "aXYbc???", 5},
        {"abc?????", 3, "XY", 3, StatusOk, "abcXY???", 5}, {"abc?????", 3, "XY", 4, StatusBadLength, "abc?????", 3},
        {"abc?????", 3, "", 1, StatusOk, "abc?????", 3},   {"abc?????", -1, "XY", 0, StatusBadLength, "abc?????", -1},
        // The new length would not fit in an int32.
        {"abc?????", INT32_MAX - 1, "XY", 0, StatusBadLength, "abc?????", INT32_MAX - 1},
    };
    for (const Case& c : cases) {
        Bytes b8 = bytes(c.buffer);
        Units b16 = units(c.buffer);
        const Bytes i8 = bytes(std::string(c.ins) + "!");
        const Units i16 = units(std::string(c.ins) + "!");
        const int32_t insLen = static_cast<int32_t>(std::strlen(c.ins));
        // Each width gets its own copy of the length, because the first call changes it.
        int32_t len8 = c.len, len16 = c.len;
        EXPECT_EQ(zynsInsert_8u_I(i8.data(), insLen, b8.data(), &len8, c.start), c.status);
        EXPECT_EQ(zynsInsert_16u_I(i16.data(), insLen, b16.data(), &len16, c.start), c.status);
        EXPECT_EQ(text(b8.data(), 8), c.result) << c.ins << " at " << c.start;
        EXPECT_EQ(text(b16.data(), 8), c.result) << c.ins << " at " << c.start;
        EXPECT_EQ(len8, c.newLen);
        EXPECT_EQ(len16, c.newLen);
    }
}

TEST(Remove, OutOfPlaceAndInPlace)
{
    struct Case {
        int32_t start;
        int32_t count;
        ZynStatus status;
        const char* result;  // out of place, dst starting as "????????"
        const char* inPlace;
        int32_t newLen;
    };
    // Removing in place moves the tail down and leaves the units behind the new end as they were.
    // Taking three units at 2 from "abcdef" moves f to index 2: the buffer reads "abfdef" and the
    // length is 3. Removing everything moves nothing and just sets the length to 0. Start 6 with
    // count 0 is valid, since start may equal the length.
    const Case cases[] = {
        {2, 3, StatusOk, "abf?????", "abfdef", 3},
        {0, 6, StatusOk, "????????", "abcdef", 0},
        {0, 0, StatusOk, "abcdef??", "abcdef", 6},
        {6, 0, StatusOk, "abcdef??", "abcdef", 6},
        {0, 2, StatusOk, "cdef????", "cdefef", 4},
        {4, 3, StatusBadLength, "????????", "abcdef", 6},
        {-1, 1, StatusBadLength, "????????", "abcdef", 6},
        {1, -1, StatusBadLength, "????????", "abcdef", 6},
        // The end would overflow an int32: still a plain range error.
        {INT32_MAX, 1, StatusBadLength, "????????", "abcdef", 6},
        {1, INT32_MAX, StatusBadLength, "????????", "abcdef", 6},
    };
    for (const Case& c : cases) {
        const Bytes s8 = bytes("abcdef");
        const Units s16 = units("abcdef");
        Bytes d8 = bytes("????????"), io8 = s8;
        Units d16 = units("????????"), io16 = s16;
        EXPECT_EQ(zynsRemove_8u(s8.data(), 6, d8.data(), c.start, c.count), c.status);
        EXPECT_EQ(zynsRemove_16u(s16.data(), 6, d16.data(), c.start, c.count), c.status);
        EXPECT_EQ(text(d8.data(), 8), c.result) << c.start << "," << c.count;
        EXPECT_EQ(text(d16.data(), 8), c.result) << c.start << "," << c.count;
        int32_t len8 = 6, len16 = 6;
        EXPECT_EQ(zynsRemove_8u_I(io8.data(), &len8, c.start, c.count), c.status);
        EXPECT_EQ(zynsRemove_16u_I(io16.data(), &len16, c.start, c.count), c.status);
        // Six units are compared whatever the new length is, so the leftover tail is checked as
        // well.
        EXPECT_EQ(text(io8.data(), 6), c.inPlace);
        EXPECT_EQ(text(io16.data(), 6), c.inPlace);
        EXPECT_EQ(len8, c.newLen);
        EXPECT_EQ(len16, c.newLen);
    }
    // A negative source length fails the range test, a negative length at
    // ioLen too.
    Bytes d8(8);
    // Start and count are both 0 here, so the negative length is the one thing that can fail.
    int32_t len = -1;
    EXPECT_EQ(zynsRemove_8u(d8.data(), -1, d8.data(), 0, 0), StatusBadLength);
    EXPECT_EQ(zynsRemove_8u_I(d8.data(), &len, 0, 0), StatusBadLength);
    EXPECT_EQ(len, -1);
}

TEST(Edit, NullPointersComeFirst)
{
    Zyn8u b[8] = {};
    Zyn16u u[8] = {};
    int32_t n = 4;
    // Valid one-entry lists, so that in the list calls below the argument under test is what
    // decides the status.
    const Zyn8u* list8[1] = {b};
    const Zyn16u* list16[1] = {u};
    int32_t lens[1] = {1};
    // Each call has a null pointer and a bad length: the pointer decides.
    EXPECT_EQ(zynsInsert_8u(nullptr, -1, b, 0, b, 0), StatusNullPointer);
    EXPECT_EQ(zynsInsert_8u(b, 0, nullptr, 0, b, 0), StatusNullPointer);
    EXPECT_EQ(zynsInsert_16u(u, 0, u, 0, nullptr, -1), StatusNullPointer);
    EXPECT_EQ(zynsInsert_8u_I(nullptr, -1, b, &n, 0), StatusNullPointer);
    EXPECT_EQ(zynsInsert_16u_I(u, 0, nullptr, &n, 0), StatusNullPointer);
    EXPECT_EQ(zynsInsert_8u_I(b, 0, b, nullptr, 0), StatusNullPointer);
    EXPECT_EQ(zynsRemove_8u(nullptr, 0, b, -1, 0), StatusNullPointer);
    EXPECT_EQ(zynsRemove_16u(u, 0, nullptr, 0, 0), StatusNullPointer);
    EXPECT_EQ(zynsRemove_8u_I(nullptr, &n, 0, -1), StatusNullPointer);
    EXPECT_EQ(zynsRemove_16u_I(u, nullptr, 0, 0), StatusNullPointer);
    EXPECT_EQ(zynsReplaceC_8u(nullptr, b, -1, 0, 0), StatusNullPointer);
    EXPECT_EQ(zynsReplaceC_16u(u, nullptr, 0, 0, 0), StatusNullPointer);
    EXPECT_EQ(zynsConcat_8u(nullptr, 0, b, 0, b), StatusNullPointer);
    EXPECT_EQ(zynsConcat_16u(u, -1, nullptr, 0, u), StatusNullPointer);
    EXPECT_EQ(zynsConcat_8u(b, 0, b, 0, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsConcat_8u_D2L(nullptr, lens, 0, b), StatusNullPointer);
    EXPECT_EQ(zynsConcat_16u_D2L(list16, nullptr, 1, u), StatusNullPointer);
    EXPECT_EQ(zynsConcatC_8u_D2L(list8, lens, 0, ',', nullptr), StatusNullPointer);
    // The in-place calls above were given n but failed, so it must still hold 4.
    EXPECT_EQ(n, 4);
    // Then lengths, then counts.
    EXPECT_EQ(zynsReplaceC_8u(b, b, -1, 0, 0), StatusBadLength);
    EXPECT_EQ(zynsConcat_8u(b, 0, b, -1, b), StatusBadLength);
    EXPECT_EQ(zynsConcat_16u(u, -1, u, 0, u), StatusBadLength);
    // Pointers and list are valid here, so the count decides: a list needs at least one entry, and
    // 0 is refused just like -1.
    EXPECT_EQ(zynsConcat_8u_D2L(list8, lens, 0, b), StatusBadSize);
    EXPECT_EQ(zynsConcatC_16u_D2L(list16, lens, -1, ',', u), StatusBadSize);
    // Both arrays started as zeros and were the destination of many of the failed calls, so a
    // single nonzero unit would betray a write.
    for (Zyn8u x : b)
        EXPECT_EQ(x, 0);
    for (Zyn16u x : u)
        EXPECT_EQ(x, 0);
}

TEST(Concat, TwoStrings)
{
    const Bytes a = bytes("abc"), e = bytes("!");
    Bytes d8 = bytes("??????");
    Units d16 = units("??????");
    const Units a16 = units("abc"), e16 = units("!");
    // The same array serves as both inputs, with lengths 3 and 2, so "abc" and "ab" give "abcab"
    // and the sixth unit stays untouched.
    ASSERT_EQ(zynsConcat_8u(a.data(), 3, a.data(), 2, d8.data()), StatusOk);
    ASSERT_EQ(zynsConcat_16u(a16.data(), 3, a16.data(), 2, d16.data()), StatusOk);
    EXPECT_EQ(text(d8.data(), 6), "abcab?");
    EXPECT_EQ(text(d16.data(), 6), "abcab?");
    // Two empty strings leave the destination alone, so it still shows the earlier result. The
    // 16-bit call joins nothing with "a" and writes it over the a already there, so that text
    // stays the same too.
    ASSERT_EQ(zynsConcat_8u(e.data(), 0, e.data(), 0, d8.data()), StatusOk);
    ASSERT_EQ(zynsConcat_16u(e16.data(), 0, a16.data(), 1, d16.data()), StatusOk);
    EXPECT_EQ(text(d8.data(), 6), "abcab?");
    EXPECT_EQ(text(d16.data(), 6), "abcab?");
}

// A list of entries against std::string joining, for both forms, and the
// partial output when an entry is bad.
template <class Unit, class Plain, class Joined>
void checkLists(Plain plain, Joined joined)
{
    // A fixed seed gives the same lists on every run, so a failure can be repeated.
    std::mt19937 rng(2);
    for (int round = 0; round < 200; ++round) {
        const int count = 1 + static_cast<int>(rng() % 12);
        std::vector<std::vector<Unit>> entries;
        // These point into the storage of the inner vectors. When entries grows, the inner vectors
        // are moved and keep their storage, so pointers taken earlier stay valid. Adding to an
        // inner vector after its pointer is taken could break that.
        std::vector<const Unit*> pointers;
        std::vector<int32_t> lens;
        std::string plainJoin, commaJoin;
        for (int i = 0; i < count; ++i) {
            // Lengths around the short-entry cut-off and well past it.
            const size_t len = rng() % 4 == 0 ? rng() % 100 : rng() % 12;
            std::string s(len, ' ');
            for (char& ch : s)
                ch = static_cast<char>('a' + rng() % 26);
            entries.emplace_back(s.begin(), s.end());
            entries.back().push_back('!');  // keeps data() non-null
            pointers.push_back(entries.back().data());
            // The length leaves out the trailing exclamation mark, so a copy that runs over the
            // end of an entry brings that mark into the output.
            lens.push_back(static_cast<int32_t>(len));
            plainJoin += s;
            commaJoin += (i ? "," : "") + s;
        }
        // Sized for the longer, delimited form plus two spare units. The plain form is shorter by
        // count - 1, and everything behind it must still be question marks.
        std::vector<Unit> out(commaJoin.size() + 2, '?');
        ASSERT_EQ(plain(pointers.data(), lens.data(), count, out.data()), StatusOk);
        EXPECT_EQ(text(out.data(), out.size()), plainJoin + std::string(out.size() - plainJoin.size(), '?'));
        std::fill(out.begin(), out.end(), Unit{'?'});
        ASSERT_EQ(joined(pointers.data(), lens.data(), count, Unit{','}, out.data()), StatusOk);
        EXPECT_EQ(text(out.data(), out.size()), commaJoin + "??");
    }
    // A bad entry stops the join there: the entries before it (and their
    // delimiters) are written, nothing after.
    const std::vector<Unit> a = {'a', 'b'}, b = {'c'};
    const Unit* list[4] = {a.data(), b.data(), nullptr, a.data()};
    int32_t lens[4] = {2, 1, 2, 2};
    std::vector<Unit> out(8, '?');
    EXPECT_EQ(joined(list, lens, 4, Unit{','}, out.data()), StatusNullPointer);
    // There is a comma between "ab" and "c" but none after "c": a delimiter is not written until
    // the entry behind it has passed its checks.
    EXPECT_EQ(text(out.data(), 8), "ab,c????");
    std::fill(out.begin(), out.end(), Unit{'?'});
    EXPECT_EQ(plain(list, lens, 4, out.data()), StatusNullPointer);
    EXPECT_EQ(text(out.data(), 8), "abc?????");
    // The pointer is made valid again, so that the length -1 is the only thing wrong with the
    // third entry.
    list[2] = a.data();
    lens[2] = -1;
    std::fill(out.begin(), out.end(), Unit{'?'});
    EXPECT_EQ(joined(list, lens, 4, Unit{','}, out.data()), StatusBadLength);
    EXPECT_EQ(text(out.data(), 8), "ab,c????");
    // The documented shapes: an empty entry gives adjacent delimiters.
    const std::vector<Unit> x = {'x'};
    const Unit* three[3] = {a.data(), x.data(), b.data()};
    // The middle entry has a valid pointer and the length 0. It adds nothing itself but still gets
    // its delimiter, hence the two commas in "a,,c".
    int32_t threeLens[3] = {1, 0, 1};
    std::fill(out.begin(), out.end(), Unit{'?'});
    EXPECT_EQ(joined(three, threeLens, 3, Unit{','}, out.data()), StatusOk);
    EXPECT_EQ(text(out.data(), 8), "a,,c????");
    std::fill(out.begin(), out.end(), Unit{'?'});
    // Starting both arrays at index 1 gives a list of one entry, "x" with the length 1 from the
    // older array. A single entry gets no delimiter.
    EXPECT_EQ(joined(&three[1], &lens[1], 1, Unit{','}, out.data()), StatusOk);
    EXPECT_EQ(text(out.data(), 8), "x???????");
}

TEST(Concat, Lists)
{
    checkLists<Zyn8u>(zynsConcat_8u_D2L, zynsConcatC_8u_D2L);
    checkLists<Zyn16u>(zynsConcat_16u_D2L, zynsConcatC_16u_D2L);
}

// The reference for the replacement functions: one unit at a time, with no blocks and no special
// cases at the ends.
template <class Unit>
void replaceModel(const Unit* src, Unit* dst, size_t len, Unit oldVal, Unit newVal)
{
    for (size_t i = 0; i < len; ++i)
        dst[i] = src[i] == oldVal ? newVal : src[i];
}

// The bytes are copied because p may be odd, and reading a 16-bit unit through a pointer that is
// not aligned is undefined. The length test keeps memcpy away from the null data() that an empty
// vector may have.
template <class Unit>
std::vector<Unit> unitsAt(const unsigned char* p, size_t len)
{
    std::vector<Unit> v(len);
    if (len > 0)
        std::memcpy(v.data(), p, len * sizeof(Unit));
    return v;
}

// Every entry length up to past the short-copy shapes, each entry and the
// joined result ending at an inaccessible page; 16-bit entries also at odd
// addresses.
template <class Unit, class Plain, class Joined>
void checkListsGuarded(Plain plain, Joined joined)
{
    std::mt19937 rng(3);
    // Every length from 0 to 40 is tried, then steps of 37: 77, 114 and so on up to 299.
    for (size_t len = 0; len <= 300; len += len < 40 ? 1 : 37) {
        // One extra byte makes the size of a 16-bit buffer odd. As the buffer ends at a page
        // boundary, its start then falls on an odd address. It alternates with len, so both
        // alignments occur.
        const size_t odd = sizeof(Unit) == 2 ? len & 1 : 0;
        std::vector<std::unique_ptr<GuardedBuffer>> entries;
        std::vector<const Unit*> pointers;
        std::string plainJoin, commaJoin;
        // The length under test comes last, after two short entries: it
        // starts inside the result and ends at the guard page.
        const int32_t lens[3] = {static_cast<int32_t>(len % 7), static_cast<int32_t>((len + 3) % 11),
                                 static_cast<int32_t>(len)};
        for (const int32_t entry : lens) {
            const size_t entryLen = static_cast<size_t>(entry);
            std::string s(entryLen, ' ');
            for (char& ch : s)
                ch = static_cast<char>('a' + rng() % 26);
            const std::vector<Unit> units(s.begin(), s.end());
            // Each buffer is held by pointer, so it stays in place when the vector grows, and the
            // addresses collected in pointers remain valid until the end of this round.
            entries.push_back(std::make_unique<GuardedBuffer>(sizeof(Unit) * entryLen + odd));
            if (entryLen > 0)
                std::memcpy(entries.back()->data(), units.data(), sizeof(Unit) * entryLen);
            pointers.push_back(reinterpret_cast<const Unit*>(entries.back()->data()));
            plainJoin += s;
            // The current entry is already in pointers at this point, so a size above 1 means that
            // it is not the first and needs a comma before it.
            commaJoin += (pointers.size() > 1 ? "," : "") + s;
        }
        // The outputs have no spare units: except for the odd byte, they are as long as the joined
        // text, so writing even one unit too many runs into the guard page.
        GuardedBuffer plainOut(sizeof(Unit) * plainJoin.size() + odd), commaOut(sizeof(Unit) * commaJoin.size() + odd);
        ASSERT_EQ(plain(pointers.data(), lens, 3, reinterpret_cast<Unit*>(plainOut.data())), StatusOk);
        ASSERT_EQ(joined(pointers.data(), lens, 3, Unit{','}, reinterpret_cast<Unit*>(commaOut.data())), StatusOk);
        const auto plainUnits = unitsAt<Unit>(plainOut.data(), plainJoin.size());
        const auto commaUnits = unitsAt<Unit>(commaOut.data(), commaJoin.size());
        EXPECT_EQ(text(plainUnits.data(), plainUnits.size()), plainJoin) << len;
        EXPECT_EQ(text(commaUnits.data(), commaUnits.size()), commaJoin) << len;
    }
}

TEST(Concat, ListsStayInsideTheBuffers)
{
    checkListsGuarded<Zyn8u>(zynsConcat_8u_D2L, zynsConcatC_8u_D2L);
    checkListsGuarded<Zyn16u>(zynsConcat_16u_D2L, zynsConcatC_16u_D2L);
}

// Every length up to past two AVX blocks, in place and out of place, with
// buffers that end at a guard page so that no block may reach past the
// string; 16-bit strings also at odd addresses (ending one byte before the
// page, so a unit read past the end still faults).
template <class Unit, class Fn>
void checkReplace(Fn replace)
{
    std::mt19937 rng(4);
    for (size_t len = 0; len <= 80; ++len) {
        // The variant is two bits: bit 0 puts a 16-bit source at an odd address and bit 1 the
        // destination, which covers all four pairs. For bytes the offsets stay 0, and the four
        // rounds just try different random data.
        for (size_t variant = 0; variant < 4; ++variant) {
            std::vector<Unit> src(len);
            // About one unit in three is the value to replace. The others take any value, so a
            // 16-bit unit may share just its low byte with 'a', and such a unit must stay as it
            // is.
            for (Unit& u : src)
                u = static_cast<Unit>(rng() % 3 == 0 ? 'a' : rng());
            // About half the time the new value equals the old one, and the call must then act as
            // a plain copy.
            const Unit oldVal = 'a', newVal = static_cast<Unit>(rng() % 2 ? 'b' : 'a');
            std::vector<Unit> expected(len);
            replaceModel(src.data(), expected.data(), len, oldVal, newVal);

            const size_t bytes = sizeof(Unit) * len;
            const size_t srcOdd = sizeof(Unit) == 2 ? variant & 1 : 0, dstOdd = sizeof(Unit) == 2 ? variant >> 1 : 0;
            GuardedBuffer in(bytes + srcOdd), out(bytes + dstOdd);
            if (len > 0)
                std::memcpy(in.data(), src.data(), bytes);
            auto* s = reinterpret_cast<Unit*>(in.data());
            auto* d = reinterpret_cast<Unit*>(out.data());
            // The call into a separate buffer comes first because it leaves the source intact. The
            // second call overwrites that source, and the same expected units serve for both.
            ASSERT_EQ(replace(s, d, static_cast<int32_t>(len), oldVal, newVal), StatusOk);
            EXPECT_EQ(unitsAt<Unit>(out.data(), len), expected) << len << " " << variant;
            ASSERT_EQ(replace(s, s, static_cast<int32_t>(len), oldVal, newVal), StatusOk);
            EXPECT_EQ(unitsAt<Unit>(in.data(), len), expected) << len << " in place " << variant;
        }
    }
}

TEST(ReplaceC, MatchesTheScalarLoop)
{
    checkReplace<Zyn8u>(zynsReplaceC_8u);
    checkReplace<Zyn16u>(zynsReplaceC_16u);
    Bytes banana = bytes("banana");
    ASSERT_EQ(zynsReplaceC_8u(banana.data(), banana.data(), 6, 'a', 'b'), StatusOk);
    EXPECT_EQ(text(banana.data(), 6), "bbnbnb");
}

// The split rule written plainly: pieces up to each delimiter, cut to
// their capacity, stopping when the source or the list runs out.
struct SplitResult {
    ZynStatus status;
    std::vector<std::string> pieces;
};

// Example: "abcdef,g,h" with capacities 3 and 5. The first piece is cut to "abc" and sets the
// truncation status, and the scan goes on at 7, after the comma. "g" fills the second entry and
// pos becomes 9. One unit is left and the list is full, so the final status is
// StatusSourceLeftOver.
SplitResult modelSplit(const std::string& src, char delim, const std::vector<int32_t>& capacities)
{
    SplitResult r{StatusOk, {}};
    size_t pos = 0;
    // The scan ends when pos reaches the size, so a delimiter at the very end opens no further
    // empty piece: for "a," pos becomes 2, which is the size, and the result is the one piece "a".
    // An empty source gives no pieces.
    while (r.pieces.size() < capacities.size() && pos < src.size()) {
        // Without another delimiter find returns npos, and the minimum turns that into the end of
        // the source.
        const size_t end = std::min(src.find(delim, pos), src.size());
        const size_t len = end - pos, capacity = static_cast<size_t>(capacities[r.pieces.size()]);
        // The status stays set when later pieces fit, and the cut piece does not change where the
        // next one starts: what did not fit is dropped, not carried over.
        if (len > capacity)
            r.status = StatusPieceTruncated;
        r.pieces.push_back(src.substr(pos, std::min(len, capacity)));
        // After a last piece without a delimiter this is one past the size, so the tests on pos
        // must be comparisons with less than and not with equality.
        pos = end + 1;
    }
    // This comes last on purpose: a source that is left over replaces the truncation status when
    // both apply.
    if (r.pieces.size() == capacities.size() && pos < src.size())
        r.status = StatusSourceLeftOver;
    return r;
}

// Runs the split of both widths into buffers of the given capacities and
// checks status, count, lengths and contents against the model.
void checkSplit(const std::string& src, const std::vector<int32_t>& capacities)
{
    const SplitResult expected = modelSplit(src, ',', capacities);
    const int32_t srcLen = static_cast<int32_t>(src.size());
    std::vector<Bytes> buffers8;
    std::vector<Units> buffers16;
    for (int32_t capacity : capacities) {
        // The extra unit does two jobs: data() is non-null even for capacity 0, and a write past
        // the capacity lands on a question mark that is checked below.
        buffers8.emplace_back(static_cast<size_t>(capacity) + 1, '?');
        buffers16.emplace_back(static_cast<size_t>(capacity) + 1, '?');
    }
    std::vector<Zyn8u*> list8;
    std::vector<Zyn16u*> list16;
    for (size_t i = 0; i < capacities.size(); ++i) {
        list8.push_back(buffers8[i].data());
        list16.push_back(buffers16[i].data());
    }
    // The # lies outside srcLen. It gives an empty source a non-null pointer and would turn up in
    // a piece if the split read too far.
    const Bytes s8 = bytes(src + "#");
    const Units s16 = units(src + "#");
    // The split takes capacities in this array and replaces them with piece lengths, so each width
    // works on its own copy and the original stays available for the comparison.
    std::vector<int32_t> lens8 = capacities, lens16 = capacities;
    // The count goes in as the number of list entries and comes back as the number of pieces.
    int32_t count8 = static_cast<int32_t>(capacities.size()), count16 = count8;
    EXPECT_EQ(zynsSplitC_8u_D2L(s8.data(), srcLen, ',', list8.data(), lens8.data(), &count8), expected.status) << src;
    EXPECT_EQ(zynsSplitC_16u_D2L(s16.data(), srcLen, ',', list16.data(), lens16.data(), &count16), expected.status)
        << src;
    ASSERT_EQ(count8, static_cast<int32_t>(expected.pieces.size())) << src;
    ASSERT_EQ(count16, count8);
    for (size_t i = 0; i < capacities.size(); ++i) {
        const std::string piece = i < expected.pieces.size() ? expected.pieces[i] : "";
        // An entry that received no piece must still hold its capacity, and its buffer must be all
        // question marks.
        const int32_t len = i < expected.pieces.size() ? static_cast<int32_t>(piece.size()) : capacities[i];
        EXPECT_EQ(lens8[i], len) << src << " piece " << i;
        EXPECT_EQ(lens16[i], len) << src << " piece " << i;
        // The piece, and nothing written after it.
        const std::string rest(buffers8[i].size() - piece.size(), '?');
        EXPECT_EQ(text(buffers8[i].data(), buffers8[i].size()), piece + rest) << src << " piece " << i;
        EXPECT_EQ(text(buffers16[i].data(), buffers16[i].size()), piece + rest) << src << " piece " << i;
    }
}

TEST(Split, DocumentedCases)
{
    // Three entries are enough for each of these sources. The tightest is ",,,": three empty
    // pieces fill the list just as the source ends, so nothing counts as left over.
    const std::vector<int32_t> three = {5, 5, 5};
    for (const char* src : {"a,b", ",a", "a,,b", "a,", ",", "", "abc", ",,,"})
        checkSplit(src, three);
    // The model is pinned to written-out results here, because checkSplit only shows that the
    // library agrees with the model.
    EXPECT_EQ(modelSplit("a,b", ',', three).pieces, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(modelSplit("a,", ',', three).pieces, (std::vector<std::string>{"a"}));
    checkSplit("abcdef,g", {3, 5});    // +27: the first piece is cut, the second still 'g'
    checkSplit("a,b,c", {5, 5});       // +26
    checkSplit("abc,d", {0, 5});       // +27 with an empty cut piece
    checkSplit("abcdef,g,h", {3, 5});  // both remarks: +26 wins
    EXPECT_EQ(modelSplit("abcdef,g,h", ',', {3, 5}).status, StatusSourceLeftOver);
}

// Sources from empty to several 64-unit scan windows, with delimiters from
// dense to absent, so that pieces start and end anywhere in a window and
// across window edges.
TEST(Split, MatchesTheModel)
{
    std::mt19937 rng(6);
    for (int round = 0; round < 600; ++round) {
        // Each character is a delimiter with a chance of one in spacing. A spacing of 1 makes the
        // whole source delimiters, while every third round can spread them up to about a hundred
        // apart.
        const unsigned spacing = 1 + rng() % (round % 3 == 0 ? 100 : 8);
        std::string src(rng() % (round % 2 ? 120 : 400), 'x');
        for (char& ch : src)
            ch = rng() % spacing == 0 ? ',' : static_cast<char>('a' + rng() % 26);
        std::vector<int32_t> capacities(1 + rng() % (round % 4 == 0 ? 10 : 120));
        // The mix includes 0, which cuts any piece that is not empty, and capacities larger than
        // any piece they meet. Short lists also leave source over, so the different outcomes are
        // all likely to occur.
        for (int32_t& capacity : capacities)
            capacity = static_cast<int32_t>(rng() % (rng() % 2 ? 40 : 300));
        checkSplit(src, capacities);
    }
}

// Sources around multiples of the scan window, with delimiters on both
// sides of every window edge.
TEST(Split, DelimitersAtWindowEdges)
{
    for (size_t len : {63u, 64u, 65u, 127u, 128u, 129u, 192u}) {
        std::string src(len, 'x');
        // Positions past the end of a shorter source are skipped. The neighbours 62 to 65 put
        // empty pieces right at the first window edge.
        for (size_t at : {0u, 15u, 16u, 62u, 63u, 64u, 65u, 127u, 128u, 191u})
            if (at < len)
                src[at] = ',';
        // Twelve entries of 200 take every piece whole: the longest source gives ten pieces, none
        // above 62 units.
        checkSplit(src, std::vector<int32_t>(12, 200));
        // Three entries stop the split early: they take an empty piece, 14 units and another empty
        // piece, and the rest of the source is left over.
        checkSplit(src, std::vector<int32_t>(3, 30));
    }
}

// Source and every destination end at an inaccessible page, each
// destination exactly as long as its capacity; 16-bit strings also at odd
// addresses (one byte before the page, so a unit read past the end still
// faults).
template <class Unit, class Fn>
void checkSplitGuarded(Fn splitC)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        const unsigned spacing = 2 + rng() % (round % 2 ? 6 : 40);
        std::string source(rng() % (round % 3 ? 90 : 300), 'x');
        for (char& ch : source)
            ch = rng() % spacing == 0 ? ',' : static_cast<char>('a' + rng() % 26);
        // For 16-bit units every second round uses odd addresses, for the source and for all
        // destinations alike.
        const size_t odd = sizeof(Unit) == 2 ? round & 1 : 0;
        GuardedBuffer src(sizeof(Unit) * source.size() + odd);
        const std::vector<Unit> units(source.begin(), source.end());
        if (!units.empty())
            std::memcpy(src.data(), units.data(), sizeof(Unit) * units.size());
        const auto* s = reinterpret_cast<const Unit*>(src.data());
        std::vector<int32_t> capacities(1 + rng() % 12);
        std::vector<std::unique_ptr<GuardedBuffer>> buffers;
        std::vector<Unit*> list;
        for (int32_t& capacity : capacities) {
            capacity = static_cast<int32_t>(rng() % (rng() % 2 ? 24 : 80));
            // There is no spare unit here, so with capacity 0 the destination is just the optional
            // odd byte, and any unit stored there would run into the guard page.
            buffers.push_back(std::make_unique<GuardedBuffer>(sizeof(Unit) * static_cast<size_t>(capacity) + odd));
            list.push_back(reinterpret_cast<Unit*>(buffers.back()->data()));
        }
        const SplitResult expected = modelSplit(source, ',', capacities);
        // The capacities are copied after the model has used them, and the call then turns this
        // copy into piece lengths.
        std::vector<int32_t> lens = capacities;
        int32_t count = static_cast<int32_t>(capacities.size());
        ASSERT_EQ(splitC(s, static_cast<int32_t>(source.size()), Unit{','}, list.data(), lens.data(), &count),
                  expected.status);
        ASSERT_EQ(count, static_cast<int32_t>(expected.pieces.size()));
        for (int32_t i = 0; i < count; ++i) {
            // The length comes from the call itself, so a wrong length shows up as a wrong text.
            const auto piece = unitsAt<Unit>(reinterpret_cast<const unsigned char*>(list[i]), static_cast<size_t>(lens[i]));
            EXPECT_EQ(text(piece.data(), piece.size()), expected.pieces[i]) << round << " piece " << i;
        }
    }
}

TEST(Split, StaysInsideTheBuffers)
{
    checkSplitGuarded<Zyn8u>(zynsSplitC_8u_D2L);
    checkSplitGuarded<Zyn16u>(zynsSplitC_16u_D2L);
}

TEST(Split, ChecksAndPartialResults)
{
    Zyn8u a[4] = {}, b[4] = {};
    Zyn8u* list[2] = {a, b};
    int32_t lens[2] = {4, 4}, count = 2;
    const Zyn8u src[] = {'a', ',', 'b'};
    EXPECT_EQ(zynsSplitC_8u_D2L(nullptr, -1, ',', list, lens, &count), StatusNullPointer);
    EXPECT_EQ(zynsSplitC_8u_D2L(src, 3, ',', nullptr, lens, &count), StatusNullPointer);
    EXPECT_EQ(zynsSplitC_8u_D2L(src, 3, ',', list, nullptr, &count), StatusNullPointer);
    EXPECT_EQ(zynsSplitC_8u_D2L(src, 3, ',', list, lens, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsSplitC_8u_D2L(src, -1, ',', list, lens, &count), StatusBadLength);
    // An empty list is refused as a bad size, and the checks after it confirm that neither the
    // count, the first capacity nor the first buffer has changed.
    count = 0;
    EXPECT_EQ(zynsSplitC_8u_D2L(src, 3, ',', list, lens, &count), StatusBadSize);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lens[0], 4);
    EXPECT_EQ(a[0], 0);

    // A null second destination: the first piece is stored, the count kept.
    Zyn8u* withNull[2] = {a, nullptr};
    count = 2;
    EXPECT_EQ(zynsSplitC_8u_D2L(src, 3, ',', withNull, lens, &count), StatusNullPointer);
    // On this failure the count is not turned into a number of pieces. It still holds the list
    // size, so it does not say how far the split got, although the first length and buffer were
    // already updated.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lens[0], 1);
    EXPECT_EQ(a[0], 'a');
    // A negative second capacity likewise, in 16-bit units.
    Zyn16u u0[4] = {}, u1[4] = {};
    Zyn16u* list16[2] = {u0, u1};
    const Zyn16u src16[] = {'a', ',', 'b'};
    // The first capacity is good and the second negative, so the failure comes after one piece has
    // been stored. That shows that capacities are checked one by one as the pieces are reached,
    // not all in advance.
    int32_t lens16[2] = {4, -1};
    count = 2;
    EXPECT_EQ(zynsSplitC_16u_D2L(src16, 3, ',', list16, lens16, &count), StatusBadLength);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lens16[0], 1);
    EXPECT_EQ(u0[0], 'a');
    EXPECT_EQ(u1[0], 0);
    // Entries past the end of the source are not examined.
    withNull[0] = a;
    // The earlier call left the piece length 1 in this entry, so the capacity has to be set again
    // before the array is reused.
    lens[0] = 4;
    count = 2;
    // With the source cut to one unit, the split is done after "a" and does not reach the null
    // pointer in the second entry.
    EXPECT_EQ(zynsSplitC_8u_D2L(src, 1, ',', withNull, lens, &count), StatusOk);
    EXPECT_EQ(count, 1);
}

// 16-bit strings may start at odd addresses: the editing functions then
// give the same units as for aligned ones.
TEST(Edit, OddAddressedUnits)
{
    const std::string a = "alpha", b = "be", c = "gamma delta";
    std::vector<unsigned char> storage(256);
    // The vector's storage starts at an even address, so one byte further is odd. Every offset
    // used below is even and therefore keeps the address odd.
    unsigned char* base = storage.data() + 1;  // odd
    auto place = [&](size_t at, const std::string& t) {
        const Units u = units(t);
        std::memcpy(base + at, u.data(), 2 * u.size());
        return reinterpret_cast<const Zyn16u*>(base + at);
    };
    // The offsets are bytes, two for each unit: the strings take 10, 4 and 22 bytes and end at 62,
    // clear of the joined text at 80.
    const Zyn16u* list[3] = {place(0, a), place(20, b), place(40, c)};
    const int32_t lens[3] = {5, 2, 11};
    auto* joined = reinterpret_cast<Zyn16u*>(base + 80);
    // The joined length is 5 + 1 + 2 + 1 + 11 = 20 units, or 40 bytes, which ends at 120 and
    // leaves the pieces from 130 on untouched.
    ASSERT_EQ(zynsConcatC_16u_D2L(list, lens, 3, ',', joined), StatusOk);
    EXPECT_EQ(text(unitsAt<Zyn16u>(base + 80, 20).data(), 20), "alpha,be,gamma delta");

    Zyn16u* pieces[3] = {reinterpret_cast<Zyn16u*>(base + 130), reinterpret_cast<Zyn16u*>(base + 160),
                         reinterpret_cast<Zyn16u*>(base + 190)};
    // Ten units are 20 bytes and fit in the 30 bytes between the pieces. The last capacity of 20
    // units ends at 230, inside the storage.
    int32_t capacities[3] = {10, 10, 20}, count = 3;
    ASSERT_EQ(zynsSplitC_16u_D2L(joined, 20, ',', pieces, capacities, &count), StatusOk);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(text(unitsAt<Zyn16u>(base + 190, 11).data(), 11), c);
    EXPECT_EQ(capacities[1], 2);

    // This reuses the space of the first piece, which is no longer needed. The 13 units end at
    // 156, and the inputs at 20 and 40 lie well apart from it.
    auto* edited = reinterpret_cast<Zyn16u*>(base + 130);
    ASSERT_EQ(zynsInsert_16u(list[2], 11, list[1], 2, edited, 5), StatusOk);
    EXPECT_EQ(text(unitsAt<Zyn16u>(base + 130, 13).data(), 13), "gammabe delta");
    int32_t len = 13;
    // The removal works on the result of the insertion: dropping the five units of "gamma" leaves
    // 13 - 5 = 8 units, "be delta".
    ASSERT_EQ(zynsRemove_16u_I(edited, &len, 0, 5), StatusOk);
    EXPECT_EQ(text(unitsAt<Zyn16u>(base + 130, 8).data(), 8), "be delta");
}

}  // namespace
