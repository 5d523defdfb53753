// Declarations of every implementation named in the export list. A family
// source includes this header so that its definitions must match the
// signature (and calling convention) the dispatch entry uses: the rows with
// one implementation at global scope, the per-level rows in each level's
// namespace.
#ifndef ZYNCH_FRAME_IMPLS_H
#define ZYNCH_FRAME_IMPLS_H

#ifdef ZYN_LEVEL_REGION
#error "include frame/impls.h before frame/level.h"
#endif

#include "zynch.h"

#define ZYN_EXPORT(name, result, params, args, impl0, impl1) \
    result ZYN_CALL impl0 params;                            \
    result ZYN_CALL impl1 params;
#define ZYN_LEVELED_EXPORT(name, result, params, args, impl0, impl1)
#include "frame/exports.def"
#undef ZYN_EXPORT
#undef ZYN_LEVELED_EXPORT

#define ZYN_EXPORT(name, result, params, args, impl0, impl1)
#define ZYN_LEVELED_EXPORT(name, result, params, args, impl0, impl1) \
    result ZYN_CALL impl0 params;                                    \
    result ZYN_CALL impl1 params;
namespace zyn::ssse3 {
#include "frame/exports.def"
}
namespace zyn::avx2 {
#include "frame/exports.def"
}
namespace zyn::avx512 {
#include "frame/exports.def"
}
#undef ZYN_EXPORT
#undef ZYN_LEVELED_EXPORT

#endif
