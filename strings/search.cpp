// The character and substring search exports: the documented checks in
// order, then the kernel, and the kernels' table for callers outside the
// string families. Compiled once per level (frame/level.h), in the level's
// namespace. The kernels live apart, by what they do:
//   strings/scan.h         the block-scan engine and the single-unit scans
//   strings/terminated.h   scans of zero-terminated strings, and their
//   strings/terminated.cpp substring search
//   strings/byte_set_scan.h the byte set's block test
//   strings/sets.h, .cpp   the set searches
//   strings/substring.h    the substring filter over explicit strings
//   strings/substring.cpp
//   strings/two_way.cpp    two-way matching, the filter's linear fallback
#include "frame/impls.h"
#include "frame/levels.h"
#include "frame/status.h"
#include "strings/byte_set.h"
#include "strings/sets.h"
#include "strings/substring.h"
#include "strings/terminated.h"
#include "strings/two_way.h"

namespace zyn::ZYN_LEVEL {
namespace search {
namespace {

// The kernels from here to the table check nothing: they rely on valid pointers and a length of at
// least 0. Below the AVX-512 level a string shorter than 16 bytes takes the scalar loop, so an
// empty one gives -1 without a read.
int32_t findC(const Zyn8u* src, int32_t len, Zyn8u val)
{
    return findCUnits<false>(src, len, val);
}
// The position counts 16-bit units, not bytes. In the vector path below the AVX-512 level, a match
// in a block's third unit sets byte-mask bits 4 and 5; bit 5 is masked off and 4 / 2 gives 2.
int32_t findC(const Zyn16u* src, int32_t len, Zyn16u val)
{
    return findCUnits<false>(src, len, val);
}
// Searches from the end, but the position returned still counts from the start of src.
int32_t findRevC(const Zyn8u* src, int32_t len, Zyn8u val)
{
    return findCUnits<true>(src, len, val);
}
int32_t findRevC(const Zyn16u* src, int32_t len, Zyn16u val)
{
    return findCUnits<true>(src, len, val);
}

int32_t find(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return findUnitsInline<false>(src, len, sub, subLen);
}
int32_t find(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return findUnitsInline<false>(src, len, sub, subLen);
}
int32_t findRev(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return findUnitsInline<true>(src, len, sub, subLen);
}
int32_t findRev(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return findUnitsInline<true>(src, len, sub, subLen);
}

// Goes straight to two-way matching. The guard answers -1 for an empty sub, even when src is empty
// too, and for one longer than src (subLen 5 in len 3), so twoWayForward receives 1 <= subLen <=
// len.
int32_t findLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayForward(src, len, sub, subLen);
}
int32_t findLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayForward(src, len, sub, subLen);
}
// Same guard as findLinear, so twoWayBackward also receives 1 <= subLen <= len.
int32_t findRevLinear(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayBackward(src, len, sub, subLen);
}
int32_t findRevLinear(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return subLen == 0 || subLen > len ? -1 : twoWayBackward(src, len, sub, subLen);
}

}  // namespace
}  // namespace search

// The overloads share a name, so the pointer type of each field picks the 8- or 16-bit one. The
// entries from this file are the bare kernels: a caller coming through the table skips the null
// and length checks of the exports and must keep those rules itself.
const ZynSearchKernels kSearchKernels = {
    .findC8 = &search::findC,
    .findC16 = &search::findC,
    .findRevC8 = &search::findRevC,
    .findRevC16 = &search::findRevC,
    .find8 = &search::find,
    .find16 = &search::find,
    .findRev8 = &search::findRev,
    .findRev16 = &search::findRev,
    .findLinear8 = &search::findLinear,
    .findLinear16 = &search::findLinear,
    .findRevLinear8 = &search::findRevLinear,
    .findRevLinear16 = &search::findRevLinear,
    .findCAny8 = &search::findCAny,
};

namespace {

// The kernel inline: its first branch follows the checks directly.
template <bool kBackward, class U>
[[gnu::always_inline]] inline ZynStatus unitSearch(const U* src, int32_t len, U val, int32_t* outIndex)
{
    // Pointers are tested before the length, so a null src with a negative len reports
    // StatusNullPointer. Neither failure writes outIndex.
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    if (zyn::anyNegative(len))
        return StatusBadLength;
    *outIndex = search::findCUnits<kBackward>(src, len, val);
    // A miss is not an error: outIndex holds -1 and the status is still StatusOk.
    return StatusOk;
}

// kStep is handed on to setSearchBlocks alone. While both the string and the set are short it has
// no effect, and the step 1 and step 2 exports run the same code.
template <bool kBackward, int kStep = 1, class U>
[[gnu::always_inline]] inline ZynStatus setSearch(const U* src, int32_t len, const U* anyOf, int32_t anyLen,
                                                  int32_t* outIndex)
{
    if (zyn::anyNull(src, anyOf, outIndex))
        return StatusNullPointer;
    if (zyn::anyNegative(len, anyLen))
        return StatusBadLength;
    // One side over its limit is enough to leave the short path. The block search is given
    // outIndex and supplies the status itself. On the short path an empty string or an empty set
    // is answered with -1 before the call, so findAnyShort always has at least one unit and one
    // set member.
    if (len > search::kShortUnits<U> || anyLen > search::kLanes<U>)
        return search::setSearchBlocks<kBackward, kStep>(src, len, anyOf, anyLen, outIndex);
    *outIndex = len == 0 || anyLen == 0 ? -1 : search::findAnyShort<kBackward, true>(src, len, anyOf, anyLen);
    return StatusOk;
}

// The exports pass an overloaded kernel name here. U is deduced from src and the other pointers,
// and that selects the overload matching the unit size.
template <class U>
ZynStatus stringSearch(int32_t (*kernel)(const U*, int32_t, const U*, int32_t), const U* src, int32_t len,
                       const U* other, int32_t otherLen, int32_t* outIndex)
{
    if (zyn::anyNull(src, other, outIndex))
        return StatusNullPointer;
    if (zyn::anyNegative(len, otherLen))
        return StatusBadLength;
    *outIndex = kernel(src, len, other, otherLen);
    return StatusOk;
}

// There are no lengths to validate, so StatusBadLength cannot arise here; both strings must end in
// a zero unit.
template <class U>
ZynStatus zeroTerminatedSearch(const U* src, const U* sub, int32_t* outIndex)
{
    if (zyn::anyNull(src, sub, outIndex))
        return StatusNullPointer;
    *outIndex = search::findTerminated(src, sub);
    return StatusOk;
}

}  // namespace

