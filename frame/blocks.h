// Internal block helpers: copy (ranges must not overlap), move (any overlap)
// and zero fill. Lengths are in units; the 16-bit forms move 2 x len bytes.
// They check their arguments like exports: a null src (not for the fill) or
// dst gives StatusNullPointer, a length of 0 or less StatusBadSize, and then
// nothing is written. Callers that pass 0 simply get no work done.
#ifndef ZYNCH_FRAME_BLOCKS_H
#define ZYNCH_FRAME_BLOCKS_H

#ifdef ZYN_LEVEL_REGION
#error "include frame/blocks.h before frame/level.h"
#endif

#include "zynch.h"

ZynStatus ownsCopy_8u(const Zyn8u* src, Zyn8u* dst, int32_t len);
ZynStatus ownsCopy_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);
ZynStatus ownsMove_8u(const Zyn8u* src, Zyn8u* dst, int32_t len);
ZynStatus ownsMove_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);
ZynStatus ownsZero_8u(Zyn8u* dst, int32_t len);

// Copy tuned for one large transfer at a time (the out-of-place insertion):
// 64-byte steps, and above 1 MiB cache-bypassing chunks when the cache size
// is known. Same checks and effect as ownsCopy_8u.
ZynStatus ownsCopyLarge_8u(const Zyn8u* src, Zyn8u* dst, int32_t len);

#endif
