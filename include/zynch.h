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

/* On Windows the DLL's exports and ordinals come from its module-definition
 * file, so the library's own sources need no attribute; define ZYNCH_STATIC
 * when linking the static library instead of the DLL. */
#if defined(_WIN32) && (defined(ZYNCH_BUILDING) || defined(ZYNCH_STATIC))
#  define ZYN_API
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

/* A compiled pattern and a parsed replacement format live in blocks that the
 * caller sizes with the matching GetSize function. Their layouts are
 * documented below so that callers can read them; the blocks may sit at any
 * address, so read their fields with memcpy.
 *
 * Compiled pattern: eight 32-bit header words, the matcher's work areas
 * (1000 group records of 32 bytes, 1000 capture entries of 8 bytes), then
 * room for L + 1 program nodes of 20 bytes for a pattern of L bytes. */
enum ZynPatternLayout {
    PatternHeaderWords = 8,
    PatternMaxGroups = 1000,
    PatternProgramOffset = 40032,
    PatternNodeSize = 20,
    PatternFixedSize = 40052 /* PatternProgramOffset + one node */
};

/* Indexes of the header words of a compiled pattern. */
enum ZynPatternHeaderWord {
    PatternWordTag = 0,          /* the bytes "rgEx" once compiled */
    PatternWordOptions = 1,      /* ZynPatternOption bits */
    PatternWordNodeCount = 2,
    PatternWordGroupCount = 3,   /* 1 + the capturing groups */
    PatternWordRequiredLiteral = 4,
    PatternWordMatchLimit = 5,   /* zynsRegExpSetMatchLimit */
    PatternWordFormat = 6,       /* zynsRegExpSetFormat */
    PatternWordLiteralStart = 7
};

/* Bits of the options word, from the option letters s, m, i, x, g. */
enum ZynPatternOption {
    PatternOptionDotAll = 1,     /* s: '.' also matches a line feed */
    PatternOptionMultiLine = 2,  /* m: '^' and '$' also match at line breaks */
    PatternOptionIgnoreCase = 4, /* i */
    PatternOptionExtended = 8,   /* x: white space and '#' comments ignored */
    PatternOptionGlobal = 16     /* g: find and replace take every match */
};

/* Parsed replacement format: packed {int32 unused, int32 item count, pointer
 * to the first item}, then the packed items {int32 kind, int32 value,
 * pointer to the literal's bytes inside the format string}. The value is a
 * literal's length in bytes or a group's number (0: the whole match). */
enum ZynReplaceLayout {
    ReplaceCountOffset = 4,      /* byte offsets in the state */
    ReplaceItemsOffset = 8,
    ReplaceItemKindOffset = 0,   /* byte offsets in an item */
    ReplaceItemValueOffset = 4,
    ReplaceItemTextOffset = 8,
    ReplaceItemSize = 8 + sizeof(const char*)
};

enum ZynReplaceItemKind {
    ReplaceItemLiteral = 0x10000001,
    ReplaceItemGroup = 0x10000002
};

/* Incomplete types: the functions take the blocks through these pointers,
 * and the layouts above describe what they hold. */
typedef struct ZynPatternState ZynPatternState;
typedef struct ZynReplaceState ZynReplaceState;

/* A pattern set: capacity slots of patterns and identifiers, laid out by
 * zynsRegExpMultiInit in a block of zynsRegExpMultiGetSize bytes: this
 * record, then the pattern array (null: a free slot), then the identifier
 * array, which the record's pointers locate. */
typedef struct ZynPatternSetState {
    Zyn32s capacity;
    ZynPatternState** patterns;
    Zyn32s* ids;
} ZynPatternSetState;

/* Version query: the constant record of the variant selected at load. */
ZYN_API const ZynVersionRecord* ZYN_CALL zynchGetLibVersion(void);

/* Character search: the first (Find) or last (FindRev) position of one unit,
 * or of any unit of the set anyOf[0 .. anyLen), written to *outIndex; -1 when
 * there is none (an empty string or set included). The _Z forms stop at the
 * first zero unit, whose position they report when val is 0. */
