// Instruction-set levels: the SSSE3 floor, AVX2, and AVX-512 (F, BW, VL).
// Every string family is compiled once per level (frame/level.h); at load
// the library picks the widest level that the core library's feature mask
// enables and the processor supports, and fills the dispatch table with
// that level's implementations (frame/dispatch.h).
#ifndef ZYNCH_FRAME_LEVELS_H
#define ZYNCH_FRAME_LEVELS_H

#ifdef ZYN_LEVEL_REGION
#error "include frame/levels.h before frame/level.h"
#endif

#include <cstdint>

#include "zynch.h"

enum ZynLevel : int32_t { ZynLevelSsse3, ZynLevelAvx2, ZynLevelAvx512, ZynLevelCount };

// Feature-mask bits that enable the wider levels. The documented bits 0x10
// (SSSE3) and 0x20 (the "s8" family) keep their meaning; 0x40 and 0x80 stay
// free for the 128-bit sets in between, so the bits run in the order of the
// levels and a mask of the low byte alone never enables 32-byte kernels.
constexpr uint32_t kFeatureAvx2 = 0x100;
constexpr uint32_t kFeatureAvx512 = 0x200;

// The level for a feature mask, given the set of levels the processor
// supports (bit 1 << level): the widest one that both allow, else SSSE3.
ZynLevel ownChooseLevel(uint32_t mask, uint32_t processorLevels);

// The levels this processor and its operating system support (cpuid and
// xgetbv), bit 1 << level; the SSSE3 level is always included.
uint32_t ownProcessorLevels();

// The search kernels that callers outside the string families (the pattern
// find, the tests) reach through zyn::search, one set per level.
struct ZynSearchKernels {
    int32_t (*findC8)(const Zyn8u*, int32_t, Zyn8u);
    int32_t (*findC16)(const Zyn16u*, int32_t, Zyn16u);
    int32_t (*findRevC8)(const Zyn8u*, int32_t, Zyn8u);
    int32_t (*findRevC16)(const Zyn16u*, int32_t, Zyn16u);
    int32_t (*find8)(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
    int32_t (*find16)(const Zyn16u*, int32_t, const Zyn16u*, int32_t);
    int32_t (*findRev8)(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
    int32_t (*findRev16)(const Zyn16u*, int32_t, const Zyn16u*, int32_t);
    int32_t (*findLinear8)(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
    int32_t (*findLinear16)(const Zyn16u*, int32_t, const Zyn16u*, int32_t);
    int32_t (*findRevLinear8)(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
    int32_t (*findRevLinear16)(const Zyn16u*, int32_t, const Zyn16u*, int32_t);
    int32_t (*findCAny8)(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
};

// The pattern find's own scans of one level (strings/pattern_scan.h).
namespace zyn {
struct ByteSet;
struct PrefixMasks;
}
struct ZynPatternKernels {
    int32_t (*findFolded8)(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
    int32_t (*findRevFolded8)(const Zyn8u*, int32_t, const Zyn8u*, int32_t);
    int32_t (*findInSet8)(const Zyn8u*, int32_t, const zyn::ByteSet*);
    int32_t (*findPrefixes8)(const Zyn8u*, int32_t, const zyn::PrefixMasks*);
    int32_t (*findLiterals8)(const Zyn8u*, int32_t, const Zyn8u*, const Zyn8u*, int32_t*);
};

// The block copy, move and fill helpers of one level (strings/blocks.h).
struct ZynBlockKernels {
    ZynStatus (*copy8)(const Zyn8u*, Zyn8u*, int32_t);
    ZynStatus (*copy16)(const Zyn16u*, Zyn16u*, int32_t);
    ZynStatus (*copyLarge8)(const Zyn8u*, Zyn8u*, int32_t);
    ZynStatus (*move8)(const Zyn8u*, Zyn8u*, int32_t);
    ZynStatus (*move16)(const Zyn16u*, Zyn16u*, int32_t);
    ZynStatus (*zero8)(Zyn8u*, int32_t);
};

namespace zyn::ssse3 {
extern const ZynSearchKernels kSearchKernels;
extern const ZynPatternKernels kPatternKernels;
extern const ZynBlockKernels kBlockKernels;
}
namespace zyn::avx2 {
extern const ZynSearchKernels kSearchKernels;
extern const ZynPatternKernels kPatternKernels;
extern const ZynBlockKernels kBlockKernels;
}
namespace zyn::avx512 {
extern const ZynSearchKernels kSearchKernels;
extern const ZynPatternKernels kPatternKernels;
extern const ZynBlockKernels kBlockKernels;
}

#endif
