// Buffers that sit against an inaccessible page, so that any read or write
// outside them faults at once.
#ifndef ZYNCH_TESTS_GUARD_H
#define ZYNCH_TESTS_GUARD_H

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zyn::test {

// Maps a run of pages, makes the first and last inaccessible, and places the requested bytes
// against one of them. The constructor sizes the mapping, protects both ends, then picks the data
// address from the edge; the destructor releases the whole mapping. Two sets of private page
// helpers, one for Windows and one for POSIX, keep the platform calls out of the rest. Copying is
// disabled, since two owners would unmap the same range.
class GuardedBuffer {
public:
    enum class Edge { End, Start };

    // `bytes` usable bytes that end exactly at an inaccessible page (Edge::End)
    // or begin exactly after one (Edge::Start).
    GuardedBuffer(size_t bytes, Edge edge = Edge::End) : bytes_(bytes)
    {
        page_ = pageSize();
        // Rounds up and adds a spare page, so the side away from the chosen edge has slack that
        // does not fault. With 4096-byte pages, 100 bytes give 2 data pages and 4 mapped ones;
        // Edge::End then puts data_ at base_ + 12188, Edge::Start at base_ + 4096.
        const size_t dataPages = (bytes + page_ - 1) / page_ + 1;
        mapped_ = page_ * (dataPages + 2);
        base_ = static_cast<unsigned char*>(mapPages(mapped_));
        protectPage(base_);
        protectPage(base_ + mapped_ - page_);
        data_ = edge == Edge::End ? base_ + mapped_ - page_ - bytes : base_ + page_;
        std::memset(data_, 0, bytes);
    }
    ~GuardedBuffer() { unmapPages(base_, mapped_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    unsigned char* data() { return data_; }
    size_t size() const { return bytes_; }

    // At Edge::End the pointer is aligned for T only if the byte count is a multiple of
    // alignof(T).
    template <class T>
    T* as()
    {
        return reinterpret_cast<T*>(data_);
    }

private:
#if defined(_WIN32)
    static size_t pageSize()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static void* mapPages(size_t bytes)
    {
        void* map = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (map == nullptr)
            std::abort();
        return map;
    }
    void protectPage(unsigned char* page) const
    {
        DWORD previous = 0;
        VirtualProtect(page, page_, PAGE_NOACCESS, &previous);
    }
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    static void unmapPages(void* base, size_t) { VirtualFree(base, 0, MEM_RELEASE); }
#else
    static size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    static void* mapPages(size_t bytes)
    {
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            std::abort();
        return map;
    }
    void protectPage(unsigned char* page) const { mprotect(page, page_, PROT_NONE); }
    static void unmapPages(void* base, size_t bytes) { munmap(base, bytes); }
#endif

    size_t bytes_;
    size_t page_ = 0;
    size_t mapped_ = 0;
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
};

}  // namespace zyn::test

#endif
