// Load-time variant selection, the two version records and the dispatch
// table with one entry point per export, all generated from exports.def.
#include "frame/dispatch.h"

#include "frame/impls.h"
#include "zyncore.h"

#include <cstddef>

#if defined(ZYNCH_WINDOWS_DLL)
#  include <windows.h>
#endif

// The records that cross the interface keep their documented 32-bit x86
// layout; elsewhere the pointer fields widen naturally.
#if defined(__i386__)
static_assert(sizeof(ZynVersionRecord) == 32);
static_assert(offsetof(ZynVersionRecord, revision) == 12);
static_assert(offsetof(ZynVersionRecord, targetCode) == 16);
static_assert(offsetof(ZynVersionRecord, libraryName) == 20);
static_assert(offsetof(ZynVersionRecord, versionText) == 24);
static_assert(offsetof(ZynVersionRecord, buildDate) == 28);
static_assert(sizeof(ZynMatchRecord) == 8);
static_assert(offsetof(ZynMatchRecord, length) == 4);
static_assert(sizeof(ZynMultiFindRecord) == 20);
static_assert(offsetof(ZynMultiFindRecord, status) == 12);
static_assert(offsetof(ZynMultiFindRecord, records) == 16);
static_assert(sizeof(ZynPatternSetState) == 12);
static_assert(offsetof(ZynPatternSetState, ids) == 8);
#endif

int32_t ownVariantIndex = 0;

namespace {

constexpr ZynVersionRecord kVersionV8 = {7, 1, 1, 37466, {'v', '8', 0, 0},
                                         "zynCH SSSE3 (v8)", "7.1.1 (r37466)", "Sep 27 2012"};
constexpr ZynVersionRecord kVersionS8 = {7, 1, 1, 37466, {'s', '8', 0, 0},
                                         "zynCH Lumo (s8)", "7.1.1 (r37466)", "Sep 27 2012"};

constexpr uint32_t kFeatureSsse3 = 0x10;
constexpr uint32_t kFeatureS8 = 0x20;

#if !defined(ZYNCH_WINDOWS_DLL)
// Elsewhere than in the Windows DLL a constructor stands in for the library
// entry at process attach: it runs before any export can be called.
__attribute__((constructor)) void onLoad()
{
    ownLibEntry(1);
}
#endif

}  // namespace

#if defined(ZYNCH_WINDOWS_DLL)
// The loader's entry: the reason codes are those of ownLibEntry (1 process
// attach, 0 detach, 2 and 3 thread attach and detach).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    return ownLibEntry(static_cast<int>(reason));
}
#endif

const ZynVersionRecord* ZYN_CALL ownGetLibVersion_v8(void)
{
    return &kVersionV8;
}

const ZynVersionRecord* ZYN_CALL ownGetLibVersion_s8(void)
{
    return &kVersionS8;
}

int ownLibEntry(int reason)
{
    constexpr int kProcessAttach = 1;
    if (reason == kProcessAttach) {
        const uint32_t mask = static_cast<uint32_t>(zynGetEnabledCpuFeatures());
        const uint32_t both = kFeatureSsse3 | kFeatureS8;
        ownVariantIndex = (mask & both) == both ? 1 : 0;
    }
    return 1;
}

const ZynDispatchRow ownDispatchTable[ZynExportCount] = {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) \
    {#name, {reinterpret_cast<ZynEntry>(&impl0), reinterpret_cast<ZynEntry>(&impl1)}},
#include "frame/exports.def"
#undef ZYN_EXPORT
};

// Entry points: same signature as the implementation, arguments passed on as
// they came.
extern "C" {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1)                     \
    ZYN_API result ZYN_CALL name params                                          \
    {                                                                            \
        using Implementation = result(ZYN_CALL*) params;                         \
        return reinterpret_cast<Implementation>(                                 \
            ownDispatchTable[ZynRow_##name].slot[ownVariantIndex]) args;         \
    }
#include "frame/exports.def"
#undef ZYN_EXPORT
}
