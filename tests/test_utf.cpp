// The converters against a character-by-character model of the lenient
// rules: documented cases, random bytes, random valid text and random units
// with every destination capacity, and buffers that end at a guard page.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/guard.h"
#include "support/utf_model.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;

constexpr Zyn16u kUnset16 = 0xABCD;
constexpr Zyn8u kUnset8 = 0xAB;

template <class Unit>
struct Result {
    std::vector<Unit> units;
    int32_t consumed;
};

using Result16 = Result<Zyn16u>;
using Result8 = Result<Zyn8u>;

// Converts with `capacity` units of room and checks that nothing beyond the
// written count was touched.
template <class From, class To>
Result<To> convert(ZynStatus(ZYN_CALL* fn)(const From*, int32_t*, To*, int32_t*, int32_t),
                   const std::vector<From>& src, int32_t capacity, bool swap, To unset)
{
    std::vector<To> dst(static_cast<size_t>(capacity) + 4, unset);
    int32_t srcLen = static_cast<int32_t>(src.size()), dstLen = capacity;
    const From none = 0;
    EXPECT_EQ(fn(src.empty() ? &none : src.data(), &srcLen, dst.data(), &dstLen, swap), StatusOk);
    EXPECT_LE(dstLen, capacity);
    for (size_t i = static_cast<size_t>(dstLen); i < dst.size(); ++i)
        EXPECT_EQ(dst[i], unset) << "written beyond the count at " << i;
    dst.resize(static_cast<size_t>(dstLen));
    return {dst, srcLen};
}

Result16 toUtf16(const std::vector<Zyn8u>& src, int32_t capacity, bool swap = false)
{
    return convert(zynsConvertUTF_8u16u, src, capacity, swap, kUnset16);
}

Result8 toUtf8(const std::vector<Zyn16u>& src, int32_t capacity, bool swap = false)
{
    return convert(zynsConvertUTF_16u8u, src, capacity, swap, kUnset8);
}

