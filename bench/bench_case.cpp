// Case conversion against a tolower/toupper loop, std::transform and ICU's
// u_strToLower/u_strToUpper. English text; the 16-bit forms convert the same
// text widened to 16-bit units. Sizes are in bytes.
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>

#include "common.h"
#include "zynch.h"

namespace {

using zyn::bench::add;

using Latin8 = ZynStatus(ZYN_CALL*)(const Zyn8u*, Zyn8u*, int32_t);
using Unicode16 = ZynStatus(ZYN_CALL*)(const Zyn16u*, Zyn16u*, int32_t);
using IcuCase = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Registers three benchmarks per standard size. All three read the same source and write the same
// destination, so they differ only in the conversion code.
void registerLatin(const char* name, Latin8 convert, int (*scalar)(int))
{
    for (const size_t size : zyn::bench::standardSizes()) {
        const std::string label = std::string(name) + "/" + std::to_string(size);
        // The buffers are made with new and not deleted here: the lambdas copy only the pointers
        // and run later, from RunSpecifiedBenchmarks, when locals of this loop would be gone.
        const auto* src = new std::string(zyn::bench::englishText(size));
        auto* dst = new std::string(size, '\0');
        const int32_t len = static_cast<int32_t>(size);
        add(label + "/zynch", size, [=] {
            convert(reinterpret_cast<const Zyn8u*>(src->data()), reinterpret_cast<Zyn8u*>(dst->data()), len);
            // Makes the compiler assume that memory is read here, so the writes to dst cannot be
            // dropped as unused.
            benchmark::ClobberMemory();
        });
        add(label + "/loop", size, [=] {
            // The cast to unsigned char is needed because tolower and toupper accept only EOF and
            // values that fit an unsigned char; a negative char would be undefined behaviour.
            for (size_t i = 0; i < size; ++i)
                (*dst)[i] = static_cast<char>(scalar(static_cast<unsigned char>((*src)[i])));
            benchmark::ClobberMemory();
        });
        add(label + "/std::transform", size, [=] {
            std::transform(src->begin(), src->end(), dst->begin(),
                           [scalar](char c) { return static_cast<char>(scalar(static_cast<unsigned char>(c))); });
            benchmark::ClobberMemory();
        });
    }
}

void registerUnicode(const char* name, Unicode16 convert, IcuCase icu)
{
    for (const size_t size : zyn::bench::standardSizes()) {
        const std::string label = std::string(name) + "/" + std::to_string(size);
        // A unit takes two bytes, so half as many characters are asked for: a size of 4096 gives
        // 2048 units, which again fill 4096 bytes.
        const std::string text = zyn::bench::englishText(size / 2);
        const auto* src = new std::vector<Zyn16u>(text.begin(), text.end());
        auto* dst = new std::vector<Zyn16u>(src->size());
        const int32_t units = static_cast<int32_t>(src->size());
        add(label + "/zynch", size, [=] {
            convert(src->data(), dst->data(), units);
            benchmark::ClobberMemory();
        });
        add(label + (icu == u_strToLower ? "/u_strToLower" : "/u_strToUpper"), size, [=] {
            // Reset on each run, because ICU functions return at once when the code passed in
            // already holds a failure. The empty locale selects the root rules, whatever the
            // default locale is. A result that fills all the units leaves no room for a
            // terminating zero, which ICU reports as a warning and not as a failure.
            UErrorCode error = U_ZERO_ERROR;
            icu(reinterpret_cast<UChar*>(dst->data()), units, reinterpret_cast<const UChar*>(src->data()), units, "",
                &error);
            benchmark::ClobberMemory();
        });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    registerLatin("LowercaseLatin_8u", zynsLowercaseLatin_8u, ::tolower);
    registerLatin("UppercaseLatin_8u", zynsUppercaseLatin_8u, ::toupper);
    registerUnicode("Lowercase_16u", zynsLowercase_16u, u_strToLower);
    registerUnicode("Uppercase_16u", zynsUppercase_16u, u_strToUpper);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
