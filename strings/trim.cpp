// Trimming: removes one given unit, or any unit of a set, from the ends of a
// string, and copies (or, in place, moves) the kept run to the start of the
// destination.
//
// Both kinds share one scan: a set type answers for a whole block which
// units are outside it, forward from the start and backward from the end,
// and the last partial block is finished unit by unit, so no read leaves the
// string. A single unit is one block comparison. A set of up to four
// members (eight for 16-bit units) is one comparison per member and block,
// which costs nothing to build; a larger 8-bit set becomes a 256-bit map
// looked up 16 units at a time with byte shuffles (any set size costs the
// same), a larger 16-bit set is tested unit by unit, eight members per
// comparison with the last group ending at the set's last member.
#include <algorithm>

#include "strings/blocks.h"
#include "frame/impls.h"
#include "frame/status.h"
#include "strings/simd.h"

namespace zyn::ZYN_LEVEL {

namespace {

using namespace zyn::simd;

// Index of the first unit outside the set, or n. A last partial block is
// read as the block that ends at n: its units before i are known members.
template <class V, class U, class Set>
[[gnu::always_inline]] inline size_t skipForward(const U* s, size_t n, const Set& set)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    size_t i = 0;
    for (; n - i >= K; i += K) {
        if (const uint32_t m = set.outsiders(V::load(s + i)))
            return i + lowestBit(m) / sizeof(U);
    }
    if (i < n && n >= K) {
        const uint32_t m = set.outsiders(V::load(s + n - K));
        return m != 0 ? n - K + lowestBit(m) / sizeof(U) : n;
    }
    for (; i < n; ++i) {
        if (!set.contains(loadUnit(s + i)))
            return i;
    }
    return n;
}

// One past the last unit of s[first .. n) outside the set, or first. The
// units before first must be members or s[first] an outsider (as after
// skipForward), so a last partial block may start before first.
template <class V, class U, class Set>
[[gnu::always_inline]] inline size_t skipBackward(const U* s, size_t first, size_t n, const Set& set)
{
    constexpr size_t K = V::kBytes / sizeof(U);
    size_t end = n;
    for (; end - first >= K; end -= K) {
        if (const uint32_t m = set.outsiders(V::load(s + end - K)))
            return end - K + (31 - static_cast<size_t>(__builtin_clz(m))) / sizeof(U) + 1;
    }
    if (end > first && end >= K) {
        const uint32_t m = set.outsiders(V::load(s + end - K));
        return m != 0 ? end - K + (31 - static_cast<size_t>(__builtin_clz(m))) / sizeof(U) + 1 : first;
    }
    for (; end > first; --end) {
        if (!set.contains(loadUnit(s + end - 1)))
            return end;
    }
    return first;
}

template <class V, class U>
class SingleUnit {
public:
    explicit SingleUnit(U val) : val_(val), splat_(V::template splat<U>(val)) {}
    uint32_t outsiders(typename V::T units) const { return differences<V, U>(units, splat_); }
    bool contains(U u) const { return u == val_; }

private:
    U val_;
    typename V::T splat_;
};

inline ZynStatus copyUnits(const Zyn8u* src, Zyn8u* dst, int32_t len) { return ownsCopy_8u(src, dst, len); }
inline ZynStatus copyUnits(const Zyn16u* src, Zyn16u* dst, int32_t len) { return ownsCopy_16u(src, dst, len); }

// The kept run of a set trim: below 16 bytes two overlapping pieces of 8, 4
// or 2 bytes (or the one byte), both read before either is written, so
// short results cost no call; longer runs go to the block copy.
template <class U>
[[gnu::always_inline]] inline void copyRun(const U* src, U* dst, size_t n)
{
    const size_t bytes = n * sizeof(U);
    if (bytes >= 16) {
        copyUnits(src, dst, static_cast<int32_t>(n));
        return;
    }
    const auto* from = reinterpret_cast<const unsigned char*>(src);
    auto* to = reinterpret_cast<unsigned char*>(dst);
    auto pieces = [&](auto piece) {
        const size_t last = bytes - sizeof piece;
        decltype(piece) head, tail;
        std::memcpy(&head, from, sizeof piece);
        std::memcpy(&tail, from + last, sizeof piece);
        std::memcpy(to, &head, sizeof piece);
        std::memcpy(to + last, &tail, sizeof piece);
    };
    if (bytes >= 8)
        pieces(uint64_t{});
    else if (bytes >= 4)
        pieces(uint32_t{});
    else if (bytes >= 2)
        pieces(uint16_t{});
    else if (bytes == 1)
        to[0] = from[0];
}
inline ZynStatus moveUnits(const Zyn8u* src, Zyn8u* dst, int32_t len) { return ownsMove_8u(src, dst, len); }
inline ZynStatus moveUnits(const Zyn16u* src, Zyn16u* dst, int32_t len) { return ownsMove_16u(src, dst, len); }

template <class U>
ZynStatus trimInPlace(U* srcDst, int32_t* ioLen, U val)
{
    if (zyn::anyNull(srcDst, ioLen))
        return StatusNullPointer;
    if (zyn::anyNegative(*ioLen))
        return StatusBadLength;
    const size_t n = static_cast<size_t>(*ioLen);
    const SingleUnit<Wide, U> set(val);
    const size_t a = skipForward<Wide>(srcDst, n, set);
    const size_t kept = a == n ? 0 : skipBackward<Wide>(srcDst, a, n, set) - a;
    *ioLen = static_cast<int32_t>(kept);
    if (a > 0)
        moveUnits(srcDst + a, srcDst, static_cast<int32_t>(kept));
    return StatusOk;
}

template <class U>
ZynStatus trim(const U* src, int32_t srcLen, U val, U* dst, int32_t* outLen)
{
    if (zyn::anyNull(src, dst, outLen))
        return StatusNullPointer;
    if (zyn::anyNegative(srcLen))
        return StatusBadLength;
    if (dst == src) {
        *outLen = srcLen;
        return trimInPlace(dst, outLen, val);
    }
    const size_t n = static_cast<size_t>(srcLen);
    const SingleUnit<Wide, U> set(val);
    const size_t a = skipForward<Wide>(src, n, set);
    const size_t kept = a == n ? 0 : skipBackward<Wide>(src, a, n, set) - a;
    *outLen = static_cast<int32_t>(kept);
    copyUnits(src + a, dst, static_cast<int32_t>(kept));
    return StatusOk;
}

// The map as two 16-byte tables, one per value of the top bit, indexed by
// the low nibble; bit h of an entry stands for the unit with bits 4..6 = h.
class ByteSet {
public:
    ByteSet(const Zyn8u* members, size_t count)
    {
        // Small sets are built in registers: a table written byte by byte
        // and then loaded whole would stall on the store forwarding.
        if (count <= 16) {
            const __m128i nibbles = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            for (size_t i = 0; i < count; ++i) {
                const Zyn8u m = members[i];
                const __m128i at = _mm_and_si128(_mm_cmpeq_epi8(nibbles, _mm_set1_epi8(static_cast<char>(m & 15))),
                                                 _mm_set1_epi8(static_cast<char>(1u << ((m >> 4) & 7))));
                (m & 0x80 ? high_ : low_) = _mm_or_si128(m & 0x80 ? high_ : low_, at);
            }
            return;
        }
        const Tables tables = fromTables(members, count);
        low_ = tables.low;
        high_ = tables.high;
    }
    uint32_t outsiders(__m128i units) const
    {
        // A shuffle gives 0 for an index with the top bit set, so each
        // table answers only for its half of the units.
        const __m128i sign = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i row = _mm_or_si128(_mm_shuffle_epi8(low_, units),
                                         _mm_shuffle_epi8(high_, _mm_xor_si128(units, sign)));
        const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        const __m128i column = _mm_and_si128(_mm_srli_epi16(units, 4), _mm_set1_epi8(7));
        const __m128i hit = _mm_and_si128(row, _mm_shuffle_epi8(bits, column));
        return V128::mask(_mm_cmpeq_epi8(hit, _mm_setzero_si128()));
    }
    bool contains(Zyn8u u) const { return outsiders(V128::splat(u)) == 0; }

private:
    // Out of line, so that the tables on the stack give no frame to the
    // scans of smaller sets.
    struct Tables {
        __m128i low, high;
    };
    [[gnu::noinline]] static Tables fromTables(const Zyn8u* members, size_t count)
    {
        alignas(16) Zyn8u rows[2][16] = {};
        for (size_t i = 0; i < count; ++i)
            rows[members[i] >> 7][members[i] & 15] |= static_cast<Zyn8u>(1u << ((members[i] >> 4) & 7));
        return {V128::loadAligned(rows[0]), V128::loadAligned(rows[1])};
    }

