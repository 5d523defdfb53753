// Every export that takes a buffer, called with buffers that end at an
// inaccessible page (and buffers that begin right after one), over short
// lengths and every alignment the lengths give. The table is the export list
// itself: each row calls the overload of exercise() for the export's
// signature, and an export whose signature has none fails the test by name,
// so a new export cannot be left out.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/exports.h"
#include "support/guard.h"
#include "support/regex_run.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;
using Edge = GuardedBuffer::Edge;

// Both placements are needed because one guard page covers one direction: with End an access past
// the last byte faults, with Start an access before the first byte does.
constexpr Edge kEdges[] = {Edge::End, Edge::Start};

// Lengths in units: every one up to two 32-byte blocks and a few beyond.
std::vector<int32_t> lengths()
{
    std::vector<int32_t> out;
    // 66 is two 32-byte blocks plus 2, so for 8-bit units this run has whole blocks as well as
    // tails of each size from 1 to 31. For 16-bit units the same lengths span up to 132 bytes.
    for (int32_t n = 0; n <= 66; ++n)
        out.push_back(n);
    for (int32_t n : {100, 143, 144, 145, 300})
        out.push_back(n);
    return out;
}

// Guarded units of a simple text (a few distinct values, some zeros so that
// the zero-terminated and hash paths stop inside).
template <class U>
class Text {
public:
    // With `terminated`, a zero unit follows the n units as the last unit
    // before the edge.
    Text(size_t n, Edge edge, unsigned seed = 1, bool terminated = false)
        : buffer_((n + (terminated ? 1 : 0)) * sizeof(U), edge)
    {
        // Writes just the n text units. With `terminated` the extra last unit is not stored here,
        // so the zero terminator relies on the buffer arriving zeroed.
        for (size_t i = 0; i < n; ++i) {
            // The step of 7 shares no factor with 9, so nine units in a row use all nine
            // characters, and `seed` shifts the starting point. Seed 1 picks indices 1, 8, 6, 4,
            // 2, 0, 7, 5, 3: b, A, a, b, c, a, tab, space, a. The first 'a' is therefore at unit
            // 2, the first space at unit 7, and 'z' does not occur.
            const U u = static_cast<U>("abcab a\tA"[(i * 7 + seed) % 9]);
            std::memcpy(buffer_.data() + i * sizeof(U), &u, sizeof u);
        }
    }
    U* get() { return buffer_.as<U>(); }

private:
    // Sized to exactly the units asked for, with no slack, so that an access one unit too far
    // lands on the guard page.
    GuardedBuffer buffer_;
};

// Runs f for both edges and all 72 lengths, 144 calls. The overloads pass lambdas that return
// void, which lets them use the ASSERT macros: a failed one leaves that single call of the lambda,
// the remaining cases still run, and the overload still returns true.
template <class F>
void eachCase(F f)
{
    for (Edge edge : kEdges)
        for (int32_t n : lengths())
            f(edge, n);
}

// Each record lies inside the text [text, text + n) or is {null, -1}, and
// the count is within the capacity.
testing::AssertionResult recordsInside(const ZynMatchRecord* records, int32_t count, int32_t capacity,
                                       const Zyn8u* text, int32_t n)
{
    // The count is judged first, since the loop below trusts it as the number of records it may
    // read.
    if (count < 0 || count > capacity)
        return testing::AssertionFailure() << "count " << count << " of capacity " << capacity;
    for (int32_t k = 0; k < count; ++k) {
        const ZynMatchRecord& r = records[k];
        // The pair must match as a whole: a null start with another length goes on to the range
        // check below and is reported there.
        if (r.start == nullptr && r.length == -1)
            continue;
        // The order of the tests matters: once the length is known not to be negative, n - length
        // cannot overflow. In a text of 10, a record of length 4 may start at offset 6 at the
        // latest, and an empty one may sit at offset 10, the very end.
        if (r.start < text || r.length < 0 || r.start - text > n - r.length)
            return testing::AssertionFailure() << "record " << k << " at " << (r.start - text) << ", length "
                                               << r.length << ", outside a text of " << n;
    }
    return testing::AssertionSuccess();
}

// ---- one overload per signature of the export list ---------------------------

template <class Unknown>
bool exercise(Unknown)
{
    // Overload resolution comes here when no more specific signature fits, because the other
    // overloads match a function pointer more closely than a bare type parameter does. The false
    // is what makes the row fail in the test at the end.
    return false;
}

