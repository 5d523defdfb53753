// zynch.hpp: a header-only C++20 interface over the C interface of zynch.h.
//
// Text comes in as views: std::string_view, std::u8string_view for UTF-8
// text and std::u16string_view for the 16-bit families; buffers changed in
// place are std::span. Functions that return views into their argument
// delete the overloads that take a temporary std::string, whose views would
// dangle (as std::regex does).
//
// Errors are exceptions of type zynch::error, which carries the status code,
// its name and, for a pattern, the pattern and the byte offset of the syntax
// error. We chose exceptions over a result type because the failures are
// argument and pattern errors that a correct caller meets rarely and handles
// far from the call, because constructors of owners have no other way to
// fail, and because C++20 has no standard result type. Ordinary outcomes are
// never thrown: "not found" is npos or an empty std::optional, and a warning
// (a truncated split, for example) is part of the returned value.
//
// Regular expressions. A zynch::regex is compiled once and serves search,
// match, find_all and replace, which are const and may run from any number
// of threads at once. The C library writes its work areas into the compiled
// block during a search, so one block serves one search at a time; the regex
// therefore lends every search a block: the one it compiled when no other
// search holds it (one atomic exchange, no lock), otherwise a spare copy of
// the program, made the first time a search finds every block busy and kept
// for later searches. A regex searched by one thread at a time never copies;
// k threads searching at once cost k blocks. Whether a search takes the
// first match or every match is the block's option g, which the lent block
// gets set or cleared for each search (one store, below a nanosecond; a
// second block compiled with g would cost a compile and 40 KB for each
// block lent), so the option letters given at construction need no g, and
// a g there changes nothing.
//
// Allocation: the C calls allocate nothing. This header allocates where it
// returns a std::string, std::vector or match, for the compiled blocks of a
// regex (one, and one per further concurrent search) and of a pattern_set
// (a copy per slot), and for the records of a find_all range.
#ifndef ZYNCH_HPP
#define ZYNCH_HPP

#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zynch.h"

namespace zynch {

// The name of a status code ("StatusBadLength"), or "Status<unknown>".
constexpr const char* status_name(ZynStatus status) noexcept
{
    switch (status) {
    case StatusOk: return "StatusOk";
    case StatusRecordsTruncated: return "StatusRecordsTruncated";
    case StatusSourceLeftOver: return "StatusSourceLeftOver";
    case StatusPieceTruncated: return "StatusPieceTruncated";
    case StatusNoSuchId: return "StatusNoSuchId";
    case StatusZeroId: return "StatusZeroId";
    case StatusBadSize: return "StatusBadSize";
    case StatusBadFormat: return "StatusBadFormat";
    case StatusNullPointer: return "StatusNullPointer";
    case StatusSetFull: return "StatusSetFull";
    case StatusBadLength: return "StatusBadLength";
    case StatusRegExpBadEscape: return "StatusRegExpBadEscape";
    case StatusRegExpBadClass: return "StatusRegExpBadClass";
    case StatusRegExpBadReference: return "StatusRegExpBadReference";
    case StatusRegExpBadGroup: return "StatusRegExpBadGroup";
    case StatusRegExpBadQuantifier: return "StatusRegExpBadQuantifier";
    case StatusRegExpBadState: return "StatusRegExpBadState";
    case StatusRegExpBadOption: return "StatusRegExpBadOption";
    }
    return "Status<unknown>";
}

// What a status code reports, as the subject of a sentence.
constexpr const char* status_description(ZynStatus status) noexcept
{
    switch (status) {
    case StatusOk: return "success";
    case StatusRecordsTruncated: return "more records than the record array holds";
    case StatusSourceLeftOver: return "more text than the list has entries";
    case StatusPieceTruncated: return "a piece longer than its buffer";
    case StatusNoSuchId: return "an identifier that no slot carries";
    case StatusZeroId: return "the identifier 0";
    case StatusBadSize: return "a size or count out of range";
    case StatusBadFormat: return "a text format other than 0 and 1";
    case StatusNullPointer: return "a null pointer or a failed allocation";
    case StatusSetFull: return "a full pattern set";
    case StatusBadLength: return "a length or position out of range";
    case StatusRegExpBadEscape: return "a bad escape sequence";
    case StatusRegExpBadClass: return "a bad character class";
    case StatusRegExpBadReference: return "a reference to a group that does not exist";
    case StatusRegExpBadGroup: return "a bad or unbalanced group";
    case StatusRegExpBadQuantifier: return "a quantifier with nothing to repeat or bad bounds";
    case StatusRegExpBadState: return "a block that holds no compiled pattern";
    case StatusRegExpBadOption: return "an option letter other than s, m, i, x and g";
    }
    return "an unknown status";
}

// A failed call. what() is a sentence naming the status; for an error in a
// pattern or a replacement format it gives the offset and, on two more
// lines, the text (control characters shown as '?') with a caret under the
// character at the offset:
//   a bad or unbalanced group at offset 8 of the pattern (StatusRegExpBadGroup)
//     Holmes (
//             ^
class error : public std::runtime_error {
public:
    // An error at byte `offset` (-1: none) of `text`, a pattern or (with
    // kind "format") a replacement format.
    explicit error(ZynStatus status, int32_t offset = -1, std::string_view text = {},
                   std::string_view kind = "pattern")
        : std::runtime_error(located(status, offset, text, kind)),
          status_(status),
          offset_(offset < 0 ? -1 : offset),
          text_(text.empty() ? nullptr : std::make_shared<const std::string>(text))
    {
    }

    ZynStatus status() const noexcept { return status_; }
    const char* name() const noexcept { return status_name(status_); }
    // Byte offset of a pattern or format error, -1 for other errors.
    int32_t offset() const noexcept { return offset_; }
    // The pattern or format of such an error, empty for other errors.
    std::string_view pattern() const noexcept { return text_ ? std::string_view(*text_) : std::string_view(); }

private:
    static std::string sentence(ZynStatus status)
    {
        return std::string(status_description(status)) + " (" + status_name(status) + ")";
    }
    static std::string located(ZynStatus status, int32_t offset, std::string_view text, std::string_view kind)
    {
        // The offset of an option error is that of the option string.
        if (status == StatusRegExpBadOption || offset < 0)
            return sentence(status);
        const bool format = kind == "format" && status == StatusRegExpBadReference;
        std::string message = format ? "a '$' followed by neither '&' nor a group number from 1"
                                     : status_description(status);
        message += " at offset " + std::to_string(offset) + " of the " + std::string(kind) + " (" +
                   status_name(status) + ")";
        if (text.empty())
            return message;
        message += "\n  ";
        // The caret counts UTF-8 characters, as a terminal shows them.
        std::size_t column = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            message += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
            if (i < static_cast<std::size_t>(offset) && (c & 0xC0) != 0x80)
                ++column;
        }
        return message + "\n  " + std::string(column, ' ') + "^";
    }

    ZynStatus status_;
    int32_t offset_ = -1;
    std::shared_ptr<const std::string> text_;  // shared: copying an exception must not throw
};

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

