// The three string hashes as plain loops, one unit per step: the reference
// for the tests and the baseline of the benchmarks.
#ifndef ZYNCH_TESTS_HASH_MODEL_H
#define ZYNCH_TESTS_HASH_MODEL_H

#include <cstddef>
#include <cstdint>

namespace zyn::test {

template <class Unit>
uint32_t plainHash(const Unit* s, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = (h << 1) ^ s[i];
    return h;
}

template <class Unit>
uint32_t plainHashSJ2(const Unit* s, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = h * 31 + s[i];
    return h;
}

template <class Unit>
uint32_t plainHashMSCS(const Unit* s, size_t n)
{
    uint32_t h = 5381;
    for (size_t i = 0; i < n && s[i] != 0; ++i)
        h = (h * 33) ^ s[i];
    return h;
}

}  // namespace zyn::test

#endif
