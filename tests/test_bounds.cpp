// Every export that takes a buffer, called with buffers that end at an
// inaccessible page (and buffers that begin right after one), over short
// lengths and every alignment the lengths give. The table is the export list
// itself: each row calls the overload of exercise() for the export's
// signature, and an export whose signature has none fails the test by name,
// so a new export cannot be left out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/guard.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;
using Edge = GuardedBuffer::Edge;

// End puts the last byte against the inaccessible page, to catch overruns; Start puts the first
// byte right after one, to catch reads and writes in front of the buffer. An access past either
// edge faults at the offending instruction.
constexpr Edge kEdges[] = {Edge::End, Edge::Start};

// Lengths in units: every one up to two 32-byte blocks and a few beyond.
std::vector<int32_t> lengths()
{
    // Zero is included, so the exercises also pass empty buffers. There are 67 + 5 = 72 lengths,
    // hence 144 cases per eachCase() before any inner loop multiplies them; keep that in mind when
    // adding lengths.
    std::vector<int32_t> out;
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
        // Steps of 7 modulo 9 visit all nine characters before repeating, and the seed picks the
        // starting one: seed 1 gives indexes 1, 8, 6, 4, 2, 0, 7, 5, 3, so the text begins
        // "bAabca". Index 9, the literal's own terminator, is never reached. The loop fills only
        // the n counted units, so a terminated text relies on GuardedBuffer handing out its extra
        // unit as zero.
        for (size_t i = 0; i < n; ++i) {
            const U u = static_cast<U>("abcab a\tA"[(i * 7 + seed) % 9]);
            std::memcpy(buffer_.data() + i * sizeof(U), &u, sizeof u);
        }
    }
    U* get() { return buffer_.as<U>(); }

private:
    GuardedBuffer buffer_;
};

// Runs f for every edge and length. The ASSERT macros need a function returning void, which is why
// the bool overloads below keep them inside lambdas passed here; a failed ASSERT ends one case and
// the remaining ones still run. Overloads that loop directly use EXPECT instead.
template <class F>
void eachCase(F f)
{
    for (Edge edge : kEdges)
        for (int32_t n : lengths())
            f(edge, n);
}

// ---- one overload per signature of the export list ---------------------------

template <class Unknown>
bool exercise(Unknown)
{
    // The fallback for an unlisted signature. Overload resolution prefers the more specialized
    // templates and the plain functions below, so this body is chosen only when none of them fits,
    // and its false is what makes the test at the end report the export.
    return false;
}

// The second text sits at the opposite edge, so each case has one buffer against each kind of
// guard. Seed 3 starts it elsewhere in the same character cycle: three units are "abA", which
// nearly match the source at unit 2 ("abc") and fully match at unit 8. Lengths up to 17 also make
// it longer than a short source.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, const U*, int32_t, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (int32_t m : {0, 1, 2, 3, 4, 5, 9, 17}) {
            Text<U> sub(static_cast<size_t>(m), edge == Edge::End ? Edge::Start : Edge::End, 3);
            int32_t index = 0;
            ASSERT_EQ(f(src.get(), n, sub.get(), m, &index), StatusOk);
        }
    });
    return true;
}

// 'a' occurs in the text from unit 2 on, while 'z' never occurs, so a search for it has to run to
// the guarded end.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        int32_t index = 0;
        ASSERT_EQ(f(src.get(), n, U{'a'}, &index), StatusOk);
        ASSERT_EQ(f(src.get(), n, U{'z'}, &index), StatusOk);
    });
    return true;
}

// There is no length argument, so the terminator is the only thing that stops the scan. At
// Edge::End it is the last accessible unit, and reading one unit further faults. Searching for 0
// looks for the terminator itself.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, U, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge, 1, true);
        int32_t index = 0;
        for (U val : {U{0}, U{'a'}, U{'z'}})
            ASSERT_EQ(f(src.get(), val, &index), StatusOk);
    });
    return true;
}

// Both texts are found by their terminators alone, and both lie at the same edge.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, const U*, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge, 1, true);
        for (size_t m : {0, 1, 3, 8}) {
            Text<U> sub(m, edge, 3, true);
            int32_t index = 0;
            ASSERT_EQ(f(src.get(), sub.get(), &index), StatusOk);
        }
    });
    return true;
}