namespace detail {

inline void check(ZynStatus status)
{
    if (status < 0)
        throw error(status);
}

// The C interface counts in signed 32-bit lengths.
inline int32_t length(std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw error(StatusBadLength);
    return static_cast<int32_t>(size);
}

inline std::size_t position(int32_t index)
{
    return index < 0 ? npos : static_cast<std::size_t>(index);
}

// The C functions of each unit width, so that every operation is written
// once. UTF-8 text (char8_t) goes through the 8-bit functions.
template <class Char>
struct api;

template <>
struct api<char> {
    using unit = Zyn8u;
    static constexpr auto find = &zynsFind_8u;
    static constexpr auto find_rev = &zynsFindRev_8u;
    static constexpr auto find_c = &zynsFindC_8u;
    static constexpr auto find_rev_c = &zynsFindRevC_8u;
    static constexpr auto find_any = &zynsFindCAny_8u;
    static constexpr auto find_rev_any = &zynsFindRevCAny_8u;
    static constexpr auto compare = &zynsCompare_8u;
    static constexpr auto equal = &zynsEqual_8u;
    static constexpr auto compare_latin = &zynsCompareIgnoreCaseLatin_8u;
    static constexpr auto lower_latin = &zynsLowercaseLatin_8u_I;
    static constexpr auto upper_latin = &zynsUppercaseLatin_8u_I;
    static constexpr auto hash = &zynsHash_8u32u;
    static constexpr auto hash_sj2 = &zynsHashSJ2_8u32u;
    static constexpr auto hash_mscs = &zynsHashMSCS_8u32u;
    static constexpr auto trim_c = &zynsTrimC_8u;
    static constexpr auto trim_any = &zynsTrimCAny_8u;
    static constexpr auto trim_start_any = &zynsTrimStartCAny_8u;
    static constexpr auto trim_end_any = &zynsTrimEndCAny_8u;
    static constexpr auto insert = &zynsInsert_8u;
    static constexpr auto remove = &zynsRemove_8u;
    static constexpr auto concat = &zynsConcat_8u;
    static constexpr auto concat_list = &zynsConcat_8u_D2L;
    static constexpr auto concat_joined = &zynsConcatC_8u_D2L;
    static constexpr auto split = &zynsSplitC_8u_D2L;
};

template <>
struct api<char8_t> : api<char> {};

template <>
struct api<char16_t> {
    using unit = Zyn16u;
    static constexpr auto find = &zynsFind_16u;
    static constexpr auto find_rev = &zynsFindRev_16u;
    static constexpr auto find_c = &zynsFindC_16u;
    static constexpr auto find_rev_c = &zynsFindRevC_16u;
    static constexpr auto find_any = &zynsFindCAny_16u;
    static constexpr auto find_rev_any = &zynsFindRevCAny_16u;
    static constexpr auto compare = &zynsCompare_16u;
    static constexpr auto equal = &zynsEqual_16u;
    static constexpr auto compare_latin = &zynsCompareIgnoreCaseLatin_16u;
    static constexpr auto lower_latin = &zynsLowercaseLatin_16u_I;
    static constexpr auto upper_latin = &zynsUppercaseLatin_16u_I;
    static constexpr auto hash = &zynsHash_16u32u;
    static constexpr auto hash_sj2 = &zynsHashSJ2_16u32u;
    static constexpr auto hash_mscs = &zynsHashMSCS_16u32u;
    static constexpr auto trim_c = &zynsTrimC_16u;
    static constexpr auto trim_any = &zynsTrimCAny_16u;
    static constexpr auto trim_start_any = &zynsTrimStartCAny_16u;
    static constexpr auto trim_end_any = &zynsTrimEndCAny_16u;
    static constexpr auto insert = &zynsInsert_16u;
    static constexpr auto remove = &zynsRemove_16u;
    static constexpr auto concat = &zynsConcat_16u;
    static constexpr auto concat_list = &zynsConcat_16u_D2L;
    static constexpr auto concat_joined = &zynsConcatC_16u_D2L;
    static constexpr auto split = &zynsSplitC_16u_D2L;
};

template <class Char>
concept unit_char = std::is_same_v<Char, char> || std::is_same_v<Char, char8_t> || std::is_same_v<Char, char16_t>;

// The 8-bit text of the pattern functions: bytes or UTF-8.
template <class Char>
concept byte_char = std::is_same_v<Char, char> || std::is_same_v<Char, char8_t>;

template <unit_char Char>
using unit_of = typename api<Char>::unit;

// An empty view may have a null data pointer, which the C interface rejects
// whatever the length.
template <unit_char Char>
const unit_of<Char>* units(std::basic_string_view<Char> s) noexcept
{
    static constexpr Char empty{};
    return reinterpret_cast<const unit_of<Char>*>(s.data() ? s.data() : &empty);
}
template <unit_char Char>
unit_of<Char>* units(std::span<Char> s) noexcept
{
    static Char empty{};  // never written: its span is empty
    return reinterpret_cast<unit_of<Char>*>(s.data() ? s.data() : &empty);
}
template <unit_char Char>
unit_of<Char>* units(std::basic_string<Char>& s) noexcept
{
    return reinterpret_cast<unit_of<Char>*>(s.data());
}

// The unit type of a string argument: strings, views, pointers and arrays
// of char, char8_t or char16_t, so that literals and std::string go to the
// same function as views.
template <class T>
struct char_of {};
template <class C, class Traits, class Alloc>
struct char_of<std::basic_string<C, Traits, Alloc>> {
    using type = C;
};
template <class C, class Traits>
struct char_of<std::basic_string_view<C, Traits>> {
    using type = C;
};
template <class C>
struct char_of<C*> {
    using type = std::remove_const_t<C>;
};
template <class C, std::size_t N>
struct char_of<C[N]> {
    using type = std::remove_const_t<C>;
};
template <class T>
using char_of_t = typename char_of<std::remove_cvref_t<T>>::type;

template <class T>
concept text = requires { typename char_of_t<T>; } && unit_char<char_of_t<T>> &&
               std::convertible_to<const T&, std::basic_string_view<char_of_t<T>>>;

template <class A, class B>
concept same_text = text<A> && text<B> && std::is_same_v<char_of_t<A>, char_of_t<B>>;

template <text T>
std::basic_string_view<char_of_t<T>> view(const T& s)
{
    return std::basic_string_view<char_of_t<T>>(s);
}

// A temporary std::string or std::u8string: views into it would dangle.
template <class S>
concept temporary_string = !std::is_lvalue_reference_v<S> &&
                           (std::is_same_v<std::remove_cvref_t<S>, std::string> ||
                            std::is_same_v<std::remove_cvref_t<S>, std::u8string>);

}  // namespace detail

// The version record of the variant selected at load.
inline const ZynVersionRecord& version() noexcept
{
    return *zynchGetLibVersion();
}

// Search: the position of the first (find) or last (rfind) occurrence, npos
// when there is none. An empty needle or set is never found. Strings are
// views, std::string or literals of char, char8_t or char16_t; both
// arguments of one call have the same unit type.
namespace detail {
template <class Fn, class... Args>
std::size_t index_of(Fn fn, Args... args)
{
    int32_t index = -1;
    check(fn(args..., &index));
    return position(index);
}
}  // namespace detail

template <detail::text S, detail::text Sub>
    requires detail::same_text<S, Sub>
std::size_t find(const S& s, const Sub& sub)
{
    using namespace detail;
    const auto a = view(s);
    const auto b = view(sub);
    return index_of(api<char_of_t<S>>::find, units(a), length(a.size()), units(b), length(b.size()));
}
template <detail::text S, detail::text Sub>
    requires detail::same_text<S, Sub>
