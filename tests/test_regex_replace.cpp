// Replacement: format parsing and its errors, the documented outputs, the
// fitting rule at exact capacities, stops and their resumption (one call with
// large buffers and a chain of resumed calls with small ones must give the
// same output), and the argument checks. Every call runs on guarded buffers:
// the source, the destination, the records and the replace state each end at
// an inaccessible page.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/guard.h"
#include "support/pattern.h"
#include "support/regex_run.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;
using zyn::test::Pattern;

// A parsed format in a guarded block of exactly zynsRegExpReplaceGetSize bytes.
class Format {
public:
    explicit Format(const char* format) : text_(format == nullptr ? "" : format), null_(format == nullptr)
    {
        int32_t size = 0;
        EXPECT_EQ(zynsRegExpReplaceGetSize(chars(), &size), StatusOk);
        block_ = std::make_unique<GuardedBuffer>(static_cast<size_t>(size));
        status_ = zynsRegExpReplaceInit(chars(), state());
    }
    const char* chars() const { return null_ ? nullptr : text_.c_str(); }
    ZynReplaceState* state() { return block_->as<ZynReplaceState>(); }
    ZynStatus status() const { return status_; }

private:
    std::string text_;
    bool null_;
    std::unique_ptr<GuardedBuffer> block_;
    ZynStatus status_ = StatusOk;
};

struct Outcome {
    ZynStatus status;
    std::string out;
    int32_t srcLen;
    int32_t dstLen;
    int32_t count;
};

Outcome replace(ZynPatternState* pattern, ZynReplaceState* format, const std::string& text, int32_t dstCapacity,
                int32_t recordCapacity)
{
    GuardedBuffer src(text.size());
    std::memcpy(src.data(), text.data(), text.size());
    GuardedBuffer dst(static_cast<size_t>(dstCapacity));
    GuardedBuffer records(sizeof(ZynMatchRecord) * static_cast<size_t>(recordCapacity));
    Outcome r{};
    r.srcLen = static_cast<int32_t>(text.size());
    r.dstLen = dstCapacity;
    r.count = recordCapacity;
    r.status = zynsRegExpReplace_8u(src.data(), &r.srcLen, dst.data(), &r.dstLen, records.as<ZynMatchRecord>(),
                                    &r.count, pattern, format);
    if (r.status >= 0)
        r.out.assign(reinterpret_cast<const char*>(dst.data()), static_cast<size_t>(r.dstLen));
    return r;
}

Outcome replace(const char* pattern, const char* options, const char* format, const std::string& text,
                int32_t dstCapacity = 256, int32_t recordCapacity = 64)
{
    Pattern p(pattern, options);
    Format f(format);
    EXPECT_EQ(f.status(), StatusOk) << format;
    return replace(p.get(), f.state(), text, dstCapacity, recordCapacity);
}

// ---- the format --------------------------------------------------------------

TEST(ReplaceFormat, SizeIsOneItemPerByteAndAHeader)
{
    int32_t empty = 0, three = 0, none = 0;
    ASSERT_EQ(zynsRegExpReplaceGetSize("", &empty), StatusOk);
    ASSERT_EQ(zynsRegExpReplaceGetSize("abc", &three), StatusOk);
    ASSERT_EQ(zynsRegExpReplaceGetSize(nullptr, &none), StatusOk);
    EXPECT_EQ(none, empty);
    EXPECT_GT(three, empty);
#if defined(__i386__)
    EXPECT_EQ(empty, 12);
    EXPECT_EQ(three, 48);
#endif
    EXPECT_EQ(zynsRegExpReplaceGetSize("abc", nullptr), StatusNullPointer);
}

TEST(ReplaceFormat, BadReferencesAreRejected)
{
    for (const char* format : {"$", "a$", "$x", "$0", "$00", "ab$ c", "$-1", "$$"}) {
        Format f(format);
        EXPECT_EQ(f.status(), StatusRegExpBadReference) << format;
    }
    EXPECT_EQ(zynsRegExpReplaceInit("x", nullptr), StatusNullPointer);
}

// ---- documented outputs --------------------------------------------------------

struct Case {
    const char* pattern;
    const char* options;
    const char* format;
    const char* text;
    const char* out;
};