// Search for a substring with both lengths given. The two texts lie at opposite edges, so one call
// watches for reads past the end of one and before the start of the other; the second edge swaps
// the roles.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, const U*, int32_t, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (int32_t m : {0, 1, 2, 3, 4, 5, 9, 17}) {
            Text<U> sub(static_cast<size_t>(m), edge == Edge::End ? Edge::Start : Edge::End, 3);
            int32_t index = 0;
            ASSERT_EQ(f(src.get(), n, sub.get(), m, &index), StatusOk);
            // -1 stands for not found. With n = 0 the range leaves -1 as the sole accepted result,
            // for an empty `sub` too.
            ASSERT_TRUE(index >= -1 && index < n) << index;
        }
    });
    return true;
}

// Search for one unit in a text of known length. 'a' is present from n = 3 on, at unit 2, while
// 'z' is absent, so that search has to go through the whole text up to the edge.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (U val : {U{'a'}, U{'z'}}) {
            int32_t index = 0;
            ASSERT_EQ(f(src.get(), n, val, &index), StatusOk);
            ASSERT_TRUE(index >= -1 && index < n) << index;
        }
    });
    return true;
}

// Search for one unit in a zero-terminated text: no length is passed, so the terminator in the
// last unit before the edge is what has to stop the scan. 'z' makes it run that far, and 0 looks
// for the terminator itself.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, U, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge, 1, true);
        for (U val : {U{0}, U{'a'}, U{'z'}}) {
            int32_t index = 0;
            ASSERT_EQ(f(src.get(), val, &index), StatusOk);
            ASSERT_TRUE(index >= -1 && index <= n) << index;  // n: the terminator
        }
    });
    return true;
}

// Substring search with both texts zero-terminated. Each terminator is the last unit of its
// buffer, so a scan of either one that misses it reaches the guard page under Edge::End.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, const U*, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge, 1, true);
        for (size_t m : {0, 1, 3, 8}) {
            Text<U> sub(m, edge, 3, true);
            int32_t index = 0;
            ASSERT_EQ(f(src.get(), sub.get(), &index), StatusOk);
            ASSERT_TRUE(index >= -1 && index <= n) << index;
        }
    });
    return true;
}

// Forms that take a source and a second text of units and write a result of at most n units. The
// destination has room for n and no more, and the second text goes from empty to 140 units, so it
// is often longer than the source.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, const U*, int32_t, U*, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (int32_t m : {0, 1, 3, 9, 17, 60, 140}) {
            Text<U> set(static_cast<size_t>(m), edge, 5);
            Text<U> dst(static_cast<size_t>(n), edge);
            int32_t length = 0;
            ASSERT_EQ(f(src.get(), n, set.get(), m, dst.get(), &length), StatusOk);
            ASSERT_TRUE(length >= 0 && length <= n) << length;
        }
    });
    return true;
}

template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U, U*, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        Text<U> dst(static_cast<size_t>(n), edge);
        // The second pass writes over the source itself. It has to come last, as the first pass
        // needs the source text as it was built.
        for (U* out : {dst.get(), src.get()}) {
            int32_t length = 0;
            ASSERT_EQ(f(src.get(), n, U{'a'}, out, &length), StatusOk);
            ASSERT_TRUE(length >= 0 && length <= n) << length;
        }
    });
    return true;
}

// The in-place form: `length` carries the text's length in and the result's length out, so it is
// set to n anew for each case.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(U*, int32_t*, U))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> buffer(static_cast<size_t>(n), edge);
        int32_t length = n;
        ASSERT_EQ(f(buffer.get(), &length, U{'a'}), StatusOk);
        ASSERT_TRUE(length >= 0 && length <= n) << length;
    });
    return true;
}

// Comparison of two texts of equal length, lying at opposite edges.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, const U*, int32_t, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> one(static_cast<size_t>(n), edge);
        // `one` is built with seed 1, so the first `two` has the same content at another address
        // and the comparison must go on to the last unit. Seed 2 starts with 'c' against 'b' and
        // differs at the first unit.
        for (unsigned seed : {1u, 2u}) {
            Text<U> two(static_cast<size_t>(n), edge == Edge::End ? Edge::Start : Edge::End, seed);
            int32_t result = 0;
            ASSERT_EQ(f(one.get(), two.get(), n, &result), StatusOk);
            // The result of the call before this one is overwritten: for two separate texts just
            // the status is tested, and the value is tested for a text against itself.
            ASSERT_EQ(f(one.get(), one.get(), n, &result), StatusOk);
            // A string equals itself: Equal stores 1, the comparisons 0.
            const bool equality = f == zyn::test::exportOf<U, "zynsEqual_%">;
            ASSERT_EQ(result, equality ? 1 : 0);
        }
    });
    return true;
}

