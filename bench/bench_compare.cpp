// Comparison against memcmp, strncasecmp and ICU's u_strCaseCompare. The
// strings are equal (under the fold) over their whole length, so every
// implementation reads all of both; the case-insensitive pairs differ in the
// case of every letter. Sizes are in bytes. Compare_8u also runs with one
// byte changed at the start, in the middle or at the end ("at0", "mid",
// "last"): where the difference lies decides how early a kernel can stop.
#include <strings.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cctype>
#include <cstring>
#include <utility>

#include "common.h"
#include "zynch.h"

namespace {

using zyn::bench::add;

// Builds one 16-bit unit per char through the iterator-range constructor, so the unit count equals
// the byte count. It expects ASCII text: 'A' (0x41) becomes the unit 0x0041.
std::vector<Zyn16u> widen(const std::string& text)
{
    return std::vector<Zyn16u>(text.begin(), text.end());
}

// Works on its own by-value copy and leaves the length unchanged, so one len serves the original
// and the upper-case text. The cast to unsigned char is needed because std::toupper is undefined
// for negative values other than EOF.
std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void registerAll()
{
    for (const size_t size : zyn::bench::standardSizes()) {
        const std::string label = std::to_string(size);
        // These strings are not freed here: the closures below capture raw pointers into them, so
        // the buffers must last as long as the benchmarks can run.
        const auto* a = new std::string(zyn::bench::englishText(size));
        const auto* b = new std::string(*a);
        const auto* upperB = new std::string(upper(*a));
        const auto* pa = reinterpret_cast<const Zyn8u*>(a->data());
        const auto* pb = reinterpret_cast<const Zyn8u*>(b->data());
        const auto* pu = reinterpret_cast<const Zyn8u*>(upperB->data());
        const int32_t len = static_cast<int32_t>(size);

        add("Compare_8u/" + label + "/zynch", size, [=] {
            int32_t result = 0;
            zynsCompare_8u(pa, pb, len, &result);
            benchmark::DoNotOptimize(result);
        });
        add("Compare_8u/" + label + "/memcmp", size, [=] {
            // Hands the pointer to the optimiser barrier first, so that the compiler cannot treat
            // memcmp over unchanged memory as one constant result and drop the repeated work.
            benchmark::DoNotOptimize(pa);
            benchmark::DoNotOptimize(std::memcmp(pa, pb, size));
        });
        // For a size of 16 the changed byte is at index 0, 8 or 15. The size must be at least 1,
        // or size - 1 would wrap around.
        for (const auto& [name, at] : {std::pair<const char*, size_t>{"at0", 0}, {"mid", size / 2}, {"last", size - 1}}) {
            // Each position gets its own copy of the text. Flipping the lowest bit guarantees a
            // different byte, for example 'a' (0x61) becomes 0x60.
            auto* changed = new std::string(*a);
            (*changed)[at] = static_cast<char>((*changed)[at] ^ 0x01);
            const auto* pc = reinterpret_cast<const Zyn8u*>(changed->data());
            add("Compare_8u/" + label + "/" + name + "/zynch", size, [=] {
                int32_t result = 0;
                zynsCompare_8u(pa, pc, len, &result);
                benchmark::DoNotOptimize(result);
            });
            add("Compare_8u/" + label + "/" + name + "/memcmp", size, [=] {
                benchmark::DoNotOptimize(pa);
                benchmark::DoNotOptimize(std::memcmp(pa, pc, size));
            });
        }
        add("Equal_8u/" + label + "/zynch", size, [=] {
            int32_t result = 0;
            zynsEqual_8u(pa, pb, len, &result);
            benchmark::DoNotOptimize(result);
        });
        add("Equal_8u/" + label + "/memcmp", size, [=] {
            benchmark::DoNotOptimize(pa);
            benchmark::DoNotOptimize(std::memcmp(pa, pb, size) == 0);
        });
        add("CompareIgnoreCaseLatin_8u/" + label + "/zynch", size, [=] {
            int32_t result = 0;
            zynsCompareIgnoreCaseLatin_8u(pa, pu, len, &result);
            benchmark::DoNotOptimize(result);
        });
        add("CompareIgnoreCaseLatin_8u/" + label + "/strncasecmp", size, [=] {
            benchmark::DoNotOptimize(pa);
            // strncasecmp also stops at a zero byte, so it covers the full size only for text
            // without one.
            benchmark::DoNotOptimize(strncasecmp(a->data(), upperB->data(), size));
        });

        // Half as many characters at two bytes each keep the label in bytes: 4096 stands for 2048
        // units per string.
        const auto* wa = new std::vector<Zyn16u>(widen(a->substr(0, size / 2)));
        const auto* wu = new std::vector<Zyn16u>(widen(upperB->substr(0, size / 2)));
        const int32_t units = static_cast<int32_t>(size / 2);
        add("CompareIgnoreCase_16u/" + label + "/zynch", size, [=] {
            int32_t result = 0;
            zynsCompareIgnoreCase_16u(wa->data(), wu->data(), units, &result);
            benchmark::DoNotOptimize(result);
        });
        add("CompareIgnoreCase_16u/" + label + "/u_strCaseCompare", size, [=] {
            // ICU functions return at once when the code passed in already holds a failure, so it
            // is reset for every call.
            UErrorCode error = U_ZERO_ERROR;
            benchmark::DoNotOptimize(u_strCaseCompare(reinterpret_cast<const UChar*>(wa->data()), units,
                                                      reinterpret_cast<const UChar*>(wu->data()), units,
                                                      U_FOLD_CASE_DEFAULT, &error));
        });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return zyn::bench::runBenchmarks(argc, argv, registerAll);
}