TEST(Utf8To16, DocumentedCases)
{
    struct Case {
        std::vector<Zyn8u> src;
        int32_t capacity;
        bool swap;
        std::vector<Zyn16u> units;
        int32_t consumed;
    };
    const Case cases[] = {
        {{'A'}, 4, false, {0x0041}, 1},
        {{'A'}, 4, true, {0x4100}, 1},
        {{0xC3, 0xA9}, 4, false, {0x00E9}, 2},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, false, {0xD83D, 0xDE00}, 4},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, true, {0x3DD8, 0x00DE}, 4},
        {{0xC0, 0x80}, 4, false, {0x00C0, 0x0080}, 2},  // overlong zero
        {{0x80}, 4, false, {0x0080}, 1},
        {{0xED, 0xA0, 0x80}, 4, false, {0xD800}, 3},  // a surrogate passes through
        {{0xE2, 0x82}, 4, false, {0x00E2, 0x0082}, 2},  // cut at the end of the source
        {{'a', 0xF0, 0x9F, 0x98, 0x80}, 2, false, {'a'}, 1},  // the pair does not fit
        {{0xF0, 0x9F, 0x98, 0x80}, 1, false, {}, 0},
        {{0xE0, 0x9F, 0xBF}, 4, false, {0xE0, 0x9F, 0xBF}, 3},  // overlong three-byte form
        {{0xE0, 0xA0, 0x80}, 4, false, {0x0800}, 3},
        {{0xF4, 0x90, 0x80, 0x80}, 4, false, {0xD800, 0xDC00}, 4},  // 0x110000 keeps its low 20 bits
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 4, false, {0xDBC0, 0xDC00}, 5},  // five bytes: 0x200000
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 4, false, {0xDBBF, 0xDFFF}, 6},  // six bytes: 0x7FFFFFFF
        {{0xFC, 0x80, 0x80, 0x80, 0x80, 0xBF}, 8, false, {0xFC, 0x80, 0x80, 0x80, 0x80, 0xBF}, 6},  // overlong
        {{0xFE, 0xFF, 'x'}, 4, false, {0xFE, 0xFF, 'x'}, 3},
        {{0xC3, 'A'}, 4, false, {0xC3, 'A'}, 2},
        {{'x', 'y'}, 0, false, {}, 0},
        {{}, 4, false, {}, 0},
    };
    for (const Case& c : cases) {
        const Result16 r = toUtf16(c.src, c.capacity, c.swap);
        EXPECT_EQ(r.units, c.units) << "case starting " << (c.src.empty() ? -1 : c.src[0]);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(Utf16To8, DocumentedCases)
{
    struct Case {
        std::vector<Zyn16u> src;
        int32_t capacity;
        bool swap;
        std::vector<Zyn8u> bytes;
        int32_t consumed;
    };
    const Case cases[] = {
        {{0xD800}, 4, false, {0xED, 0xA0, 0x80}, 1},
        {{0xD83D, 0xDE00}, 4, false, {0xF0, 0x9F, 0x98, 0x80}, 2},
        {{0x3DD8, 0x00DE}, 4, true, {0xF0, 0x9F, 0x98, 0x80}, 2},
        {{0xD83D, 0x0041}, 4, false, {0xED, 0xA0, 0xBD, 0x41}, 2},
        {{0xDE00, 0xD83D}, 8, false, {0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}, 2},  // low before high: no pair
        {{0xD83D, 0xDE00}, 3, false, {}, 0},  // the pair needs four bytes
        {{'a', 0x00E9}, 2, false, {'a'}, 1},
        {{0x4100}, 2, true, {'A'}, 1},
        {{0x20AC, 'x'}, 3, false, {0xE2, 0x82, 0xAC}, 1},
        {{0xFFFF}, 3, false, {0xEF, 0xBF, 0xBF}, 1},
        {{'x'}, 0, false, {}, 0},
        {{}, 4, false, {}, 0},
    };
    for (const Case& c : cases) {
        const Result8 r = toUtf8(c.src, c.capacity, c.swap);
        EXPECT_EQ(r.units, c.bytes) << "case starting " << (c.src.empty() ? -1 : c.src[0]);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(Utf, ChecksLeaveOutputsAlone)
{
    Zyn8u bytes[4] = {'a', 'b', 'c', 'd'};
    Zyn16u units[4] = {'a', 'b', 'c', 'd'};
    int32_t srcLen = 4, dstLen = 4;
    EXPECT_EQ(zynsConvertUTF_8u16u(nullptr, &srcLen, units, &dstLen, 0), StatusNullPointer);
    EXPECT_EQ(zynsConvertUTF_8u16u(bytes, nullptr, units, &dstLen, 0), StatusNullPointer);
    EXPECT_EQ(zynsConvertUTF_8u16u(bytes, &srcLen, nullptr, &dstLen, 0), StatusNullPointer);
    EXPECT_EQ(zynsConvertUTF_8u16u(bytes, &srcLen, units, nullptr, 0), StatusNullPointer);
    EXPECT_EQ(zynsConvertUTF_16u8u(nullptr, &srcLen, bytes, &dstLen, 0), StatusNullPointer);
    EXPECT_EQ(zynsConvertUTF_16u8u(units, nullptr, bytes, &dstLen, 0), StatusNullPointer);
    EXPECT_EQ(zynsConvertUTF_16u8u(units, &srcLen, nullptr, &dstLen, 0), StatusNullPointer);
    EXPECT_EQ(zynsConvertUTF_16u8u(units, &srcLen, bytes, nullptr, 0), StatusNullPointer);
    // Negative lengths are refused like in the other families.
    for (auto [s, d] : {std::pair{-1, 4}, std::pair{4, -1}}) {
        srcLen = s, dstLen = d;
        EXPECT_EQ(zynsConvertUTF_8u16u(bytes, &srcLen, units, &dstLen, 0), StatusBadLength);
        EXPECT_EQ(zynsConvertUTF_16u8u(units, &srcLen, bytes, &dstLen, 0), StatusBadLength);
        EXPECT_EQ(srcLen, s);
        EXPECT_EQ(dstLen, d);
    }
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(bytes[0], 'a');
}

// Random text in segments: ASCII runs long enough for the block paths,
// characters of every length (the five- and six-byte forms included), and
// bytes that break the rules.
std::vector<Zyn8u> randomUtf8(std::mt19937& rng, int segments, bool valid)
{
    std::vector<Zyn8u> s;
    // Encodes v with at least minK continuation bytes (more than it needs
    // gives an overlong form).
    auto put = [&](uint32_t v, int minK = 0) {
        int k = minK;
        while (k < 5 && v > (k == 0 ? 0x7Fu : (1u << (5 * k + 6)) - 1))
            ++k;
        static const Zyn8u marker[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        s.push_back(static_cast<Zyn8u>(marker[k] | (v >> (6 * k))));
        for (int i = k - 1; i >= 0; --i)
            s.push_back(static_cast<Zyn8u>(0x80 | ((v >> (6 * i)) & 0x3F)));
    };
    for (int seg = 0; seg < segments; ++seg) {
        switch (rng() % (valid ? 8 : 11)) {
        case 0: {
            const uint32_t run = rng() % 40;
            for (uint32_t i = 0; i < run; ++i)
                s.push_back(static_cast<Zyn8u>(0x20 + rng() % 0x5F));
            break;
        }
        case 1: put(0x80 + rng() % 0x780); break;
        case 2: put(0x800 + rng() % 0xF800); break;
        case 3: put(0x10000 + rng() % 0x100000); break;
        case 4: put(0xD800 + rng() % 0x800); break;
        case 5: put(rng() % 0x7FFFFFFF); break;
        case 6: put(0x400 + rng() % 0x100); break;  // runs of one script
        case 7: {
            // A run of three-byte characters, now and then an overlong one.
            const uint32_t run = 3 + rng() % 10;
            for (uint32_t i = 0; i < run; ++i) {
                if (!valid && rng() % 8 == 0)
                    put(rng() % 0x800, 2);
                else
                    put(0x800 + rng() % 0xF800);
            }
            break;
        }
        case 8: s.push_back(static_cast<Zyn8u>(0x80 + rng() % 0x80)); break;
        case 9: {
            // Overlong: a value that fits in k bytes written with more.
            const int k = 1 + static_cast<int>(rng() % 5);
            put(rng() % (k == 1 ? 0x80u : 1u << (5 * k + 1)), k);
            break;
        }
        default: {
            // A lead byte followed by too few or wrong continuation bytes.
            s.push_back(static_cast<Zyn8u>(0xC0 + rng() % 0x40));
            if (rng() % 2)
                s.push_back(static_cast<Zyn8u>(0x80 + rng() % 0x40));
            s.push_back(static_cast<Zyn8u>(rng() % 0x100));
            break;
        }
        }
    }
    return s;
}

// Kinds of bytes that end a run of one- and two-byte characters: a stray
// continuation byte, an overlong lead, a lead without its continuation
// byte, a three- or four-byte character, a lone lead, a longer lead without
// its continuation bytes, FE or FF.
constexpr uint32_t kRunBreaks = 8;

void appendRunBreak(std::mt19937& rng, std::vector<Zyn8u>& s, uint32_t kind)
{
    switch (kind) {
    case 0: s.push_back(static_cast<Zyn8u>(0x80 + rng() % 0x40)); break;
    case 1: s.insert(s.end(), {static_cast<Zyn8u>(0xC0 + rng() % 2), static_cast<Zyn8u>(0x80 + rng() % 0x40)}); break;
    case 2: s.insert(s.end(), {static_cast<Zyn8u>(0xC2 + rng() % 0x1E), static_cast<Zyn8u>('a' + rng() % 26)}); break;
    case 3: s.insert(s.end(), {0xE2, 0x82, 0xAC}); break;
    case 4: s.insert(s.end(), {0xF0, 0x9F, 0x98, 0x80}); break;
    case 5: s.push_back(static_cast<Zyn8u>(0xC2 + rng() % 0x1E)); break;
    case 6: s.insert(s.end(), {static_cast<Zyn8u>(0xE0 + rng() % 0x1E), static_cast<Zyn8u>('a' + rng() % 26)}); break;
    default: s.push_back(static_cast<Zyn8u>(0xFE + rng() % 2)); break;
    }
}

// Alphabetic text of `length` or one more byte: ASCII (about the given
// share in 16ths of the characters) and two-byte characters (the smallest
// and largest two-byte values among them), long enough for the run loop,
// and now and then, when not valid, a run break.
void appendOneOrTwoByteText(std::mt19937& rng, std::vector<Zyn8u>& s, size_t length, bool valid,
                            uint32_t asciiShare)
{
    auto put2 = [&](uint32_t v) {
        s.push_back(static_cast<Zyn8u>(0xC0 | (v >> 6)));
        s.push_back(static_cast<Zyn8u>(0x80 | (v & 0x3F)));
    };
    const size_t end = s.size() + length;
    while (s.size() < end) {
        const uint32_t pick = rng() % (valid ? 16 : 17);
        if (pick < asciiShare)
            s.push_back(static_cast<Zyn8u>(0x20 + rng() % 0x5F));
        else if (pick < 14)
            put2(0x410 + rng() % 0x40);
        else if (pick == 14)
            put2(rng() % 2 ? 0x80 : 0x7FF);
        else if (pick == 15)
            put2(0x80 + rng() % 0x780);
        else
            appendRunBreak(rng, s, rng() % kRunBreaks);
    }
}

std::vector<Zyn8u> randomOneOrTwoByteText(std::mt19937& rng, size_t length, bool valid, uint32_t asciiShare = 4)
{
    std::vector<Zyn8u> s;
    appendOneOrTwoByteText(rng, s, length, valid, asciiShare);
    return s;
}

// Units that encode in one or two bytes, in long runs, and now and then a
// unit that needs three bytes or a surrogate.
std::vector<Zyn16u> randomOneOrTwoByteUnits(std::mt19937& rng, size_t length)
{
    std::vector<Zyn16u> s(length);
    for (Zyn16u& u : s) {
        const uint32_t pick = rng() % 24;
        u = static_cast<Zyn16u>(pick < 8 ? 0x20 + rng() % 0x5F
                                : pick < 20 ? 0x410 + rng() % 0x40
                                : pick == 20 ? (rng() % 2 ? 0x7F : 0x80)
                                : pick == 21 ? (rng() % 2 ? 0x7FF : 0x800)
                                : pick == 22 ? 0x80 + rng() % 0x780
                                             : 0xD800 + rng() % 0x800);
    }
    return s;
}

std::vector<Zyn16u> randomUtf16(std::mt19937& rng, int count)
{
    std::vector<Zyn16u> s;
    for (int i = 0; i < count; ++i) {
        switch (rng() % 6) {
        case 0: {
            const uint32_t run = rng() % 40;
            for (uint32_t j = 0; j < run; ++j)
                s.push_back(static_cast<Zyn16u>(0x20 + rng() % 0x5F));
            break;
        }
        case 1: s.push_back(static_cast<Zyn16u>(0xD800 + rng() % 0x800)); break;  // any surrogate, paired or not
        case 2:
            s.push_back(static_cast<Zyn16u>(0xD800 + rng() % 0x400));
            s.push_back(static_cast<Zyn16u>(0xDC00 + rng() % 0x400));
            break;
        case 3: s.push_back(static_cast<Zyn16u>(0x80 + rng() % 0x780)); break;
        default: s.push_back(static_cast<Zyn16u>(rng())); break;
        }
    }
    return s;
}

std::vector<Zyn8u> randomBytes(std::mt19937& rng, int count)
{
    std::vector<Zyn8u> s(static_cast<size_t>(count));
    for (Zyn8u& b : s)
        b = static_cast<Zyn8u>(rng() % 3 == 0 ? 0x80 + rng() % 0x40 : rng() % 3 == 0 ? 0xC0 + rng() % 0x40 : rng());
    return s;
}

void compareToUtf16(const std::vector<Zyn8u>& src)
{
    const zyn::test::Converted<uint16_t> full = zyn::test::modelUtf8To16(src.data(), static_cast<int32_t>(src.size()),
                                                                        INT32_MAX, false);
    const int32_t most = static_cast<int32_t>(full.units.size()) + 2;
    for (int32_t capacity = 0; capacity <= most; ++capacity) {
        for (bool swap : {false, true}) {
            const auto expected = zyn::test::modelUtf8To16(src.data(), static_cast<int32_t>(src.size()), capacity, swap);
            const Result16 r = toUtf16(src, capacity, swap);
            ASSERT_EQ(r.units, expected.units) << "capacity " << capacity << " swap " << swap;
            ASSERT_EQ(r.consumed, expected.consumed) << "capacity " << capacity << " swap " << swap;
        }
    }
}

void compareToUtf8(const std::vector<Zyn16u>& src)
{
    const auto full = zyn::test::modelUtf16To8(src.data(), static_cast<int32_t>(src.size()), INT32_MAX, false);
    const int32_t most = static_cast<int32_t>(full.units.size()) + 2;
    for (int32_t capacity = 0; capacity <= most; ++capacity) {
        for (bool swap : {false, true}) {
            std::vector<Zyn16u> input = src;
            if (swap)
                for (Zyn16u& u : input)
                    u = zyn::test::byteSwapped(u);
            const auto expected = zyn::test::modelUtf16To8(input.data(), static_cast<int32_t>(input.size()), capacity,
                                                           swap);
            const Result8 r = toUtf8(input, capacity, swap);
            ASSERT_EQ(r.units, expected.units) << "capacity " << capacity << " swap " << swap;
            ASSERT_EQ(r.consumed, expected.consumed) << "capacity " << capacity << " swap " << swap;
        }
    }
}

TEST(Utf8To16, MatchesTheModelOnRandomInput)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 60; ++round) {
        compareToUtf16(randomBytes(rng, static_cast<int>(rng() % 80)));
        compareToUtf16(randomUtf8(rng, static_cast<int>(rng() % 12), true));
        compareToUtf16(randomUtf8(rng, static_cast<int>(rng() % 12), false));
    }
}

TEST(Utf16To8, MatchesTheModelOnRandomInput)
{
    std::mt19937 rng(16);
    for (int round = 0; round < 120; ++round)
        compareToUtf8(randomUtf16(rng, static_cast<int>(rng() % 14)));
}

// Runs of one- and two-byte characters that end anywhere: inside or at the
// edge of a block or window, at the end of the source, at any capacity.
TEST(Utf8To16, MatchesTheModelOnOneAndTwoByteRuns)
{
    std::mt19937 rng(24);
    for (int round = 0; round < 80; ++round) {
        // A leading two-byte character starts the run loop, which then
        // also takes ASCII (all of the rest with a share of 16).
        std::vector<Zyn8u> text = {0xD0, 0x96};
        appendOneOrTwoByteText(rng, text, 40 + rng() % 200, round % 4 == 0, rng() % 17);
        compareToUtf16(text);
    }
}

// Every kind of run break at every offset of the first windows.
TEST(Utf8To16, MatchesTheModelWhereRunsBreak)
{
    std::mt19937 rng(28);
    for (uint32_t kind = 0; kind < kRunBreaks; ++kind) {
        for (size_t offset = 0; offset <= 72; ++offset) {
            std::vector<Zyn8u> text;
            appendOneOrTwoByteText(rng, text, offset, true, rng() % 2 ? 0 : rng() % 16);
            text.resize(offset);
            appendRunBreak(rng, text, kind);
            appendOneOrTwoByteText(rng, text, 70, true, 4);
            compareToUtf16(text);
        }
    }
}

TEST(Utf16To8, MatchesTheModelOnOneAndTwoByteRuns)
{
    std::mt19937 rng(32);
    for (int round = 0; round < 80; ++round)
        compareToUtf8(randomOneOrTwoByteUnits(rng, 20 + rng() % 120));
}

// Valid text survives the round trip, byte-swapped or not.
TEST(Utf, RoundTrip)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<Zyn16u> text = randomUtf16(rng, static_cast<int>(rng() % 30));
        for (size_t i = 0; i < text.size(); ++i) {
            // Keep surrogates only as pairs: lone ones survive too, but two
            // lone ones in a row would pair up on the way back.
            if (text[i] >= 0xD800 && text[i] < 0xE000) {
                const bool paired = text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                                    text[i + 1] < 0xE000;
                if (paired)
                    ++i;
                else
                    text[i] = 'x';
            }
        }
        const Result8 utf8 = toUtf8(text, static_cast<int32_t>(4 * text.size()));
        ASSERT_EQ(utf8.consumed, static_cast<int32_t>(text.size()));
        const Result16 back = toUtf16(utf8.units, static_cast<int32_t>(text.size()));
        EXPECT_EQ(back.units, text);
        EXPECT_EQ(back.consumed, static_cast<int32_t>(utf8.units.size()));
    }
}

