// The pattern find's own scans (strings/pattern_scan.cpp), reaching the
// kernels of the level selected at load. No argument checks: pointers are
// valid and lengths >= 0. Each returns a 0-based position or -1; reads stay
// inside [src, src + len) and the literal.
#ifndef ZYNCH_STRINGS_PATTERN_SCAN_H
#define ZYNCH_STRINGS_PATTERN_SCAN_H

#ifdef ZYN_LEVEL_REGION
#error "include strings/pattern_scan.h before frame/level.h"
#endif

#include <cstdint>

#include "frame/dispatch.h"
#include "strings/byte_set.h"
#include "strings/literal_set.h"
#include "zynch.h"

namespace zyn::scan {

// First / last p with src[p .. p + literalLen) equal to the literal when
// ASCII letters of both are raised to upper case; -1 for an empty literal.
inline int32_t findFolded(const Zyn8u* src, int32_t len, const Zyn8u* literal, int32_t literalLen)
{
    return ownDispatchTable.pattern.findFolded8(src, len, literal, literalLen);
}
inline int32_t findRevFolded(const Zyn8u* src, int32_t len, const Zyn8u* literal, int32_t literalLen)
{
    return ownDispatchTable.pattern.findRevFolded8(src, len, literal, literalLen);
}

// First i < len with src[i] in the set.
inline int32_t findInSet(const Zyn8u* src, int32_t len, const ByteSet& set)
{
    return ownDispatchTable.pattern.findInSet8(src, len, &set);
}

// First i with i + masks.width <= len where masks.mayBeginAt(src + i).
inline int32_t findPrefixes(const Zyn8u* src, int32_t len, const PrefixMasks& masks)
{
    return ownDispatchTable.pattern.findPrefixes8(src, len, &masks);
}

// First i where a literal of the set (strings/literal_set.h) occurs in
// [src + i, src + len), with *which set to the first such literal in the
// order of the set; the set's offsets are taken from `base`.
inline int32_t findLiterals(const Zyn8u* src, int32_t len, const Zyn8u* set, const Zyn8u* base, int32_t* which)
{
    return ownDispatchTable.pattern.findLiterals8(src, len, set, base, which);
}

}  // namespace zyn::scan

#endif
