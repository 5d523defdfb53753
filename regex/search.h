// The search driver shared by find, replacement and pattern sets.
#ifndef ZYNCH_REGEX_SEARCH_H
#define ZYNCH_REGEX_SEARCH_H

#include <cstdint>

#include "zynch.h"

namespace zyn::regex {

// Checks the arguments in the order of zynsRegExpFind_8u, then searches
// src[0 .. srcLen) with the compiled pattern and fills records as that
// export documents. With allGroups set (the replacement's view), a global
// search reports every match as its whole match followed by all its groups,
// group count records per match.
ZynStatus search(const Zyn8u* src, int32_t srcLen, ZynPatternState* state, ZynMatchRecord* records,
                 int32_t* ioCount, bool allGroups);

}  // namespace zyn::regex

#endif