// UTF-16 at odd addresses, as source and as destination, converts like
// aligned UTF-16.
TEST(Utf, OddAddressedUnits)
{
    std::mt19937 rng(12);
    for (int round = 0; round < 100; ++round) {
        const std::vector<Zyn8u> text = randomUtf8(rng, round % 10, round % 2 == 0);
        const Result16 aligned16 = toUtf16(text, static_cast<int32_t>(text.size()), round % 3 == 0);
        std::vector<unsigned char> storage(2 * text.size() + 1);
        int32_t srcLen = static_cast<int32_t>(text.size()), dstLen = srcLen;
        const Zyn8u none = 0;
        ASSERT_EQ(zynsConvertUTF_8u16u(text.empty() ? &none : text.data(), &srcLen,
                                       reinterpret_cast<Zyn16u*>(storage.data() + 1), &dstLen, round % 3 == 0),
                  StatusOk);
        ASSERT_EQ(dstLen, static_cast<int32_t>(aligned16.units.size()));
        std::vector<Zyn16u> units(static_cast<size_t>(dstLen));
        if (dstLen > 0)
            std::memcpy(units.data(), storage.data() + 1, 2 * units.size());
        EXPECT_EQ(units, aligned16.units);

        // And back, reading the odd-addressed units.
        const Result8 aligned8 = toUtf8(units, 4 * dstLen, round % 3 == 0);
        std::vector<Zyn8u> bytes(4 * units.size() + 1);
        srcLen = dstLen, dstLen = static_cast<int32_t>(4 * units.size());
        ASSERT_EQ(zynsConvertUTF_16u8u(reinterpret_cast<const Zyn16u*>(storage.data() + 1), &srcLen, bytes.data(),
                                       &dstLen, round % 3 == 0),
                  StatusOk);
        bytes.resize(static_cast<size_t>(dstLen));
        EXPECT_EQ(bytes, aligned8.units);
    }
}

