// The search kernels for callers outside the string families (the pattern
// find skips to its literals with them). Each reaches the kernel of the
// level selected at load. They do no argument checks: pointers are valid,
// lengths are >= 0, and a string of length 0 may have any non-null pointer.
// Each returns the 0-based position in units, or -1 when nothing
// qualifies, exactly as the matching export reports it. Reads stay inside
// [src, src + len) and [sub, sub + subLen).
#ifndef ZYNCH_STRINGS_SEARCH_H
#define ZYNCH_STRINGS_SEARCH_H

#ifdef ZYN_LEVEL_REGION
#error "include strings/search.h before frame/level.h"
#endif

#include <cstdint>

#include "frame/dispatch.h"
#include "zynch.h"

namespace zyn::search {

// First / last i < len with src[i] == val.
inline int32_t findC(const Zyn8u* src, int32_t len, Zyn8u val)
{
    return ownDispatchTable.search.findC8(src, len, val);
}
inline int32_t findC(const Zyn16u* src, int32_t len, Zyn16u val)
{
    return ownDispatchTable.search.findC16(src, len, val);
}
inline int32_t findRevC(const Zyn8u* src, int32_t len, Zyn8u val)
{
    return ownDispatchTable.search.findRevC8(src, len, val);
}
inline int32_t findRevC(const Zyn16u* src, int32_t len, Zyn16u val)
{
    return ownDispatchTable.search.findRevC16(src, len, val);
}

// First i < len such that src[i] is one of anyOf[0 .. anyLen); order and
// repeats in anyOf do not matter, anyLen 0 gives -1.
inline int32_t findCAny(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen)
{
    return ownDispatchTable.search.findCAny8(src, len, anyOf, anyLen);
}

// Smallest / largest p with src[p .. p + subLen) == sub; -1 when subLen is 0
// or above len. Linear in len + subLen for every input.
inline int32_t find(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return ownDispatchTable.search.find8(src, len, sub, subLen);
}
inline int32_t find(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return ownDispatchTable.search.find16(src, len, sub, subLen);
}
inline int32_t findRev(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return ownDispatchTable.search.findRev8(src, len, sub, subLen);
}
inline int32_t findRev(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return ownDispatchTable.search.findRev16(src, len, sub, subLen);
}

// The same results from the two-way algorithm alone, without the block
// filter: what find and findRev fall back to on input that defeats the
// filter. Exposed so that the fallback can be checked on its own.
inline int32_t findLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return ownDispatchTable.search.findLinear8(src, len, sub, subLen);
}
inline int32_t findLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return ownDispatchTable.search.findLinear16(src, len, sub, subLen);
}
inline int32_t findRevLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return ownDispatchTable.search.findRevLinear8(src, len, sub, subLen);
}
inline int32_t findRevLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return ownDispatchTable.search.findRevLinear16(src, len, sub, subLen);
}

}  // namespace zyn::search

#endif
