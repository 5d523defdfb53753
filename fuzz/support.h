// What every fuzz target shares: checks that abort with a message (libFuzzer
// then saves the input), buffers placed against inaccessible memory where the
// input says, and a loop over the variant slots of the dispatch table.
#ifndef ZYNCH_FUZZ_SUPPORT_H
#define ZYNCH_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/dispatch.h"
#include "regex/matcher.h"
#include "tests/support/exports.h"
#include "zynch.h"

namespace zyn::fuzz {

using zyn::test::exportOf;

[[noreturn]] inline void fail(const char* file, int line, const char* what, long long a, long long b)
{
    std::fprintf(stderr, "%s:%d: check failed: %s (%lld vs %lld)\n", file, line, what, a, b);
    std::abort();
}

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::zyn::fuzz::fail(__FILE__, __LINE__, #cond, 0, 0))
#define FUZZ_EQ(a, b)                                                                                   \
    do {                                                                                                \
        const long long fuzzA_ = static_cast<long long>(a), fuzzB_ = static_cast<long long>(b);         \
        if (fuzzA_ != fuzzB_)                                                                           \
            ::zyn::fuzz::fail(__FILE__, __LINE__, #a " == " #b, fuzzA_, fuzzB_);                        \
    } while (0)

// Runs body(variant) once per slot of the dispatch table, so that every
// input meets both variants whatever mask the process was started with. The
// mask still decides everything else the core library selects at load, which
// is why fuzz/run.sh runs each target once per mask.
template <class Body>
void forEachVariant(Body body)
{
    const int32_t saved = ownVariantIndex;
    for (int32_t variant = 0; variant < 2; ++variant) {
        ownVariantIndex = variant;
        body(variant);
    }
    ownVariantIndex = saved;
}

// Runs body(U{}) at the unit width U, Zyn8u or Zyn16u, that the next input
// byte picks.
template <class Body>
void atEitherWidth(FuzzedDataProvider& in, Body body)
{
    if (in.ConsumeBool())
        body(Zyn16u{});
    else
        body(Zyn8u{});
}

// Where a buffer sits in its slot: its last byte against an inaccessible page
// (atEnd) or its first byte right after one, moved inwards by `shift` bytes.
// The bytes of the slot around the buffer are poisoned for AddressSanitizer,
// so with a shift the edges are still exact (at the end to the byte, at the
// start to the 8-byte granule).
struct Placement {
    bool atEnd = true;
    uint32_t shift = 0;
};

inline Placement takePlacement(FuzzedDataProvider& in)
{
    const uint8_t b = in.ConsumeIntegral<uint8_t>();
    return {(b & 0x80) == 0, static_cast<uint32_t>(b & 0x3F)};
}

// A fixed set of slots, mapped once per process: each has an inaccessible
// page on both sides.
class Arena {
public:
    static constexpr size_t kSlotBytes = size_t{1} << 20;
    static constexpr int kSlots = 8;

    static Arena& get()
    {
        static Arena arena;
        return arena;
    }

    // Room for `count` units of T in slot `slot`; count may be 0 (the pointer
    // is still valid and non-null). Every earlier buffer of the slot is gone.
    template <class T>
    T* place(int slot, size_t count, Placement where)
    {
        const size_t bytes = count * sizeof(T);
        unsigned char* low = base_[slot];
        if (bytes + where.shift + alignof(T) > kSlotBytes)
            std::abort();
        // The slot stays poisoned but for the current buffer.
        ASAN_POISON_MEMORY_REGION(used_[slot], usedBytes_[slot]);
        unsigned char* p = where.atEnd ? low + kSlotBytes - bytes - where.shift : low + where.shift;
        // 16-bit strings may lie at any address (an odd shift puts them off
        // their boundary); arrays of lengths and pointers are the caller's
        // C objects and keep their alignment.
        const uintptr_t align = std::is_same_v<T, Zyn16u> ? 1 : alignof(T);
        if (where.atEnd)
            p -= reinterpret_cast<uintptr_t>(p) % align;
        else
            p += (align - reinterpret_cast<uintptr_t>(p) % align) % align;
        ASAN_UNPOISON_MEMORY_REGION(p, bytes);
        used_[slot] = p;
        usedBytes_[slot] = bytes;
        return reinterpret_cast<T*>(p);
    }

    // A copy of `units` in slot `slot`.
    template <class T>
    T* copy(int slot, const std::vector<T>& units, Placement where)
    {
        T* p = place<T>(slot, units.size(), where);
        if (!units.empty())
            std::memcpy(static_cast<void*>(p), units.data(), units.size() * sizeof(T));
        return p;
    }

    // A copy of `s` with its terminating zero in slot `slot`.
    const char* copyCString(int slot, const std::string& s, Placement where)
    {
        return copy(slot, std::vector<char>(s.c_str(), s.c_str() + s.size() + 1), where);
    }

private:
    Arena()
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        for (int i = 0; i < kSlots; ++i) {
            void* map = mmap(nullptr, kSlotBytes + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
            if (map == MAP_FAILED)
                std::abort();
            unsigned char* start = static_cast<unsigned char*>(map);
            mprotect(start, page, PROT_NONE);
            mprotect(start + page + kSlotBytes, page, PROT_NONE);
            base_[i] = start + page;
            used_[i] = base_[i];
            ASAN_POISON_MEMORY_REGION(base_[i], kSlotBytes);
        }
    }
    unsigned char* base_[kSlots] = {};
    unsigned char* used_[kSlots] = {};
    size_t usedBytes_[kSlots] = {};
};

// A string of units: up to `literal` units read from the input, then, when
// the input asks for it, repeated cyclically up to a length of its choosing
// (at most `longest`), so that the long-string paths are reached without long
// inputs.
template <class U>
std::vector<U> takeString(FuzzedDataProvider& in, size_t literal, size_t longest)
{
    std::vector<U> s(in.ConsumeIntegralInRange<size_t>(0, literal));
    for (U& u : s)
        u = in.ConsumeIntegral<U>();
    const uint16_t stretch = in.ConsumeIntegral<uint16_t>();
    if (!s.empty() && (stretch & 0x8000) != 0) {
        const size_t period = s.size();
        const size_t target = std::min<size_t>(longest, period + size_t{stretch & 0x7FFFu} * 2);
        s.resize(std::max(target, period));
        for (size_t i = period; i < s.size(); ++i)
            s[i] = s[i % period];
    }
    return s;
}

// A zero-terminated argument (a pattern, a format) of at most `longest`
// bytes: the input's bytes up to the first zero.
inline std::string takeCString(FuzzedDataProvider& in, size_t longest)
{
    std::string s = in.ConsumeRandomLengthString(longest);
    return s.substr(0, s.find('\0'));
}

// The units at p, which may lie at any address.
template <class T>
std::vector<T> readUnits(const T* p, size_t n)
{
    std::vector<T> out(n);
    if (n != 0)
        std::memcpy(out.data(), static_cast<const void*>(p), n * sizeof(T));
    return out;
}

// Argument faults chosen by the input: bit i (i < 4) makes pointer argument i
// null, bit 4 + j (j < 2) makes length argument j negative. A call with
// faults must fail with the status of the first check in the documented
// order (every null pointer before any length) and leave its outputs alone.
struct Faults {
    uint8_t bits = 0;
    int32_t negative = -1;

    static Faults take(FuzzedDataProvider& in)
    {
        Faults f;
        // Most inputs run without faults, so that the work itself is fuzzed.
        const uint8_t b = in.ConsumeIntegral<uint8_t>();
        f.bits = (b & 0xC0) == 0xC0 ? static_cast<uint8_t>(b & 0x3F) : 0;
        f.negative = in.ConsumeIntegralInRange<int32_t>(INT32_MIN, -1);
        return f;
    }
    bool any() const { return bits != 0; }
    template <class P>
    P* pointer(int i, P* p) const
    {
        return (bits >> i & 1) != 0 ? nullptr : p;
    }
    int32_t length(int j, int32_t n) const { return (bits >> (4 + j) & 1) != 0 ? negative : n; }
    // The status of a call with `pointers` pointer and `lengths` length
    // arguments under these faults (StatusOk when none applies).
    ZynStatus expected(int pointers, int lengths) const
    {
        if ((bits & ((1u << pointers) - 1)) != 0)
            return StatusNullPointer;
        if ((bits >> 4 & ((1u << lengths) - 1)) != 0)
            return StatusBadLength;
        return StatusOk;
    }
};

// The core library's thread count, which it reads from the environment at
// every call.
inline void setThreads(int32_t threads)
{
    char value[16];
    std::snprintf(value, sizeof value, "%d", static_cast<int>(threads));
    setenv("ZYNCORE_NUM_THREADS", value, 1);
}

// Pattern options from the low five bits of an input byte: s, m, i, x, g.
inline std::string optionsOf(uint8_t flags)
{
    std::string options;
    for (int bit = 0; bit < 5; ++bit)
        if ((flags >> bit & 1) != 0)
            options += "smixg"[bit];
    return options;
}

// The longest subject worth searching with `pattern`. Backtracking costs
// what the documentation says: exponential time for nested quantifiers and
// repeated alternatives that overlap ("(.*)*0", "(.*(?i).*)+x",
// "(\xff|\xff|\xff\xff\xff)*?a": 20 bytes took 50 s), polynomial of the
// quantifiers' count for a run of them (".*?\xff*?.*?\xff*..." over 96 bytes
// did not finish in 20 s). That is no fault, so the subject stays short
// enough for any pattern to finish well inside the timeout: the ways to
// split it, times n for the scans and give-backs of repeats that each way
// can cost, stay within 100000. Without groups, k quantifiers split n bytes
// in C(n + k, k) ways ("\X*\X*\X\X*..." over 82 bytes: 11 s under the
// sanitizers). With groups, a repeated group can split the text into
// repetitions, each split again by the quantifiers inside it, and
// alternatives that match the same bytes act as quantifiers do: counted as
// the sequences of nonempty parts that add up to n, each part split among
// k quantifiers and alternatives ("((()(()).*).*(()).*)+\xe70t." over 8
// bytes: 13 s). Without quantifiers the subject is long enough to reach the
// block paths of the literal searches. What the counts miss (repeats of
// empty groups double the ways at every repetition) the work cap below
// ends.
inline size_t longestSubject(const std::string& pattern, size_t withoutGroups)
{
    const bool groups = pattern.find('(') != std::string::npos;
    const auto count = [&](const char* of) {
        return static_cast<size_t>(std::count_if(pattern.begin(), pattern.end(),
                                                 [of](char c) { return std::strchr(of, c) != nullptr; }));
    };
    const size_t quantifiers = count("*+?{");
    const auto choose = [](size_t n, size_t k) {
        double c = 1.0;
        for (size_t i = 1; i <= k; ++i)
            c = c * static_cast<double>(n - k + i) / static_cast<double>(i);
        return c;
    };
    const auto ways = [&](size_t n) {
        if (!groups)
            return choose(n + quantifiers, quantifiers);
        const size_t k = quantifiers + count("|");
        if (k == 0)
            return 1.0;
        // w[i]: the ways to cover i bytes with repetitions.
        std::vector<double> w(n + 1, 0.0);
        w[0] = 1.0;
        for (size_t i = 1; i <= n; ++i)
            for (size_t part = 1; part <= i; ++part)
                w[i] += choose(part + k - 1, k - 1) * w[i - part];
        return w[n];
    };
    size_t longest = groups ? 12 : withoutGroups;
    while (longest > 0 && ways(longest) * static_cast<double>(longest) > 100000)
        --longest;
    return longest;
}

// The subject to search with `pattern`: the rest of the input, cut to
// longestSubject(pattern, withoutGroups).
inline std::string takeSubject(FuzzedDataProvider& in, const std::string& pattern, size_t withoutGroups)
{
    return in.ConsumeBytesAsString(std::min<size_t>(in.remaining_bytes(), longestSubject(pattern, withoutGroups)));
}

// The matcher's work for one call of a pattern export, in nested calls:
// more than the searches of subjects within longestSubject need but for
// rare worst cases, which it ends in well under a second an input under the
// sanitizers.
inline void allowMatcherWork()
{
    zyn::regex::fuzzWorkLeft.store(250000, std::memory_order_relaxed);
}

// Whether the calls since allowMatcherWork() ran out of work: their results
// are those of cut searches, which no other search or model reproduces.
inline bool matcherWorkSpent()
{
    return zyn::regex::fuzzWorkLeft.load(std::memory_order_relaxed) <= 0;
}

// Fill of destinations, so that a unit the export did not write shows.
constexpr unsigned char kCanary = 0xA5;

template <class U>
std::vector<U> canaryUnits(size_t n)
{
    std::vector<U> v(n);
    if (n != 0)
        std::memset(v.data(), kCanary, n * sizeof(U));
    return v;
}

// True when p[0 .. n) all hold `fill`.
inline bool allBytes(const void* p, size_t n, unsigned char fill)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != fill)
            return false;
    return true;
}

}  // namespace zyn::fuzz

#endif
