// Declarations of every implementation named in the export list. A family
// source includes this header so that its definitions must match the
// signature (and calling convention) the dispatch entry uses.
#ifndef ZYNCH_FRAME_IMPLS_H
#define ZYNCH_FRAME_IMPLS_H

#include "zynch.h"

#define ZYN_EXPORT(name, result, params, args, impl0, impl1) \
    result ZYN_CALL impl0 params;                            \
    result ZYN_CALL impl1 params;
#include "frame/exports.def"
#undef ZYN_EXPORT

#endif
