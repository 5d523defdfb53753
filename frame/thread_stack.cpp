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
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    // The lowest page is the guard that Windows moves as the stack grows;
    // the reserved range below it is usable.
    return static_cast<uintptr_t>(low);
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