ZYN_API ZynStatus ZYN_CALL zynsFindC_8u(const Zyn8u* src, int32_t len, Zyn8u val, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindC_16u(const Zyn16u* src, int32_t len, Zyn16u val, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindRevC_8u(const Zyn8u* src, int32_t len, Zyn8u val, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindRevC_16u(const Zyn16u* src, int32_t len, Zyn16u val, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindC_Z_8u(const Zyn8u* src, Zyn8u val, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindC_Z_16u(const Zyn16u* src, Zyn16u val, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindCAny_8u(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindCAny_16u(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindRevCAny_8u(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindRevCAny_16u(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen, int32_t* outIndex);

/* Substring search: the first (Find) or last (FindRev) position at which sub
 * occurs in src, written to *outIndex; -1 when it does not occur or subLen is
 * 0. Linear time in len + subLen for every input. */
ZYN_API ZynStatus ZYN_CALL zynsFind_8u(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFind_16u(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindRev_8u(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFindRev_16u(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFind_Z_8u(const Zyn8u* src, const Zyn8u* sub, int32_t* outIndex);
ZYN_API ZynStatus ZYN_CALL zynsFind_Z_16u(const Zyn16u* src, const Zyn16u* sub, int32_t* outIndex);

/* Trimming of one unit (TrimC) or of any unit of a set (CAny) from the ends.
 * The kept run goes to dst[0..) (in place: to the buffer start) and its
 * length to outLen (ioLen); nothing is written to dst when it is empty.
 * TrimC accepts dst == src. */
ZYN_API ZynStatus ZYN_CALL zynsTrimC_8u(const Zyn8u* src, int32_t srcLen, Zyn8u val, Zyn8u* dst, int32_t* outLen);
ZYN_API ZynStatus ZYN_CALL zynsTrimC_16u(const Zyn16u* src, int32_t srcLen, Zyn16u val, Zyn16u* dst, int32_t* outLen);
ZYN_API ZynStatus ZYN_CALL zynsTrimC_8u_I(Zyn8u* srcDst, int32_t* ioLen, Zyn8u val);
ZYN_API ZynStatus ZYN_CALL zynsTrimC_16u_I(Zyn16u* srcDst, int32_t* ioLen, Zyn16u val);
ZYN_API ZynStatus ZYN_CALL zynsTrimCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen, Zyn8u* dst, int32_t* outLen);
ZYN_API ZynStatus ZYN_CALL zynsTrimCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen, Zyn16u* dst, int32_t* outLen);
ZYN_API ZynStatus ZYN_CALL zynsTrimStartCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen, Zyn8u* dst, int32_t* outLen);
ZYN_API ZynStatus ZYN_CALL zynsTrimStartCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen, Zyn16u* dst, int32_t* outLen);
ZYN_API ZynStatus ZYN_CALL zynsTrimEndCAny_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* anyOf, int32_t anyLen, Zyn8u* dst, int32_t* outLen);
ZYN_API ZynStatus ZYN_CALL zynsTrimEndCAny_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* anyOf, int32_t anyLen, Zyn16u* dst, int32_t* outLen);

/* Comparison of two strings of the same length. Compare and the case-insensitive
 * forms store the signed difference of the first differing (folded) units, or 0;
 * Equal stores 1 or 0. The Latin fold maps 'A'..'Z' to 'a'..'z'; the Unicode
 * fold is the lowercase mapping of zynsLowercase_16u. */
ZYN_API ZynStatus ZYN_CALL zynsCompare_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len, int32_t* outResult);
ZYN_API ZynStatus ZYN_CALL zynsCompare_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult);
ZYN_API ZynStatus ZYN_CALL zynsEqual_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len, int32_t* outResult);
ZYN_API ZynStatus ZYN_CALL zynsEqual_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult);
ZYN_API ZynStatus ZYN_CALL zynsCompareIgnoreCaseLatin_8u(const Zyn8u* src1, const Zyn8u* src2, int32_t len, int32_t* outResult);
ZYN_API ZynStatus ZYN_CALL zynsCompareIgnoreCaseLatin_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult);
ZYN_API ZynStatus ZYN_CALL zynsCompareIgnoreCase_16u(const Zyn16u* src1, const Zyn16u* src2, int32_t len, int32_t* outResult);

/* Case conversion. Latin forms change only the 26 ASCII letters; the Unicode
 * forms map every 16-bit unit on its own with a fixed one-to-one table of the
 * Unicode 2.0 repertoire. Out-of-place forms accept dst == src. */
ZYN_API ZynStatus ZYN_CALL zynsLowercaseLatin_8u(const Zyn8u* src, Zyn8u* dst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsUppercaseLatin_8u(const Zyn8u* src, Zyn8u* dst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsLowercaseLatin_8u_I(Zyn8u* srcDst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsUppercaseLatin_8u_I(Zyn8u* srcDst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsLowercaseLatin_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsUppercaseLatin_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsLowercaseLatin_16u_I(Zyn16u* srcDst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsUppercaseLatin_16u_I(Zyn16u* srcDst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsLowercase_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsUppercase_16u(const Zyn16u* src, Zyn16u* dst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsLowercase_16u_I(Zyn16u* srcDst, int32_t len);
ZYN_API ZynStatus ZYN_CALL zynsUppercase_16u_I(Zyn16u* srcDst, int32_t len);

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

/* Pattern find: the leftmost match of a compiled pattern in src[0 .. srcLen),
 * or every successive match when it was compiled with the option g. On entry
 * *ioCount is the capacity of records (at least 1), on return the number of
 * records written. Without g: the whole match, then groups 1..n. With g: per
 * match its groups 1..n, or the whole match when the pattern has no groups.
 * A group that took no part is {NULL, -1}. No match is StatusOk with
 * *ioCount 0; StatusRecordsTruncated (+12) reports a record array too small.
 * The search writes the work areas of the state: one state serves one search
 * at a time. SetMatchLimit bounds the matcher's nesting (default 10000);
 * SetFormat chooses how start positions step: 1 (default) by UTF-8
 * characters, 0 by bytes. */
ZYN_API ZynStatus ZYN_CALL zynsRegExpFind_8u(const Zyn8u* src, int32_t srcLen, ZynPatternState* pState,
                                             ZynMatchRecord* pRecords, int32_t* ioCount);
ZYN_API ZynStatus ZYN_CALL zynsRegExpSetMatchLimit(int32_t limit, ZynPatternState* pState);
ZYN_API ZynStatus ZYN_CALL zynsRegExpSetFormat(int32_t format, ZynPatternState* pState);

/* Replacement. A format (NUL-terminated; NULL or "" for none) is parsed once
 * into a caller block of zynsRegExpReplaceGetSize bytes: "$&" is the whole
 * match, "$n" group n (n >= 1, any number of digits), "\" makes the next
 * byte literal, any other '$' is StatusRegExpBadReference. The state points
 * into the format string, which must outlive it. zynsRegExpReplace_8u copies
 * src to dst with the first match, or every match under the option g,
 * replaced by the expanded format; a group that took no part or does not
 * exist expands to nothing. A piece (text between matches, a literal, a
 * group) is written only if it is shorter than the room left in dst, so one
 * byte always stays free; otherwise the work stops before it. On return
 * *ioSrcLen holds the source bytes done, *ioDstLen the bytes written and
 * *ioCount the records the search filled: call again with src + *ioSrcLen
 * to go on. A global replacement also stops when the matches filled the
 * record capacity. The status is the search's (StatusRecordsTruncated when
 * a match had more records than fit). */
ZYN_API ZynStatus ZYN_CALL zynsRegExpReplaceGetSize(const char* pFormat, int32_t* pSize);
ZYN_API ZynStatus ZYN_CALL zynsRegExpReplaceInit(const char* pFormat, ZynReplaceState* pReplaceState);
ZYN_API ZynStatus ZYN_CALL zynsRegExpReplace_8u(const Zyn8u* src, int32_t* ioSrcLen, Zyn8u* dst, int32_t* ioDstLen,
                                                ZynMatchRecord* pRecords, int32_t* ioCount, ZynPatternState* pState,
                                                const ZynReplaceState* pReplaceState);

/* Pattern sets: maxPatterns slots of compiled patterns, each under a nonzero
 * identifier (identifiers may repeat; Delete and Modify act on the lowest
 * slot carrying one). The set holds pointers only: patterns stay the
 * caller's and must outlive their registration. zynsRegExpMultiFind_8u runs
 * zynsRegExpFind_8u of every slot in use over src and leaves the result in
 * pResults[slot] (count and records are the slot's inputs); free slots'
 * records are not written. When the core library offers fewer threads than
 * the set has slots, the slots are searched by an OpenMP team in contiguous
 * blocks; a pattern held by several slots is searched on the calling thread
 * only. Per-slot errors are in the slot's status; the call returns
 * StatusOk once its own checks pass. zynsRegExpMultiFree releases a set of
 * zynsRegExpMultiInitAlloc and is the same as zynsRegExpFree. */
ZYN_API ZynStatus ZYN_CALL zynsRegExpMultiGetSize(int32_t maxPatterns, int32_t* pSize);
ZYN_API ZynStatus ZYN_CALL zynsRegExpMultiInit(ZynPatternSetState* pSet, int32_t maxPatterns);
ZYN_API ZynStatus ZYN_CALL zynsRegExpMultiInitAlloc(ZynPatternSetState** ppSet, int32_t maxPatterns);
ZYN_API void ZYN_CALL zynsRegExpMultiFree(ZynPatternSetState* pSet);
ZYN_API ZynStatus ZYN_CALL zynsRegExpMultiAdd(ZynPatternState* pPattern, int32_t id, ZynPatternSetState* pSet);
ZYN_API ZynStatus ZYN_CALL zynsRegExpMultiDelete(int32_t id, ZynPatternSetState* pSet);
ZYN_API ZynStatus ZYN_CALL zynsRegExpMultiModify(ZynPatternState* pPattern, int32_t id, ZynPatternSetState* pSet);
ZYN_API ZynStatus ZYN_CALL zynsRegExpMultiFind_8u(const Zyn8u* src, int32_t srcLen, ZynMultiFindRecord* pResults,
                                                  const ZynPatternSetState* pSet);

/* Editing and composition. Destinations are the caller's and are not
 * size-checked (the split apart, which takes a capacity per piece). The
 * out-of-place insert may write into its own source buffer; the list forms
 * check each entry while writing, so a bad entry leaves the earlier ones in
 * dst. The split returns StatusPieceTruncated (+27) when a piece was cut to
 * its capacity and StatusSourceLeftOver (+26) when the list ran out first. */
ZYN_API ZynStatus ZYN_CALL zynsInsert_8u(const Zyn8u* src, int32_t srcLen, const Zyn8u* ins, int32_t insLen,
                                         Zyn8u* dst, int32_t startIndex);
ZYN_API ZynStatus ZYN_CALL zynsInsert_16u(const Zyn16u* src, int32_t srcLen, const Zyn16u* ins, int32_t insLen,
                                          Zyn16u* dst, int32_t startIndex);
ZYN_API ZynStatus ZYN_CALL zynsInsert_8u_I(const Zyn8u* ins, int32_t insLen, Zyn8u* srcDst, int32_t* ioLen,
                                           int32_t startIndex);
ZYN_API ZynStatus ZYN_CALL zynsInsert_16u_I(const Zyn16u* ins, int32_t insLen, Zyn16u* srcDst, int32_t* ioLen,
                                            int32_t startIndex);
ZYN_API ZynStatus ZYN_CALL zynsRemove_8u(const Zyn8u* src, int32_t srcLen, Zyn8u* dst, int32_t startIndex,
                                         int32_t removeLen);
ZYN_API ZynStatus ZYN_CALL zynsRemove_16u(const Zyn16u* src, int32_t srcLen, Zyn16u* dst, int32_t startIndex,
                                          int32_t removeLen);
ZYN_API ZynStatus ZYN_CALL zynsRemove_8u_I(Zyn8u* srcDst, int32_t* ioLen, int32_t startIndex, int32_t removeLen);
ZYN_API ZynStatus ZYN_CALL zynsRemove_16u_I(Zyn16u* srcDst, int32_t* ioLen, int32_t startIndex, int32_t removeLen);
ZYN_API ZynStatus ZYN_CALL zynsReplaceC_8u(const Zyn8u* src, Zyn8u* dst, int32_t len, Zyn8u oldVal, Zyn8u newVal);
ZYN_API ZynStatus ZYN_CALL zynsReplaceC_16u(const Zyn16u* src, Zyn16u* dst, int32_t len, Zyn16u oldVal,
                                            Zyn16u newVal);
ZYN_API ZynStatus ZYN_CALL zynsConcat_8u(const Zyn8u* src1, int32_t len1, const Zyn8u* src2, int32_t len2,
                                         Zyn8u* dst);
ZYN_API ZynStatus ZYN_CALL zynsConcat_16u(const Zyn16u* src1, int32_t len1, const Zyn16u* src2, int32_t len2,
                                          Zyn16u* dst);
ZYN_API ZynStatus ZYN_CALL zynsConcat_8u_D2L(const Zyn8u* const* srcList, const int32_t* lenList, int32_t listCount,
                                             Zyn8u* dst);
ZYN_API ZynStatus ZYN_CALL zynsConcat_16u_D2L(const Zyn16u* const* srcList, const int32_t* lenList,
                                              int32_t listCount, Zyn16u* dst);
ZYN_API ZynStatus ZYN_CALL zynsConcatC_8u_D2L(const Zyn8u* const* srcList, const int32_t* lenList, int32_t listCount,
                                              Zyn8u delim, Zyn8u* dst);
ZYN_API ZynStatus ZYN_CALL zynsConcatC_16u_D2L(const Zyn16u* const* srcList, const int32_t* lenList,
                                               int32_t listCount, Zyn16u delim, Zyn16u* dst);
ZYN_API ZynStatus ZYN_CALL zynsSplitC_8u_D2L(const Zyn8u* src, int32_t srcLen, Zyn8u delim, Zyn8u* const* dstList,
                                             int32_t* lenList, int32_t* ioCount);
ZYN_API ZynStatus ZYN_CALL zynsSplitC_16u_D2L(const Zyn16u* src, int32_t srcLen, Zyn16u delim,
                                              Zyn16u* const* dstList, int32_t* lenList, int32_t* ioCount);

/* Hashing: 32-bit hashes without seed or state. Hash: h = (h << 1) ^ c;
 * HashSJ2: h = h * 31 + c; HashMSCS: from 5381, h = (h * 33) ^ c, ending at
 * the first zero unit. A 16-bit string of units below 0x100 hashes like the
 * 8-bit string of the same values. */
ZYN_API ZynStatus ZYN_CALL zynsHash_8u32u(const Zyn8u* src, int32_t len, Zyn32u* outHash);
ZYN_API ZynStatus ZYN_CALL zynsHash_16u32u(const Zyn16u* src, int32_t len, Zyn32u* outHash);
ZYN_API ZynStatus ZYN_CALL zynsHashSJ2_8u32u(const Zyn8u* src, int32_t len, Zyn32u* outHash);
ZYN_API ZynStatus ZYN_CALL zynsHashSJ2_16u32u(const Zyn16u* src, int32_t len, Zyn32u* outHash);
ZYN_API ZynStatus ZYN_CALL zynsHashMSCS_8u32u(const Zyn8u* src, int32_t len, Zyn32u* outHash);
ZYN_API ZynStatus ZYN_CALL zynsHashMSCS_16u32u(const Zyn16u* src, int32_t len, Zyn32u* outHash);

/* UTF-8 <-> UTF-16. On entry *srcLen is the number of source units and
 * *dstLen the destination capacity; on return they hold the units consumed
 * and written. Conversion stops before the first character that does not
 * fit. Malformed UTF-8 passes through byte by byte (as Latin-1), unpaired
 * surrogates pass through both ways, and the result is StatusOk whatever the
 * text holds. A non-zero swapBytes reads or writes byte-swapped UTF-16. */
ZYN_API ZynStatus ZYN_CALL zynsConvertUTF_8u16u(const Zyn8u* src, int32_t* srcLen, Zyn16u* dst, int32_t* dstLen,
                                                int32_t swapBytes);
ZYN_API ZynStatus ZYN_CALL zynsConvertUTF_16u8u(const Zyn16u* src, int32_t* srcLen, Zyn8u* dst, int32_t* dstLen,
                                                int32_t swapBytes);

#ifdef __cplusplus
}
#endif

#endif /* ZYNCH_H */
