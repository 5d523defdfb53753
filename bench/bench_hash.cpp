// The three hashes against the plain one-unit-per-step loops they replace,
// on English text of the standard sizes.
#include <string>
#include <vector>

#include "bench/common.h"
#include "tests/support/hash_model.h"
#include "zynch.h"

namespace {

// Unit fixes the parameter types of both functions, so pairing an 8-bit hash with a 16-bit loop
// does not compile.
template <class Unit>
void registerHash(const std::string& name, ZynStatus(ZYN_CALL* fn)(const Unit*, int32_t, Zyn32u*),
                  uint32_t (*plain)(const Unit*, size_t))
{
    // The size counts units here, not bytes. For 4096, both widths hash 4096 units under the same
    // label, and the 16-bit form passes 8192 as its byte count.
    for (size_t size : zyn::bench::standardSizes()) {
        const std::string english = zyn::bench::englishText(size);
        // The text has no zero bytes, so the MSCS hashes run to the end.
        auto* text = new std::vector<Unit>(english.begin(), english.end());
        const std::string base = name + "/" + std::to_string(size) + "/";
        zyn::bench::add(base + "zynch", size * sizeof(Unit), [=] {
            // A fresh result for each run; handing it to DoNotOptimize below keeps the hash from
            // being discarded as unused.
            Zyn32u h = 0;
            fn(text->data(), static_cast<int32_t>(text->size()), &h);
            benchmark::DoNotOptimize(h);
        });
        zyn::bench::add(base + "plain", size * sizeof(Unit), [=] {
            benchmark::DoNotOptimize(plain(text->data(), text->size()));
        });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zyn::test;
    // The template argument is written out at each call so that it also selects the matching
    // instance of the plain loop.
    registerHash<Zyn8u>("Hash_8u32u", zynsHash_8u32u, plainHash<Zyn8u>);
    registerHash<Zyn16u>("Hash_16u32u", zynsHash_16u32u, plainHash<Zyn16u>);
    registerHash<Zyn8u>("HashSJ2_8u32u", zynsHashSJ2_8u32u, plainHashSJ2<Zyn8u>);
    registerHash<Zyn16u>("HashSJ2_16u32u", zynsHashSJ2_16u32u, plainHashSJ2<Zyn16u>);
    registerHash<Zyn8u>("HashMSCS_8u32u", zynsHashMSCS_8u32u, plainHashMSCS<Zyn8u>);
    registerHash<Zyn16u>("HashMSCS_16u32u", zynsHashMSCS_16u32u, plainHashMSCS<Zyn16u>);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