std::size_t rfind(const S& s, const Sub& sub)
{
    using namespace detail;
    const auto a = view(s);
    const auto b = view(sub);
    return index_of(api<char_of_t<S>>::find_rev, units(a), length(a.size()), units(b), length(b.size()));
}
template <detail::text S>
std::size_t find(const S& s, detail::char_of_t<S> c)
{
    using namespace detail;
    const auto a = view(s);
    return index_of(api<char_of_t<S>>::find_c, units(a), length(a.size()), static_cast<unit_of<char_of_t<S>>>(c));
}
template <detail::text S>
std::size_t rfind(const S& s, detail::char_of_t<S> c)
{
    using namespace detail;
    const auto a = view(s);
    return index_of(api<char_of_t<S>>::find_rev_c, units(a), length(a.size()),
                    static_cast<unit_of<char_of_t<S>>>(c));
}
// The first (last) unit that belongs to `set`.
template <detail::text S, detail::text Set>
    requires detail::same_text<S, Set>
std::size_t find_any(const S& s, const Set& set)
{
    using namespace detail;
    const auto a = view(s);
    const auto b = view(set);
    return index_of(api<char_of_t<S>>::find_any, units(a), length(a.size()), units(b), length(b.size()));
}
template <detail::text S, detail::text Set>
    requires detail::same_text<S, Set>
std::size_t rfind_any(const S& s, const Set& set)
{
    using namespace detail;
    const auto a = view(s);
    const auto b = view(set);
    return index_of(api<char_of_t<S>>::find_rev_any, units(a), length(a.size()), units(b), length(b.size()));
}

