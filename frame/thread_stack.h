// Where recursive code must stop on the stack it runs on, so that it fails
// like a mismatch instead of running past the end of that stack.
#ifndef ZYNCH_FRAME_THREAD_STACK_H
#define ZYNCH_FRAME_THREAD_STACK_H

#include <cstdint>

namespace zyn {

// Stack a call may use below its entry frame when it runs neither on the
// thread's own stack nor on its signal stack (a coroutine's or a fiber's
// stack, whose bounds nothing tells): recursion stops this far down.
inline constexpr uintptr_t kUnknownStackBudget = 32 * 1024;

// The address of the calling function's frame. Stacks grow downwards on
// every supported platform.
[[gnu::always_inline]] inline uintptr_t frameAddress()
{
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// The lowest address that a call entered at `entry` (an address in its
// outermost frame) may reach: the usable end of the thread's stack or of
// the signal stack when `entry` lies on one, otherwise `entry` less
// kUnknownStackBudget. The thread's bounds are read once per thread; the
// signal stack is asked for only when `entry` is off the thread's stack.
uintptr_t stackFloor(uintptr_t entry);

}  // namespace zyn

#endif
