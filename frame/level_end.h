// Ends the level's target region that frame/level.h opened: the last
// include of a kernel unit.
#ifndef ZYN_LEVEL_REGION
#error "frame/level_end.h ends the region of frame/level.h"
#endif

#if ZYN_LEVEL_AVX2 && defined(__clang__)
#pragma clang attribute pop
#endif
