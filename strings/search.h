// Search kernels behind the character and substring search exports. They do
// no argument checks: pointers are valid, lengths are >= 0, and a string of
// length 0 may have any non-null pointer. Each returns the 0-based position
// in units, or -1 when nothing qualifies, exactly as the matching export
// reports it; the split and the pattern find call them directly.
//
// Reads stay inside [src, src + len) and [sub, sub + subLen). The
// zero-terminated helpers (length, findCZ) read whole aligned blocks, which
// may extend past the terminator but never into another page.
#ifndef ZYNCH_STRINGS_SEARCH_H
#define ZYNCH_STRINGS_SEARCH_H

#include <cstdint>

#include "zynch.h"

namespace zyn::search {

// First / last i < len with src[i] == val.
int32_t findC(const Zyn8u* src, int32_t len, Zyn8u val);
int32_t findC(const Zyn16u* src, int32_t len, Zyn16u val);
int32_t findRevC(const Zyn8u* src, int32_t len, Zyn8u val);
int32_t findRevC(const Zyn16u* src, int32_t len, Zyn16u val);

// First / last i < len such that src[i] is one of anyOf[0 .. anyLen).
// Order and repeats in anyOf do not matter; anyLen 0 gives -1.
int32_t findCAny(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen);
int32_t findCAny(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen);
int32_t findRevCAny(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen);
int32_t findRevCAny(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen);

// The same 16-bit set searches with the members taken two per step, the
// scheduling of the "s8" variant. Same results.
int32_t findCAnyPaired(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen);
int32_t findRevCAnyPaired(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen);

// Smallest / largest p with src[p .. p + subLen) == sub; -1 when subLen is 0
// or above len. Linear in len + subLen for every input.
int32_t find(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen);
int32_t find(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen);
int32_t findRev(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen);
int32_t findRev(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen);

// The same results from the two-way algorithm alone, without the block
// filter: what find and findRev fall back to on input that defeats the
// filter. Exposed so that the fallback can be checked on its own.
int32_t findLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen);
int32_t findLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen);
int32_t findRevLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen);
int32_t findRevLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen);

// Number of units before the first zero unit.
int32_t length(const Zyn8u* str);
int32_t length(const Zyn16u* str);

// One pass over a zero-terminated string: the position of the first val
// before the terminator, the terminator's position when val is 0, else -1.
int32_t findCZ(const Zyn8u* str, Zyn8u val);
int32_t findCZ(const Zyn16u* str, Zyn16u val);

}  // namespace zyn::search

#endif