TEST(Replace, Outputs)
{
    const Case cases[] = {
        {"b+", "", "[$&]", "abbc", "a[bb]c"},
        {"b+", "g", "[$&]", "abcb", "a[b]c[b]"},
        {"(a)(b)", "", "$2-$1", "xab", "xb-a"},
        {"(a)(b)", "", "<$3>", "xab", "x<>"},
        {"(a)|(b)", "g", "[$1$2]", "ab", "[a][b]"},
        {"b", "", "\\$1", "abc", "a$1c"},
        {"b", "", "\\\\", "abc", "a\\c"},
        {"b", "", "<\\>", "abc", "a<>c"},
        {"b", "", "Q", "abc", "aQc"},
        {"b", "", "xy\\", "abc", "axyc"},
        {"b", "g", "", "abcb", "ac"},
        {"b", "g", nullptr, "abcb", "ac"},
        {"(b)", "", "<$1>", "abb", "a<b>b"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "", "$12$1$1x", "-abcdefghijkl-", "-laax-"},
        {"(a)", "", "$99999999999$1", "a", "a"},
        {"x*", "g", "-", "abc", "-a-b-c-"},
        {"a*?", "g", "[$&]", "aa", "[][a][][a][]"},
        {"z", "g", "!", "abc", "abc"},
    };
    for (const Case& c : cases) {
        const Outcome r = replace(c.pattern, c.options, c.format, c.text);
        EXPECT_EQ(r.status, StatusOk) << c.pattern << " " << (c.format ? c.format : "null");
        EXPECT_EQ(r.out, c.out) << c.pattern << " " << (c.format ? c.format : "null");
        EXPECT_EQ(r.srcLen, static_cast<int32_t>(std::strlen(c.text))) << c.pattern;
    }
}

TEST(Replace, GroupNumbersAboveNinetyNine)
{
    std::string pattern;
    for (int i = 0; i < 101; ++i)
        pattern += "(.)";
    std::string text;
    for (int i = 0; i < 101; ++i)
        text += static_cast<char>('!' + i % 90);
    const Outcome r = replace(pattern.c_str(), "", "$100/$101/$102", text, 256, 128);
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.out, std::string() + text[99] + "/" + text[100] + "/");
}

TEST(Replace, NoMatchCopiesUpToTheCapacity)
{
    const Outcome r = replace("x", "", "y", "abcdef", 3);
    EXPECT_EQ(r.out, "abc");
    EXPECT_EQ(r.srcLen, 3);
    EXPECT_EQ(r.dstLen, 3);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(replace("x", "g", "y", "abcdef", 6).out, "abcdef");
}

TEST(Replace, TruncatedRecordsOfTheFirstMatch)
{
    // Without g the match is replaced with the records that fit; the rest
    // expand to nothing and the status says so.
    Outcome r = replace("(a)(b)", "", "[$1$2]", "xab", 16, 2);
    EXPECT_EQ(r.status, StatusRecordsTruncated);
    EXPECT_EQ(r.out, "x[a]");
    EXPECT_EQ(r.count, 2);
    // With g and room for less than one match the same holds for its first
    // match, after which the work stops.
    r = replace("(b)", "g", "[$1]", "abcb", 16, 1);
    EXPECT_EQ(r.status, StatusRecordsTruncated);
    EXPECT_EQ(r.out, "a[]");
    EXPECT_EQ(r.srcLen, 2);
}

// ---- the fitting rule and stops -----------------------------------------------------

struct Stop {
    const char* pattern;
    const char* options;
    const char* format;
    const char* text;
    int32_t dstCapacity;
    int32_t recordCapacity;
    const char* out;
    int32_t srcLen;
};

template <size_t N>
void checkStops(const Stop (&stops)[N], bool recordsFull)
{
    for (const Stop& s : stops) {
        const Outcome r = replace(s.pattern, s.options, s.format, s.text, s.dstCapacity, s.recordCapacity);
        const std::string what = std::string(s.pattern) + " '" + s.text + "' dst " + std::to_string(s.dstCapacity) +
                                 " records " + std::to_string(s.recordCapacity);
        EXPECT_EQ(r.status, StatusOk) << what;
        EXPECT_EQ(r.out, s.out) << what;
        EXPECT_EQ(r.srcLen, s.srcLen) << what;
        EXPECT_EQ(r.dstLen, static_cast<int32_t>(std::strlen(s.out))) << what;
        if (recordsFull) {
            EXPECT_EQ(r.count, s.recordCapacity) << what;
        }
    }
}