// The destination has room for n units, the full source, so writing more than the source length
// runs into the guard. Set sizes go from empty to 140, well beyond most of the source lengths.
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
        }
    });
    return true;
}

// The second call works in place, with source and destination the same buffer. It comes last
// because it may change the text that the first call reads.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U, U*, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        Text<U> dst(static_cast<size_t>(n), edge);
        int32_t length = 0;
        ASSERT_EQ(f(src.get(), n, U{'a'}, dst.get(), &length), StatusOk);
        ASSERT_EQ(f(src.get(), n, U{'a'}, src.get(), &length), StatusOk);
    });
    return true;
}

// The length is passed by pointer, so it is set to n again for every case.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(U*, int32_t*, U))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> buffer(static_cast<size_t>(n), edge);
        int32_t length = n;
        ASSERT_EQ(f(buffer.get(), &length, U{'a'}), StatusOk);
    });
    return true;
}

// Seed 1 makes `two` equal to `one`, so a comparison has to go through all n units; seed 2 makes
// them differ at the first unit ('c' against 'b'). The second call passes one pointer twice.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, const U*, int32_t, int32_t*))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> one(static_cast<size_t>(n), edge);
        for (unsigned seed : {1u, 2u}) {
            Text<U> two(static_cast<size_t>(n), edge == Edge::End ? Edge::Start : Edge::End, seed);
            int32_t result = 0;
            ASSERT_EQ(f(one.get(), two.get(), n, &result), StatusOk);
            ASSERT_EQ(f(one.get(), one.get(), n, &result), StatusOk);
        }
    });
    return true;
}

// Called with separate buffers first and then with the destination equal to the source, so exports
// of this shape have to accept exact aliasing.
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

template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(U*, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        Text<U> buffer(static_cast<size_t>(n), edge);
        ASSERT_EQ(f(buffer.get(), n), StatusOk);
    });
    return true;
}

// Only the status is checked here; the hash value itself is not compared with anything.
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
    // Positions 0, n / 2 and n insert at the front, in the middle and at the end. With n = 5 and m
    // = 7 the destination has 12 units and the positions are 0, 2 and 5.
    eachCase([&](Edge edge, int32_t n) {
        Text<U> src(static_cast<size_t>(n), edge);
        for (int32_t m : {0, 1, 7, 20}) {
            Text<U> ins(static_cast<size_t>(m), edge, 4);
            Text<U> dst(static_cast<size_t>(n + m), edge);
            for (int32_t at : {0, n / 2, n})
                ASSERT_EQ(f(src.get(), n, ins.get(), m, dst.get(), at), StatusOk);
        }
    });
    return true;
}

