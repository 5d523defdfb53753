// Plain position-by-position models of the character and substring searches,
// the oracle the block kernels are compared with.
#ifndef ZYNCH_TESTS_SEARCH_MODEL_H
#define ZYNCH_TESTS_SEARCH_MODEL_H

#include <cstdint>
#include <vector>

namespace zyn::test {

// Answers each search by trying positions one at a time, from the front or from the back, and
// returns the index of the first hit or -1. The searches for a set of units first turn the set
// into a membership table, and the substring searches share one comparison at a fixed position.
// The last model cuts a sequence at its first zero, so that the others can be run on the
// terminated part.
template <class U>
int32_t modelFindC(const std::vector<U>& s, U val)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == val)
            return static_cast<int32_t>(i);
    return -1;
}

template <class U>
int32_t modelFindRevC(const std::vector<U>& s, U val)
{
    // The test runs before the decrement, so the body sees size - 1 down to 0 and an empty input
    // never enters it.
    for (size_t i = s.size(); i-- > 0;)
        if (s[i] == val)
            return static_cast<int32_t>(i);
    return -1;
}

template <class U>
std::vector<bool> modelMembers(const std::vector<U>& set)
{
    // One flag per possible unit value, 256 for 8-bit units and 65536 for 16-bit ones. Units index
    // the table directly, so U must be unsigned.
    std::vector<bool> member(size_t{1} << (8 * sizeof(U)));
    for (U u : set)
        member[u] = true;
    return member;
}

template <class U>
int32_t modelFindCAny(const std::vector<U>& s, const std::vector<U>& set)
{
    const std::vector<bool> member = modelMembers(set);
    for (size_t i = 0; i < s.size(); ++i)
        if (member[s[i]])
            return static_cast<int32_t>(i);
    return -1;
}

template <class U>
int32_t modelFindRevCAny(const std::vector<U>& s, const std::vector<U>& set)
{
    const std::vector<bool> member = modelMembers(set);
    for (size_t i = s.size(); i-- > 0;)
        if (member[s[i]])
            return static_cast<int32_t>(i);
    return -1;
}

// Requires p + sub.size() <= s.size(); the bounds are not checked here.
template <class U>
bool modelOccursAt(const std::vector<U>& s, const std::vector<U>& sub, size_t p)
{
    for (size_t k = 0; k < sub.size(); ++k)
        if (s[p + k] != sub[k])
            return false;
    return true;
}

template <class U>
int32_t modelFind(const std::vector<U>& s, const std::vector<U>& sub)
{
    // An empty substring counts as not found, rather than as a match at 0.
    if (sub.empty() || sub.size() > s.size())
        return -1;
    for (size_t p = 0; p + sub.size() <= s.size(); ++p)
        if (modelOccursAt(s, sub, p))
            return static_cast<int32_t>(p);
    return -1;
}

template <class U>
int32_t modelFindRev(const std::vector<U>& s, const std::vector<U>& sub)
{
    if (sub.empty() || sub.size() > s.size())
        return -1;
    // The length check above keeps this subtraction from wrapping. With 5 units and a substring of
    // 2, p runs from 3 down to 0.
    for (size_t p = s.size() - sub.size() + 1; p-- > 0;)
        if (modelOccursAt(s, sub, p))
            return static_cast<int32_t>(p);
    return -1;
}

// The units before the first zero.
template <class U>
std::vector<U> modelTerminated(const std::vector<U>& s)
{
    // {5, 0, 7} gives {5}; without a zero the result is a full copy.
    std::vector<U> out;
    for (U u : s) {
        if (u == 0)
            break;
        out.push_back(u);
    }
    return out;
}

}  // namespace zyn::test

#endif
