// Set trims against std::basic_string_view::find_first_not_of and
// find_last_not_of followed by a memcpy of the kept run (the trims copy it
// too), both given the set at run time. Each string is English text with a
// quarter of its length in runs of " \t\r\n" at each end; sizes are in bytes.
#include <cstring>
#include <string_view>

#include "common.h"
#include "zynch.h"

namespace {

using zyn::bench::add;

template <class U>
using SetTrim = ZynStatus(ZYN_CALL*)(const U*, int32_t, const U*, int32_t, U*, int32_t*);

template <class U>
std::vector<U> padded(size_t units)
{
    static const char kBlank[] = " \t\r\n";
    const std::string text = zyn::bench::englishText(units);
    std::vector<U> out(text.begin(), text.end());
    for (size_t i = 0; i < units / 4; ++i) {
        out[i] = static_cast<U>(kBlank[i % 4]);
        out[units - 1 - i] = static_cast<U>(kBlank[(i * 3) % 4]);
    }
    return out;
}

template <class U>
void registerForm(const char* name, SetTrim<U> trim, bool start, bool end)
{
    using View = std::basic_string_view<U>;
    static const U kSet[] = {' ', '\t', '\r', '\n'};
    for (const size_t size : zyn::bench::standardSizes()) {
        const std::string label = std::string(name) + "/" + std::to_string(size);
        const auto* src = new std::vector<U>(padded<U>(size / sizeof(U)));
        auto* dst = new std::vector<U>(src->size());
        const int32_t len = static_cast<int32_t>(src->size());
        add(label + "/zynch", size, [=] {
            int32_t kept = 0;
            trim(src->data(), len, kSet, 4, dst->data(), &kept);
            benchmark::DoNotOptimize(kept);
            benchmark::ClobberMemory();
        });
        add(label + "/string_view", size, [=] {
            // The trims get their set at run time; so does the peer, or the
            // compiler would fold the four members into the scan.
            const U* members = kSet;
            size_t count = 4;
            benchmark::DoNotOptimize(members);
            benchmark::DoNotOptimize(count);
            const View view(src->data(), src->size()), set(members, count);
            size_t first = start ? view.find_first_not_of(set) : 0;
            size_t last = end ? view.find_last_not_of(set) : view.size() - 1;
            if (first == View::npos)
                first = last = 0;
            const size_t kept = last == View::npos || last < first ? 0 : last + 1 - first;
            if (kept != 0)
                std::memcpy(dst->data(), view.data() + first, kept * sizeof(U));
            benchmark::DoNotOptimize(kept);
            benchmark::ClobberMemory();
        });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    registerForm<Zyn8u>("TrimCAny_8u", zynsTrimCAny_8u, true, true);
    registerForm<Zyn8u>("TrimStartCAny_8u", zynsTrimStartCAny_8u, true, false);
    registerForm<Zyn8u>("TrimEndCAny_8u", zynsTrimEndCAny_8u, false, true);
    registerForm<char16_t>("TrimCAny_16u", reinterpret_cast<SetTrim<char16_t>>(zynsTrimCAny_16u), true, true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
