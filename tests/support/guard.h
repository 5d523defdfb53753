// Buffers that sit against an inaccessible page, so that any read or write
// outside them faults at once.
#ifndef ZYNCH_TESTS_GUARD_H
#define ZYNCH_TESTS_GUARD_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zyn::test {

class GuardedBuffer {
public:
    enum class Edge { End, Start };

    // `bytes` usable bytes that end exactly at an inaccessible page (Edge::End)
    // or begin exactly after one (Edge::Start).
    GuardedBuffer(size_t bytes, Edge edge = Edge::End) : bytes_(bytes)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (bytes + page_ - 1) / page_ + 1;
        mapped_ = page_ * (dataPages + 2);
        void* map = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            std::abort();
        base_ = static_cast<unsigned char*>(map);
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + mapped_ - page_, page_, PROT_NONE);
        data_ = edge == Edge::End ? base_ + mapped_ - page_ - bytes : base_ + page_;
        std::memset(data_, 0, bytes);
    }
    ~GuardedBuffer() { munmap(base_, mapped_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    unsigned char* data() { return data_; }
    size_t size() const { return bytes_; }

    template <class T>
    T* as()
    {
        return reinterpret_cast<T*>(data_);
    }

private:
    size_t bytes_;
    size_t page_ = 0;
    size_t mapped_ = 0;
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
};

}  // namespace zyn::test

#endif
