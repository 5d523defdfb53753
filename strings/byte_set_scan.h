// Membership of a vector's bytes in a ByteSet, per level: include after
// strings/simd.h.
#ifndef ZYNCH_STRINGS_BYTE_SET_SCAN_H
#define ZYNCH_STRINGS_BYTE_SET_SCAN_H

#include "strings/byte_set.h"
#include "strings/simd.h"

namespace zyn::simd {
inline namespace ZYN_LEVEL {

// Flags for the bytes of x that are members. kAscii: the set has no member
// above 0x7F, so one row shuffle suffices (bytes above 0x7F shuffle to an
// empty row).
template <class V, bool kAscii>
[[gnu::always_inline]] inline typename V::T inSet(const ByteSet& set, typename V::T x)
{
    alignas(16) static constexpr Zyn8u kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const typename V::T low = V::everyLane(set.low), high = V::everyLane(set.high), bit = V::everyLane(kBit);
    // Bytes below 0x80 pick their row from `low`, the others from `high`:
    // a shuffle index with the top bit set yields 0.
    typename V::T rows = V::shuffle(low, x);
    if constexpr (!kAscii)
        rows = V::either(rows, V::shuffle(high, V::exclusive(x, V::splat(Zyn8u{0x80}))));
    const typename V::T want = V::shuffle(bit, V::highNibbles(x));
    return V::template equal<Zyn8u>(V::both(rows, want), want);
}

}  // namespace ZYN_LEVEL
}  // namespace zyn::simd

#endif
