// Internal block helpers: copy (ranges must not overlap), move (any overlap)
// and zero fill. Lengths are in units; the 16-bit forms move 2 x len bytes.
// They check their arguments like exports: a null src (not for the fill) or
// dst gives StatusNullPointer, a length of 0 or less StatusBadSize, and then
// nothing is written. Callers that pass 0 simply get no work done.
//
// The helpers are compiled once per level (strings/blocks.cpp). Code of a
// string family, itself compiled per level inside zyn::<level>, finds its
// own level's helpers by ordinary name lookup; code outside the families
// (the replacement, the pattern sets, the tests) calls the global forms
// below, which reach the level selected at load.
#ifndef ZYNCH_STRINGS_BLOCKS_H
#define ZYNCH_STRINGS_BLOCKS_H

#ifdef ZYN_LEVEL_REGION
#error "include strings/blocks.h before frame/level.h"
#endif

#include "frame/dispatch.h"
#include "zynch.h"

// ownsCopyLarge_8u is the copy tuned for one large transfer at a time (the
// out-of-place insertion): above 1 MiB it copies in cache-bypassing chunks
// when the cache size is known. Same checks and effect as ownsCopy_8u.
#define ZYN_BLOCK_HELPERS                                                  \
    ZynStatus ownsCopy_8u(const Zyn8u* src, Zyn8u* dst, int32_t len);      \
    ZynStatus ownsCopy_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);   \
    ZynStatus ownsCopyLarge_8u(const Zyn8u* src, Zyn8u* dst, int32_t len); \
    ZynStatus ownsMove_8u(const Zyn8u* src, Zyn8u* dst, int32_t len);      \
    ZynStatus ownsMove_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);   \
    ZynStatus ownsZero_8u(Zyn8u* dst, int32_t len);
namespace zyn::ssse3 {
ZYN_BLOCK_HELPERS
}
namespace zyn::avx2 {
ZYN_BLOCK_HELPERS
}
namespace zyn::avx512 {
ZYN_BLOCK_HELPERS
}
#undef ZYN_BLOCK_HELPERS

inline ZynStatus ownsCopy_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return ownDispatchTable.blocks.copy8(src, dst, len);
}
inline ZynStatus ownsCopy_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return ownDispatchTable.blocks.copy16(src, dst, len);
}
inline ZynStatus ownsCopyLarge_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return ownDispatchTable.blocks.copyLarge8(src, dst, len);
}
inline ZynStatus ownsMove_8u(const Zyn8u* src, Zyn8u* dst, int32_t len)
{
    return ownDispatchTable.blocks.move8(src, dst, len);
}
inline ZynStatus ownsMove_16u(const Zyn16u* src, Zyn16u* dst, int32_t len)
{
    return ownDispatchTable.blocks.move16(src, dst, len);
}
inline ZynStatus ownsZero_8u(Zyn8u* dst, int32_t len)
{
    return ownDispatchTable.blocks.zero8(dst, len);
}

#endif
