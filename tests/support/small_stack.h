// Runs a piece of code on a small stack: a thread of a chosen stack size, or
// (POSIX) a stack of our own that lies above an inaccessible guard page and a
// painted region, entered as a thread's stack, as a makecontext context or
// as the signal stack. Painting the stack shows how deep the code went;
// painting below the guard shows whether anything jumped the guard.
#ifndef ZYNCH_TESTS_SMALL_STACK_H
#define ZYNCH_TESTS_SMALL_STACK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <pthread.h>
#  include <signal.h>
#  include <sys/mman.h>
#  include <ucontext.h>
#  include <unistd.h>
#endif

namespace zyn::test {

#if defined(_WIN32)

inline DWORD WINAPI runFunction(void* fn)
{
    (*static_cast<const std::function<void()>*>(fn))();
    return 0;
}

// Runs fn on a new thread whose stack reservation is `bytes`.
inline bool runInThread(size_t bytes, const std::function<void()>& fn)
{
    HANDLE thread = CreateThread(nullptr, bytes, runFunction, const_cast<std::function<void()>*>(&fn),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

#else

// Runs fn on a new thread made with attr, and waits for it.
inline bool runWithAttributes(pthread_attr_t* attr, const std::function<void()>& fn)
{
    pthread_t thread;
    const int failed = pthread_create(
        &thread, attr,
        [](void* arg) -> void* {
            (*static_cast<const std::function<void()>*>(arg))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&fn));
    pthread_attr_destroy(attr);
    if (failed != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

// Runs fn on a new thread of `bytes` of stack made by the thread library.
inline bool runInThread(size_t bytes, const std::function<void()>& fn)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    return runWithAttributes(&attr, fn);
}

// A stack of `bytes` (a multiple of the page size) above one inaccessible
// page and `below` painted bytes; the stack is painted too.
class GuardedStack {
public:
    static constexpr uint8_t kPaint = 0xA5;

    explicit GuardedStack(size_t bytes, size_t below = 64 * 1024) : bytes_(bytes), below_(below)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = below_ + page_ + bytes_;
        void* map = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
        if (base_ != nullptr)
            mprotect(base_ + below_, page_, PROT_NONE);
        paint();
    }
    ~GuardedStack()
    {
        if (base_ != nullptr)
            munmap(base_, mapped_);
    }
    GuardedStack(const GuardedStack&) = delete;
    GuardedStack& operator=(const GuardedStack&) = delete;

    bool valid() const { return base_ != nullptr; }
    uint8_t* low() const { return base_ + below_ + page_; }
    size_t size() const { return bytes_; }

    void paint()
    {
        if (base_ == nullptr)
            return;
        std::memset(base_, kPaint, below_);
        std::memset(low(), kPaint, bytes_);
    }
    // Nothing below the guard page was written.
    bool belowIntact() const
    {
        for (size_t k = 0; k < below_; ++k)
            if (base_[k] != kPaint)
                return false;
        return true;
    }
    // The lowest byte of the stack that was written (the top when none).
    const uint8_t* deepest() const
    {
        const uint8_t* p = low();
        while (p < low() + bytes_ && *p == kPaint)
            ++p;
        return p;
    }

    // Runs fn on a new thread that has this stack.
    bool runAsThread(const std::function<void()>& fn)
    {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, low(), bytes_);
        return runWithAttributes(&attr, fn);
    }

    // Runs fn on this stack as a context of the calling thread.
    bool runAsContext(const std::function<void()>& fn)
    {
        static thread_local const std::function<void()>* current;
        static thread_local ucontext_t caller;
        ucontext_t context;
        if (getcontext(&context) != 0)
            return false;
        context.uc_stack.ss_sp = low();
        context.uc_stack.ss_size = bytes_;
        context.uc_link = &caller;
        current = &fn;
        makecontext(&context, [] { (*current)(); }, 0);
        return swapcontext(&caller, &context) == 0;
    }

    // Runs fn in a signal handler on this stack, installed as the calling
    // thread's signal stack for the time of the call.
    bool runAsSignalStack(const std::function<void()>& fn)
    {
        static thread_local const std::function<void()>* current;
        stack_t stack = {};
        stack.ss_sp = low();
        stack.ss_size = bytes_;
        stack_t before;
        if (sigaltstack(&stack, &before) != 0)
            return false;
        struct sigaction action = {};
        action.sa_handler = [](int) { (*current)(); };
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        struct sigaction previous;
        sigaction(SIGUSR2, &action, &previous);
        current = &fn;
        raise(SIGUSR2);
        sigaction(SIGUSR2, &previous, nullptr);
        sigaltstack(&before, nullptr);
        return true;
    }

private:
    size_t bytes_;
    size_t below_;
    size_t page_ = 4096;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
};

#endif

}  // namespace zyn::test

#endif