// Source ending at an inaccessible page, destination capacity exactly what
// the text needs and also ending at one.
TEST(Utf, ReadsAndWritesStayInsideTheBuffers)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 150; ++round) {
        const std::vector<Zyn8u> text = round % 4 == 0   ? randomBytes(rng, round % 70)
                                        : round % 4 == 1 ? randomOneOrTwoByteText(rng, 64 + round % 80, round % 8 == 1, round % 17)
                                                         : randomUtf8(rng, round % 9, round % 4 == 2);
        const auto expected = zyn::test::modelUtf8To16(text.data(), static_cast<int32_t>(text.size()), INT32_MAX, false);
        GuardedBuffer src(text.size());
        if (!text.empty())
            std::memcpy(src.data(), text.data(), text.size());
        GuardedBuffer dst(2 * expected.units.size());
        int32_t srcLen = static_cast<int32_t>(text.size()), dstLen = static_cast<int32_t>(expected.units.size());
        ASSERT_EQ(zynsConvertUTF_8u16u(src.data(), &srcLen, dst.as<Zyn16u>(), &dstLen, round % 2), StatusOk);
        EXPECT_EQ(srcLen, static_cast<int32_t>(text.size()));
        EXPECT_EQ(dstLen, static_cast<int32_t>(expected.units.size()));

        // And back again, from a source ending at the page.
        const std::vector<Zyn16u> units = round % 2 ? randomOneOrTwoByteUnits(rng, round % 90) : randomUtf16(rng, round % 12);
        const auto bytes = zyn::test::modelUtf16To8(units.data(), static_cast<int32_t>(units.size()), INT32_MAX, false);
        GuardedBuffer src16(2 * units.size());
        if (!units.empty())
            std::memcpy(src16.data(), units.data(), 2 * units.size());
        GuardedBuffer dst8(bytes.units.size());
        srcLen = static_cast<int32_t>(units.size()), dstLen = static_cast<int32_t>(bytes.units.size());
        ASSERT_EQ(zynsConvertUTF_16u8u(src16.as<Zyn16u>(), &srcLen, dst8.data(), &dstLen, 0), StatusOk);
        EXPECT_EQ(srcLen, static_cast<int32_t>(units.size()));
        EXPECT_EQ(dstLen, static_cast<int32_t>(bytes.units.size()));
        EXPECT_EQ(std::vector<Zyn8u>(dst8.data(), dst8.data() + dst8.size()), bytes.units);
    }
}