// Forms that write as many units as they read. The separate destination goes first, then the same
// buffer serves as source and destination, which must be accepted too.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, U*, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        Text<U> dst(static_cast<size_t>(n), edge);
        ASSERT_EQ(f(src.get(), dst.get(), n), StatusOk);
        ASSERT_EQ(f(src.get(), src.get(), n), StatusOk);
    });
    return true;
}

// The same kind of operation with a single buffer that is changed in place.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(U*, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> buffer(static_cast<size_t>(n), edge);
        ASSERT_EQ(f(buffer.get(), n), StatusOk);
    });
    return true;
}

// The hashes: what counts here is that the reads stay within the n units, so the value is left to
// other tests.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, Zyn32u*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        Zyn32u h = 0;
        ASSERT_EQ(f(src.get(), n, &h), StatusOk);
    });
    return true;
}

// Insert: the destination holds exactly srcLen + insLen units.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, const U*, int32_t, U*, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (int32_t m : {0, 1, 7, 20}) {
            Text<U> ins(static_cast<size_t>(m), edge, 4);
            Text<U> dst(static_cast<size_t>(n + m), edge);
            // Inserts at the front, in the middle and at the end, where at = n appends. For n = 0
            // all three are position 0.
            for (int32_t at : {0, n / 2, n})
                ASSERT_EQ(f(src.get(), n, ins.get(), m, dst.get(), at), StatusOk);
        }
    });
    return true;
}

// Insertion in place: the buffer has room for n + m units, of which `length` declares the first n
// as text. The text to insert comes first in the argument list.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U*, int32_t*, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        for (int32_t m : {0, 1, 7, 20}) {
            Text<U> ins(static_cast<size_t>(m), edge, 4);
            for (int32_t at : {0, n / 2, n}) {
                // Made anew for each position, because the call changes both the buffer and
                // `length`.
                Text<U> buffer(static_cast<size_t>(n + m), edge);
                int32_t length = n;
                ASSERT_EQ(f(ins.get(), m, buffer.get(), &length, at), StatusOk);
            }
        }
    });
    return true;
}

// Remove: the destination holds exactly srcLen - removeLen units.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U*, int32_t, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (int32_t at : {0, n / 3, n})
            for (int32_t removed : {0, 1, (n - at) / 2, n - at}) {
                // The fixed removal of 1 does not fit when nothing follows `at`. With n = 6, at =
                // 2 removes 0, 1, 2 and 4 units, while at = 6 skips the 1 and keeps the removals
                // of 0.
                if (removed > n - at)
                    continue;
                Text<U> dst(static_cast<size_t>(n - removed), edge);
                ASSERT_EQ(f(src.get(), n, dst.get(), at, removed), StatusOk);
            }
    });
    return true;
}

// Removal in place, where the buffer holds the n source units and `length` goes in as n. Buffer
// and length are rebuilt for each pair of position and count, since the call alters them.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(U*, int32_t*, int32_t, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        for (int32_t at : {0, n / 3, n})
            for (int32_t removed : {0, 1, n - at}) {
                if (removed > n - at)
                    continue;
                Text<U> buffer(static_cast<size_t>(n), edge);
                int32_t length = n;
                ASSERT_EQ(f(buffer.get(), &length, at, removed), StatusOk);
            }
    });
    return true;
}

// Replacement of one unit by another, into a separate buffer and then in place. The text keeps its
// length, so n units of destination are enough.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, U*, int32_t, U, U))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        Text<U> dst(static_cast<size_t>(n), edge);
        ASSERT_EQ(f(src.get(), dst.get(), n, U{'a'}, U{'b'}), StatusOk);
        ASSERT_EQ(f(src.get(), src.get(), n, U{'a'}, U{'b'}), StatusOk);
    });
    return true;
}

// Joins two texts. There is no capacity argument, so the destination of exactly n + m units is
// what shows a write that goes too far.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, const U*, int32_t, U*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> one(static_cast<size_t>(n), edge);
        for (int32_t m : {0, 1, 9}) {
            Text<U> two(static_cast<size_t>(m), edge, 2);
            Text<U> dst(static_cast<size_t>(n + m), edge);
            ASSERT_EQ(f(one.get(), n, two.get(), m, dst.get()), StatusOk);
        }
    });
    return true;
}

