// Stand-in for the core library: the feature mask and the thread count can be
// overridden from the environment so that tests can force either variant.
#include "zyncore.h"

#include <cstdlib>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include "processor.h"

namespace {

constexpr uint64_t kFeatureSsse3 = 0x10;
constexpr uint64_t kFeatureAvx2 = 0x100;
constexpr uint64_t kFeatureAvx512 = 0x200;

// Parses a decimal or 0x-hex number; false when the text is not one.
bool parseNumber(const char* text, uint64_t* value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long parsed = std::strtoull(hex ? text + 2 : text, &end, hex ? 16 : 10);
    if (end == (hex ? text + 2 : text) || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

}  // namespace

extern "C" {

ZYNCORE_API uint64_t ZYN_CALL zynGetEnabledCpuFeatures(void)
{
    uint64_t mask = 0;
    if (parseNumber(std::getenv("ZYNCORE_CPU_FEATURES"), &mask))
        return mask;
    const zyn::processor::Support support = zyn::processor::query();
    return (support.ssse3 ? kFeatureSsse3 : 0) | (support.avx2 ? kFeatureAvx2 : 0) | (support.avx512 ? kFeatureAvx512 : 0);
}

ZYNCORE_API void* ZYN_CALL zynMalloc(int32_t length)
{
    if (length <= 0)
        return nullptr;
    return std::malloc(static_cast<size_t>(length));
}

ZYNCORE_API void ZYN_CALL zynFree(void* ptr)
{
    std::free(ptr);
}

ZYNCORE_API int32_t ZYN_CALL ownGetNumThreads(void)
{
    uint64_t threads = 0;
    if (parseNumber(std::getenv("ZYNCORE_NUM_THREADS"), &threads) && threads > 0 && threads < 0x7fffffff)
        return static_cast<int32_t>(threads);
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const long online = static_cast<long>(info.dwNumberOfProcessors);
#else
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
#endif
    return online > 0 ? static_cast<int32_t>(online) : 1;
}

}  // extern "C"