    __m128i low_ = _mm_setzero_si128(), high_ = _mm_setzero_si128();
};

// A set of 1 to kSize members as kSize repeated units, the last member
// standing in for the missing ones: one comparison per member and block,
// and nothing to build beyond the splats. The members come in as two
// overlapping loads of half the set each (a single member is splatted), so
// they reach the vector unit without a trip through integer registers.
template <class U, size_t kSize>
class SmallSet {
public:
    SmallSet(const U* members, size_t count)
    {
        constexpr size_t kHalf = kSize / 2;
        const __m128i all = count >= kHalf ? pair(half(members), half(members + count - kHalf))
                                           : V128::splat<U>(loadUnit(members));
        for (size_t i = 0; i < kSize; ++i) {
            const unsigned low = static_cast<unsigned>(i * sizeof(U));
            const __m128i lanes = sizeof(U) == 1 ? _mm_set1_epi8(static_cast<char>(low))
                                                 : _mm_set1_epi16(static_cast<short>((low + 1) << 8 | low));
            splats_[i] = _mm_shuffle_epi8(all, lanes);
        }
    }
    uint32_t outsiders(__m128i units) const
    {
        __m128i hits = V128::equal<U>(units, splats_[0]);
        for (size_t i = 1; i < kSize; ++i)
            hits = _mm_or_si128(hits, V128::equal<U>(units, splats_[i]));
        return ~V128::mask(hits) & V128::kFull;
    }
    bool contains(U u) const { return outsiders(V128::splat<U>(u)) == 0; }

private:
    static __m128i half(const U* p)
    {
        constexpr size_t kBytes = kSize / 2 * sizeof(U);
        if constexpr (kBytes == 8)
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        else if constexpr (kBytes == 4)
            return _mm_cvtsi32_si128(static_cast<int>(loadUnit(reinterpret_cast<const uint32_t*>(p))));
        else
            return _mm_cvtsi32_si128(loadUnit(reinterpret_cast<const uint16_t*>(p)));
    }
    static __m128i pair(__m128i first, __m128i second)
    {
        constexpr size_t kBytes = kSize / 2 * sizeof(U);
        if constexpr (kBytes == 8)
            return _mm_unpacklo_epi64(first, second);
        else if constexpr (kBytes == 4)
            return _mm_unpacklo_epi32(first, second);
        else
            return _mm_unpacklo_epi16(first, second);
    }