// The list forms: up to three guarded entries and a destination of exactly
// the joined length (`delimiters` units per entry gap).
template <class U, class Call>
void eachList(int32_t delimiters, Call call)
{
    eachCase([&](Edge edge, int32_t n) {
        // Leaves this length out and goes on with the next; lengths 0 to 40 remain.
        if (n > 40)
            return;
        Text<U> a(static_cast<size_t>(n), edge), b(static_cast<size_t>(n / 2), edge, 2), c(3, edge, 3);
        const U* entries[3] = {a.get(), b.get(), c.get()};
        const int32_t lens[3] = {n, n / 2, 3};
        for (int32_t count = 1; count <= 3; ++count) {
            // One gap fewer than there are entries. With n = 10, one delimiter and three entries:
            // 2 + 10 + 5 + 3 = 20 units. A single entry with n = 0 gives an empty destination.
            int32_t total = delimiters * (count - 1);
            for (int32_t e = 0; e < count; ++e)
                total += lens[e];
            Text<U> dst(static_cast<size_t>(total), edge);
            call(entries, lens, count, dst.get());
        }
    });
}

template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U* const*, const int32_t*, int32_t, U*))
{
    eachList<U>(0, [&](const U* const* entries, const int32_t* lens, int32_t count, U* dst) {
        ASSERT_EQ(f(entries, lens, count, dst), StatusOk);
    });
    return true;
}

// The joining form with a delimiter: the 1 passed to eachList reserves one unit for each gap, and
// must match the single ',' given to the export.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U* const*, const int32_t*, int32_t, U, U*))
{
    eachList<U>(1, [&](const U* const* entries, const int32_t* lens, int32_t count, U* dst) {
        ASSERT_EQ(f(entries, lens, count, U{','}, dst), StatusOk);
    });
    return true;
}

// The split: every piece buffer holds exactly its capacity.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U, U* const*, int32_t*, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (int32_t capacity : {0, 1, 2, 5, n}) {
            Text<U> p0(static_cast<size_t>(capacity), edge), p1(static_cast<size_t>(capacity), edge),
                p2(static_cast<size_t>(capacity), edge);
            U* pieces[3] = {p0.get(), p1.get(), p2.get()};
            // `lens` goes in as the capacities of the pieces and comes back as their lengths, and
            // `count` goes from room for three to the number of pieces. Both are therefore set
            // again for each capacity.
            int32_t lens[3] = {capacity, capacity, capacity};
            int32_t count = 3;
            // A status above StatusOk passes as well, because the pieces may be too small or too
            // few. The spaces lie at units 7, 16, 25 and so on, so from n = 26 the text has four
            // pieces for three buffers.
            ASSERT_GE(f(src.get(), n, U{' '}, pieces, lens, &count), StatusOk);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, 3);
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_GE(lens[k], 0);
                ASSERT_LE(lens[k], capacity);
            }
        }
    });
    return true;
}

// UTF conversions: every capacity up to what the whole text needs.
template <class From, class To>
bool exercise(ZynStatus(ZYN_CALL* f)(const From*, int32_t*, To*, int32_t*, int32_t))
{
    // Text with one-, two-, three- and four-byte characters (or their units).
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xC3";
    // Both texts end in half a character, and repeating them with a cut at n splits others at the
    // edge. Five UTF-8 bytes end after two of the three bytes of U+20AC; four UTF-16 units end in
    // the high surrogate 0xD83D. The converter must not look past the edge for the rest.
    const std::vector<Zyn16u> utf16 = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x7A, 0xD800};
    for (Edge edge : kEdges)
        for (int32_t n : lengths()) {
            if (n > 70)
                continue;
            const size_t units = static_cast<size_t>(n);
            GuardedBuffer src(units * sizeof(From), edge);
            for (size_t i = 0; i < units; ++i) {
                const From u = sizeof(From) == 1 ? static_cast<From>(static_cast<unsigned char>(utf8[i % utf8.size()]))
                                                 : static_cast<From>(utf16[i % utf16.size()]);
                std::memcpy(src.data() + i * sizeof(From), &u, sizeof u);
            }
            // 3 * n + 1 is enough for either direction: a UTF-16 unit needs at most three UTF-8
            // bytes, a pair four, and a UTF-8 byte yields at most one unit. The step grows to keep
            // the number of calls down: 0 to 8 one by one, then 10, 12, 14, 16, 19.
            for (int32_t capacity = 0; capacity <= 3 * n + 1; capacity += 1 + capacity / 8) {
                GuardedBuffer dst(static_cast<size_t>(capacity) * sizeof(To), edge);
                for (int32_t swap : {0, 1}) {
                    // Both lengths are read and written by the call, so they are set again before
                    // each one.
                    int32_t srcLen = n, dstLen = capacity;
                    // StatusOk is expected even if the destination is too small for the text or
                    // the source ends inside a character.
                    EXPECT_EQ(f(src.as<From>(), &srcLen, dst.as<To>(), &dstLen, swap), StatusOk);
                }
            }
        }
    return true;
}

