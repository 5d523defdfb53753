// Variant selection and the export dispatch table.
//
// The library carries two variants: slot 0 "v8" for processors with SSSE3 and
// slot 1 "s8", chosen at load when the core library's feature mask has both
// 0x10 and 0x20 set. Every export is an entry point that reads
// ownVariantIndex and continues at its row of ownDispatchTable.
//
// The table's slots hold the implementations of the instruction-set level
// chosen at load (frame/levels.h): the load-time entry writes them, with the
// search kernels and block helpers of that level, and then makes the page
// read-only, so a call still costs one read of the variant index and one
// indirect transfer.
#ifndef ZYNCH_FRAME_DISPATCH_H
#define ZYNCH_FRAME_DISPATCH_H

#ifdef ZYN_LEVEL_REGION
#error "include frame/dispatch.h before frame/level.h"
#endif

#include <cstdint>

#include "frame/levels.h"
#include "zynch.h"

using ZynEntry = void (*)();

struct ZynDispatchRow {
    const char* name;
    ZynEntry slot[2];
};

enum ZynExportRow : int {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) ZynRow_##name,
#include "frame/exports.def"
#undef ZYN_EXPORT
    ZynExportCount
};

// The rows, with what else the load-time entry selects, alone on their own
// pages so that they can be made read-only once written.
struct alignas(4096) ZynDispatchTable {
    ZynDispatchRow rows[ZynExportCount];
    ZynSearchKernels search;
    ZynPatternKernels pattern;
    ZynBlockKernels blocks;
    ZynLevel level;
};

extern "C" int32_t ownVariantIndex;
extern ZynDispatchTable ownDispatchTable;

// The load-time entry: reason 1 (process attach) selects the variant and the
// level, every other reason does nothing; the answer is always 1.
int ownLibEntry(int reason);

#endif