// For "abcabc" and 'b' this gives 1, while ownsFindRevC_8u gives 4.
ZynStatus ZYN_CALL ownsFindC_8u(const Zyn8u* src, int32_t len, Zyn8u val, int32_t* outIndex)
{
    return unitSearch<false>(src, len, val, outIndex);
}
ZynStatus ZYN_CALL ownsFindC_16u(const Zyn16u* src, int32_t len, Zyn16u val, int32_t* outIndex)
{
    return unitSearch<false>(src, len, val, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevC_8u(const Zyn8u* src, int32_t len, Zyn8u val, int32_t* outIndex)
{
    return unitSearch<true>(src, len, val, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevC_16u(const Zyn16u* src, int32_t len, Zyn16u val, int32_t* outIndex)
{
    return unitSearch<true>(src, len, val, outIndex);
}

// "v8": one pass that stops at val or at the terminator.
[[gnu::no_sanitize_address]] ZynStatus ZYN_CALL ownsFindC_Z_8u(const Zyn8u* src, Zyn8u val, int32_t* outIndex)
{
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    *outIndex = search::findCZ(src, val);
    return StatusOk;
}

// "s8": the length first, then the explicit-length export.
ZynStatus ZYN_CALL ownsFindC_Z_8u_s8(const Zyn8u* src, Zyn8u val, int32_t* outIndex)
{
    // Must come before anything else: the length scan reads src, and the branch for a zero val
    // writes outIndex without going through another checked export.
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    const int32_t n = search::length(src);
    // The terminator lies just past the n units that the search below covers, so looking for zero
    // there would give -1. It is answered here with the terminator's own position: 3 for "abc".
    if (val == 0) {
        *outIndex = n;
        return StatusOk;
    }
    // Calls the zyns export, not this level's ownsFindC_8u, and passes its status back unchanged.
    // Its checks repeat those already made here.
    return zynsFindC_8u(src, n, val, outIndex);
}

ZynStatus ZYN_CALL ownsFindC_Z_16u(const Zyn16u* src, Zyn16u val, int32_t* outIndex)
{
    if (zyn::anyNull(src, outIndex))
        return StatusNullPointer;
    *outIndex = search::findCZ(src, val);
    return StatusOk;
}

ZynStatus ZYN_CALL ownsFindCAny_8u(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen, int32_t* outIndex)
{
    return setSearch<false>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevCAny_8u(const Zyn8u* src, int32_t len, const Zyn8u* anyOf, int32_t anyLen,
                                      int32_t* outIndex)
{
    return setSearch<true>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindCAny_16u(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                    int32_t* outIndex)
{
    return setSearch<false>(src, len, anyOf, anyLen, outIndex);
}
// Differs from ownsFindCAny_16u in the step of 2, which matters once the string or the set is too
// long for the short path.
ZynStatus ZYN_CALL ownsFindCAny_16u_s8(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                       int32_t* outIndex)
{
    return setSearch<false, 2>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevCAny_16u(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                       int32_t* outIndex)
{
    return setSearch<true>(src, len, anyOf, anyLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRevCAny_16u_s8(const Zyn16u* src, int32_t len, const Zyn16u* anyOf, int32_t anyLen,
                                          int32_t* outIndex)
{
    return setSearch<true, 2>(src, len, anyOf, anyLen, outIndex);
}

// For "abcabc" and "bc" the forward search gives 1 and ownsFindRev_8u gives 4: both report where
// the match begins, counted from the start of src.
ZynStatus ZYN_CALL ownsFind_8u(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen, int32_t* outIndex)
{
    return stringSearch(search::find, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFind_16u(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen, int32_t* outIndex)
{
    return stringSearch(search::find, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRev_8u(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen, int32_t* outIndex)
{
    return stringSearch(search::findRev, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFindRev_16u(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen,
                                   int32_t* outIndex)
{
    return stringSearch(search::findRev, src, len, sub, subLen, outIndex);
}
ZynStatus ZYN_CALL ownsFind_Z_8u(const Zyn8u* src, const Zyn8u* sub, int32_t* outIndex)
{
    return zeroTerminatedSearch(src, sub, outIndex);
}
ZynStatus ZYN_CALL ownsFind_Z_16u(const Zyn16u* src, const Zyn16u* sub, int32_t* outIndex)
{
    return zeroTerminatedSearch(src, sub, outIndex);
}

}  // namespace zyn::ZYN_LEVEL

#include "frame/level_end.h"