// ---- the pattern engine -----------------------------------------------------

// A guarded pattern block of exactly the reported size, compiled.
class GuardedPattern {
public:
    // The pattern text is copied up to its terminator, so that the terminator is the last byte
    // before the edge, and is compiled from that copy. The block is sized in the initializer list,
    // from the caller's string.
    GuardedPattern(const std::string& pattern, Edge edge, const char* options = "")
        : text_(pattern.size() + 1, edge), block_(blockSize(pattern), edge)
    {
        std::memcpy(text_.data(), pattern.c_str(), pattern.size() + 1);
        int32_t offset = 0;
        // `this->` is needed because the parameter hides the method of the same name. The status
        // is kept rather than asserted, as the pattern list has an entry with an unclosed class;
        // users that need a compiled pattern test status() first.
        status_ = zynsRegExpInit(this->pattern(), options, state(), &offset);
    }
    const char* pattern() { return reinterpret_cast<const char*>(text_.data()); }
    ZynPatternState* state() { return block_.as<ZynPatternState>(); }
    ZynStatus status() const { return status_; }

private:
    // Static because it runs while the members are still being constructed. The size depends on
    // the pattern alone, so the block must do for whatever options are given later.
    static size_t blockSize(const std::string& pattern)
    {
        int32_t size = 0;
        zynsRegExpGetSize(pattern.c_str(), &size);
        return static_cast<size_t>(size);
    }
    GuardedBuffer text_;
    GuardedBuffer block_;
    ZynStatus status_ = StatusOk;
};

// Covers the empty pattern, alternation, groups, classes, lazy repeats, lookaround, back
// references and quoting. The last entry leaves its class open, so a parser looking for the ']'
// meets the terminator and must stop there.
const char* const kPatterns[] = {
    "", "a", "abc", "a|bc|def", "(a)(b)?c*", "[a-c\\d]+", "\\bab\\b", "(?i)AB", "a{2,5}?", "(?<=a)b",
    "(?=a)\\w+$", "(a|b)*\\1", "\\x{E9}", "\\p{L}+", "^a", "\\Qa*\\E", "(?:ab)+$", "a[",
};

// The size query has to succeed for the whole list, the unclosed class included. It uses EXPECT
// because a function that returns bool cannot contain the ASSERT macros.
bool exercise(ZynStatus(ZYN_CALL* f)(const char*, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns) {
            GuardedBuffer text(std::strlen(p) + 1, edge);
            std::memcpy(text.data(), p, std::strlen(p) + 1);
            int32_t size = 0;
            EXPECT_EQ(f(reinterpret_cast<const char*>(text.data()), &size), StatusOk);
        }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const char*, const char*, ZynPatternState*, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns)
            for (const char* options : {"", "gimsx", "q"}) {
                GuardedPattern compiled(p, edge);
                GuardedBuffer letters(std::strlen(options) + 1, edge);
                std::memcpy(letters.data(), options, std::strlen(options) + 1);
                int32_t offset = 0;
                // Compiles again into the block that the constructor filled, now with guarded
                // option letters. The status is left aside, since not all pairs of pattern and
                // options need to be valid: the point is that reads and writes stay inside the
                // three buffers.
                f(compiled.pattern(), reinterpret_cast<const char*>(letters.data()), compiled.state(), &offset);
            }
    return true;
}

// The form that allocates the state itself, so the pattern text is the one guarded buffer. The
// state is freed on success alone.
bool exercise(ZynStatus(ZYN_CALL* f)(const char*, const char*, ZynPatternState**, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns) {
            GuardedBuffer text(std::strlen(p) + 1, edge);
            std::memcpy(text.data(), p, std::strlen(p) + 1);
            ZynPatternState* state = nullptr;
            int32_t offset = 0;
            if (f(reinterpret_cast<const char*>(text.data()), "", &state, &offset) == StatusOk)
                zynsRegExpFree(state);
        }
    return true;
}

