// Argument conventions shared by every family. Checks run in a fixed order
// before any work: pointers (StatusNullPointer), then lengths and positions
// (StatusBadLength), then positive counts (StatusBadSize), then content. The
// first failing check decides the status and nothing is written.
#ifndef ZYNCH_FRAME_STATUS_H
#define ZYNCH_FRAME_STATUS_H

#ifdef ZYN_LEVEL_REGION
#error "include frame/status.h before frame/level.h"
#endif

#include "zynch.h"

namespace zyn {

// True when any of the given pointers is null.
template <class... Pointers>
constexpr bool anyNull(const Pointers*... pointers)
{
    return ((pointers == nullptr) || ...);
}

// True when any of the given lengths is negative.
template <class... Lengths>
constexpr bool anyNegative(Lengths... lengths)
{
    return ((lengths < 0) || ...);
}

}  // namespace zyn

#endif
