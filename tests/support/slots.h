// The implementations in the dispatch table's slots, for tests that call
// both variants of an export at the level selected at load.
#ifndef ZYNCH_TESTS_SUPPORT_SLOTS_H
#define ZYNCH_TESTS_SUPPORT_SLOTS_H

#include "frame/dispatch.h"

namespace zyn::test {

template <class Fn>
Fn slotOf(ZynExportRow row, int slot)
{
    return reinterpret_cast<Fn>(ownDispatchTable.rows[row].slot[slot]);
}

}  // namespace zyn::test

#endif