// Freeing null must do nothing. Real states are freed by the overload for the allocating form.
bool exercise(void(ZYN_CALL* f)(ZynPatternState*))
{
    f(nullptr);
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const Zyn8u*, int32_t, ZynPatternState*, ZynMatchRecord*, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns)
            for (const char* options : {"", "g", "i"}) {
                GuardedPattern compiled(p, edge, options);
                // Leaves out a pattern that does not compile, as its block holds nothing to search
                // with.
                if (compiled.status() != StatusOk)
                    continue;
                for (int32_t n : lengths()) {
                    Text<Zyn8u> subject(static_cast<size_t>(n), edge);
                    for (int32_t capacity : {1, 2, 5}) {
                        GuardedBuffer records(sizeof(ZynMatchRecord) * static_cast<size_t>(capacity), edge);
                        int32_t count = capacity;
                        const ZynStatus status =
                            f(subject.get(), n, compiled.state(), records.as<ZynMatchRecord>(), &count);
                        // The same search of an ordinary copy of the text.
                        const zyn::test::FindResult plain = zyn::test::findIn(
                            compiled.state(), std::string(reinterpret_cast<const char*>(subject.get()), n), capacity);
                        // The guarded search must agree with the plain one in status and, where it
                        // succeeded, in records. The two texts lie at different addresses, so the
                        // records are compared by their descriptions and not by their pointers.
                        EXPECT_EQ(status, plain.status) << p << " over " << n;
                        if (status >= 0) {
                            EXPECT_EQ(zyn::test::describe(subject.get(), records.as<ZynMatchRecord>(), count),
                                      plain.records)
                                << p << " over " << n;
                        }
                    }
                }
            }
    return true;
}

// The setters write one header word of a block that ends at the guard.
bool exercise(ZynStatus(ZYN_CALL* f)(int32_t, ZynPatternState*))
{
    for (Edge edge : kEdges) {
        GuardedPattern compiled("a", edge);
        EXPECT_EQ(f(0, compiled.state()), StatusOk);
        EXPECT_EQ(f(1, compiled.state()), StatusOk);
    }
    return true;
}

// ---- replacement and pattern sets -------------------------------------------

// A parsed format in a guarded block of exactly the reported size, its text
// guarded too.
class GuardedFormat {
public:
    // Works as GuardedPattern does: the text with its terminator fills one buffer, the parsed form
    // the other, and the size is asked for before the block is made.
    GuardedFormat(const char* format, Edge edge)
        : text_(std::strlen(format) + 1, edge), block_(blockSize(format), edge)
    {
        std::memcpy(text_.data(), format, std::strlen(format) + 1);
        status_ = zynsRegExpReplaceInit(text(), state());
    }
    const char* text() { return reinterpret_cast<const char*>(text_.data()); }
    ZynReplaceState* state() { return block_.as<ZynReplaceState>(); }
    ZynStatus status() const { return status_; }

private:
    static size_t blockSize(const char* format)
    {
        int32_t size = 0;
        zynsRegExpReplaceGetSize(format, &size);
        return static_cast<size_t>(size);
    }
    GuardedBuffer text_;
    GuardedBuffer block_;
    ZynStatus status_ = StatusOk;
};

// Two entries end right after a special character, "a$" and the one with a closing backslash. A
// parser that looks at the following character finds the terminator, and one more step would reach
// the guard page.
const char* const kFormats[] = {"", "x", "[$&]", "$2-$1", "\\$1\\", "$12$3", "a$"};

