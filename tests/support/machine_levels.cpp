// Prints the levels this machine supports, as a CMake list, so that the
// suites run under each of them.
#include <cstdio>

#include "processor.h"

int main()
{
    const zyn::processor::Support support = zyn::processor::query();
    std::printf("ssse3%s%s", support.avx2 ? ";avx2" : "", support.avx512 ? ";avx512" : "");
    return 0;
}
