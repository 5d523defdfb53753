// Two-way string matching over explicit strings: at most about 2 len unit
// comparisons and no extra space. Compiled once per level (frame/level.h),
// in the level's namespace.
#ifndef ZYNCH_STRINGS_TWO_WAY_H
#define ZYNCH_STRINGS_TWO_WAY_H

#include "strings/simd.h"
#include "zynch.h"

namespace zyn::ZYN_LEVEL::search {

// The first (Forward) or last (Backward) p with src[p .. p + subLen) ==
// sub, or -1; subLen >= 1.
int32_t twoWayForward(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen);
int32_t twoWayForward(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen);
int32_t twoWayBackward(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen);
int32_t twoWayBackward(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen);

}  // namespace zyn::ZYN_LEVEL::search

#endif
