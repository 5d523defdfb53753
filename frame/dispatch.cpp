// Load-time variant and level selection, the two version records and the
// dispatch table with one entry point per export, all generated from
// exports.def.
#include "frame/dispatch.h"

#include "frame/impls.h"
#include "processor.h"
#include "zyncore.h"

#include <cstddef>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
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

// The two implementations of every export at one level, typed, so that the
// tables are constant data, ready before any initialiser runs: the
// per-level rows name that level's implementations, the others the single
// global one.
struct LevelRows {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) \
    using name##_type = result(ZYN_CALL*) params;            \
    name##_type name##_0, name##_1;
#include "frame/exports.def"
#undef ZYN_EXPORT
};

#define ZYN_EXPORT(name, result, params, args, impl0, impl1) &::impl0, &::impl1,
#define ZYN_LEVELED_EXPORT(name, result, params, args, impl0, impl1) &ZYN_ROWS_LEVEL::impl0, &ZYN_ROWS_LEVEL::impl1,
#define ZYN_ROWS_LEVEL zyn::ssse3
constexpr LevelRows kRowsSsse3 = {
#include "frame/exports.def"
};
#undef ZYN_ROWS_LEVEL
#define ZYN_ROWS_LEVEL zyn::avx2
constexpr LevelRows kRowsAvx2 = {
#include "frame/exports.def"
};
#undef ZYN_ROWS_LEVEL
#define ZYN_ROWS_LEVEL zyn::avx512
constexpr LevelRows kRowsAvx512 = {
#include "frame/exports.def"
};
#undef ZYN_ROWS_LEVEL
#undef ZYN_EXPORT
#undef ZYN_LEVELED_EXPORT

struct Level {
    const LevelRows* rows;
    const ZynSearchKernels* search;
    const ZynPatternKernels* pattern;
    const ZynBlockKernels* blocks;
};
const Level kLevels[ZynLevelCount] = {
    {&kRowsSsse3, &zyn::ssse3::kSearchKernels, &zyn::ssse3::kPatternKernels, &zyn::ssse3::kBlockKernels},
    {&kRowsAvx2, &zyn::avx2::kSearchKernels, &zyn::avx2::kPatternKernels, &zyn::avx2::kBlockKernels},
    {&kRowsAvx512, &zyn::avx512::kSearchKernels, &zyn::avx512::kPatternKernels, &zyn::avx512::kBlockKernels},
};

void protect(bool writable)
{
#if defined(_WIN32)
    DWORD previous = 0;
    VirtualProtect(&ownDispatchTable, sizeof ownDispatchTable, writable ? PAGE_READWRITE : PAGE_READONLY, &previous);
#else
    mprotect(&ownDispatchTable, sizeof ownDispatchTable, writable ? PROT_READ | PROT_WRITE : PROT_READ);
#endif
}

void install(ZynLevel level)
{
    protect(true);
    const LevelRows& rows = *kLevels[level].rows;
#define ZYN_EXPORT(name, result, params, args, impl0, impl1)                                  \
    ownDispatchTable.rows[ZynRow_##name].slot[0] = reinterpret_cast<ZynEntry>(rows.name##_0); \
    ownDispatchTable.rows[ZynRow_##name].slot[1] = reinterpret_cast<ZynEntry>(rows.name##_1);
#include "frame/exports.def"
#undef ZYN_EXPORT
    ownDispatchTable.search = *kLevels[level].search;
    ownDispatchTable.pattern = *kLevels[level].pattern;
    ownDispatchTable.blocks = *kLevels[level].blocks;
    ownDispatchTable.level = level;
    protect(false);
}

#if !defined(ZYNCH_WINDOWS_DLL)
// Elsewhere than in the Windows DLL a constructor stands in for the library
// entry at process attach: it runs before any export can be called, ahead of
// every initialiser of default priority, which might call.
__attribute__((constructor(101))) void onLoad()
{
    ownLibEntry(1);
}
#endif

}  // namespace

// The slots stay empty until the load-time entry runs.
ZynDispatchTable ownDispatchTable = {
    {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) {#name, {}},
#include "frame/exports.def"
#undef ZYN_EXPORT
    },
    {},
    {},
    {},
    ZynLevelSsse3,
};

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

ZynLevel ownChooseLevel(uint32_t mask, uint32_t processorLevels)
{
    if ((mask & kFeatureAvx512) != 0 && (processorLevels & (1u << ZynLevelAvx512)) != 0)
        return ZynLevelAvx512;
    if ((mask & kFeatureAvx2) != 0 && (processorLevels & (1u << ZynLevelAvx2)) != 0)
        return ZynLevelAvx2;
    return ZynLevelSsse3;
}

uint32_t ownProcessorLevels()
{
    const zyn::processor::Support support = zyn::processor::query();
    return 1u << ZynLevelSsse3 | (support.avx2 ? 1u << ZynLevelAvx2 : 0) | (support.avx512 ? 1u << ZynLevelAvx512 : 0);
}

int ownLibEntry(int reason)
{
    constexpr int kProcessAttach = 1;
    if (reason == kProcessAttach) {
        const uint32_t mask = static_cast<uint32_t>(zynGetEnabledCpuFeatures());
        const uint32_t both = kFeatureSsse3 | kFeatureS8;
        ownVariantIndex = (mask & both) == both ? 1 : 0;
        install(ownChooseLevel(mask, ownProcessorLevels()));
    }
    return 1;
}

// Entry points: same signature as the implementation, arguments passed on as
// they came.
extern "C" {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1)                     \
    ZYN_API result ZYN_CALL name params                                          \
    {                                                                            \
        using Implementation = result(ZYN_CALL*) params;                         \
        return reinterpret_cast<Implementation>(                                 \
            ownDispatchTable.rows[ZynRow_##name].slot[ownVariantIndex]) args;    \
    }
#include "frame/exports.def"
#undef ZYN_EXPORT
}
