/* zyncore: the core services zynch is built on (processor feature mask,
 * memory, thread count). This is a stand-in for the closed core library. */
#ifndef ZYNCORE_H
#define ZYNCORE_H

#include "zynch.h"

#if defined(_WIN32) && defined(ZYNCORE_BUILDING)
#  define ZYNCORE_API __declspec(dllexport)
#elif defined(_WIN32)
#  define ZYNCORE_API __declspec(dllimport)
#else
#  define ZYNCORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bit 0x10 when the processor has SSSE3, 0x100 when it has AVX2 (with SSE4.1,
 * SSE4.2, BMI1, BMI2, LZCNT, POPCNT), 0x200 when it has AVX-512 F, BW and VL, each only
 * when the operating system saves the registers it needs (processor.h).
 * ZYNCORE_CPU_FEATURES (decimal or 0x-hex) replaces the whole mask when set. */
ZYNCORE_API uint64_t ZYN_CALL zynGetEnabledCpuFeatures(void);
/* A count of 0 or less answers NULL. */
ZYNCORE_API void* ZYN_CALL zynMalloc(int32_t length);
/* NULL is accepted and ignored. */
ZYNCORE_API void ZYN_CALL zynFree(void* ptr);
/* ZYNCORE_NUM_THREADS when set, else the number of online processors. */
ZYNCORE_API int32_t ZYN_CALL ownGetNumThreads(void);

#ifdef __cplusplus
}
#endif

#endif