// The in-place insert: the buffer has room for n + m units, but the length goes in as n, so the
// tail has to move up within the block without passing its end. A new buffer is made for each
// position because the call changes the text.
template <class U>
bool exercise(ZynStatus(ZYN_CALL* f)(const U*, int32_t, U*, int32_t*, int32_t))
{
    eachCase([&](Edge edge, int32_t n) {
        for (int32_t m : {0, 1, 7, 20}) {
            Text<U> ins(static_cast<size_t>(m), edge, 4);
            for (int32_t at : {0, n / 2, n}) {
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
                // With at == n nothing is left to remove, so a count of 1 would be out of range
                // and is skipped. With n = 9 and at = 3 the counts tried are 0, 1, 3 and 6.
                if (removed > n - at)
                    continue;
                Text<U> dst(static_cast<size_t>(n - removed), edge);
                ASSERT_EQ(f(src.get(), n, dst.get(), at, removed), StatusOk);
            }
    });
    return true;
}

// The in-place remove. The buffer has just the n original units, so closing the gap must not read
// behind the old end. Buffer and length are rebuilt for every count because the call modifies
// them.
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

// Replaces 'a' by 'b', which both occur in the text, first into a second buffer and then in place.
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

// The destination has exactly n + m units, so an extra terminator or a full-width vector store at
// the end would hit the guard.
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
        // Caps the joined text: with n = 40 the three entries come to 40 + 20 + 3 = 63 units, or
        // 65 with two delimiters, still just past two 32-byte blocks.
        if (n > 40)
            return;
        Text<U> a(static_cast<size_t>(n), edge), b(static_cast<size_t>(n / 2), edge, 2), c(3, edge, 3);
        const U* entries[3] = {a.get(), b.get(), c.get()};
        const int32_t lens[3] = {n, n / 2, 3};
        for (int32_t count = 1; count <= 3; ++count) {
            // One delimiter fewer than entries, so none for a single entry. With n = 10, three
            // entries and one delimiter per gap the total is 2 + 10 + 5 + 3 = 20.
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
    // U has to be named because eachList() takes no argument it could be deduced from.
    eachList<U>(0, [&](const U* const* entries, const int32_t* lens, int32_t count, U* dst) {
        ASSERT_EQ(f(entries, lens, count, dst), StatusOk);
    });
    return true;
}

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
        // The text has one space in every nine units, so longer sources hold more pieces than the
        // three buffers, and small capacities are shorter than the pieces. Such results may be
        // reported by a status above StatusOk, which is why the check is ASSERT_GE.
        for (int32_t capacity : {0, 1, 2, 5, n}) {
            Text<U> p0(static_cast<size_t>(capacity), edge), p1(static_cast<size_t>(capacity), edge),
                p2(static_cast<size_t>(capacity), edge);
            U* pieces[3] = {p0.get(), p1.get(), p2.get()};
            // Goes in as the capacity of each piece buffer, and `count` as the number of buffers.
            // Both are declared inside the loop so that no call starts with values left by the one
            // before.
            int32_t lens[3] = {capacity, capacity, capacity};
            int32_t count = 3;
            ASSERT_GE(f(src.get(), n, U{' '}, pieces, lens, &count), StatusOk);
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
    const std::vector<Zyn16u> utf16 = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x7A, 0xD800};
    for (Edge edge : kEdges)
        for (int32_t n : lengths()) {
            // Leaves out the lengths from 100 up. The capacity loop below grows with n, so the
            // work rises much faster than the length.
            if (n > 70)
                continue;
            const size_t units = static_cast<size_t>(n);
            GuardedBuffer src(units * sizeof(From), edge);
            // The sample text is repeated and cut at n units, so many lengths stop inside a
            // character: five bytes of the UTF-8 text end two bytes into the three-byte one.
            for (size_t i = 0; i < units; ++i) {
                const From u = sizeof(From) == 1 ? static_cast<From>(static_cast<unsigned char>(utf8[i % utf8.size()]))
                                                 : static_cast<From>(utf16[i % utf16.size()]);
                std::memcpy(src.data() + i * sizeof(From), &u, sizeof u);
            }
            // One UTF-16 unit needs at most three UTF-8 bytes, hence the bound of 3 * n + 1.
            // Capacities rise by one up to 8 and then by growing steps (10, 12, 14, 16, 19) to
            // limit the run time. A destination that is too short must still give StatusOk.
            for (int32_t capacity = 0; capacity <= 3 * n + 1; capacity += 1 + capacity / 8) {
                GuardedBuffer dst(static_cast<size_t>(capacity) * sizeof(To), edge);
                for (int32_t swap : {0, 1}) {
                    // Both lengths are passed by pointer, so they are set again for each value of
                    // `swap`.
                    int32_t srcLen = n, dstLen = capacity;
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
    // The block size is taken from the std::string, since text_ is not filled yet when the
    // initializers run. The constructor keeps the compile status instead of asserting it, so users
    // of the state must look at status() first. `this->` is needed because the parameter hides the
    // member function pattern().
    GuardedPattern(const std::string& pattern, Edge edge, const char* options = "")
        : text_(pattern.size() + 1, edge), block_(blockSize(pattern), edge)
    {
        std::memcpy(text_.data(), pattern.c_str(), pattern.size() + 1);
        int32_t offset = 0;
        status_ = zynsRegExpInit(this->pattern(), options, state(), &offset);
    }
    const char* pattern() { return reinterpret_cast<const char*>(text_.data()); }
    ZynPatternState* state() { return block_.as<ZynPatternState>(); }
    ZynStatus status() const { return status_; }

private:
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

// Shared by the pattern exercises below. The last entry is an unclosed class, so code that loops
// over the table must not assume that every pattern compiles.
const char* const kPatterns[] = {
    "", "a", "abc", "a|bc|def", "(a)(b)?c*", "[a-c\\d]+", "\\bab\\b", "(?i)AB", "a{2,5}?", "(?<=a)b",
    "(?=a)\\w+$", "(a|b)*\\1", "\\x{E9}", "\\p{L}+", "^a", "\\Qa*\\E", "(?:ab)+$", "a[",
};

bool exercise(ZynStatus(ZYN_CALL* f)(const char*, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns) {
            GuardedBuffer text(std::strlen(p) + 1, edge);
            std::memcpy(text.data(), p, std::strlen(p) + 1);
            int32_t size = 0;
            // Expects StatusOk for every entry, the unclosed class included: asking for the size
            // has to work even for a pattern that will not compile.
            EXPECT_EQ(f(reinterpret_cast<const char*>(text.data()), &size), StatusOk);
        }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const char*, const char*, ZynPatternState*, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns)
            for (const char* options : {"", "gimsx", "q"}) {
                // Compiled once without options; the call below then compiles again into the same
                // block with other options. The block must be big enough for that, since its size
                // was asked for the pattern alone.
                GuardedPattern compiled(p, edge);
                GuardedBuffer letters(std::strlen(options) + 1, edge);
                std::memcpy(letters.data(), options, std::strlen(options) + 1);
                int32_t offset = 0;
                // The status is dropped because some patterns are not valid; this row is about the
                // memory touched on the way, on error paths too.
                f(compiled.pattern(), reinterpret_cast<const char*>(letters.data()), compiled.state(), &offset);
            }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const char*, const char*, ZynPatternState**, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns) {
            GuardedBuffer text(std::strlen(p) + 1, edge);
            std::memcpy(text.data(), p, std::strlen(p) + 1);
            ZynPatternState* state = nullptr;
            int32_t offset = 0;
            // The state is released only after a successful call.
            if (f(reinterpret_cast<const char*>(text.data()), "", &state, &offset) == StatusOk)
                zynsRegExpFree(state);
        }
    return true;
}

bool exercise(void(ZYN_CALL* f)(ZynPatternState*))
{
    // Freeing a null pointer has to do nothing. Real states are released by the exercise of the
    // allocating export above.
    f(nullptr);
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const Zyn8u*, int32_t, ZynPatternState*, ZynMatchRecord*, int32_t*))
{
    for (Edge edge : kEdges)
        for (const char* p : kPatterns)
            for (const char* options : {"", "g", "i"}) {
                GuardedPattern compiled(p, edge, options);
                // A pattern that failed to compile leaves no usable state to match with.
                if (compiled.status() != StatusOk)
                    continue;
                for (int32_t n : lengths()) {
                    Text<Zyn8u> subject(static_cast<size_t>(n), edge);
                    for (int32_t capacity : {1, 2, 5}) {
                        GuardedBuffer records(sizeof(ZynMatchRecord) * static_cast<size_t>(capacity), edge);
                        // Goes in as the number of records the guarded array can hold, so writing
                        // one more hits the page at Edge::End.
                        int32_t count = capacity;
                        EXPECT_GE(f(subject.get(), n, compiled.state(), records.as<ZynMatchRecord>(), &count),
                                  StatusOk);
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

// ---- replacement and pattern sets ----------------------------------------

// A guarded replace state of exactly the reported size over a guarded format.
class GuardedFormat {
public:
    // Unlike GuardedPattern, this only copies the format and sizes the block. The state is
    // unusable until zynsRegExpReplaceInit() has run on it.
    GuardedFormat(const std::string& format, Edge edge)
        : text_(format.size() + 1, edge), block_(blockSize(format), edge)
    {
        std::memcpy(text_.data(), format.c_str(), format.size() + 1);
    }
    const char* format() { return reinterpret_cast<const char*>(text_.data()); }
    ZynReplaceState* state() { return block_.as<ZynReplaceState>(); }

private:
    static size_t blockSize(const std::string& format)
    {
        int32_t size = 0;
        zynsRegExpReplaceGetSize(format.c_str(), &size);
        return static_cast<size_t>(size);
    }
    GuardedBuffer text_;
    GuardedBuffer block_;
};

// Some formats end right after a `$` or a backslash, where a parser that looks one character ahead
// meets the terminator and must not read beyond it.
const char* const kFormats[] = {"", "$&", "[$1]", "x$2y$&z", "\\$\\", "$"};

bool exercise(ZynStatus(ZYN_CALL* f)(const char*, ZynReplaceState*))
{
    for (Edge edge : kEdges)
        for (const char* format : kFormats) {
            GuardedFormat parsed(format, edge);
            f(parsed.format(), parsed.state());
        }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const Zyn8u*, int32_t*, Zyn8u*, int32_t*, ZynMatchRecord*, int32_t*,
                                     ZynPatternState*, const ZynReplaceState*))
{
    for (Edge edge : kEdges)
        for (const char* p : {"a", "(a)(b)?c*", "\\bab\\b", "(?<=a)b", "x*"})
            for (const char* options : {"", "g"}) {
                GuardedPattern compiled(p, edge, options);
                GuardedFormat parsed("x$2y$&z", edge);
                // The replace call takes a parsed state, so the format has to be initialized
                // before the loop.
                EXPECT_EQ(zynsRegExpReplaceInit(parsed.format(), parsed.state()), StatusOk);
                for (int32_t n : lengths()) {
                    if (n == 0)
                        continue;
                    Text<Zyn8u> subject(static_cast<size_t>(n), edge);
                    // One byte is less than the three literal letters of the format, so the output
                    // has to be cut off in the middle of a replacement. EXPECT_GE accepts the
                    // statuses above StatusOk as well.
                    for (int32_t room : {1, 7, 3 * n + 20}) {
                        GuardedBuffer dst(static_cast<size_t>(room), edge);
                        GuardedBuffer records(sizeof(ZynMatchRecord) * 6, edge);
                        int32_t srcLen = n, dstLen = room, count = 6;
                        EXPECT_GE(f(subject.get(), &srcLen, dst.as<Zyn8u>(), &dstLen, records.as<ZynMatchRecord>(),
                                    &count, compiled.state(), parsed.state()),
                                  StatusOk);
                    }
                }
            }
    return true;
}

// Block size in bytes for a set of `capacity` patterns. The set exercises below allocate exactly
// this much, so a reported size that is too small shows up as a fault.
size_t setSize(int32_t capacity)
{
    int32_t size = 0;
    zynsRegExpMultiGetSize(capacity, &size);
    return static_cast<size_t>(size);
}

bool exercise(ZynStatus(ZYN_CALL* f)(int32_t, int32_t*))
{
    for (Edge edge : kEdges) {
        // Here the result itself is the guarded buffer: four bytes, so a wider store would fault.
        GuardedBuffer size(sizeof(int32_t), edge);
        EXPECT_EQ(f(3, size.as<int32_t>()), StatusOk);
    }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(ZynPatternSetState*, int32_t))
{
    for (Edge edge : kEdges)
        for (int32_t capacity : {1, 2, 7}) {
            GuardedBuffer set(setSize(capacity), edge);
            EXPECT_EQ(f(set.as<ZynPatternSetState>(), capacity), StatusOk);
        }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(ZynPatternSetState**, int32_t))
{
    ZynPatternSetState* set = nullptr;
    EXPECT_EQ(f(&set, 3), StatusOk);
    // Also reached when the allocation failed; `set` starts as null so that the call has a defined
    // argument.
    zynsRegExpMultiFree(set);
    return true;
}

bool exercise(void(ZYN_CALL* f)(ZynPatternSetState*))
{
    f(nullptr);
    return true;
}

// Add and Modify fill the last slot of a set whose block ends at the guard.
bool exercise(ZynStatus(ZYN_CALL* f)(ZynPatternState*, int32_t, ZynPatternSetState*))
{
    for (Edge edge : kEdges) {
        GuardedPattern compiled("a", edge);
        GuardedBuffer set(setSize(2), edge);
        EXPECT_EQ(zynsRegExpMultiInit(set.as<ZynPatternSetState>(), 2), StatusOk);
        EXPECT_EQ(zynsRegExpMultiAdd(compiled.state(), 1, set.as<ZynPatternSetState>()), StatusOk);
        EXPECT_EQ(zynsRegExpMultiAdd(compiled.state(), 2, set.as<ZynPatternSetState>()), StatusOk);
        // Add and Modify share this signature and so this body. Both slots are taken by now: Add
        // finds no room, while Modify finds the entry added with 2. A lower bound lets one check
        // serve both.
        EXPECT_GE(f(compiled.state(), 2, set.as<ZynPatternSetState>()), StatusSetFull);
    }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(int32_t, ZynPatternSetState*))
{
    for (Edge edge : kEdges) {
        GuardedPattern compiled("a", edge);
        GuardedBuffer set(setSize(2), edge);
        EXPECT_EQ(zynsRegExpMultiInit(set.as<ZynPatternSetState>(), 2), StatusOk);
        EXPECT_EQ(zynsRegExpMultiAdd(compiled.state(), 1, set.as<ZynPatternSetState>()), StatusOk);
        EXPECT_EQ(zynsRegExpMultiAdd(compiled.state(), 2, set.as<ZynPatternSetState>()), StatusOk);
        // 2 was given to the second Add, so the call works on an existing entry in the last slot.
        EXPECT_EQ(f(2, set.as<ZynPatternSetState>()), StatusOk);
    }
    return true;
}

bool exercise(ZynStatus(ZYN_CALL* f)(const Zyn8u*, int32_t, ZynMultiFindRecord*, const ZynPatternSetState*))
{
    for (Edge edge : kEdges) {
        GuardedPattern first("(a)(b)?c*", edge, "g");
        GuardedPattern second("\\bab\\b", edge);
        GuardedBuffer set(setSize(3), edge);
        ZynPatternSetState* s = set.as<ZynPatternSetState>();
        EXPECT_EQ(zynsRegExpMultiInit(s, 3), StatusOk);
        EXPECT_EQ(zynsRegExpMultiAdd(first.state(), 1, s), StatusOk);
        EXPECT_EQ(zynsRegExpMultiAdd(second.state(), 2, s), StatusOk);
        for (int32_t n : lengths()) {
            if (n == 0)
                continue;
            Text<Zyn8u> subject(static_cast<size_t>(n), edge);
            GuardedBuffer records0(sizeof(ZynMatchRecord) * 5, edge);
            GuardedBuffer records1(sizeof(ZynMatchRecord) * 1, edge);
            GuardedBuffer results(sizeof(ZynMultiFindRecord) * 3, edge);
            ZynMultiFindRecord* r = results.as<ZynMultiFindRecord>();
            // Three results for a set with room for three, of which two slots are used. The third
            // stays zeroed, with no record buffer, and the fields not set below start from zero.
            std::memset(static_cast<void*>(r), 0, sizeof(ZynMultiFindRecord) * 3);
            // Each count has to match the size of its record buffer, five and one. Results and
            // buffers are made anew for every subject because the call writes to them.
            r[0].count = 5;
            r[0].records = records0.as<ZynMatchRecord>();
            r[1].count = 1;
            r[1].records = records1.as<ZynMatchRecord>();
            EXPECT_EQ(f(subject.get(), n, r, s), StatusOk);
        }
    }
    return true;
}

bool exercise(const ZynVersionRecord*(ZYN_CALL* f)(void))
{
    EXPECT_NE(f(), nullptr);  // takes no buffer
    return true;
}

// One line of the table: the export's name for messages, and a function that picks the exercise by
// the export's type and runs it.
struct Row {
    const char* name;
    bool (*run)();
};

// The list is included with ZYN_EXPORT defined to produce one row per export; only the name is
// used, as text and as an address. The type of that address selects the overload, so every
// exercise() has to be declared above this point. Exports with the same signature share one
// exercise.
const Row kRows[] = {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) {#name, [] { return exercise(&name); }},
#include "frame/exports.def"
#undef ZYN_EXPORT
};

TEST(Bounds, EveryExportStaysInsideItsBuffers)
{
    for (const Row& row : kRows) {
        // Adds the export's name to failures raised inside a shared exercise, where the line
        // number alone would not tell which export was running.
        SCOPED_TRACE(row.name);
        // Only the fallback overload returns false, so this check is about a missing exercise and
        // not about failed calls. EXPECT keeps the loop going, so one run names all exports that
        // lack one.
        EXPECT_TRUE(row.run()) << row.name << " has no exercise for its signature: add one to this table";
    }
}

}  // namespace