// Comparison. The C functions compare strings of one length; here the common
// prefix decides, then the shorter string comes first (as std::string_view
// compares). compare gives the difference of the first differing units.
namespace detail {
template <class Char, class Fn>
int compare_with(Fn fn, std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    int32_t result = 0;
    check(fn(units(a), units(b), length(common), &result));
    if (result != 0)
        return result;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
}  // namespace detail

template <detail::text A, detail::text B>
    requires detail::same_text<A, B>
int compare(const A& a, const B& b)
{
    using Char = detail::char_of_t<A>;
    return detail::compare_with<Char>(detail::api<Char>::compare, detail::view(a), detail::view(b));
}
// Ignoring the case of the 26 Latin letters.
template <detail::text A, detail::text B>
    requires detail::same_text<A, B>
int compare_icase_latin(const A& a, const B& b)
{
    using Char = detail::char_of_t<A>;
    return detail::compare_with<Char>(detail::api<Char>::compare_latin, detail::view(a), detail::view(b));
}
// Ignoring case through the Unicode table of to_lower.
inline int compare_icase(std::u16string_view a, std::u16string_view b)
{
    return detail::compare_with<char16_t>(&zynsCompareIgnoreCase_16u, a, b);
}
template <detail::text A, detail::text B>
    requires detail::same_text<A, B>
bool equal(const A& first, const B& second)
{
    using namespace detail;
    const auto a = view(first);
    const auto b = view(second);
    if (a.size() != b.size())
        return false;
    int32_t result = 0;
    check(api<char_of_t<A>>::equal(units(a), units(b), length(a.size()), &result));
    return result != 0;
}

// Case conversion in place. The Latin forms change only 'A'..'Z' / 'a'..'z';
// to_lower and to_upper map every 16-bit unit through the Unicode table.
namespace detail {
template <class Char, class Fn>
void in_place(Fn fn, std::span<Char> s)
{
    check(fn(units(s), length(s.size())));
}
}  // namespace detail
inline void to_lower_latin(std::span<char> s) { detail::in_place(detail::api<char>::lower_latin, s); }
inline void to_upper_latin(std::span<char> s) { detail::in_place(detail::api<char>::upper_latin, s); }
inline void to_lower_latin(std::span<char8_t> s) { detail::in_place(detail::api<char8_t>::lower_latin, s); }
inline void to_upper_latin(std::span<char8_t> s) { detail::in_place(detail::api<char8_t>::upper_latin, s); }
inline void to_lower_latin(std::span<char16_t> s) { detail::in_place(detail::api<char16_t>::lower_latin, s); }
inline void to_upper_latin(std::span<char16_t> s) { detail::in_place(detail::api<char16_t>::upper_latin, s); }
inline void to_lower(std::span<char16_t> s) { detail::in_place(&zynsLowercase_16u_I, s); }
inline void to_upper(std::span<char16_t> s) { detail::in_place(&zynsUppercase_16u_I, s); }

// Hashes: plain (h << 1 ^ c), sj2 (h * 31 + c), mscs (from 5381, h * 33 ^ c,
// ending at the first zero unit).
enum class hash_kind { plain, sj2, mscs };

template <detail::text S>
uint32_t hash(const S& s, hash_kind kind = hash_kind::plain)
{
    using A = detail::api<detail::char_of_t<S>>;
    const auto a = detail::view(s);
    auto fn = kind == hash_kind::plain ? A::hash : (kind == hash_kind::sj2 ? A::hash_sj2 : A::hash_mscs);
    Zyn32u result = 0;
    detail::check(fn(detail::units(a), detail::length(a.size()), &result));
    return result;
}

// UTF conversion into a caller's buffer: the source units consumed and the
// destination units written; conversion stops before the first character
// that does not fit. Malformed input passes through (see zynch.h).
struct convert_result {
    std::size_t consumed;
    std::size_t written;
};

enum class byte_order { native, swapped };

namespace detail {
template <byte_char Char>
convert_result convert_to_16(std::basic_string_view<Char> src, std::span<char16_t> dst, byte_order order)
{
    int32_t srcLen = length(src.size());
    int32_t dstLen = length(dst.size());
    check(zynsConvertUTF_8u16u(units(src), &srcLen, units(dst), &dstLen, order == byte_order::swapped));
    return {static_cast<std::size_t>(srcLen), static_cast<std::size_t>(dstLen)};
}
template <byte_char Char>
convert_result convert_to_8(std::u16string_view src, std::span<Char> dst, byte_order order)
{
    int32_t srcLen = length(src.size());
    int32_t dstLen = length(dst.size());
    check(zynsConvertUTF_16u8u(units(src), &srcLen, units(dst), &dstLen, order == byte_order::swapped));
    return {static_cast<std::size_t>(srcLen), static_cast<std::size_t>(dstLen)};
}
// Whole strings: a UTF-8 string needs at most one unit per byte, a UTF-16
// string at most three bytes per unit.
template <byte_char Char>
std::basic_string<Char> to_8(std::u16string_view src, byte_order order)
{
    std::basic_string<Char> out(src.size() * 3, Char());
    out.resize(convert_to_8(src, std::span<Char>(out), order).written);
    return out;
}
}  // namespace detail

inline convert_result convert(std::string_view src, std::span<char16_t> dst, byte_order order = byte_order::native)
{
    return detail::convert_to_16(src, dst, order);
}
inline convert_result convert(std::u8string_view src, std::span<char16_t> dst,
                              byte_order order = byte_order::native)
{
    return detail::convert_to_16(src, dst, order);
}
inline convert_result convert(std::u16string_view src, std::span<char> dst, byte_order order = byte_order::native)
{
    return detail::convert_to_8(src, dst, order);
}
inline convert_result convert(std::u16string_view src, std::span<char8_t> dst,
                              byte_order order = byte_order::native)
{
    return detail::convert_to_8(src, dst, order);
}
template <detail::text S>
    requires detail::byte_char<detail::char_of_t<S>>
std::u16string to_utf16(const S& s, byte_order order = byte_order::native)
{
    const auto src = detail::view(s);
    std::u16string out(src.size(), u'\0');
    out.resize(detail::convert_to_16(src, std::span<char16_t>(out), order).written);
    return out;
}
inline std::string to_utf8(std::u16string_view src, byte_order order = byte_order::native)
{
    return detail::to_8<char>(src, order);
}
inline std::u8string to_u8string(std::u16string_view src, byte_order order = byte_order::native)
{
    return detail::to_8<char8_t>(src, order);
}

// Split at every delimiter unit: a delimiter at the start or two in a row
// give empty pieces, one at the very end gives none, an empty string no
// piece at all.
template <detail::text S>
std::vector<std::basic_string<detail::char_of_t<S>>> split(const S& text, detail::char_of_t<S> delim)
{
    using Char = detail::char_of_t<S>;
    using unit = detail::unit_of<Char>;
    auto s = detail::view(text);
    std::vector<std::basic_string<Char>> pieces;
    // One entry per call, its capacity the whole rest, so that no piece is
    // ever cut; the buffer is reused for every piece.
    std::basic_string<Char> buffer(s.size(), Char());
    unit* target = detail::units(buffer);
    while (!s.empty()) {
        int32_t capacity = detail::length(s.size());
        int32_t count = 1;
        detail::check(
            detail::api<Char>::split(detail::units(s), capacity, static_cast<unit>(delim), &target, &capacity, &count));
        const std::size_t piece = static_cast<std::size_t>(capacity);
        pieces.emplace_back(buffer.data(), piece);
        s.remove_prefix(piece < s.size() ? piece + 1 : s.size());
    }
    return pieces;
}

// Trimming: the string without the units equal to `c`, or belonging to
// `set`, at both ends (trim) or at one end (trim_start, trim_end).
namespace detail {
template <class Char, class Fn, class... Args>
std::basic_string<Char> trimmed(Fn fn, std::basic_string_view<Char> s, Args... args)
{
    std::basic_string<Char> out(s.size(), Char());
    int32_t kept = 0;
    check(fn(units(s), length(s.size()), args..., units(out), &kept));
    out.resize(static_cast<std::size_t>(kept));
    return out;
}
template <class Char>
std::basic_string<Char> trimmed_any(int end, std::basic_string_view<Char> s, std::basic_string_view<Char> set)
{
    using A = api<Char>;
    const auto fn = end == 0 ? A::trim_any : (end < 0 ? A::trim_start_any : A::trim_end_any);
    return trimmed(fn, s, units(set), length(set.size()));
}
}  // namespace detail

template <detail::text S>
std::basic_string<detail::char_of_t<S>> trim(const S& s, detail::char_of_t<S> c)
{
    using Char = detail::char_of_t<S>;
    return detail::trimmed(detail::api<Char>::trim_c, detail::view(s), static_cast<detail::unit_of<Char>>(c));
}
template <detail::text S, detail::text Set>
    requires detail::same_text<S, Set>
std::basic_string<detail::char_of_t<S>> trim(const S& s, const Set& set)
{
    return detail::trimmed_any(0, detail::view(s), detail::view(set));
}
template <detail::text S, detail::text Set>
    requires detail::same_text<S, Set>
std::basic_string<detail::char_of_t<S>> trim_start(const S& s, const Set& set)
{
    return detail::trimmed_any(-1, detail::view(s), detail::view(set));
}
template <detail::text S, detail::text Set>
    requires detail::same_text<S, Set>
std::basic_string<detail::char_of_t<S>> trim_end(const S& s, const Set& set)
{
    return detail::trimmed_any(1, detail::view(s), detail::view(set));
}

// Editing: a new string with `ins` inserted before position `at` (at most
// the length), or without the `count` units from `at` (which must lie in
// the string); zynch::error with StatusBadLength otherwise.
template <detail::text S, detail::text Ins>
    requires detail::same_text<S, Ins>
std::basic_string<detail::char_of_t<S>> insert(const S& text, std::size_t at, const Ins& ins)
{
    using namespace detail;
    const auto s = view(text);
    const auto i = view(ins);
    std::basic_string<char_of_t<S>> out(s.size() + i.size(), char_of_t<S>());
    check(api<char_of_t<S>>::insert(units(s), length(s.size()), units(i), length(i.size()), units(out),
                                    length(at)));
    return out;
}
template <detail::text S>
std::basic_string<detail::char_of_t<S>> remove(const S& text, std::size_t at, std::size_t count)
{
    using namespace detail;
    const auto s = view(text);
    if (at > s.size() || count > s.size() - at)
        throw error(StatusBadLength);
    std::basic_string<char_of_t<S>> out(s.size() - count, char_of_t<S>());
    check(api<char_of_t<S>>::remove(units(s), length(s.size()), units(out), length(at), length(count)));
    return out;
}

// Concatenation of two strings, of a list of strings, and of a list joined
// by a delimiter unit (an empty entry gives two delimiters in a row).
template <detail::text A, detail::text B>
    requires detail::same_text<A, B>
std::basic_string<detail::char_of_t<A>> concat(const A& first, const B& second)
{
    using namespace detail;
    const auto a = view(first);
    const auto b = view(second);
    std::basic_string<char_of_t<A>> out(a.size() + b.size(), char_of_t<A>());
    check(api<char_of_t<A>>::concat(units(a), length(a.size()), units(b), length(b.size()), units(out)));
    return out;
}

namespace detail {
template <class Char, class R>
std::basic_string<Char> concat_range(R&& pieces, const Char* delim)
{
    std::vector<const unit_of<Char>*> starts;
    std::vector<int32_t> lengths;
    std::size_t total = 0;
    for (const auto& piece : pieces) {
        const std::basic_string_view<Char> v(piece);
        starts.push_back(units(v));
        lengths.push_back(length(v.size()));
        total += v.size();
    }
    if (starts.empty())
        return {};
    if (delim != nullptr)
        total += starts.size() - 1;
    std::basic_string<Char> out(total, Char());
    unit_of<Char>* dst = units(out);
    const int32_t count = length(starts.size());
    if (delim != nullptr)
        check(api<Char>::concat_joined(starts.data(), lengths.data(), count, static_cast<unit_of<Char>>(*delim), dst));
    else
        check(api<Char>::concat_list(starts.data(), lengths.data(), count, dst));
    return out;
}
template <class R>
concept text_range = std::ranges::input_range<R> && text<std::ranges::range_value_t<R>>;
template <class R>
using range_char_t = char_of_t<std::ranges::range_value_t<R>>;
}  // namespace detail

template <detail::text_range R>
std::basic_string<detail::range_char_t<R>> concat(R&& pieces)
{
    return detail::concat_range<detail::range_char_t<R>>(std::forward<R>(pieces), nullptr);
}
template <detail::text_range R>
std::basic_string<detail::range_char_t<R>> concat(R&& pieces, detail::range_char_t<R> delim)
{
    return detail::concat_range<detail::range_char_t<R>>(std::forward<R>(pieces), &delim);
}
inline std::string concat(std::initializer_list<std::string_view> pieces) { return concat<>(pieces); }
inline std::string concat(std::initializer_list<std::string_view> pieces, char delim)
{
    return concat<>(pieces, delim);
}
inline std::u16string concat(std::initializer_list<std::u16string_view> pieces) { return concat<>(pieces); }
inline std::u16string concat(std::initializer_list<std::u16string_view> pieces, char16_t delim)
{
    return concat<>(pieces, delim);
}

// Regular expressions ------------------------------------------------------

class regex;
class pattern_set;
class format;
template <detail::byte_char Char>
class basic_match_range;

namespace detail {

struct match_access;

// Words of a compiled block or a replace state, which may lie at any
// address.
inline int32_t read_word(const unsigned char* block, std::size_t offset) noexcept
{
    int32_t value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}
inline void write_word(unsigned char* block, std::size_t offset, int32_t value) noexcept
{
    std::memcpy(block + offset, &value, sizeof value);
}
constexpr std::size_t header_word(ZynPatternHeaderWord word) noexcept
{
    return 4 * static_cast<std::size_t>(word);
}

}  // namespace detail

// One match: the whole match (k = 0) and its capturing groups (k = 1 ..
// size() - 1), as views into the searched text. A match owns its records
// and stays valid after later searches; it refers to the text, which must
// outlive it. A group that took no part is std::nullopt; k beyond the
// groups likewise.
template <detail::byte_char Char>
class basic_match {
public:
    using view_type = std::basic_string_view<Char>;

