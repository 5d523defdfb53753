#include "cli/worker.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/io.h"

namespace cli {

namespace {

// Address space is plentiful on 64-bit hosts; a 32-bit process keeps most of
// its 3 GiB for the texts it maps and reads.
constexpr std::size_t kStackSize = sizeof(void*) >= 8 ? std::size_t(1) << 30 : std::size_t(256) << 20;
// Stack bytes a level of the matcher takes, with room for instrumented builds.
constexpr std::size_t kBytesPerLevel = 256;

struct Thread {
    pthread_t id{};
    void* stack = nullptr;
    std::function<void()> body;
};

void* startThread(void* argument)
{
    static_cast<Thread*>(argument)->body();
    return nullptr;
}

// Maps the stack without reserving swap for it and keeps its lowest page as
// a guard; false when the system refuses.
bool launch(Thread& thread)
{
    void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return false;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    ::mprotect(stack, page, PROT_NONE);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    const bool made = pthread_attr_setstack(&attributes, stack, kStackSize) == 0 &&
                      pthread_create(&thread.id, &attributes, startThread, &thread) == 0;
    pthread_attr_destroy(&attributes);
    if (!made) {
        ::munmap(stack, kStackSize);
        return false;
    }
    thread.stack = stack;
    return true;
}

void join(Thread& thread)
{
    pthread_join(thread.id, nullptr);
    ::munmap(thread.stack, kStackSize);
}

}  // namespace

// Exceptions reach the caller of the work, as if it had run there.
int runOnLargeStack(const std::function<int()>& work)
{
    int result = 0;
    std::exception_ptr failure;
    Thread thread;
    thread.body = [&] {
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (!launch(thread))
        return work();
    join(thread);
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

void runThreads(std::size_t count, const std::function<void(std::size_t)>& work)
{
    std::vector<Thread> threads(count);
    std::vector<std::size_t> unstarted;
    std::mutex failureMutex;
    std::exception_ptr failure;
    for (std::size_t i = 0; i < count; ++i) {
        threads[i].body = [&, i] {
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
        };
        if (!launch(threads[i]))
            unstarted.push_back(i);
    }
    for (const std::size_t i : unstarted)
        threads[i].body();
    for (std::size_t i = 0; i < count; ++i)
        if (threads[i].stack != nullptr)
            join(threads[i]);
    if (failure)
        std::rethrow_exception(failure);
}

int32_t stackMatchLimit()
{
    return static_cast<int32_t>(kStackSize / kBytesPerLevel);
}

namespace watch {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLongSearch = std::chrono::seconds(2);

std::string_view command_;
double timeout_ = 0;
std::atomic<long long> started_{0};  // of the running search call, 0 when none
std::mutex whereMutex_;
std::string whereName_;
std::size_t whereLine_ = 0;
bool warned_ = false;

long long now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count() + 1;
}

std::string where()
{
    std::lock_guard<std::mutex> lock(whereMutex_);
    return whereName_ + ": the search from line " + std::to_string(whereLine_);
}

void watchLoop()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long started = started_.load(std::memory_order_acquire);
        if (started == 0)
            continue;
        const double seconds = static_cast<double>(now() - started) / 1e9;
        if (timeout_ > 0 && seconds >= timeout_) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g", timeout_);
            report(command_, where() + " passed the timeout of " + limit + " s; the pattern backtracks heavily");
            std::fflush(stdout);
            std::_Exit(2);
        }
        if (!warned_ && seconds >= std::chrono::duration<double>(kLongSearch).count()) {
            warned_ = true;
            report(command_, where() + " has run for " + std::to_string(static_cast<int>(seconds)) +
                                 " s; the pattern backtracks heavily (Ctrl-C ends it)");
        }
    }
}

}  // namespace

void start(std::string_view command, double timeoutSeconds)
{
    command_ = command;
    timeout_ = timeoutSeconds;
    std::thread(watchLoop).detach();
}

void begin(const std::string& name, std::size_t line)
{
    // The searching thread alone writes the place, so it may read it
    // unlocked; most searches start where the one before did.
    if (line != whereLine_ || name != whereName_) {
        std::lock_guard<std::mutex> lock(whereMutex_);
        whereName_ = name;
        whereLine_ = line;
    }
    started_.store(now(), std::memory_order_release);
}

void end()
{
    started_.store(0, std::memory_order_release);
}

}  // namespace watch

}  // namespace cli
