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
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "bench/common.h"
#include "zynch.h"

namespace {

using zyn::bench::add;

// The lengths 2, 8 and 32 end up in the case names as "/n2", "/n8" and "/n32". A needle that also
// occurred in the prose would end the scan early and spoil both the "end" and the "none" case.
const char* const kNeedles[] = {"sx", "tideways", "she remembered the purple kettle"};
const char* const kSets[] = {"<>{}", "+<=>\\^_`{|}~\x01\x02\x03"};
// Planted by characterSearch. It is also a member of the second set above, so prose that contained
// it would disturb the set searches as well.
constexpr char kAbsent = '|';

// The pointer refers to the string's own storage, so it holds only while that string is alive and
// unchanged. The zero that std::string keeps after its last character is reachable through it,
// which the _Z_ exports depend on.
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

// Turns each char into one unit without decoding, which is right for ASCII only. Text and needle
// go through it alike, so a match keeps its index in the 16-bit form.
std::u16string widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Text of `size` bytes with `piece` written over its end (forward) or its
// start (backward), or left out.
std::string text(size_t size, const std::string& piece, bool backward, bool planted)
{
    // The piece overwrites as many characters as it has, so the length stays the same whether
    // planted or not. With size 16 and "tideways", a forward text gets it at 8 to 15 and a
    // backward text at 0 to 7. The piece must not be longer than size, or the unsigned subtraction
    // wraps round.
    std::string out = zyn::bench::englishText(size);
    if (planted)
        out.replace(backward ? 0 : size - piece.size(), piece.size(), piece);
    return out;
}

// Makes the index count as used, so that the compiler can't drop the search that produced it.
void sink(int32_t index)
{
    benchmark::DoNotOptimize(index);
}

// One case of one export: zynch and its peers on the same strings.
class Case {
public:
    // Builds the name up to the implementation, such as "Find_8u/1024/n8/end/", so zynch and its
    // peers differ in the last part only. The size in the name counts characters, while bytes is
    // the amount of text read: 16-bit cases pass twice the size. "/end/" also labels backward
    // searches, whose match lies at the start.
    Case(const char* fn, size_t size, const std::string& detail, bool planted, size_t bytes)
        : prefix_(std::string(fn) + "/" + std::to_string(size) + detail + (planted ? "/end/" : "/none/")),
          bytes_(bytes)
    {
    }
    // The body must own all it uses: the benchmarks run from main, long after the strings of the
    // registering function are gone.
    void run(const char* impl, std::function<void()> body) const { add(prefix_ + impl, bytes_, std::move(body)); }

private:
    std::string prefix_;
    size_t bytes_;
};

// Bodies that call an export and keep its result.
template <class Fn, class S, class Unit>
std::function<void()> withUnit(Fn fn, S t, Unit val)
{
    // Captures by value, so each body carries its own copy of the text. units and length are
    // applied inside the body, to that copy; a pointer taken outside would dangle once the
    // parameter is destroyed.
    return [fn, t, val] {
        int32_t index;
        fn(units(t), length(t), val, &index);
        sink(index);
    };
}
// Text and second string share the type S, so mixing an 8-bit text with a 16-bit needle doesn't
// compile. Serves both the substring and the set exports, which take their arguments in the same
// order.
template <class Fn, class S>
std::function<void()> withString(Fn fn, S t, S other)
{
    return [fn, t, other] {
        int32_t index;
        fn(units(t), length(t), units(other), length(other), &index);
        sink(index);
    };
}
// For the exports that get no length and stop at the terminating zero. The text must therefore
// hold no zero of its own, or the scan would end there.
template <class Fn, class S, class Other>
std::function<void()> terminated(Fn fn, S t, Other other)
{
    return [fn, t, other] {
        int32_t index;
        // Other is either a single character or a string. The choice has to be made at compile
        // time, because units has no overload for a character and the other branch would not
        // compile.
        if constexpr (std::is_integral_v<Other>)
            fn(units(t), other, &index);
        else
            fn(units(t), units(other), &index);
        sink(index);
    };
}

// Uses one text with the match at its end for the forward searches and a second with the match at
// its start for the backward ones, so that either direction crosses the whole text.
void characterSearch(size_t size, bool planted)
{
    const std::string piece(1, kAbsent);
    const Zyn8u val = static_cast<Zyn8u>(kAbsent);
    // Kept as char16_t for the string view peers; the exports get the same value as Zyn16u.
    const char16_t wideVal = kAbsent;
    {
        const std::string t = text(size, piece, false, planted);
        const std::u16string w = widen(t);
        const Case c8("FindC_8u", size, "", planted, size), z8("FindC_Z_8u", size, "", planted, size);
        const Case c16("FindC_16u", size, "", planted, 2 * size), z16("FindC_Z_16u", size, "", planted, 2 * size);
        c8.run("zynch", withUnit(zynsFindC_8u, t, val));
        c8.run("memchr", [t] { benchmark::DoNotOptimize(std::memchr(t.data(), kAbsent, t.size())); });
        z8.run("zynch", terminated(zynsFindC_Z_8u, t, val));
        z8.run("strchr", [t] { benchmark::DoNotOptimize(std::strchr(t.c_str(), kAbsent)); });
        c16.run("zynch", withUnit(zynsFindC_16u, w, Zyn16u{wideVal}));
        c16.run("u16string_view::find", [w] { sink(static_cast<int32_t>(std::u16string_view(w).find(wideVal))); });
        z16.run("zynch", terminated(zynsFindC_Z_16u, w, Zyn16u{wideVal}));
        // The view is built from c_str(), without a length, so the peer has to look for the
        // terminator on every run, as befits a comparison with an export that isn't told the
        // length either.
        z16.run("u16string_view::find",
                [w] { sink(static_cast<int32_t>(std::u16string_view(w.c_str()).find(wideVal))); });
    }
    {
        const std::string t = text(size, piece, true, planted);
        const std::u16string w = widen(t);
        const Case c8("FindRevC_8u", size, "", planted, size), c16("FindRevC_16u", size, "", planted, 2 * size);
        c8.run("zynch", withUnit(zynsFindRevC_8u, t, val));
        // memrchr, like memmem further down, is a GNU extension and not part of the C++ library.
        c8.run("memrchr", [t] { benchmark::DoNotOptimize(memrchr(t.data(), kAbsent, t.size())); });
        c16.run("zynch", withUnit(zynsFindRevC_16u, w, Zyn16u{wideVal}));
        c16.run("u16string_view::rfind", [w] { sink(static_cast<int32_t>(std::u16string_view(w).rfind(wideVal))); });
    }
}

// Same layout as characterSearch, repeated for each set, with a forward and a backward text.
void setSearch(size_t size, bool planted)
{
    for (const char* members : kSets) {
        const std::string set = members;
        const std::u16string wideSet = widen(set);
        // Keeps the sets apart in the case names; the first one gives "/s4".
        const std::string detail = "/s" + std::to_string(set.size());
        // The last member is the one planted, '}' for the first set, so a search that compares the
        // members in order gets a hit only after trying all the others.
        const std::string piece(1, set.back());
        {
            const std::string t = text(size, piece, false, planted);
            const std::u16string w = widen(t);
            const Case c8("FindCAny_8u", size, detail, planted, size);
            const Case c16("FindCAny_16u", size, detail, planted, 2 * size);
            c8.run("zynch", withString(zynsFindCAny_8u, t, set));
            c8.run("string_view::find_first_of",
                   [t, set] { sink(static_cast<int32_t>(std::string_view(t).find_first_of(set))); });
            // strpbrk reads text and set up to their terminators, so neither may contain a zero.
            c8.run("strpbrk", [t, set] { benchmark::DoNotOptimize(std::strpbrk(t.c_str(), set.c_str())); });
            c16.run("zynch", withString(zynsFindCAny_16u, w, wideSet));
            c16.run("u16string_view::find_first_of",
                    [w, wideSet] { sink(static_cast<int32_t>(std::u16string_view(w).find_first_of(wideSet))); });
        }
        {
            const std::string t = text(size, piece, true, planted);
            const std::u16string w = widen(t);
            const Case c8("FindRevCAny_8u", size, detail, planted, size);
            const Case c16("FindRevCAny_16u", size, detail, planted, 2 * size);
            c8.run("zynch", withString(zynsFindRevCAny_8u, t, set));
            c8.run("string_view::find_last_of",
                   [t, set] { sink(static_cast<int32_t>(std::string_view(t).find_last_of(set))); });
            c16.run("zynch", withString(zynsFindRevCAny_16u, w, wideSet));
            c16.run("u16string_view::find_last_of",
                    [w, wideSet] { sink(static_cast<int32_t>(std::u16string_view(w).find_last_of(wideSet))); });
        }
    }
}

// Registers every needle that fits into the text, forward and backward. Only the forward search
// has zero-terminated forms here.
void substringSearch(size_t size, bool planted)
{
    for (const char* needle : kNeedles) {
        const std::string sub = needle;
        // At 16 characters the needle of 32 is left out, since text could not place it. The test
        // ignores planted, so "end" and "none" cover the same sizes.
        if (sub.size() > size)
            continue;
        const std::u16string wideSub = widen(sub);
        const std::string detail = "/n" + std::to_string(sub.size());
        {
            const std::string t = text(size, sub, false, planted);
            const std::u16string w = widen(t);
            const Case f8("Find_8u", size, detail, planted, size), z8("Find_Z_8u", size, detail, planted, size);
            const Case f16("Find_16u", size, detail, planted, 2 * size);
            const Case z16("Find_Z_16u", size, detail, planted, 2 * size);
            f8.run("zynch", withString(zynsFind_8u, t, sub));
            f8.run("memmem", [t, sub] { benchmark::DoNotOptimize(memmem(t.data(), t.size(), sub.data(), sub.size())); });
            f8.run("string_view::find", [t, sub] { sink(static_cast<int32_t>(std::string_view(t).find(sub))); });
            z8.run("zynch", terminated(zynsFind_Z_8u, t, sub));
            z8.run("strstr", [t, sub] { benchmark::DoNotOptimize(std::strstr(t.c_str(), sub.c_str())); });
            f16.run("zynch", withString(zynsFind_16u, w, wideSub));
            f16.run("u16string_view::find",
                    [w, wideSub] { sink(static_cast<int32_t>(std::u16string_view(w).find(wideSub))); });
            z16.run("zynch", terminated(zynsFind_Z_16u, w, wideSub));
            // Both views are measured from their terminators on each run, because the
            // zero-terminated export is given neither length.
            z16.run("u16string_view::find", [w, wideSub] {
                sink(static_cast<int32_t>(std::u16string_view(w.c_str()).find(std::u16string_view(wideSub.c_str()))));
            });
        }
        {
            // With the needle at the start, a search from the back meets it last.
            const std::string t = text(size, sub, true, planted);
            const std::u16string w = widen(t);
            const Case r8("FindRev_8u", size, detail, planted, size), r16("FindRev_16u", size, detail, planted, 2 * size);
            r8.run("zynch", withString(zynsFindRev_8u, t, sub));
            r8.run("string_view::rfind", [t, sub] { sink(static_cast<int32_t>(std::string_view(t).rfind(sub))); });
            r16.run("zynch", withString(zynsFindRev_16u, w, wideSub));
            r16.run("u16string_view::rfind",
                    [w, wideSub] { sink(static_cast<int32_t>(std::u16string_view(w).rfind(wideSub))); });
        }
    }
}

}  // namespace

// Registration must come before RunSpecifiedBenchmarks, which runs only what is registered by
// then. All texts for all sizes are thus built and held in memory up front, even when a filter on
// the command line selects a single case.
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