    basic_match() = default;

    // Number of capturing groups plus one, as std::match_results counts.
    std::size_t size() const noexcept { return records_.size(); }
    std::optional<view_type> operator[](std::size_t k) const noexcept
    {
        if (!matched(k))
            return std::nullopt;
        return view_type(reinterpret_cast<const Char*>(records_[k].start),
                         static_cast<std::size_t>(records_[k].length));
    }
    bool matched(std::size_t k) const noexcept { return k < records_.size() && records_[k].length >= 0; }
    // Offset of group k in the text, npos when it took no part.
    std::size_t position(std::size_t k = 0) const noexcept
    {
        return matched(k) ? static_cast<std::size_t>(reinterpret_cast<const Char*>(records_[k].start) - text_) : npos;
    }
    // Length of group k, 0 when it took no part.
    std::size_t length(std::size_t k = 0) const noexcept
    {
        return matched(k) ? static_cast<std::size_t>(records_[k].length) : 0;
    }
    // The text of group k, empty when it took no part.
    view_type str(std::size_t k = 0) const noexcept { return (*this)[k].value_or(view_type()); }

private:
    friend struct detail::match_access;
    std::vector<ZynMatchRecord> records_;
    const Char* text_ = nullptr;
};

using match = basic_match<char>;
using u8match = basic_match<char8_t>;

// A parsed replacement format: "$&" the whole match, "$n" group n (n >= 1),
// "\" makes the next byte literal. Parse one once to replace with it many
// times; regex::replace also takes the format text itself. Holds its own
// copy of the text, which the parsed state points into.
class format {
public:
    explicit format(std::string_view text)
    {
        if (text.find('\0') != std::string_view::npos)
            throw std::invalid_argument("zynch::format: the format holds a zero byte");
        const std::string copy(text);
        int32_t size = 0;
        detail::check(zynsRegExpReplaceGetSize(copy.c_str(), &size));
        state_size_ = static_cast<std::size_t>(size);
        block_ = std::make_unique<unsigned char[]>(state_size_ + copy.size() + 1);
        std::memcpy(block_.get() + state_size_, copy.c_str(), copy.size() + 1);
        const char* own = reinterpret_cast<const char*>(block_.get() + state_size_);
        const ZynStatus status = zynsRegExpReplaceInit(own, reinterpret_cast<ZynReplaceState*>(block_.get()));
        if (status == StatusRegExpBadReference)
            throw error(status, bad_reference(copy), copy, "format");
        detail::check(status);
    }
    explicit format(std::u8string_view text)
        : format(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))
    {
    }
    format(format&&) noexcept = default;
    format& operator=(format&&) noexcept = default;
    format(const format&) = delete;
    format& operator=(const format&) = delete;

    const ZynReplaceState* state() const noexcept { return reinterpret_cast<const ZynReplaceState*>(block_.get()); }

    // Bytes of the expansion for one match whose records are records[0 ..
    // available): the whole match, then its groups; groups that took no
    // part, or beyond `groups` or `available`, expand to nothing.
    std::size_t expanded_size(const ZynMatchRecord* records, std::size_t available, std::size_t groups) const
    {
        std::size_t size = 0;
        for_each_piece(records, available < groups ? available : groups,
                       [&](const void*, std::size_t bytes) { size += bytes; });
        return size;
    }
    template <detail::byte_char Char>
    void expand(const ZynMatchRecord* records, std::size_t available, std::size_t groups,
                std::basic_string<Char>& out) const
    {
        for_each_piece(records, available < groups ? available : groups, [&](const void* bytes, std::size_t size) {
            out.append(static_cast<const Char*>(bytes), size);
        });
    }

private:
    // The library reports no offset for a format error: it is the first '$'
    // followed by neither '&' nor a number from 1.
    static int32_t bad_reference(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
                continue;
            }
            if (text[i] != '$')
                continue;
            std::size_t end = i + 1;
            bool nonzero = false;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                nonzero = nonzero || text[end++] != '0';
            const bool whole = i + 1 < text.size() && text[i + 1] == '&';
            if (!whole && !nonzero)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    // The parsed state, laid out as zynch.h documents (ZynReplaceLayout).
    template <class Fn>
    void for_each_piece(const ZynMatchRecord* records, std::size_t available, Fn fn) const
    {
        const unsigned char* base = block_.get();
        const int32_t count = detail::read_word(base, ReplaceCountOffset);
        const unsigned char* items;
        std::memcpy(&items, base + ReplaceItemsOffset, sizeof items);
        for (int32_t i = 0; i < count; ++i) {
            const unsigned char* item = items + static_cast<std::size_t>(i) * ReplaceItemSize;
            const int32_t value = detail::read_word(item, ReplaceItemValueOffset);
            if (detail::read_word(item, ReplaceItemKindOffset) == ReplaceItemLiteral) {
                const char* text;
                std::memcpy(&text, item + ReplaceItemTextOffset, sizeof text);
                fn(text, static_cast<std::size_t>(value));
            } else if (static_cast<std::size_t>(value) < available && records[value].length > 0) {
                fn(records[value].start, static_cast<std::size_t>(records[value].length));
            }
        }
    }

    std::unique_ptr<unsigned char[]> block_;
    std::size_t state_size_ = 0;
};

namespace detail {

// A compiled pattern and the blocks lent to its searches (see the top of
// this file). The program is never changed after construction except by
// the setters, which the caller must not run while the pattern is searched.
class program {
public:
    program(std::string pattern, std::string_view options) : pattern_(std::move(pattern)), options_(options)
    {
        if (pattern_.find('\0') != std::string::npos || options_.find('\0') != std::string::npos)
            throw std::invalid_argument("zynch::regex: the pattern or the options hold a zero byte");
        int32_t size = 0;
        check(zynsRegExpGetSize(pattern_.c_str(), &size));
        size_ = static_cast<std::size_t>(size);
        home_ = std::make_unique<unsigned char[]>(size_);
        int32_t offset = -1;
        const ZynStatus status = zynsRegExpInit(pattern_.c_str(), options_.c_str(), state_of(home_.get()), &offset);
        if (status < 0)
            throw error(status, offset, pattern_);
        options_word_ = read_word(home_.get(), header_word(PatternWordOptions)) & ~PatternOptionGlobal;
        write_word(home_.get(), header_word(PatternWordOptions), options_word_);
        groups_ = static_cast<std::size_t>(read_word(home_.get(), header_word(PatternWordGroupCount)));
        // The header and the program: all of a block that outlasts a search.
        image_.assign(home_.get(), home_.get() + kHeaderBytes);
        image_.insert(image_.end(), home_.get() + PatternProgramOffset, home_.get() + size_);
    }
    program(const program&) = delete;
    program& operator=(const program&) = delete;