    __m128i splats_[kSize];
};

// A 16-bit set of more than eight members, tested unit by unit eight
// members per comparison, the last group ending at the last member.
class UnitSet {
public:
    UnitSet(const Zyn16u* members, size_t count) : members_(members), count_(count) {}
    uint32_t outsiders(__m128i units) const
    {
        alignas(16) Zyn16u unit[8];
        V128::storeAligned(unit, units);
        uint32_t inside = 0;
        for (size_t i = 0; i < 8; ++i)
            inside |= contains(unit[i]) ? 3u << (2 * i) : 0u;
        return ~inside & V128::kFull;
    }
    bool contains(Zyn16u u) const
    {
        const __m128i x = V128::splat(u);
        __m128i hits = _mm_cmpeq_epi16(V128::load(members_ + count_ - 8), x);
        for (size_t i = 0; i + 8 < count_; i += 8)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi16(V128::load(members_ + i), x));
        return V128::mask(hits) != 0;
    }

private:
    const Zyn16u* members_;
    size_t count_;
};

// Calls scan with the cheapest representation of the set (count >= 1).
template <class Scan>
void withSet(const Zyn8u* members, size_t count, Scan scan)
{
    if (count <= 4)
        scan(SmallSet<Zyn8u, 4>(members, count));
    else
        scan(ByteSet(members, count));
}