// Runs of one- and two-byte characters that reach the end of a source
// ending at an inaccessible page, for every length around the run loop's
// windows, so that its last window ends exactly at the page; the
// destination, also ending at a page, just large enough or as large as the
// source, so that either may be what stops the run loop.
TEST(Utf8To16, OneAndTwoByteRunsStopAtTheSourceEnd)
{
    std::mt19937 rng(40);
    for (size_t length = 12; length <= 200; ++length) {
        for (uint32_t asciiShare : {0u, 4u, 15u}) {
            std::vector<Zyn8u> text = randomOneOrTwoByteText(rng, length, true, asciiShare);
            text.resize(length);
            const auto expected = zyn::test::modelUtf8To16(text.data(), static_cast<int32_t>(length), INT32_MAX, false);
            GuardedBuffer src(length);
            std::memcpy(src.data(), text.data(), length);
            const size_t capacity = asciiShare == 4 ? expected.units.size() : length;
            GuardedBuffer dst(2 * capacity);
            int32_t srcLen = static_cast<int32_t>(length), dstLen = static_cast<int32_t>(capacity);
            ASSERT_EQ(zynsConvertUTF_8u16u(src.data(), &srcLen, dst.as<Zyn16u>(), &dstLen, 0), StatusOk);
            ASSERT_EQ(srcLen, static_cast<int32_t>(length));
            ASSERT_EQ(dstLen, static_cast<int32_t>(expected.units.size()));
            const Zyn16u* units = dst.as<Zyn16u>();
            EXPECT_EQ(std::vector<Zyn16u>(units, units + dstLen), expected.units) << "length " << length;
        }
    }
}