    const std::string& pattern() const noexcept { return pattern_; }
    // Records per match: the whole match and the capturing groups.
    std::size_t groups() const noexcept { return groups_; }
    int32_t match_limit() const noexcept { return read_word(image_.data(), header_word(PatternWordMatchLimit)); }
    int32_t step_format() const noexcept { return read_word(image_.data(), header_word(PatternWordFormat)); }

    void set_match_limit(int32_t limit)
    {
        check(zynsRegExpSetMatchLimit(limit, state_of(home_.get())));
        set_word(PatternWordMatchLimit, limit);
        if (anchored_)
            anchored_->set_match_limit(limit);
    }
    void set_format(int32_t format)
    {
        check(zynsRegExpSetFormat(format, state_of(home_.get())));
        set_word(PatternWordFormat, format);
        if (anchored_)
            anchored_->set_format(format);
    }

    // A block of its own for one search, given back when the lease ends.
    class lease {
    public:
        explicit lease(const program& p) : program_(p), block_(p.take()) {}
        ~lease() { program_.give_back(block_); }
        lease(const lease&) = delete;
        lease& operator=(const lease&) = delete;
        // The block, set for the first match or for every match.
        ZynPatternState* state(bool every) noexcept
        {
            write_word(block_, header_word(PatternWordOptions),
                       program_.options_word_ | (every ? PatternOptionGlobal : 0));
            return state_of(block_);
        }

    private:
        const program& program_;
        unsigned char* block_;
    };

    // A fresh block holding the program (without the option g): the spare
    // of a concurrent search, or the slot of a pattern set.
    std::unique_ptr<unsigned char[]> copy() const
    {
        auto block = std::make_unique<unsigned char[]>(size_);
        std::memcpy(block.get(), image_.data(), kHeaderBytes);
        std::memcpy(block.get() + PatternProgramOffset, image_.data() + kHeaderBytes, image_.size() - kHeaderBytes);
        return block;
    }

    // The pattern anchored at both ends of the text, compiled on first use.
    // "\E" ends a quotation left open; a line feed ends an x-mode comment
    // left open, and the "(?x)" before it makes it white space where none is.
    const program& anchored() const
    {
        std::call_once(anchored_once_, [this] {
            auto whole = std::make_unique<program>("\\A(?:" + pattern_ + "\\E(?x)\n)\\z", options_);
            whole->set_match_limit(match_limit());
            whole->set_format(step_format());
            anchored_ = std::move(whole);
        });
        return *anchored_;
    }

    static ZynPatternState* state_of(unsigned char* block) noexcept
    {
        return reinterpret_cast<ZynPatternState*>(block);
    }

private:
    static constexpr std::size_t kHeaderBytes = 4 * static_cast<std::size_t>(PatternHeaderWords);

    void set_word(ZynPatternHeaderWord word, int32_t value)
    {
        write_word(image_.data(), header_word(word), value);
        for (const auto& block : spares_)
            write_word(block.get(), header_word(word), value);
    }

    unsigned char* take() const
    {
        if (!home_busy_.exchange(true, std::memory_order_acquire))
            return home_.get();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            unsigned char* block = free_.back();
            free_.pop_back();
            return block;
        }
        spares_.push_back(copy());
        // give_back then never allocates.
        free_.reserve(spares_.size());
        return spares_.back().get();
    }
    void give_back(unsigned char* block) const noexcept
    {
        if (block == home_.get()) {
            home_busy_.store(false, std::memory_order_release);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(block);
    }

    std::string pattern_;
    std::string options_;
    std::size_t size_ = 0;
    std::size_t groups_ = 0;
    int32_t options_word_ = 0;  // without g
    std::vector<unsigned char> image_;
    std::unique_ptr<unsigned char[]> home_;
    mutable std::atomic<bool> home_busy_{false};
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<unsigned char[]>> spares_;
    mutable std::vector<unsigned char*> free_;
    mutable std::once_flag anchored_once_;
    mutable std::unique_ptr<program> anchored_;
};

struct match_access {
    template <byte_char Char>
    static basic_match<Char> make(std::vector<ZynMatchRecord> records, const Char* text)
    {
        basic_match<Char> m;
        m.records_ = std::move(records);
        m.text_ = text;
        return m;
    }
    template <byte_char Char>
    static const std::vector<ZynMatchRecord>& records(const basic_match<Char>& m) noexcept
    {
        return m.records_;
    }
    template <byte_char Char>
    static void assign(basic_match<Char>& m, const ZynMatchRecord* records, std::size_t count, const Char* text)
    {
        m.records_.assign(records, records + count);
        m.text_ = text;
    }
};

// The leftmost match in text[from ..), which the search sees as a text of
// its own; positions count from the start of `text`.
template <byte_char Char>
std::optional<basic_match<Char>> search_first(const program& p, std::basic_string_view<Char> text, std::size_t from)
{
    if (from > text.size())
        return std::nullopt;
    const Zyn8u* base = units(text);
    std::vector<ZynMatchRecord> records(p.groups());
    int32_t count = length(records.size());
    {
        program::lease lease(p);
        check(zynsRegExpFind_8u(base + from, length(text.size() - from), lease.state(false), records.data(), &count));
    }
    if (count == 0)
        return std::nullopt;
    return match_access::make(std::move(records), reinterpret_cast<const Char*>(base));
}

// The parsed empty format, which makes the replacement export a search
// that reports every match whole with its groups. Only read, so one serves
// every thread.
inline const ZynReplaceState* no_format() noexcept
{
    static const auto state = [] {
        std::array<unsigned char, ReplaceItemsOffset + sizeof(const char*)> block{};
        zynsRegExpReplaceInit(nullptr, reinterpret_cast<ZynReplaceState*>(block.data()));
        return block;
    }();
    return reinterpret_cast<const ZynReplaceState*>(state.data());
}

// The first `matches` matches of the library's all-matches search over the
// whole text, each as its whole match and its groups; the number found.
// The search sees the whole text at every call, so that anchors, \b and
// look-behinds see what one search of the text sees.
inline std::size_t search_every(const program& p, const Zyn8u* text, std::size_t size, std::size_t matches,
                                std::vector<ZynMatchRecord>& records)
{
    records.resize(matches * p.groups());
    int32_t count = length(records.size());
    program::lease lease(p);
    if (size == 0) {
        // The replacement export takes no empty text, which holds at most
        // the one empty match at its start: the first match.
        check(zynsRegExpFind_8u(text, 0, lease.state(false), records.data(), &count));
    } else {
        int32_t srcLen = length(size);
        Zyn8u sink = 0;
        int32_t dstLen = 1;
        check(zynsRegExpReplace_8u(text, &srcLen, &sink, &dstLen, records.data(), &count, lease.state(true),
                                   no_format()));
    }
    records.resize(static_cast<std::size_t>(count));
    return records.size() / p.groups();
}

// Record capacities of successive all-matches searches: each search starts
// over, so the capacity grows fourfold, and a range read to its end costs
// about 4/3 of one search.
inline constexpr std::size_t kFirstMatches = 16;
inline std::size_t capacity_limit(std::size_t groups) noexcept
{
    return static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) / groups;
}
inline std::size_t next_capacity(std::size_t capacity, std::size_t groups) noexcept
{
    const std::size_t limit = capacity_limit(groups);
    if (capacity == 0)
        return kFirstMatches < limit ? kFirstMatches : limit;
    return capacity < limit / 4 ? capacity * 4 : limit;
}