TEST(Replace, StopsAtPieceBoundaries)
{
    const Stop stops[] = {
        // Same-length replacement in a buffer as long as the source: the last
        // piece would fill it and is not written.
        {"b", "", "X", "abc", 3, 4, "aX", 2},
        {"b", "", "X", "abc", 4, 4, "aXc", 3},
        // The text before the match does not fit: nothing is done.
        {"b", "", "X", "xxxxb", 4, 4, "", 0},
        // The expansion does not fit: the source up to the match is done.
        {"b", "", "XYZ", "ab", 3, 4, "a", 1},
        {"b", "g", "XY", "abcb", 6, 4, "aXYc", 3},
        // Between two matches.
        {"b", "g", "X", "abccccb", 5, 4, "aX", 2},
        // The expansion of the match after an empty one at the same place
        // does not fit: both are left for the next call.
        {"a*?", "g", "[$&]", "aa", 4, 8, "", 0},
        {"a*?", "g", "[$&]", "aa", 9, 8, "[][a]", 1},
        // The text after an empty match does not fit: its expansion is left
        // for the next call, which finds it again.
        {"x*", "g", "-", "abc", 2, 8, "", 0},
        {"x*", "g", "--", "abc", 4, 8, "--a", 1},
        // An empty match at the end of the source does not fit: a call
        // cannot resume there, so the work ends where one can.
        {"x*", "g", "[$&]", ".", 4, 8, "", 0},
        {"x*", "g", "[$&]", "a.", 7, 8, "[]a", 1},
        {"$", "", "XY", "ab", 3, 4, "", 0},
    };
    checkStops(stops, false);
}

TEST(Replace, GlobalReplacementStopsWhenTheRecordsAreFull)
{
    const Stop stops[] = {
        // Two matches fill the records: the work ends after the second.
        {"b", "g", "X", "abcbdb", 64, 2, "aXcX", 4},
        // Room for one match and part of the next: the cut match is left
        // for the next call, the text before it is done.
        {"(b)", "g", "[$1]", "abcb", 64, 3, "a[b]c", 3},
        // An empty last match is left for the next call...
        {"x*", "g", "-", "abc", 64, 2, "-a", 1},
        {"x*", "g", "-", "abc", 64, 1, "", 0},
        // ...unless it is at the end of the source, where nothing follows.
        {"x*", "g", "-", "a", 64, 2, "-a-", 1},
        // A last match that ends the source is followed by nothing...
        {"b", "g", "X", "ab", 64, 1, "aX", 2},
        {"a*", "g", "[$&]", "aa", 64, 2, "[aa][]", 2},
        // ...unless an empty match at the end would follow it.
        {"a*", "g", "[$&]", "aa", 64, 1, "", 0},
        {"a*", "g", "[$&]", "baa", 64, 2, "[]b", 1},
        // The empty match at the end follows ".*" too (the line-start
        // anchor before it holds where the search goes on).
        {".*", "g", "*", "ab", 64, 1, "", 0},
        {".*", "g", "*", "ab", 64, 2, "**", 2},
    };
    checkStops(stops, true);
}

// Resumes from src + *ioSrcLen until the source is done, as a careful caller
// would: both buffers grow when a call could make no progress with them, and
// a call that reports truncated records is made again with more.
std::string replaceInSteps(const char* pattern, const char* format, const std::string& text, int32_t dstCapacity,
                           int32_t recordCapacity)
{
    Pattern p(pattern, "g");
    Format f(format);
    std::string out;
    size_t done = 0;
    while (done < text.size()) {
        const Outcome r = replace(p.get(), f.state(), text.substr(done), dstCapacity, recordCapacity);
        EXPECT_GE(r.status, 0);
        if (r.status < 0)
            break;
        if (r.status == StatusRecordsTruncated) {
            recordCapacity *= 2;
            continue;
        }
        out += r.out;
        done += static_cast<size_t>(r.srcLen);
        if (r.srcLen == 0 && r.dstLen == 0) {
            dstCapacity *= 2;
            recordCapacity *= 2;
        }
    }
    return out;
}

TEST(Replace, ResumedReplacementsGiveTheOutputOfOneCall)
{
    // Patterns whose matches do not depend on the text before their start.
    const char* const patterns[] = {"b", "ab", "(a)(b)?", "[ab]+", "b*", "a*?", "(x)*", "c|ab", "(a|b)(c?)"};
    const char* const formats[] = {"[$&]", "$2$1", "", "<\\$$1>", "xyz"};
    std::mt19937 random(10);
    for (int round = 0; round < 300; ++round) {
        const char* pattern = patterns[round % std::size(patterns)];
        const char* format = formats[random() % std::size(formats)];
        std::string text;
        const size_t length = random() % 40;
        for (size_t i = 0; i < length; ++i)
            text += "abcx."[random() % 5];
        const std::string whole = replace(pattern, "g", format, text, 1024, 1024).out;
        const int32_t dstCapacity = 1 + static_cast<int32_t>(random() % 12);
        const int32_t recordCapacity = 1 + static_cast<int32_t>(random() % 6);
        EXPECT_EQ(replaceInSteps(pattern, format, text, dstCapacity, recordCapacity), whole)
            << pattern << " " << format << " '" << text << "' dst " << dstCapacity << " records " << recordCapacity;
    }
}

