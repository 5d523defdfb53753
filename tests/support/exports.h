// The exports of frame/exports.def by unit width, for code that covers both
// widths with one template: a name with % in the place of the width
// ("zynsTrimC_%_I", "zynsHash_%32u") picks the 8-bit or the 16-bit export
// of the list, with its row of the dispatch table:
//
//     exportOf<U, "zynsFind_%">(src, len, sub, subLen, &index);
//     slotOf<Fn>(rowOf<U, "zynsFind_%">, slot);
//
// A name that the list does not have at that width fails to compile. The
// comma between the arguments splits a macro's argument: inside EXPECT_EQ
// and the like, name the function first (constexpr auto find = ...).
#ifndef ZYNCH_TESTS_SUPPORT_EXPORTS_H
#define ZYNCH_TESTS_SUPPORT_EXPORTS_H

#include <cstddef>
#include <string_view>

#include "frame/dispatch.h"
#include "zynch.h"

namespace zyn::test {

// A string literal as a template argument.
template <std::size_t N>
struct ExportName {
    char text[N];
    constexpr ExportName(const char (&name)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = name[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace exports_detail {

constexpr std::string_view kNames[] = {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) #name,
#include "frame/exports.def"
#undef ZYN_EXPORT
};

template <ZynExportRow row>
struct At;
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) \
    template <>                                              \
    struct At<ZynRow_##name> {                               \
        static constexpr auto fn = &::name;                  \
    };
#include "frame/exports.def"
#undef ZYN_EXPORT

// Whether `name` is `pattern` with its % replaced by `width`. Plain index
// loops: the library's string_view searches compare pointers, which GCC
// does not evaluate at compile time in sanitizer builds.
constexpr bool matches(std::string_view name, std::string_view pattern, std::string_view width)
{
    if (name.size() + 1 != pattern.size() + width.size())
        return false;
    std::size_t at = 0;
    while (at < pattern.size() && pattern[at] != '%')
        ++at;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char want = i < at                  ? pattern[i]
                          : i < at + width.size() ? width[i - at]
                                                  : pattern[i - width.size() + 1];
        if (name[i] != want)
            return false;
    }
    return true;
}

// The row whose name is `pattern` at `width`, or ZynExportCount.
constexpr ZynExportRow find(std::string_view pattern, std::string_view width)
{
    for (int row = 0; row < ZynExportCount; ++row)
        if (matches(kNames[row], pattern, width))
            return static_cast<ZynExportRow>(row);
    return ZynExportCount;
}

template <class U, ExportName pattern>
constexpr ZynExportRow row()
{
    static_assert(sizeof(U) == 1 || sizeof(U) == 2);
    constexpr ZynExportRow found = find(pattern.view(), sizeof(U) == 1 ? "8u" : "16u");
    static_assert(found != ZynExportCount, "no such export at this width");
    return found;
}

}  // namespace exports_detail

template <class U, ExportName pattern>
inline constexpr ZynExportRow rowOf = exports_detail::row<U, pattern>();

template <class U, ExportName pattern>
inline constexpr auto exportOf = exports_detail::At<rowOf<U, pattern>>::fn;

}  // namespace zyn::test

#endif
