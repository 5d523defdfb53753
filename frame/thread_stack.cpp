#include "frame/thread_stack.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <pthread.h>
#  include <signal.h>
#endif

namespace zyn {

namespace {

// [low, high): the part of a stack that code may use.
struct StackRange {
    uintptr_t low = 0;
    uintptr_t high = 0;
    bool holds(uintptr_t address) const { return address >= low && address < high; }
};

uintptr_t budgetBelow(uintptr_t entry)
{
    return entry > kUnknownStackBudget ? entry - kUnknownStackBudget : 0;
}

#if defined(_WIN32)

// Windows raises its stack overflow exception while the guard page moving
// down the reservation is still a few pages above its base: the lowest
// pages are never usable.
constexpr uintptr_t kWindowsGuardRoom = 16 * 1024;

// The thread's current stack is one reservation ending at the TIB's
// StackBase; a fiber switch changes StackBase, so it keys the cached answer.
StackRange queryStack(uintptr_t base)
{
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(reinterpret_cast<void*>(base - 1), &region, sizeof region) == 0)
        return {};
    const uintptr_t low = reinterpret_cast<uintptr_t>(region.AllocationBase) + kWindowsGuardRoom;
    return low < base ? StackRange{low, base} : StackRange{};
}

}  // namespace

uintptr_t stackFloor(uintptr_t entry)
{
    // The header's inline read of the thread block through fs or gs looks to
    // GCC like an access through a null pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
#pragma GCC diagnostic pop
    const uintptr_t base = reinterpret_cast<uintptr_t>(tib->StackBase);
    thread_local uintptr_t cachedBase = 0;
    thread_local StackRange stack;
    if (base != cachedBase) {
        stack = queryStack(base);
        cachedBase = base;
    }
    return stack.holds(entry) ? stack.low : budgetBelow(entry);
}

#else

StackRange queryThreadStack()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return {};
    void* address = nullptr;
    size_t size = 0;
    const int failed = pthread_attr_getstack(&attr, &address, &size);
    pthread_attr_destroy(&attr);
    if (failed != 0)
        return {};
    // The reported range leaves out the guard pages below it.
    const uintptr_t low = reinterpret_cast<uintptr_t>(address);
    return {low, low + size};
}

// The signal stack, when the call runs on it.
bool onSignalStack(uintptr_t entry, StackRange* range)
{
    stack_t signalStack;
    if (sigaltstack(nullptr, &signalStack) != 0 || (signalStack.ss_flags & SS_ONSTACK) == 0)
        return false;
    const uintptr_t low = reinterpret_cast<uintptr_t>(signalStack.ss_sp);
    *range = {low, low + signalStack.ss_size};
    return range->holds(entry);
}

}  // namespace

uintptr_t stackFloor(uintptr_t entry)
{
    // The main thread's bounds take a read of the process's mappings, so each
    // thread asks once, and not from a signal handler on the signal stack,
    // where that read is not safe. A stack switched to later is told apart by
    // where `entry` lies.
    thread_local StackRange thread;
    thread_local bool threadKnown = false;
    if (threadKnown && thread.holds(entry))
        return thread.low;
    StackRange alternate;
    if (onSignalStack(entry, &alternate))
        return alternate.low;
    if (!threadKnown) {
        thread = queryThreadStack();
        threadKnown = true;
        if (thread.holds(entry))
            return thread.low;
    }
    return budgetBelow(entry);
}

#endif

}  // namespace zyn
