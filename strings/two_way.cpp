// Two-way string matching (Crochemore and Perrin): the substring search
// that is linear in every case, which the block filter hands over to when
// candidates cost too much. Compiled once per level (frame/level.h), in the
// level's namespace.
#include "strings/two_way.h"

namespace zyn::ZYN_LEVEL::search {
namespace {

using simd::loadUnit;

// Units read forward from `base`, or backward from `last`.
template <class U>
struct Ahead {
    const U* base;
    U operator[](ptrdiff_t i) const { return loadUnit(base + i); }
};
template <class U>
struct Behind {
    const U* last;
    U operator[](ptrdiff_t i) const { return loadUnit(last - i); }
};

// Start (minus one) and period of the maximal suffix of x under `before`.
template <class Needle, class Before>
ptrdiff_t maximalSuffix(Needle x, ptrdiff_t m, ptrdiff_t& period, Before before)
{
    ptrdiff_t start = -1, j = 0, k = 1;
    period = 1;
    while (j + k < m) {
        const auto a = x[j + k], b = x[start + k];
        if (before(a, b)) {
            j += k;
            k = 1;
            period = j - start;
        } else if (a == b) {
            if (k != period) {
                ++k;
            } else {
                j += period;
                k = 1;
            }
        } else {
            start = j;
            j = start + 1;
            k = period = 1;
        }
    }
    return start;
}

// First occurrence of x (length m >= 1) in y (length n) by two-way matching
// (Crochemore and Perrin): at most about 2n unit comparisons, no extra space.
template <class Text, class Needle>
ptrdiff_t twoWay(Text y, ptrdiff_t n, Needle x, ptrdiff_t m)
{
    ptrdiff_t periodLess = 1, periodGreater = 1;
    const ptrdiff_t less = maximalSuffix(x, m, periodLess, std::less<>{});
    const ptrdiff_t greater = maximalSuffix(x, m, periodGreater, std::greater<>{});
    const ptrdiff_t ell = std::max(less, greater);
    ptrdiff_t period = less > greater ? periodLess : periodGreater;
    bool periodic = true;
    for (ptrdiff_t k = 0; k <= ell && periodic; ++k)
        periodic = x[k] == x[k + period];
    if (periodic) {
        // Remember how much of the left part matched at the last shift.
        ptrdiff_t memory = -1;
        for (ptrdiff_t j = 0; j <= n - m;) {
            ptrdiff_t i = std::max(ell, memory) + 1;
            while (i < m && x[i] == y[i + j])
                ++i;
            if (i < m) {
                j += i - ell;
                memory = -1;
                continue;
            }
            i = ell;
            while (i > memory && x[i] == y[i + j])
                --i;
            if (i <= memory)
                return j;
            j += period;
            memory = m - period - 1;
        }
        return -1;
    }
    period = std::max(ell + 1, m - ell - 1) + 1;
    for (ptrdiff_t j = 0; j <= n - m;) {
        ptrdiff_t i = ell + 1;
        while (i < m && x[i] == y[i + j])
            ++i;
        if (i < m) {
            j += i - ell;
            continue;
        }
        i = ell;
        while (i >= 0 && x[i] == y[i + j])
            --i;
        if (i < 0)
            return j;
        j += period;
    }
    return -1;
}

template <class U>
int32_t forward(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    return static_cast<int32_t>(twoWay(Ahead<U>{src}, len, Ahead<U>{sub}, subLen));
}

// The reversed needle over the reversed text.
template <class U>
int32_t backward(const U* src, int32_t len, const U* sub, int32_t subLen)
{
    const ptrdiff_t found = twoWay(Behind<U>{src + len - 1}, len, Behind<U>{sub + subLen - 1}, subLen);
    return found < 0 ? -1 : static_cast<int32_t>(len - subLen - found);
}

}  // namespace

int32_t twoWayForward(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return forward(src, len, sub, subLen);
}
int32_t twoWayForward(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return forward(src, len, sub, subLen);
}
int32_t twoWayBackward(const Zyn8u* src, int32_t len, const Zyn8u* sub, int32_t subLen)
{
    return backward(src, len, sub, subLen);
}
int32_t twoWayBackward(const Zyn16u* src, int32_t len, const Zyn16u* sub, int32_t subLen)
{
    return backward(src, len, sub, subLen);
}

}  // namespace zyn::ZYN_LEVEL::search

#include "frame/level_end.h"
