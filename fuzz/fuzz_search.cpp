// Substring and character search, both widths and both variants, against the
// position-by-position models: status, position, argument faults, and every
// string ending (or starting) at inaccessible memory.
#include "fuzz/support.h"
#include "tests/support/search_model.h"

#include <utility>

namespace {

using namespace zyn::fuzz;
using namespace zyn::test;

constexpr size_t kLongest = 40000;  // past the 16-bit table thresholds

// Loaded into the index before each call, so that a failing call which still writes a position
// shows up.
constexpr int32_t kPreset = 0x5EED;

// First and last occurrence by Knuth-Morris-Pratt: linear where the plain
// model is quadratic (long periodic texts are common here), and unrelated
// to the library's algorithm. {-1, -1} for an empty needle.
template <class U>
std::pair<int32_t, int32_t> occurrences(const std::vector<U>& s, const std::vector<U>& sub)
{
    std::pair<int32_t, int32_t> found{-1, -1};
    const size_t m = sub.size();
    // A needle longer than the text leaves here too, before the table is built.
    if (m == 0 || m > s.size())
        return found;
    // border[j] is the length of the longest proper prefix of sub's first j units that is also
    // their suffix. For "abab" the table is 0, 0, 0, 1, 2.
    std::vector<size_t> border(m + 1, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        // Falls back through shorter and shorter borders until one can be extended by sub[i] or
        // none is left.
        while (k > 0 && sub[i] != sub[k])
            k = border[k];
        if (sub[i] == sub[k])
            ++k;
        border[i + 1] = k;
    }
    for (size_t i = 0, k = 0; i < s.size(); ++i) {
        while (k > 0 && s[i] != sub[k])
            k = border[k];
        if (s[i] == sub[k])
            ++k;
        if (k == m) {
            // i is the last unit of the occurrence, so its start is i + 1 - m: "aa" in "aaa"
            // completes at i = 1 and i = 2, giving 0 and 1.
            const int32_t at = static_cast<int32_t>(i + 1 - m);
            if (found.first < 0)
                found.first = at;
            found.second = at;
            // Going on from the border rather than from 0 finds overlapping occurrences, which the
            // last position needs. It also brings k back below m, so sub[k] stays in range on the
            // next round.
            k = border[k];
        }
    }
    return found;
}

// One call under the faults: the status must be the documented one, and
// the position the model's or, after a failed check, the preset value.
template <class Call>
void expectPosition(const Faults& faults, int pointers, int lengths, int32_t model, Call call)
{
    const ZynStatus expected = faults.expected(pointers, lengths);
    int32_t index = kPreset;
    // The output pointer counts as the last of the pointer arguments, so the callers number their
    // input pointers from 0 to pointers - 2.
    FUZZ_EQ(call(faults.pointer(pointers - 1, &index)), expected);
    FUZZ_EQ(index, expected == StatusOk ? model : kPreset);
}

template <class U>
void run(FuzzedDataProvider& in)
{
    const std::vector<U> src = takeString<U>(in, 400, kLongest);
    // The needle: often a piece of the text, perhaps with one unit changed,
    // so that near and real occurrences are common.
    std::vector<U> sub;
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    if ((how & 1) != 0 && !src.empty()) {
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, src.size() - 1);
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, std::min<size_t>(src.size() - at, 300));
        sub.assign(src.begin() + static_cast<ptrdiff_t>(at), src.begin() + static_cast<ptrdiff_t>(at + n));
        if ((how & 2) != 0 && !sub.empty())
            sub[in.ConsumeIntegralInRange<size_t>(0, sub.size() - 1)] ^= static_cast<U>(1 + (how >> 2));
    } else {
        sub = takeString<U>(in, 300, 1000);
    }
    const std::vector<U> set = takeString<U>(in, 300, 5000);
    U val = in.ConsumeIntegral<U>();
    if ((how & 4) != 0 && !src.empty())
        val = src[in.ConsumeIntegralInRange<size_t>(0, src.size() - 1)];
    const Faults faults = Faults::take(in);

    Arena& arena = Arena::get();
    const U* s = arena.copy(0, src, takePlacement(in));
    const U* b = arena.copy(1, sub, takePlacement(in));
    const U* any = arena.copy(2, set, takePlacement(in));
    std::vector<U> srcZero = src, subZero = sub;
    srcZero.push_back(0);
    subZero.push_back(0);
    const U* sz = arena.copy(3, srcZero, takePlacement(in));
    const U* bz = arena.copy(4, subZero, takePlacement(in));
    const int32_t n = static_cast<int32_t>(src.size());
    const int32_t m = static_cast<int32_t>(sub.size());
    const int32_t k = static_cast<int32_t>(set.size());

    // The plain model where it is cheap, to check the linear one.
    const std::pair<int32_t, int32_t> both = occurrences(src, sub);
    const int32_t find = both.first, findRev = both.second;
    if (src.size() * sub.size() < 20000) {
        FUZZ_EQ(find, modelFind(src, sub));
        FUZZ_EQ(findRev, modelFindRev(src, sub));
    }
    const int32_t findC = modelFindC(src, val), findRevC = modelFindRevC(src, val);
    const int32_t findAny = modelFindCAny(src, set), findRevAny = modelFindRevCAny(src, set);
    const std::vector<U> srcTerm = modelTerminated(src);
    const int32_t findZ = occurrences(srcTerm, modelTerminated(sub)).first;
    const int32_t findCZ = val == 0 ? static_cast<int32_t>(srcTerm.size()) : modelFindC(srcTerm, val);

    forEachVariant([&](int32_t) {
        const Faults& f = faults;
        expectPosition(f, 3, 2, find, [&](int32_t* out) {
            return exportOf<U, "zynsFind_%">(f.pointer(0, s), f.length(0, n), f.pointer(1, b), f.length(1, m), out);
        });
        expectPosition(f, 3, 2, findRev, [&](int32_t* out) {
            return exportOf<U, "zynsFindRev_%">(f.pointer(0, s), f.length(0, n), f.pointer(1, b), f.length(1, m), out);
        });
        expectPosition(f, 2, 1, findC, [&](int32_t* out) {
            return exportOf<U, "zynsFindC_%">(f.pointer(0, s), f.length(0, n), val, out);
        });
        expectPosition(f, 2, 1, findRevC, [&](int32_t* out) {
            return exportOf<U, "zynsFindRevC_%">(f.pointer(0, s), f.length(0, n), val, out);
        });
        expectPosition(f, 3, 2, findAny, [&](int32_t* out) {
            return exportOf<U, "zynsFindCAny_%">(f.pointer(0, s), f.length(0, n), f.pointer(1, any), f.length(1, k),
                                                 out);
        });
        expectPosition(f, 3, 2, findRevAny, [&](int32_t* out) {
            return exportOf<U, "zynsFindRevCAny_%">(f.pointer(0, s), f.length(0, n), f.pointer(1, any), f.length(1, k),
                                                    out);
        });
        expectPosition(f, 3, 0, findZ, [&](int32_t* out) {
            return exportOf<U, "zynsFind_Z_%">(f.pointer(0, sz), f.pointer(1, bz), out);
        });
        expectPosition(f, 2, 0, findCZ,
                       [&](int32_t* out) { return exportOf<U, "zynsFindC_Z_%">(f.pointer(0, sz), val, out); });
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    atEitherWidth(in, [&](auto unit) { run<decltype(unit)>(in); });
    return 0;
}