bool exercise(ZynStatus(ZYN_CALL* f)(const char*, ZynReplaceState*))
{
    for (Edge edge : kEdges)
        for (const char* format : kFormats) {
            GuardedFormat parsed(format, edge);
            // Parses into the same block a second time and must give the status of the first time,
            // whichever that was.
            EXPECT_EQ(f(parsed.text(), parsed.state()), parsed.status()) << format;
        }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const Zyn8u*, int32_t*, Zyn8u*, int32_t*, ZynMatchRecord*, int32_t*,
                                     ZynPatternState*, const ZynReplaceState*))
{
    for (Edge edge : kEdges)
        for (const char* p : {"a", "(a)(b)?c*", "[a-c\\d]+", "\\bab\\b", "x*", "(?<=a)b"})
            for (const char* options : {"", "g"})
                for (const char* format : {"[$&]", "$2$1"}) {
                    // The status of this pattern is not looked at, unlike in the search overload,
                    // so a pattern added to the list above has to be one that compiles.
                    GuardedPattern compiled(p, edge, options);
                    GuardedFormat parsed(format, edge);
                    for (int32_t n : lengths()) {
                        if (n == 0)
                            continue;  // a replacement needs a source byte
                        Text<Zyn8u> src(static_cast<size_t>(n), edge);
                        // One byte, slightly more than the source, and ample room: the call may
                        // have to stop early for lack of space, which must still give a status of
                        // at least StatusOk.
                        for (int32_t capacity : {1, n + 1, 3 * n + 8})
                            for (int32_t recordCapacity : {1, 4}) {
                                GuardedBuffer dst(static_cast<size_t>(capacity), edge);
                                GuardedBuffer records(sizeof(ZynMatchRecord) * static_cast<size_t>(recordCapacity),
                                                      edge);
                                // All three are in and out: capacities or available bytes before
                                // the call, amounts used after it. The checks below hold them
                                // against n, `capacity` and `recordCapacity`.
                                int32_t srcLen = n, dstLen = capacity, count = recordCapacity;
                                EXPECT_GE(f(src.get(), &srcLen, dst.data(), &dstLen, records.as<ZynMatchRecord>(),
                                            &count, compiled.state(), parsed.state()),
                                          StatusOk);
                                EXPECT_TRUE(srcLen >= 0 && srcLen <= n && dstLen >= 0 && dstLen <= capacity)
                                    << p << " over " << n << ": consumed " << srcLen << ", wrote " << dstLen;
                                EXPECT_TRUE(recordsInside(records.as<ZynMatchRecord>(), count, recordCapacity,
                                                          src.get(), n))
                                    << p << " over " << n;
                            }
                    }
                }
    return true;
}

// A set in a guarded block of exactly the reported size, laid out.
class GuardedSet {
public:
    // block_ is constructed before the body runs, so the layout is written into a block of exactly
    // the size the library reported for this capacity.
    GuardedSet(int32_t capacity, Edge edge) : block_(blockSize(capacity), edge)
    {
        zynsRegExpMultiInit(get(), capacity);
    }
    ZynPatternSetState* get() { return block_.as<ZynPatternSetState>(); }

private:
    static size_t blockSize(int32_t capacity)
    {
        int32_t size = 0;
        zynsRegExpMultiGetSize(capacity, &size);
        return static_cast<size_t>(size);
    }
    GuardedBuffer block_;
};

bool exercise(ZynStatus(ZYN_CALL* f)(int32_t, int32_t*))
{
    for (int32_t capacity : {1, 2, 3, 100}) {
        // The result itself is the guarded buffer here: a store wider than the four bytes of an
        // int32_t would reach the page behind it.
        GuardedBuffer size(sizeof(int32_t), Edge::End);
        EXPECT_EQ(f(capacity, size.as<int32_t>()), StatusOk);
    }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(ZynPatternSetState*, int32_t))
{
    for (Edge edge : kEdges)
        for (int32_t capacity : {1, 2, 3, 7, 64}) {
            int32_t size = 0;
            zynsRegExpMultiGetSize(capacity, &size);
            GuardedBuffer block(static_cast<size_t>(size), edge);
            EXPECT_EQ(f(block.as<ZynPatternSetState>(), capacity), StatusOk);
        }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(ZynPatternSetState**, int32_t))
{
    for (int32_t capacity : {1, 5}) {
        ZynPatternSetState* set = nullptr;
        EXPECT_EQ(f(&set, capacity), StatusOk);
        // Called whether or not the allocation succeeded: `set` starts as null, and freeing null
        // is accepted.
        zynsRegExpMultiFree(set);
    }
    return true;
}

bool exercise(void(ZYN_CALL* f)(ZynPatternSetState*))
{
    f(nullptr);
    return true;
}