// Text of exactly `length` bytes, mostly CJK-like: runs of three-byte
// characters (the shortest E0 forms and surrogates among them) broken by
// ASCII, two-byte and four-byte characters and, when not valid, by bytes
// that break the rules (a stray continuation byte, an overlong form, a lead
// without its continuation bytes, a five-byte form, FE/FF).
std::vector<Zyn8u> randomMixedText(std::mt19937& rng, size_t length, bool valid)
{
    std::vector<Zyn8u> s;
    auto put = [&](std::initializer_list<std::mt19937::result_type> bytes) {
        for (uint32_t b : bytes)
            s.push_back(static_cast<Zyn8u>(b));
    };
    while (s.size() < length) {
        const uint32_t pick = rng() % (valid ? 32 : 36);
        const uint32_t v = rng();
        if (pick < 20) {
            const uint32_t u = pick == 0 ? 0x800 + v % 0x40 : pick == 1 ? 0xD800 + v % 0x800 : 0x4E00 + v % 0x5000;
            put({0xE0 | u >> 12, 0x80 | ((u >> 6) & 0x3F), 0x80 | (u & 0x3F)});
        } else if (pick < 26) {
            for (uint32_t i = 0, run = 1 + v % 18; i < run; ++i)
                put({0x20 + rng() % 0x5F});
        } else if (pick < 30) {
            const uint32_t u = 0x80 + v % 0x780;
            put({0xC0 | u >> 6, 0x80 | (u & 0x3F)});
        } else if (pick < 32) {
            const uint32_t u = 0x10000 + v % 0x100000;
            put({0xF0 | u >> 18, 0x80 | ((u >> 12) & 0x3F), 0x80 | ((u >> 6) & 0x3F), 0x80 | (u & 0x3F)});
        } else {
            switch (v % 6) {
            case 0: put({0x80 + rng() % 0x40}); break;
            case 1: put({0xE0, 0x80 + rng() % 0x20, 0x80 + rng() % 0x40}); break;
            case 2: put({0xC0 + rng() % 2, 0x80 + rng() % 0x40}); break;
            case 3: put({0xE1 + rng() % 0xF, 0x80 + rng() % 0x40, 'a'}); break;
            case 4: put({0xF8, 0x88, 0x80, 0x80, 0x80}); break;
            default: put({0xFE + rng() % 2}); break;
            }
        }
    }
    s.resize(length);
    return s;
}