// Every match of the all-matches search; the number of matches. After a
// search that filled its records, the next one also takes at least what the
// matches found so far promise for the whole text, so that evenly spread
// matches need two searches.
inline std::size_t search_all(const program& p, const Zyn8u* text, std::size_t size,
                              std::vector<ZynMatchRecord>& records)
{
    const std::size_t groups = p.groups();
    const std::size_t limit = capacity_limit(groups);
    std::size_t capacity = next_capacity(0, groups);
    for (;;) {
        const std::size_t found = search_every(p, text, size, capacity, records);
        if (found < capacity || capacity == limit)
            return found;
        const ZynMatchRecord& last = records[(found - 1) * groups];
        const double reached = static_cast<double>(last.start - text) + static_cast<double>(last.length) + 1;
        const double promised = 1.25 * static_cast<double>(found) * static_cast<double>(size) / reached;
        capacity = next_capacity(capacity, groups);
        if (promised > static_cast<double>(capacity))
            capacity = promised < static_cast<double>(limit) ? static_cast<std::size_t>(promised) : limit;
    }
}

// The text with its first match, or every match, replaced by the expanded
// format.
template <byte_char Char>
std::basic_string<Char> replace_in(const program& p, std::basic_string_view<Char> text, const format& with,
                                   bool every)
{
    const Zyn8u* base = units(text);
    const std::size_t groups = p.groups();
    std::vector<ZynMatchRecord> records;
    std::size_t matches = 0;
    if (every) {
        matches = search_all(p, base, text.size(), records);
    } else if (auto first = search_first(p, text, 0)) {
        records = match_access::records(*first);
        matches = 1;
    }
    std::size_t size = text.size();
    for (std::size_t m = 0; m < matches; ++m) {
        size += with.expanded_size(&records[m * groups], groups, groups);
        size -= static_cast<std::size_t>(records[m * groups].length);
    }
    std::basic_string<Char> out;
    out.reserve(size);
    const Char* chars = reinterpret_cast<const Char*>(base);
    std::size_t end = 0;
    for (std::size_t m = 0; m < matches; ++m) {
        const ZynMatchRecord& whole = records[m * groups];
        const std::size_t start = static_cast<std::size_t>(whole.start - base);
        out.append(chars + end, start - end);
        with.expand(&records[m * groups], groups, groups, out);
        end = start + static_cast<std::size_t>(whole.length);
    }
    out.append(chars + end, text.size() - end);
    return out;
}

}  // namespace detail

// Every match of the library's all-matches search, lazily: the first
// matches are searched when the range is first read, and more (from the
// start of the text again, so that anchors and look-behinds see the whole
// text) when the iteration passes them. After an empty match the search
// tries a non-empty match at the same place, then goes on one byte further.
// The range shares the regex's compiled pattern, which so outlives the
// regex when need be (a range-for over regex(...).find_all(text) is safe),
// and refers to the text, which must outlive it. It is an input range, read
// through one iterator at a time.
template <detail::byte_char Char>
class basic_match_range {
public:
    class iterator {
    public:
        using iterator_concept = std::input_iterator_tag;
        using value_type = basic_match<Char>;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        const value_type& operator*() const noexcept { return match_; }
        const value_type* operator->() const noexcept { return &match_; }
        iterator& operator++()
        {
            ++index_;
            load();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& it, std::default_sentinel_t) noexcept { return it.range_ == nullptr; }

    private:
        friend class basic_match_range;
        explicit iterator(basic_match_range* range) : range_(range) { load(); }
        void load()
        {
            if (!range_->reach(index_)) {
                range_ = nullptr;
                return;
            }
            const std::size_t groups = range_->program_->groups();
            detail::match_access::assign(match_, range_->records_.data() + index_ * groups, groups,
                                         reinterpret_cast<const Char*>(range_->text_));
        }

        basic_match_range* range_ = nullptr;
        std::size_t index_ = 0;
        value_type match_;
    };

    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    friend class regex;
    basic_match_range(std::shared_ptr<const detail::program> p, std::basic_string_view<Char> text)
        : program_(std::move(p)), text_(detail::units(text)), size_(text.size())
    {
    }
    // Whether match `index` exists, searching further when it is beyond
    // the matches found so far.
    bool reach(std::size_t index)
    {
        while (index >= found_) {
            if (complete_)
                return false;
            capacity_ = detail::next_capacity(capacity_, program_->groups());
            found_ = detail::search_every(*program_, text_, size_, capacity_, records_);
            complete_ = found_ < capacity_ || capacity_ == detail::capacity_limit(program_->groups());
        }
        return true;
    }

    std::shared_ptr<const detail::program> program_;
    const Zyn8u* text_;
    std::size_t size_;
    std::vector<ZynMatchRecord> records_;
    std::size_t found_ = 0;
    std::size_t capacity_ = 0;
    bool complete_ = false;
};

using match_range = basic_match_range<char>;
using u8match_range = basic_match_range<char8_t>;

// A compiled pattern. Options: any of the letters s (dot matches a line
// feed), m (multi-line anchors), i (ignore case), x (extended); g is
// accepted and changes nothing, since each call says whether it takes the
// first match or every match. Text is bytes (std::string_view) or UTF-8
// (std::u8string_view, whose matches are u8match); start positions step by
// UTF-8 characters unless set_format(0) makes them step by bytes.
//
// Searching is const and safe from several threads at once (see the top of
// this file). The regex is move-only; a moved-from regex may only be
// assigned to or destroyed.
class regex {
public:
    explicit regex(std::string_view pattern, std::string_view options = {})
        : program_(std::make_shared<detail::program>(std::string(pattern), options))
    {
    }
    explicit regex(const char* pattern, std::string_view options = {})
        : regex(pattern != nullptr ? std::string_view(pattern) : throw error(StatusNullPointer), options)
    {
    }
    explicit regex(std::u8string_view pattern, std::string_view options = {})
        : regex(std::string_view(reinterpret_cast<const char*>(pattern.data()), pattern.size()), options)
    {
    }

    regex(regex&&) noexcept = default;
    regex& operator=(regex&&) noexcept = default;
    regex(const regex&) = delete;
    regex& operator=(const regex&) = delete;

    // The leftmost match, std::nullopt when there is none. With `from`, of
    // text[from ..), searched as a text of its own: anchors, \b and
    // look-behinds see `from` as the start; positions still count from the
    // start of `text`.
    std::optional<zynch::match> search(std::string_view text, std::size_t from = 0) const
    {
        return detail::search_first(*program_, text, from);
    }
    std::optional<u8match> search(std::u8string_view text, std::size_t from = 0) const
    {
        return detail::search_first(*program_, text, from);
    }
    template <class S>
        requires detail::temporary_string<S>
    void search(S&&, std::size_t = 0) const = delete;

    // A match of the whole text, as if the pattern were anchored at both
    // ends. The first use compiles that form once, inside one more
    // non-capturing group: a pattern already at the limit of 999 groups or
    // nesting levels makes it throw zynch::error (StatusRegExpBadGroup).
    std::optional<zynch::match> match(std::string_view text) const
    {
        return detail::search_first(program_->anchored(), text, 0);
    }
    std::optional<u8match> match(std::u8string_view text) const
    {
        return detail::search_first(program_->anchored(), text, 0);
    }
    template <class S>
        requires detail::temporary_string<S>
    void match(S&&) const = delete;

