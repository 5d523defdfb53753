// Plain scalar models of the comparison, case and trim families, and the
// case mapping as the table generator computes it, for the randomized tests.
#ifndef ZYNCH_TESTS_TEXT_MODELS_H
#define ZYNCH_TESTS_TEXT_MODELS_H

#if !defined(ZYNCH_CASE_DUMP)
#  include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace zyn::test {

// memcpy and memcmp that accept the null data() of an empty vector.
inline void copyBytes(void* dst, const void* src, size_t n)
{
    if (n != 0)
        std::memcpy(dst, src, n);
}

inline bool sameBytes(const void* a, const void* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

template <class U>
U latinLower(U u)
{
    return u >= 0x41 && u <= 0x5A ? static_cast<U>(u + 32) : u;
}

template <class U>
U latinUpper(U u)
{
    return u >= 0x61 && u <= 0x7A ? static_cast<U>(u - 32) : u;
}

// Difference of the first units that differ after fold, or 0.
template <class U, class Fold>
int32_t modelCompare(const U* a, const U* b, int32_t n, Fold fold)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x - y;
    }
    return 0;
}

// The case mapping of every 16-bit unit, from tools/gen_case_table.py --dump.
struct CaseMapping {
    std::vector<uint16_t> lower, upper;
};

inline bool readCaseDump(const std::string& path, CaseMapping* m)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    unsigned unit = 0, lower = 0, upper = 0;
    while (std::fscanf(file, "%x %x %x", &unit, &lower, &upper) == 3) {
        m->lower.push_back(static_cast<uint16_t>(lower));
        m->upper.push_back(static_cast<uint16_t>(upper));
    }
    std::fclose(file);
    return true;
}

inline const CaseMapping& generatorMapping()
{
    static const CaseMapping mapping = [] {
        CaseMapping m;
#if defined(ZYNCH_CASE_DUMP)
        // A program that cannot start the generator (the Windows build under
        // Wine) reads the dump its build wrote.
        readCaseDump(ZYNCH_CASE_DUMP, &m);
#else
        // One file per process: the suite runs its programs in parallel.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("zynch_case_dump." + std::to_string(getpid()) + ".txt"))
                                     .string();
        const std::string command =
            "python3 " ZYNCH_SOURCE_DIR "/tools/gen_case_table.py --dump " + path;
        if (std::system(command.c_str()) == 0 && readCaseDump(path, &m))
            std::remove(path.c_str());
#endif
        return m;
    }();
    return mapping;
}

// Units drawn mostly from the edges of the Latin ranges and the ends of the
// unit range, where folds go wrong.
template <class U>
U interestingUnit(std::mt19937& rng)
{
    static const uint16_t edges[] = {0x00, 0x40, 0x41, 0x5A, 0x5B, 0x5F, 0x60, 0x61, 0x7A, 0x7B,
                                     0x7F, 0x80, 0xC0, 0xDE, 0xE0, 0xFF, 0x7FFF, 0x8000, 0xFFFF};
    const uint32_t pick = rng() % 4;
    if (pick == 0)
        return static_cast<U>(edges[rng() % (sizeof edges / sizeof edges[0])]);  // 8-bit: low byte
    if (pick == 1)
        return static_cast<U>(rng());
    return static_cast<U>(0x41 + rng() % 58);  // 'A'..'z'
}

}  // namespace zyn::test

#endif
