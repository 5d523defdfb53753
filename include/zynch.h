/* zynch: SIMD string primitives, a backtracking regular-expression engine
 * and a version query, behind a plain C interface.
 *
 * Strings are arrays of code units with explicit signed 32-bit lengths counted
 * in units. Every function except zynchGetLibVersion returns a ZynStatus:
 * 0 success, positive a warning with valid output, negative a failure, in
 * which case nothing was written. */
#ifndef ZYNCH_H
#define ZYNCH_H

#include <stdint.h>

#if defined(_WIN32)
#  define ZYN_CALL __stdcall
#elif defined(__i386__)
#  define ZYN_CALL __attribute__((stdcall))
#else
#  define ZYN_CALL
#endif

#if defined(_WIN32) && defined(ZYNCH_BUILDING)
#  define ZYN_API __declspec(dllexport)
#elif defined(_WIN32)
#  define ZYN_API __declspec(dllimport)
#else
#  define ZYN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t  Zyn8u;
typedef uint16_t Zyn16u;
typedef int32_t  Zyn32s;
typedef uint32_t Zyn32u;
typedef int32_t  ZynStatus;

enum ZynStatusCode {
    StatusOk = 0,
    StatusRecordsTruncated = 12,
    StatusSourceLeftOver = 26,
    StatusPieceTruncated = 27,
    StatusNoSuchId = -2,
    StatusZeroId = -5,
    StatusBadSize = -6,
    StatusBadFormat = -7,
    StatusNullPointer = -8,
    StatusSetFull = -9,
    StatusBadLength = -119,
    StatusRegExpBadEscape = -183,
    StatusRegExpBadClass = -184,
    StatusRegExpBadReference = -185,
    StatusRegExpBadGroup = -186,
    StatusRegExpBadQuantifier = -187,
    StatusRegExpBadState = -189,
    StatusRegExpBadOption = -190
};

typedef struct ZynVersionRecord {
    Zyn32s versionMajor;
    Zyn32s versionMinor;
    Zyn32s versionUpdate;
    Zyn32s revision;
    char targetCode[4];
    const char* libraryName;
    const char* versionText;
    const char* buildDate;
} ZynVersionRecord;

/* One match or capturing group: {NULL, -1} for a group that took no part. */
typedef struct ZynMatchRecord {
    const Zyn8u* start;
    Zyn32s length;
} ZynMatchRecord;

/* Result of one slot of a pattern-set search. */
typedef struct ZynMultiFindRecord {
    Zyn32s used;
    Zyn32s id;
    Zyn32s count;
    Zyn32s status;
    ZynMatchRecord* records;
} ZynMultiFindRecord;

/* Opaque: a compiled pattern and a parsed replacement format live in blocks
 * that the caller sizes with the matching GetSize function. */
typedef struct ZynPatternState ZynPatternState;
typedef struct ZynReplaceState ZynReplaceState;

/* A pattern set: capacity slots of patterns and identifiers, laid out by
 * zynsRegExpMultiInit in a block of zynsRegExpMultiGetSize bytes. */
typedef struct ZynPatternSetState {
    Zyn32s capacity;
    ZynPatternState** patterns;
    Zyn32s* ids;
} ZynPatternSetState;

/* Version query: the constant record of the variant selected at load. */
ZYN_API const ZynVersionRecord* ZYN_CALL zynchGetLibVersion(void);

/* Pattern compiler. A pattern is a NUL-terminated 8-bit string compiled into
 * a caller-provided block of zynsRegExpGetSize bytes (40052 + 20 per pattern
 * byte). Options: any of the letters s, m, i, x, g, or NULL for none. On a
 * syntax error the status is negative, *pErrOffset holds the byte offset
 * where it was found, and the block is not usable until compiled again.
 * zynsRegExpInitAlloc allocates the block, which zynsRegExpFree releases. */
ZYN_API ZynStatus ZYN_CALL zynsRegExpGetSize(const char* pPattern, int32_t* pSize);
ZYN_API ZynStatus ZYN_CALL zynsRegExpInit(const char* pPattern, const char* pOptions, ZynPatternState* pState,
                                          int32_t* pErrOffset);
ZYN_API ZynStatus ZYN_CALL zynsRegExpInitAlloc(const char* pPattern, const char* pOptions,
                                               ZynPatternState** ppState, int32_t* pErrOffset);
ZYN_API void ZYN_CALL zynsRegExpFree(ZynPatternState* pState);

#ifdef __cplusplus
}
#endif

#endif /* ZYNCH_H */
