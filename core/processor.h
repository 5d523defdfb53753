/* What the processor and the operating system support, from cpuid and
 * xgetbv: the instruction sets of the library's levels. Shared by the core
 * stand-in (its feature mask) and the library (which never selects a level
 * the processor lacks, whatever the mask claims). */
#ifndef ZYNCORE_PROCESSOR_H
#define ZYNCORE_PROCESSOR_H

#include <cpuid.h>

#include <cstdint>

namespace zyn::processor {

struct Support {
    bool ssse3 = false;
    bool avx2 = false;    // with SSE4.1, SSE4.2, BMI1, BMI2, LZCNT and POPCNT, ymm state enabled
    bool avx512 = false;  // F, BW and VL, with the opmask and zmm state enabled
};

inline Support query()
{
    Support s;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return s;
    s.ssse3 = (c >> 9) & 1;
    // The AVX2 level's code uses SSE4.2 too (the set searches' string
    // compare), which every AVX2 processor has but cpuid reports apart.
    const bool sse42 = ((c >> 19) & 1) && ((c >> 20) & 1);
    const bool popcnt = (c >> 23) & 1, osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    if (!osxsave || !avx)
        return s;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0x6) != 0x6)  // SSE and AVX state
        return s;
    bool lzcnt = false;
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) != 0)
        lzcnt = (c >> 5) & 1;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return s;
    const bool avx2 = (b >> 5) & 1, bmi1 = (b >> 3) & 1, bmi2 = (b >> 8) & 1;
    s.avx2 = avx2 && sse42 && bmi1 && bmi2 && lzcnt && popcnt;
    const bool f = (b >> 16) & 1, bw = (b >> 30) & 1, vl = (b >> 31) & 1;
    s.avx512 = s.avx2 && f && bw && vl && (xcr0 & 0xE0) == 0xE0;  // opmask, upper zmm, zmm16-31
    return s;
}

}  // namespace zyn::processor

#endif
