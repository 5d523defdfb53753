#include "frame/thread_stack.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <pthread.h>
#endif

namespace zyn {

namespace {

uintptr_t queryStackLow()
{
#if defined(_WIN32)
    // The stack is one reservation: its base is the lowest address, as
    // GetCurrentThreadStackLimits would report, but this works before
    // Windows 8 too. The guard page that Windows moves down as the stack
    // grows lies above it; the reserved range below the guard is usable.
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(&region, &region, sizeof region) == 0)
        return 0;
    return reinterpret_cast<uintptr_t>(region.AllocationBase);
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* address = nullptr;
    size_t size = 0;
    const int failed = pthread_attr_getstack(&attr, &address, &size);
    size_t guard = 0;
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    if (failed != 0)
        return 0;
    return reinterpret_cast<uintptr_t>(address) + guard;
#endif
}

}  // namespace

uintptr_t threadStackLow()
{
    // The main thread's answer takes a read of the process's mappings, so
    // each thread asks once.
    thread_local uintptr_t low = queryStackLow();
    return low;
}

}  // namespace zyn