// Fills a guarded destination of `capacity` units, converts into it and
// checks the result against the model's, and that no unit past the written
// ones changed.
template <class From, class To, class Model>
void compareAtPage(ZynStatus(ZYN_CALL* fn)(const From*, int32_t*, To*, int32_t*, int32_t), GuardedBuffer& src,
                   int32_t srcLen, int32_t capacity, bool swap, Model model)
{
    const auto expected = model(capacity);
    GuardedBuffer dst(sizeof(To) * static_cast<size_t>(capacity));
    std::memset(dst.data(), 0xAB, dst.size());
    int32_t consumed = srcLen, written = capacity;
    ASSERT_EQ(fn(src.as<From>(), &consumed, dst.as<To>(), &written, swap), StatusOk);
    ASSERT_EQ(consumed, expected.consumed) << "capacity " << capacity << " swap " << swap;
    ASSERT_EQ(written, static_cast<int32_t>(expected.units.size())) << "capacity " << capacity << " swap " << swap;
    std::vector<To> units(static_cast<size_t>(capacity));
    if (capacity > 0)
        std::memcpy(units.data(), dst.data(), dst.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const To want = i < expected.units.size() ? expected.units[i] : static_cast<To>(sizeof(To) == 1 ? 0xAB : 0xABAB);
        ASSERT_EQ(units[i], want) << "unit " << i << " capacity " << capacity << " swap " << swap;
    }
}

