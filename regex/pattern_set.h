// The split of a pattern-set search over the threads of its parallel
// region: the block each thread starts with (threads that finish early then
// take slots from the others' blocks, regex/pattern_set.cpp).
#ifndef ZYNCH_REGEX_PATTERN_SET_H
#define ZYNCH_REGEX_PATTERN_SET_H

#include <cstdint>

#include "zynch.h"

namespace zyn::regex {

struct SlotSplit {
    int32_t threads;
    int32_t chunk;  // slots per thread
    int32_t rest;   // extra slots of the last thread
};

struct SlotRange {
    int32_t begin;
    int32_t end;  // one past the last slot
};

// Whether a set search with the core library's thread count opens a
// parallel region: only with fewer threads than slots, more than one
// thread, and enough work (text length times slots in use) to pay for
// waking the threads.
bool searchesInParallel(int32_t threads, int32_t srcLen, const ZynPatternSetState* set);

// Contiguous blocks of capacity / threads slots, the remainder on the last
// thread.
SlotSplit splitSlots(int32_t capacity, int32_t threads);
SlotRange slotRange(const SlotSplit& split, int32_t thread, int32_t capacity);

}  // namespace zyn::regex

#endif