    // Every match, lazily (see basic_match_range).
    match_range find_all(std::string_view text) const { return match_range(program_, text); }
    u8match_range find_all(std::u8string_view text) const { return u8match_range(program_, text); }
    template <class S>
        requires detail::temporary_string<S>
    void find_all(S&&) const = delete;

    // The text with the first match (replace) or every match (replace_all)
    // replaced by the expanded format: "$&" the whole match, "$n" group n,
    // "\" makes the next byte literal; a group that took no part or does
    // not exist expands to nothing.
    std::string replace(std::string_view text, std::string_view with) const
    {
        return detail::replace_in(*program_, text, zynch::format(with), false);
    }
    std::string replace(std::string_view text, const zynch::format& with) const
    {
        return detail::replace_in(*program_, text, with, false);
    }
    std::u8string replace(std::u8string_view text, std::u8string_view with) const
    {
        return detail::replace_in(*program_, text, zynch::format(with), false);
    }
    std::u8string replace(std::u8string_view text, const zynch::format& with) const
    {
        return detail::replace_in(*program_, text, with, false);
    }
    std::string replace_all(std::string_view text, std::string_view with) const
    {
        return detail::replace_in(*program_, text, zynch::format(with), true);
    }
    std::string replace_all(std::string_view text, const zynch::format& with) const
    {
        return detail::replace_in(*program_, text, with, true);
    }
    std::u8string replace_all(std::u8string_view text, std::u8string_view with) const
    {
        return detail::replace_in(*program_, text, zynch::format(with), true);
    }
    std::u8string replace_all(std::u8string_view text, const zynch::format& with) const
    {
        return detail::replace_in(*program_, text, with, true);
    }

    const std::string& pattern() const noexcept { return program_->pattern(); }
    // Number of capturing groups (a match has one more record).
    std::size_t group_count() const noexcept { return program_->groups() - 1; }

    // The matcher's nesting limit (default 10000) and how start positions
    // step: 1 (default) by UTF-8 characters, 0 by bytes. Not while the
    // regex is searched.
    void set_match_limit(int32_t limit) { program_->set_match_limit(limit); }
    void set_format(int32_t format) { program_->set_format(format); }
    int32_t match_limit() const noexcept { return program_->match_limit(); }
    int32_t step_format() const noexcept { return program_->step_format(); }

private:
    friend class pattern_set;
    std::shared_ptr<detail::program> program_;
};

// A set of patterns searched together over one text: the leftmost match of
// every pattern, the slots divided among threads when the core library
// offers fewer threads than the set has slots. Each slot holds its own copy
// of the compiled pattern, made when it is added or modified, so the regex
// objects need not outlive the set and the slots search in parallel.
// Identifiers are nonzero and may repeat; modify and remove act on the
// lowest slot that carries one. One search of a set at a time.
template <detail::byte_char Char>
struct basic_set_match {
    int32_t id;
    std::size_t slot;
    basic_match<Char> found;  // the slot's leftmost match and its groups
};

class pattern_set {
public:
    using result = basic_set_match<char>;
    using u8result = basic_set_match<char8_t>;

    explicit pattern_set(std::size_t capacity) : blocks_(capacity)
    {
        const int32_t slots = detail::length(capacity);
        int32_t size = 0;
        detail::check(zynsRegExpMultiGetSize(slots, &size));
        block_ = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
        detail::check(zynsRegExpMultiInit(set(), slots));
    }
    pattern_set(pattern_set&&) noexcept = default;
    pattern_set& operator=(pattern_set&&) noexcept = default;
    pattern_set(const pattern_set&) = delete;
    pattern_set& operator=(const pattern_set&) = delete;

    // zynch::error with StatusZeroId for identifier 0, StatusSetFull when
    // every slot is in use, StatusNoSuchId when no slot carries `id`.
    void add(const regex& pattern, int32_t id)
    {
        auto block = pattern.program_->copy();
        detail::check(zynsRegExpMultiAdd(detail::program::state_of(block.get()), id, set()));
        adopt(std::move(block));
    }
    void modify(const regex& pattern, int32_t id)
    {
        auto block = pattern.program_->copy();
        detail::check(zynsRegExpMultiModify(detail::program::state_of(block.get()), id, set()));
        adopt(std::move(block));
    }
    void remove(int32_t id)
    {
        detail::check(zynsRegExpMultiDelete(id, set()));
        adopt(nullptr);
    }

    std::size_t capacity() const noexcept { return blocks_.size(); }
    // Slots in use.
    std::size_t size() const noexcept
    {
        std::size_t used = 0;
        for (const auto& block : blocks_)
            used += block != nullptr;
        return used;
    }

    // The slots whose pattern matches, in slot order, each with its match.
    std::vector<result> search(std::string_view text) { return search_in(text); }
    std::vector<u8result> search(std::u8string_view text) { return search_in(text); }
    template <class S>
        requires detail::temporary_string<S>
    void search(S&&) = delete;

private:
    ZynPatternSetState* set() noexcept { return reinterpret_cast<ZynPatternSetState*>(block_.get()); }

    static std::size_t groups_of(const unsigned char* block) noexcept
    {
        return static_cast<std::size_t>(detail::read_word(block, detail::header_word(PatternWordGroupCount)));
    }

    // Keeps the slot blocks in step with the set after a change: `block`
    // goes to the slot that now holds it, and a block no slot holds any
    // more is released.
    void adopt(std::unique_ptr<unsigned char[]> block)
    {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            const auto* held = reinterpret_cast<const unsigned char*>(set()->patterns[i]);
            if (block != nullptr && held == block.get())
                blocks_[i] = std::move(block);
            else if (held != blocks_[i].get())
                blocks_[i].reset();
        }
    }

    template <detail::byte_char Char>
    std::vector<basic_set_match<Char>> search_in(std::basic_string_view<Char> text)
    {
        const std::size_t slots = blocks_.size();
        std::vector<std::size_t> first(slots + 1, 0);  // of each slot's records
        for (std::size_t i = 0; i < slots; ++i)
            first[i + 1] = first[i] + (blocks_[i] ? groups_of(blocks_[i].get()) : 0);
        std::vector<ZynMatchRecord> records(first[slots]);
        std::vector<ZynMultiFindRecord> results(slots);
        for (std::size_t i = 0; i < slots; ++i) {
            results[i].count = detail::length(first[i + 1] - first[i]);
            results[i].records = records.data() + first[i];
        }
        const Zyn8u* base = detail::units(text);
        if (text.empty()) {
            // The set search takes no empty text: each slot on its own.
            for (std::size_t i = 0; i < slots; ++i)
                if (blocks_[i])
                    results[i].status = zynsRegExpFind_8u(base, 0, detail::program::state_of(blocks_[i].get()),
                                                          results[i].records, &results[i].count);
        } else {
            detail::check(zynsRegExpMultiFind_8u(base, detail::length(text.size()), results.data(), set()));
        }
        std::vector<basic_set_match<Char>> found;
        for (std::size_t i = 0; i < slots; ++i) {
            if (!blocks_[i])
                continue;
            detail::check(results[i].status);
            if (results[i].count == 0)
                continue;
            std::vector<ZynMatchRecord> own(results[i].records, results[i].records + results[i].count);
            found.push_back({set()->ids[i], i,
                             detail::match_access::make(std::move(own), reinterpret_cast<const Char*>(base))});
        }
        return found;
    }

    std::unique_ptr<unsigned char[]> block_;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;  // each slot's compiled pattern
};

}  // namespace zynch

#endif  // ZYNCH_HPP
