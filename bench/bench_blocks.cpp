// The internal block helpers against the C library's memcpy, memmove and
// memset, which do the same work. Copies go between two buffers with the
// source one byte past a 64-byte boundary, as the editing functions' pieces
// usually are; moves shift a range by 5 bytes within one buffer, in both
// directions; the fill clears a range one byte past a boundary.
#include <cstring>
#include <string>
#include <vector>

#include "bench/common.h"
#include "strings/blocks.h"

namespace {

void registerSize(size_t size)
{
    constexpr size_t kOffset = 1, kShift = 5;
    auto* src = new std::vector<Zyn8u>(size + 128, 'a');
    auto* dst = new std::vector<Zyn8u>(size + 128, 'b');
    Zyn8u* s = src->data() + 64 + kOffset;
    Zyn8u* d = dst->data() + 64;
    const auto len = static_cast<int32_t>(size);
    std::string n = "/";  // (GCC 12 warns falsely on "/" + std::to_string(...))
    n += std::to_string(size);
    n += '/';
    zyn::bench::add("Copy_8u" + n + "zynch", size, [=] {
        ownsCopy_8u(s, d, len);
        benchmark::ClobberMemory();
    });
    zyn::bench::add("Copy_8u" + n + "memcpy", size, [=] {
        std::memcpy(d, s, size);
        benchmark::ClobberMemory();
    });
    for (const bool up : {true, false}) {
        Zyn8u* from = up ? d : d + kShift;
        Zyn8u* to = up ? d + kShift : d;
        const std::string rest = n + (up ? "up/" : "down/");
        zyn::bench::add("Move_8u" + rest + "zynch", size, [=] {
            ownsMove_8u(from, to, len);
            benchmark::ClobberMemory();
        });
        zyn::bench::add("Move_8u" + rest + "memmove", size, [=] {
            std::memmove(to, from, size);
            benchmark::ClobberMemory();
        });
    }
    zyn::bench::add("Zero_8u" + n + "zynch", size, [=] {
        ownsZero_8u(s, len);
        benchmark::ClobberMemory();
    });
    zyn::bench::add("Zero_8u" + n + "memset", size, [=] {
        std::memset(s, 0, size);
        benchmark::ClobberMemory();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    for (size_t size : {16u, 256u, 4096u, 65536u})
        registerSize(size);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