// Both directions at every source length up to 200, with the source and the
// destination ending at an inaccessible page, at every capacity around the
// one the whole text needs and at the source length: the windows of the run
// loops end at every offset, and the destination or the source may be what
// stops them.
TEST(Utf, MatchesTheModelAtEveryLengthAndCapacity)
{
    std::mt19937 rng(52);
    for (size_t length = 0; length <= 200; ++length) {
        for (bool valid : {true, false}) {
            const std::vector<Zyn8u> text = randomMixedText(rng, length, valid);
            const int32_t n = static_cast<int32_t>(length);
            GuardedBuffer src(length);
            if (length > 0)
                std::memcpy(src.data(), text.data(), length);
            const int32_t needed = static_cast<int32_t>(zyn::test::modelUtf8To16(text.data(), n, INT32_MAX, false).units.size());
            for (int32_t capacity : {needed - 3, needed - 2, needed - 1, needed, needed + 1, n}) {
                for (bool swap : {false, true}) {
                    if (capacity < 0)
                        continue;
                    compareAtPage(zynsConvertUTF_8u16u, src, n, capacity, swap, [&](int32_t cap) {
                        return zyn::test::modelUtf8To16(text.data(), n, cap, swap);
                    });
                }
            }

            // The same text as units (unpaired surrogates from its three-byte
            // forms among them), back to UTF-8.
            std::vector<Zyn16u> units = zyn::test::modelUtf8To16(text.data(), n, INT32_MAX, false).units;
            for (bool swap : {false, true}) {
                std::vector<Zyn16u> input = units;
                if (swap)
                    for (Zyn16u& u : input)
                        u = zyn::test::byteSwapped(u);
                const int32_t count = static_cast<int32_t>(input.size());
                GuardedBuffer src16(2 * input.size());
                if (!input.empty())
                    std::memcpy(src16.data(), input.data(), src16.size());
                const int32_t bytes = static_cast<int32_t>(
                    zyn::test::modelUtf16To8(input.data(), count, INT32_MAX, swap).units.size());
                for (int32_t capacity : {bytes - 4, bytes - 3, bytes - 2, bytes - 1, bytes, bytes + 1, count}) {
                    if (capacity < 0)
                        continue;
                    compareAtPage(zynsConvertUTF_16u8u, src16, count, capacity, swap, [&](int32_t cap) {
                        return zyn::test::modelUtf16To8(input.data(), count, cap, swap);
                    });
                }
            }
        }
    }
}

}  // namespace
