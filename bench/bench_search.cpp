// Character and substring search against the functions a caller would use
// otherwise: glibc (memchr, memrchr, strchr, memmem, strstr, strpbrk) and the
// C++ standard library's string views.
//
// Texts are English prose of 16 B to 1 MiB (16-bit texts: the same
// characters widened, so twice the bytes). Case "end": the only match is where the
// scan ends (the last unit for forward searches, the first for backward
// ones), so the whole text is read; case "none": no match at all. Needles of
// 2, 8 and 32 units and sets of 4 and 16 members occur nowhere else in the
// text.
#include <cstring>
#include <string>
#include <string_view>

#include "bench/common.h"
#include "zynch.h"

namespace {

using zyn::bench::add;

const char* const kNeedles[] = {"sx", "tideways", "she remembered the purple kettle"};
const char* const kSets[] = {"<>{}", "+<=>\\^_`{|}~\x01\x02\x03"};
constexpr char kAbsent = '|';

const Zyn8u* units(const std::string& s)
{
    return reinterpret_cast<const Zyn8u*>(s.data());
}
const Zyn16u* units(const std::u16string& s)
{
    return reinterpret_cast<const Zyn16u*>(s.data());
}
int32_t length(const std::string& s)
{
    return static_cast<int32_t>(s.size());
}
int32_t length(const std::u16string& s)
{
    return static_cast<int32_t>(s.size());
}

std::u16string widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Text of `size` bytes with `piece` written over its end (forward) or its
// start (backward), or left out.
std::string text(size_t size, const std::string& piece, bool backward, bool planted)
{
    std::string out = zyn::bench::englishText(size);
    if (planted)
        out.replace(backward ? 0 : size - piece.size(), piece.size(), piece);
    return out;
}

std::string name(const char* fn, size_t size, const std::string& detail, bool planted, const char* impl)
{
    return std::string(fn) + "/" + std::to_string(size) + detail + (planted ? "/end/" : "/none/") + impl;
}

int32_t sink(int32_t index)
{
    benchmark::DoNotOptimize(index);
    return index;
}

void characterSearch(size_t size, bool planted)
{
    const std::string piece(1, kAbsent);
    const Zyn8u val = static_cast<Zyn8u>(kAbsent);
    {
        const std::string t = text(size, piece, false, planted);
        add(name("FindC_8u", size, "", planted, "zynch"), size, [t, val] {
            int32_t index;
            zynsFindC_8u(units(t), length(t), val, &index);
            sink(index);
        });
        add(name("FindC_8u", size, "", planted, "memchr"), size,
            [t] { benchmark::DoNotOptimize(std::memchr(t.data(), kAbsent, t.size())); });
        add(name("FindC_Z_8u", size, "", planted, "zynch"), size, [t, val] {
            int32_t index;
            zynsFindC_Z_8u(units(t), val, &index);
            sink(index);
        });
        add(name("FindC_Z_8u", size, "", planted, "strchr"), size,
            [t] { benchmark::DoNotOptimize(std::strchr(t.c_str(), kAbsent)); });
        const std::u16string w = widen(t);
        add(name("FindC_16u", size, "", planted, "zynch"), 2 * size, [w, val] {
            int32_t index;
            zynsFindC_16u(units(w), length(w), val, &index);
            sink(index);
        });
        add(name("FindC_16u", size, "", planted, "u16string_view::find"), 2 * size,
            [w] { sink(static_cast<int32_t>(std::u16string_view(w).find(char16_t{kAbsent}))); });
        add(name("FindC_Z_16u", size, "", planted, "zynch"), 2 * size, [w, val] {
            int32_t index;
            zynsFindC_Z_16u(units(w), val, &index);
            sink(index);
        });
        add(name("FindC_Z_16u", size, "", planted, "u16string_view::find"), 2 * size,
            [w] { sink(static_cast<int32_t>(std::u16string_view(w.c_str()).find(char16_t{kAbsent}))); });
    }
    {
        const std::string t = text(size, piece, true, planted);
        add(name("FindRevC_8u", size, "", planted, "zynch"), size, [t, val] {
            int32_t index;
            zynsFindRevC_8u(units(t), length(t), val, &index);
            sink(index);
        });
        add(name("FindRevC_8u", size, "", planted, "memrchr"), size,
            [t] { benchmark::DoNotOptimize(memrchr(t.data(), kAbsent, t.size())); });
        const std::u16string w = widen(t);
        add(name("FindRevC_16u", size, "", planted, "zynch"), 2 * size, [w, val] {
            int32_t index;
            zynsFindRevC_16u(units(w), length(w), val, &index);
            sink(index);
        });
        add(name("FindRevC_16u", size, "", planted, "u16string_view::rfind"), 2 * size,
            [w] { sink(static_cast<int32_t>(std::u16string_view(w).rfind(char16_t{kAbsent}))); });
    }
}

void setSearch(size_t size, bool planted)
{
    for (const char* members : kSets) {
        const std::string set = members;
        const std::string detail = "/s" + std::to_string(set.size());
        const std::string piece(1, set.back());
        const std::u16string wideSet = widen(set);
        {
            const std::string t = text(size, piece, false, planted);
            add(name("FindCAny_8u", size, detail, planted, "zynch"), size, [t, set] {
                int32_t index;
                zynsFindCAny_8u(units(t), length(t), units(set), length(set), &index);
                sink(index);
            });
            add(name("FindCAny_8u", size, detail, planted, "string_view::find_first_of"), size,
                [t, set] { sink(static_cast<int32_t>(std::string_view(t).find_first_of(set))); });
            add(name("FindCAny_8u", size, detail, planted, "strpbrk"), size,
                [t, set] { benchmark::DoNotOptimize(std::strpbrk(t.c_str(), set.c_str())); });
            const std::u16string w = widen(t);
            add(name("FindCAny_16u", size, detail, planted, "zynch"), 2 * size, [w, wideSet] {
                int32_t index;
                zynsFindCAny_16u(units(w), length(w), units(wideSet), length(wideSet), &index);
                sink(index);
            });
            add(name("FindCAny_16u", size, detail, planted, "u16string_view::find_first_of"), 2 * size,
                [w, wideSet] { sink(static_cast<int32_t>(std::u16string_view(w).find_first_of(wideSet))); });
        }
        {
            const std::string t = text(size, piece, true, planted);
            add(name("FindRevCAny_8u", size, detail, planted, "zynch"), size, [t, set] {
                int32_t index;
                zynsFindRevCAny_8u(units(t), length(t), units(set), length(set), &index);
                sink(index);
            });
            add(name("FindRevCAny_8u", size, detail, planted, "string_view::find_last_of"), size,
                [t, set] { sink(static_cast<int32_t>(std::string_view(t).find_last_of(set))); });
            const std::u16string w = widen(t);
            add(name("FindRevCAny_16u", size, detail, planted, "zynch"), 2 * size, [w, wideSet] {
                int32_t index;
                zynsFindRevCAny_16u(units(w), length(w), units(wideSet), length(wideSet), &index);
                sink(index);
            });
            add(name("FindRevCAny_16u", size, detail, planted, "u16string_view::find_last_of"), 2 * size,
                [w, wideSet] { sink(static_cast<int32_t>(std::u16string_view(w).find_last_of(wideSet))); });
        }
    }
}

void substringSearch(size_t size, bool planted)
{
    for (const char* needle : kNeedles) {
        const std::string sub = needle;
        if (sub.size() > size)
            continue;
        const std::string detail = "/n" + std::to_string(sub.size());
        const std::u16string wideSub = widen(sub);
        {
            const std::string t = text(size, sub, false, planted);
            add(name("Find_8u", size, detail, planted, "zynch"), size, [t, sub] {
                int32_t index;
                zynsFind_8u(units(t), length(t), units(sub), length(sub), &index);
                sink(index);
            });
            add(name("Find_8u", size, detail, planted, "memmem"), size,
                [t, sub] { benchmark::DoNotOptimize(memmem(t.data(), t.size(), sub.data(), sub.size())); });
            add(name("Find_8u", size, detail, planted, "string_view::find"), size,
                [t, sub] { sink(static_cast<int32_t>(std::string_view(t).find(sub))); });
            add(name("Find_Z_8u", size, detail, planted, "zynch"), size, [t, sub] {
                int32_t index;
                zynsFind_Z_8u(units(t), units(sub), &index);
                sink(index);
            });
            add(name("Find_Z_8u", size, detail, planted, "strstr"), size,
                [t, sub] { benchmark::DoNotOptimize(std::strstr(t.c_str(), sub.c_str())); });
            const std::u16string w = widen(t);
            add(name("Find_16u", size, detail, planted, "zynch"), 2 * size, [w, wideSub] {
                int32_t index;
                zynsFind_16u(units(w), length(w), units(wideSub), length(wideSub), &index);
                sink(index);
            });
            add(name("Find_16u", size, detail, planted, "u16string_view::find"), 2 * size,
                [w, wideSub] { sink(static_cast<int32_t>(std::u16string_view(w).find(wideSub))); });
            add(name("Find_Z_16u", size, detail, planted, "zynch"), 2 * size, [w, wideSub] {
                int32_t index;
                zynsFind_Z_16u(units(w), units(wideSub), &index);
                sink(index);
            });
            add(name("Find_Z_16u", size, detail, planted, "u16string_view::find"), 2 * size, [w, wideSub] {
                sink(static_cast<int32_t>(std::u16string_view(w.c_str()).find(std::u16string_view(wideSub.c_str()))));
            });
        }
        {
            const std::string t = text(size, sub, true, planted);
            add(name("FindRev_8u", size, detail, planted, "zynch"), size, [t, sub] {
                int32_t index;
                zynsFindRev_8u(units(t), length(t), units(sub), length(sub), &index);
                sink(index);
            });
            add(name("FindRev_8u", size, detail, planted, "string_view::rfind"), size,
                [t, sub] { sink(static_cast<int32_t>(std::string_view(t).rfind(sub))); });
            const std::u16string w = widen(t);
            add(name("FindRev_16u", size, detail, planted, "zynch"), 2 * size, [w, wideSub] {
                int32_t index;
                zynsFindRev_16u(units(w), length(w), units(wideSub), length(wideSub), &index);
                sink(index);
            });
            add(name("FindRev_16u", size, detail, planted, "u16string_view::rfind"), 2 * size,
                [w, wideSub] { sink(static_cast<int32_t>(std::u16string_view(w).rfind(wideSub))); });
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (size_t size : zyn::bench::standardSizes())
        for (bool planted : {true, false}) {
            characterSearch(size, planted);
            setSearch(size, planted);
            substringSearch(size, planted);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
