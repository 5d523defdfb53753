// Variant selection and the export dispatch table.
//
// The library carries two variants: slot 0 "v8" for processors with SSSE3 and
// slot 1 "s8", chosen at load when the core library's feature mask has both
// 0x10 and 0x20 set. Every export is an entry point that reads
// ownVariantIndex and continues at its row of ownDispatchTable.
#ifndef ZYNCH_FRAME_DISPATCH_H
#define ZYNCH_FRAME_DISPATCH_H

#include <cstdint>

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

extern "C" int32_t ownVariantIndex;
extern const ZynDispatchRow ownDispatchTable[ZynExportCount];

// The load-time entry: reason 1 (process attach) selects the variant, every
// other reason does nothing; the answer is always 1.
int ownLibEntry(int reason);

#endif