// Add and Modify: fill every slot, one more (the set is full), then change
// each slot's pattern.
bool exercise(ZynStatus(ZYN_CALL* f)(ZynPatternState*, int32_t, ZynPatternSetState*))
{
    for (Edge edge : kEdges)
        for (int32_t capacity : {1, 3}) {
            GuardedPattern compiled("a", edge);
            GuardedSet set(capacity, edge);
            for (int32_t i = 0; i < capacity; ++i)
                zynsRegExpMultiAdd(compiled.state(), i + 1, set.get());
            // By now ids 1 to capacity are in the set, so the last id, capacity + 1, is one it
            // does not have. Two exports share this signature and need not answer alike, so the
            // status is not compared.
            for (int32_t id = 1; id <= capacity + 1; ++id)
                f(compiled.state(), id, set.get());
        }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(int32_t, ZynPatternSetState*))
{
    for (Edge edge : kEdges)
        for (int32_t capacity : {1, 3}) {
            GuardedPattern compiled("a", edge);
            GuardedSet set(capacity, edge);
            for (int32_t i = 0; i < capacity; ++i)
                zynsRegExpMultiAdd(compiled.state(), i + 1, set.get());
            // Starts with an id that is not in the set and then goes through the others from the
            // last to the first: 4, 3, 2, 1 for a capacity of 3.
            for (int32_t id = capacity + 1; id >= 1; --id)
                f(id, set.get());
        }
    return true;
}

// Sets of guarded patterns with guarded records, searched on the calling
// thread and, with a thread count below the capacity, in parallel.
bool exercise(ZynStatus(ZYN_CALL* f)(const Zyn8u*, int32_t, ZynMultiFindRecord*, const ZynPatternSetState*))
{
    // Holds for this overload alone and is removed again at its end, so that the rows after it run
    // without it. No statement in between returns early.
    zyn::test::setEnv("ZYNCORE_NUM_THREADS", "2");
    for (Edge edge : kEdges)
        for (int32_t capacity : {1, 3, 5}) {
            // Declared before the set, so the patterns are destroyed after it and stay alive
            // through all the searches.
            std::vector<std::unique_ptr<GuardedPattern>> patterns;
            GuardedSet set(capacity, edge);
            for (int32_t i = 0; i < capacity; ++i) {
                // Takes every third entry of the list: 0, 3, 6, 9 and 12 for the largest capacity.
                // The list has 18 entries, so the unclosed class at index 17 is not reached, and
                // the patterns with an even i get "g".
                patterns.push_back(std::make_unique<GuardedPattern>(kPatterns[i * 3 % std::size(kPatterns)], edge,
                                                                    i % 2 == 0 ? "g" : ""));
                if (i != 1)  // slot 1 stays free
                    zynsRegExpMultiAdd(patterns.back()->state(), i + 1, set.get());
            }
            GuardedBuffer results(sizeof(ZynMultiFindRecord) * static_cast<size_t>(capacity), edge);
            std::vector<std::unique_ptr<GuardedBuffer>> records;
            for (int32_t i = 0; i < capacity; ++i)
                records.push_back(std::make_unique<GuardedBuffer>(sizeof(ZynMatchRecord) * 3, edge));
            for (int32_t n : lengths()) {
                if (n == 0)
                    continue;  // a set search needs a text byte
                Text<Zyn8u> src(static_cast<size_t>(n), edge);
                auto* r = results.as<ZynMultiFindRecord>();
                // Set anew before each search, because the call writes to these records. The 3 is
                // the room in each records buffer and must stay equal to the count used where
                // those buffers are made.
                for (int32_t i = 0; i < capacity; ++i)
                    r[i] = {0, 0, 3, 0, records[i]->as<ZynMatchRecord>()};
                EXPECT_EQ(f(src.get(), n, r, set.get()), StatusOk);
            }
        }
    zyn::test::unsetEnv("ZYNCORE_NUM_THREADS");
    return true;
}

bool exercise(const ZynVersionRecord*(ZYN_CALL* f)(void))
{
    EXPECT_NE(f(), nullptr);  // takes no buffer
    return true;
}

// One export: its name for messages, and a function that picks the overload for its type and runs
// it.
struct Row {
    const char* name;
    bool (*run)();
};

// Expands the export list into one row per export. The overload is chosen at compile time from
// those declared above this point, so a new one must be placed before the table; further down it
// would not be seen, and its row would fall back to the template that returns false.
const Row kRows[] = {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) {#name, [] { return exercise(&name); }},
#include "frame/exports.def"
#undef ZYN_EXPORT
};

TEST(Bounds, EveryExportStaysInsideItsBuffers)
{
    for (const Row& row : kRows) {
        // Adds the export's name to failures reported from inside the overloads, which many
        // exports share.
        SCOPED_TRACE(row.name);
        // True means that an overload for the signature exists and ran, not that its checks
        // passed: those report their own failures, and an access outside a buffer faults at the
        // guard page.
        EXPECT_TRUE(row.run()) << row.name << " has no exercise for its signature: add one to this table";
    }
}

}  // namespace