template <class Scan>
void withSet(const Zyn16u* members, size_t count, Scan scan)
{
    if (count <= 4)
        scan(SmallSet<Zyn16u, 4>(members, count));
    else if (count <= 8)
        scan(SmallSet<Zyn16u, 8>(members, count));
    else
        scan(UnitSet(members, count));
}

enum Ends { kStart = 1, kEnd = 2, kBoth = 3 };

// Both ends of a string of one or two blocks: the first and the last block
// (they may overlap) answer for both ends at once, without the second scan
// reading them again.
template <class U, class Set>
[[gnu::always_inline]] inline void trimOneOrTwoBlocks(const U* s, size_t n, const Set& set, size_t& a, size_t& b)
{
    constexpr size_t K = V128::kBytes / sizeof(U);
    const uint32_t head = set.outsiders(V128::load(s));
    const uint32_t tail = set.outsiders(V128::load(s + n - K));
    auto highest = [](uint32_t m) { return (31 - static_cast<size_t>(__builtin_clz(m))) / sizeof(U); };
    if ((head | tail) == 0) {
        a = b = n;
        return;
    }
    a = head != 0 ? lowestBit(head) / sizeof(U) : n - K + lowestBit(tail) / sizeof(U);
    b = tail != 0 ? n - K + highest(tail) + 1 : highest(head) + 1;
}

template <int kEnds, class U>
ZynStatus trimAny(const U* src, int32_t srcLen, const U* anyOf, int32_t anyLen, U* dst, int32_t* outLen)
{
    if (zyn::anyNull(src, dst, anyOf, outLen))
        return StatusNullPointer;
    if (zyn::anyNegative(srcLen, anyLen))
        return StatusBadLength;
    size_t a = 0, b = static_cast<size_t>(srcLen);
    if (anyLen > 0 && b > 0) {
        withSet(anyOf, static_cast<size_t>(anyLen), [&](const auto& set) {
            constexpr size_t K = V128::kBytes / sizeof(U);
            if (kEnds == kBoth && b >= K && b <= 2 * K) {
                trimOneOrTwoBlocks(src, b, set, a, b);
                return;
            }
            if (kEnds & kStart)
                a = skipForward<V128>(src, b, set);
            if (kEnds & kEnd)
                b = skipBackward<V128>(src, a, b, set);
        });
    }
    *outLen = static_cast<int32_t>(b - a);
    copyRun(src + a, dst, b - a);
    return StatusOk;
}

}  // namespace

ZynStatus ZYN_CALL ownsTrimC_8u(const Zyn8u* src, int32_t srcLen, Zyn8u val, Zyn8u* dst, int32_t* outLen)
{
    return trim(src, srcLen, val, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimC_16u(const Zyn16u* src, int32_t srcLen, Zyn16u val, Zyn16u* dst, int32_t* outLen)
{
    return trim(src, srcLen, val, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimC_8u_I(Zyn8u* srcDst, int32_t* ioLen, Zyn8u val)
{
    return trimInPlace(srcDst, ioLen, val);
}

ZynStatus ZYN_CALL ownsTrimC_16u_I(Zyn16u* srcDst, int32_t* ioLen, Zyn16u val)
{
    return trimInPlace(srcDst, ioLen, val);
}

ZynStatus ZYN_CALL ownsTrimCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen, Zyn8u* dst,
                                   int32_t* outLen)
{
    return trimAny<kBoth>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen,
                                    Zyn16u* dst, int32_t* outLen)
{
    return trimAny<kBoth>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimStartCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen,
                                        Zyn8u* dst, int32_t* outLen)
{
    return trimAny<kStart>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimStartCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen,
                                         Zyn16u* dst, int32_t* outLen)
{
    return trimAny<kStart>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimEndCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen,
                                      Zyn8u* dst, int32_t* outLen)
{
    return trimAny<kEnd>(src, srcLen, anyOf, anyLen, dst, outLen);
}

ZynStatus ZYN_CALL ownsTrimEndCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen,
                                       Zyn16u* dst, int32_t* outLen)
{
    return trimAny<kEnd>(src, srcLen, anyOf, anyLen, dst, outLen);
}

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