// ---- argument checks ------------------------------------------------------------------

TEST(Replace, ArgumentChecksInOrderAndNothingWritten)
{
    Pattern pattern("b");
    Format format("X");
    std::vector<unsigned char> uncompiled(40052, 0);
    const Zyn8u text[] = {'a', 'b', 'c'};
    Zyn8u dst[8];
    ZynMatchRecord records[4];
    struct Call {
        bool src, srcLen, dstOut, dstLen, recordsOut, count, state, replaceState;
        int32_t srcLenValue, dstLenValue, countValue;
        bool compiled;
        ZynStatus expected;
    };
    const Call calls[] = {
        {false, true, true, true, true, true, true, true, 3, 8, 4, true, StatusNullPointer},
        {true, false, true, true, true, true, true, true, 3, 8, 4, true, StatusNullPointer},
        {true, true, true, true, true, true, false, true, 3, 8, 4, true, StatusNullPointer},
        {true, true, false, true, true, true, true, true, 3, 8, 4, true, StatusNullPointer},
        {true, true, true, true, true, true, true, false, 3, 8, 4, true, StatusNullPointer},
        {true, true, true, false, true, true, true, true, 3, 8, 4, true, StatusNullPointer},
        {true, true, true, true, true, false, true, true, 3, 8, 4, true, StatusNullPointer},
        {true, true, true, true, false, true, true, true, 3, 8, 4, true, StatusNullPointer},
        {false, true, true, true, true, true, true, true, -1, 0, 0, false, StatusNullPointer},
        {true, true, true, true, true, true, true, true, 0, 8, 4, true, StatusBadSize},
        {true, true, true, true, true, true, true, true, -3, 8, 4, true, StatusBadSize},
        {true, true, true, true, true, true, true, true, 3, 0, 4, true, StatusBadSize},
        {true, true, true, true, true, true, true, true, 3, -1, 4, true, StatusBadSize},
        {true, true, true, true, true, true, true, true, 3, 8, 0, true, StatusBadSize},
        {true, true, true, true, true, true, true, true, 3, 8, 0, false, StatusBadSize},
        {true, true, true, true, true, true, true, true, 3, 8, 4, false, StatusRegExpBadState},
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        const Call& c = calls[i];
        int32_t srcLen = c.srcLenValue, dstLen = c.dstLenValue, count = c.countValue;
        std::memset(dst, 0x5a, sizeof dst);
        std::memset(records, 0x5a, sizeof records);
        ZynPatternState* state = c.compiled ? pattern.get() : reinterpret_cast<ZynPatternState*>(uncompiled.data());
        const ZynStatus status = zynsRegExpReplace_8u(
            c.src ? text : nullptr, c.srcLen ? &srcLen : nullptr, c.dstOut ? dst : nullptr, c.dstLen ? &dstLen : nullptr,
            c.recordsOut ? records : nullptr, c.count ? &count : nullptr, c.state ? state : nullptr,
            c.replaceState ? format.state() : nullptr);
        EXPECT_EQ(status, c.expected) << "call " << i;
        EXPECT_EQ(srcLen, c.srcLenValue) << "call " << i;
        EXPECT_EQ(dstLen, c.dstLenValue) << "call " << i;
        EXPECT_EQ(count, c.countValue) << "call " << i;
        for (Zyn8u byte : dst)
            EXPECT_EQ(byte, 0x5a) << "call " << i;
        const auto* recordBytes = reinterpret_cast<const unsigned char*>(records);
        for (size_t b = 0; b < sizeof records; ++b)
            EXPECT_EQ(recordBytes[b], 0x5a) << "call " << i;
    }
}

TEST(Replace, OneFormatServesManyPatterns)
{
    Format format("<$1>");
    Pattern first("(b)", "g");
    Pattern second("(c+)");
    EXPECT_EQ(replace(first.get(), format.state(), "abcb", 64, 8).out, "a<b>c<b>");
    EXPECT_EQ(replace(second.get(), format.state(), "abccb", 64, 8).out, "ab<cc>b");
    EXPECT_EQ(replace(first.get(), format.state(), "bb", 64, 8).out, "<b><b>");
}

}  // namespace
