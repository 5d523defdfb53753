// The calling thread's stack bounds, so that recursive code can stop before
// it runs out of stack instead of crashing.
#ifndef ZYNCH_FRAME_THREAD_STACK_H
#define ZYNCH_FRAME_THREAD_STACK_H

#include <cstdint>

namespace zyn {

// Lowest address of the calling thread's stack (stacks grow downwards on
// every supported platform), or 0 when the platform does not tell. The
// answer is cached per thread: the first call on a thread may be slow.
uintptr_t threadStackLow();

}  // namespace zyn

#endif
