// zynch.hpp: a header-only C++20 interface over the C interface of zynch.h.
//
// Strings are std::string_view and std::u16string_view, buffers written in
// place are std::span; compiled patterns are move-only owners.
//
// Errors are exceptions of type zynch::error, which carries the status code,
// its name and, for a pattern, the byte offset of the syntax error. We chose
// exceptions over a result type because the failures are argument and
// pattern errors that a correct caller meets rarely and handles far from the
// call, because constructors of owners have no other way to fail, and
// because C++20 has no standard result type. Ordinary outcomes are never
// thrown: "not found" is npos or an empty std::optional, and a warning
// (a truncated split, for example) is part of the returned value.
//
// Allocation: none beyond what the C calls document, except where a function
// returns a std::string, std::u16string or std::vector, and one block per
// zynch::regex (the compiled pattern and the records of one match, allocated
// once at construction).
#ifndef ZYNCH_HPP
#define ZYNCH_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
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

class error : public std::runtime_error {
public:
    explicit error(ZynStatus status, int32_t offset = -1)
        : std::runtime_error(message(status, offset)), status_(status), offset_(offset)
    {
    }
    ZynStatus status() const noexcept { return status_; }
    const char* name() const noexcept { return status_name(status_); }
    // Byte offset of a pattern or format error, -1 for other errors.
    int32_t offset() const noexcept { return offset_; }

private:
    static std::string message(ZynStatus status, int32_t offset)
    {
        std::string text = status_name(status);
        if (offset >= 0)
            text += " at offset " + std::to_string(offset);
        return text;
    }
    ZynStatus status_;
    int32_t offset_;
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

// An empty view may have a null data pointer, which the C interface rejects
// whatever the length.
inline const Zyn8u* units(std::string_view s)
{
    static constexpr char empty = 0;
    return reinterpret_cast<const Zyn8u*>(s.data() ? s.data() : &empty);
}
inline const Zyn16u* units(std::u16string_view s)
{
    static constexpr char16_t empty = 0;
    return reinterpret_cast<const Zyn16u*>(s.data() ? s.data() : &empty);
}
inline Zyn8u* units(std::span<char> s)
{
    static char empty = 0;
    return reinterpret_cast<Zyn8u*>(s.data() ? s.data() : &empty);
}
inline Zyn16u* units(std::span<char16_t> s)
{
    static char16_t empty = 0;
    return reinterpret_cast<Zyn16u*>(s.data() ? s.data() : &empty);
}

inline std::size_t position(int32_t index)
{
    return index < 0 ? npos : static_cast<std::size_t>(index);
}

// The C functions of each unit width, so that every operation is written once.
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
};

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
};

template <class Char>
concept unit_char = std::is_same_v<Char, char> || std::is_same_v<Char, char16_t>;

}  // namespace detail

// The version record of the variant selected at load.
inline const ZynVersionRecord& version() noexcept
{
    return *zynchGetLibVersion();
}

// Search: the position of the first (find) or last (rfind) occurrence, npos
// when there is none. An empty needle or set is never found.
namespace detail {
template <class Fn, class... Args>
std::size_t index_of(Fn fn, Args... args)
{
    int32_t index = -1;
    check(fn(args..., &index));
    return position(index);
}
}  // namespace detail

template <detail::unit_char Char>
std::size_t find(std::basic_string_view<Char> s, std::basic_string_view<Char> sub)
{
    using namespace detail;
    return index_of(api<Char>::find, units(s), length(s.size()), units(sub), length(sub.size()));
}
template <detail::unit_char Char>
std::size_t rfind(std::basic_string_view<Char> s, std::basic_string_view<Char> sub)
{
    using namespace detail;
    return index_of(api<Char>::find_rev, units(s), length(s.size()), units(sub), length(sub.size()));
}
template <detail::unit_char Char>
std::size_t find(std::basic_string_view<Char> s, Char c)
{
    using namespace detail;
    return index_of(api<Char>::find_c, units(s), length(s.size()), static_cast<typename api<Char>::unit>(c));
}
template <detail::unit_char Char>
std::size_t rfind(std::basic_string_view<Char> s, Char c)
{
    using namespace detail;
    return index_of(api<Char>::find_rev_c, units(s), length(s.size()), static_cast<typename api<Char>::unit>(c));
}
template <detail::unit_char Char>
std::size_t find_any(std::basic_string_view<Char> s, std::basic_string_view<Char> set)
{
    using namespace detail;
    return index_of(api<Char>::find_any, units(s), length(s.size()), units(set), length(set.size()));
}
template <detail::unit_char Char>
std::size_t rfind_any(std::basic_string_view<Char> s, std::basic_string_view<Char> set)
{
    using namespace detail;
    return index_of(api<Char>::find_rev_any, units(s), length(s.size()), units(set), length(set.size()));
}

// The overloads above deduce Char from views; these take the usual argument
// types (literals, std::string) directly.
inline std::size_t find(std::string_view s, std::string_view sub) { return find<char>(s, sub); }
inline std::size_t rfind(std::string_view s, std::string_view sub) { return rfind<char>(s, sub); }
inline std::size_t find(std::string_view s, char c) { return find<char>(s, c); }
inline std::size_t rfind(std::string_view s, char c) { return rfind<char>(s, c); }
inline std::size_t find_any(std::string_view s, std::string_view set) { return find_any<char>(s, set); }
inline std::size_t rfind_any(std::string_view s, std::string_view set) { return rfind_any<char>(s, set); }
inline std::size_t find(std::u16string_view s, std::u16string_view sub) { return find<char16_t>(s, sub); }
inline std::size_t rfind(std::u16string_view s, std::u16string_view sub) { return rfind<char16_t>(s, sub); }
inline std::size_t find(std::u16string_view s, char16_t c) { return find<char16_t>(s, c); }
inline std::size_t rfind(std::u16string_view s, char16_t c) { return rfind<char16_t>(s, c); }
inline std::size_t find_any(std::u16string_view s, std::u16string_view set) { return find_any<char16_t>(s, set); }
inline std::size_t rfind_any(std::u16string_view s, std::u16string_view set)
{
    return rfind_any<char16_t>(s, set);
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

inline int compare(std::string_view a, std::string_view b)
{
    return detail::compare_with<char>(detail::api<char>::compare, a, b);
}
inline int compare(std::u16string_view a, std::u16string_view b)
{
    return detail::compare_with<char16_t>(detail::api<char16_t>::compare, a, b);
}
// Ignoring the case of the 26 Latin letters.
inline int compare_icase_latin(std::string_view a, std::string_view b)
{
    return detail::compare_with<char>(detail::api<char>::compare_latin, a, b);
}
inline int compare_icase_latin(std::u16string_view a, std::u16string_view b)
{
    return detail::compare_with<char16_t>(detail::api<char16_t>::compare_latin, a, b);
}
// Ignoring case through the Unicode table of to_lower.
inline int compare_icase(std::u16string_view a, std::u16string_view b)
{
    return detail::compare_with<char16_t>(&zynsCompareIgnoreCase_16u, a, b);
}
template <detail::unit_char Char>
bool equal(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    if (a.size() != b.size())
        return false;
    int32_t result = 0;
    detail::check(detail::api<Char>::equal(detail::units(a), detail::units(b), detail::length(a.size()), &result));
    return result != 0;
}
inline bool equal(std::string_view a, std::string_view b) { return equal<char>(a, b); }
inline bool equal(std::u16string_view a, std::u16string_view b) { return equal<char16_t>(a, b); }

// Case conversion in place. The Latin forms change only 'A'..'Z' / 'a'..'z';
// to_lower and to_upper map every 16-bit unit through the Unicode table.
inline void to_lower_latin(std::span<char> s)
{
    detail::check(detail::api<char>::lower_latin(detail::units(s), detail::length(s.size())));
}
inline void to_upper_latin(std::span<char> s)
{
    detail::check(detail::api<char>::upper_latin(detail::units(s), detail::length(s.size())));
}
inline void to_lower_latin(std::span<char16_t> s)
{
    detail::check(detail::api<char16_t>::lower_latin(detail::units(s), detail::length(s.size())));
}
inline void to_upper_latin(std::span<char16_t> s)
{
    detail::check(detail::api<char16_t>::upper_latin(detail::units(s), detail::length(s.size())));
}
inline void to_lower(std::span<char16_t> s)
{
    detail::check(zynsLowercase_16u_I(detail::units(s), detail::length(s.size())));
}
inline void to_upper(std::span<char16_t> s)
{
    detail::check(zynsUppercase_16u_I(detail::units(s), detail::length(s.size())));
}

// Hashes: plain (h << 1 ^ c), sj2 (h * 31 + c), mscs (from 5381, h * 33 ^ c,
// ending at the first zero unit).
enum class hash_kind { plain, sj2, mscs };

template <detail::unit_char Char>
uint32_t hash(std::basic_string_view<Char> s, hash_kind kind = hash_kind::plain)
{
    using A = detail::api<Char>;
    auto fn = kind == hash_kind::plain ? A::hash : (kind == hash_kind::sj2 ? A::hash_sj2 : A::hash_mscs);
    Zyn32u result = 0;
    detail::check(fn(detail::units(s), detail::length(s.size()), &result));
    return result;
}
inline uint32_t hash(std::string_view s, hash_kind kind = hash_kind::plain) { return hash<char>(s, kind); }
inline uint32_t hash(std::u16string_view s, hash_kind kind = hash_kind::plain) { return hash<char16_t>(s, kind); }

// UTF conversion into a caller's buffer: the source units consumed and the
// destination units written; conversion stops before the first character
// that does not fit. Malformed input passes through (see zynch.h).
struct convert_result {
    std::size_t consumed;
    std::size_t written;
};

enum class byte_order { native, swapped };

inline convert_result convert(std::string_view src, std::span<char16_t> dst, byte_order order = byte_order::native)
{
    int32_t srcLen = detail::length(src.size());
    int32_t dstLen = detail::length(dst.size());
    detail::check(zynsConvertUTF_8u16u(detail::units(src), &srcLen, detail::units(dst), &dstLen,
                                       order == byte_order::swapped));
    return {static_cast<std::size_t>(srcLen), static_cast<std::size_t>(dstLen)};
}
inline convert_result convert(std::u16string_view src, std::span<char> dst, byte_order order = byte_order::native)
{
    int32_t srcLen = detail::length(src.size());
    int32_t dstLen = detail::length(dst.size());
    detail::check(zynsConvertUTF_16u8u(detail::units(src), &srcLen, detail::units(dst), &dstLen,
                                       order == byte_order::swapped));
    return {static_cast<std::size_t>(srcLen), static_cast<std::size_t>(dstLen)};
}
// Whole strings: a UTF-8 string needs at most one unit per byte, a UTF-16
// string at most three bytes per unit.
inline std::u16string to_utf16(std::string_view src, byte_order order = byte_order::native)
{
    std::u16string out(src.size(), u'\0');
    out.resize(convert(src, std::span<char16_t>(out), order).written);
    return out;
}
inline std::string to_utf8(std::u16string_view src, byte_order order = byte_order::native)
{
    std::string out(src.size() * 3, '\0');
    out.resize(convert(src, std::span<char>(out), order).written);
    return out;
}

// Split at every delimiter unit: a delimiter at the start or two in a row
// give empty pieces, one at the very end gives none, an empty string no
// piece at all.
template <detail::unit_char Char>
std::vector<std::basic_string<Char>> split(std::basic_string_view<Char> s, Char delim)
{
    using unit = typename detail::api<Char>::unit;
    std::vector<std::basic_string<Char>> pieces;
    // One entry per call, its capacity the whole rest, so that no piece is
    // ever cut; the buffer is reused for every piece.
    std::basic_string<Char> buffer(s.size(), Char());
    unit* target = reinterpret_cast<unit*>(buffer.data());
    while (!s.empty()) {
        int32_t capacity = detail::length(s.size());
        int32_t count = 1;
        if constexpr (std::is_same_v<Char, char>)
            detail::check(zynsSplitC_8u_D2L(detail::units(s), capacity, static_cast<unit>(delim), &target,
                                            &capacity, &count));
        else
            detail::check(zynsSplitC_16u_D2L(detail::units(s), capacity, static_cast<unit>(delim), &target,
                                             &capacity, &count));
        const std::size_t piece = static_cast<std::size_t>(capacity);
        pieces.emplace_back(buffer.data(), piece);
        s.remove_prefix(piece < s.size() ? piece + 1 : s.size());
    }
    return pieces;
}
inline std::vector<std::string> split(std::string_view s, char delim) { return split<char>(s, delim); }
inline std::vector<std::u16string> split(std::u16string_view s, char16_t delim) { return split<char16_t>(s, delim); }

// Regular expressions ------------------------------------------------------

// One match: its records as views into the searched text. Index 0 is the
// whole match, 1.. the capturing groups; a group that took no part is
// std::nullopt. A match refers to the text and to storage of the regex (for
// find) or of the match_list (for find_all), and lives as long as they do.
class match {
public:
    match(const ZynMatchRecord* records, std::size_t count, std::size_t first, const char* text) noexcept
        : records_(records), count_(count), first_(first), text_(text)
    {
    }
    // Number of groups, the whole match included.
    std::size_t size() const noexcept { return first_ + count_; }
    std::optional<std::string_view> operator[](std::size_t group) const noexcept
    {
        const ZynMatchRecord* r = record(group);
        if (r == nullptr || r->length < 0)
            return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(r->start), static_cast<std::size_t>(r->length));
    }
    // Byte offset of a group in the text, npos when it took no part.
    std::size_t position(std::size_t group = 0) const noexcept
    {
        const ZynMatchRecord* r = record(group);
        if (r == nullptr || r->length < 0)
            return npos;
        return static_cast<std::size_t>(reinterpret_cast<const char*>(r->start) - text_);
    }
    // The whole match.
    std::string_view str() const noexcept { return (*this)[0].value_or(std::string_view()); }

private:
    const ZynMatchRecord* record(std::size_t group) const noexcept
    {
        return group >= first_ && group - first_ < count_ ? records_ + (group - first_) : nullptr;
    }
    const ZynMatchRecord* records_;
    std::size_t count_;
    std::size_t first_;
    const char* text_;
};

class match_list;
class format;

// A compiled pattern. Options: any of the letters s (dot matches newline),
// m (multi-line anchors), i (ignore case), x (extended), g (find_all).
// Searches write the work areas of the compiled block, so one regex serves
// one search at a time; find is therefore not const.
class regex {
public:
    explicit regex(const char* pattern, const char* options = nullptr) { compile(pattern, options); }
    explicit regex(const std::string& pattern, const char* options = nullptr) { compile(pattern.c_str(), options); }

    regex(regex&& other) noexcept = default;
    regex& operator=(regex&& other) noexcept = default;
    regex(const regex&) = delete;
    regex& operator=(const regex&) = delete;

    // The leftmost match, std::nullopt when there is none. Valid until the
    // next search with this regex. Without the option g.
    std::optional<match> find(std::string_view text)
    {
        if (global())
            throw std::logic_error("zynch::regex::find: the pattern was compiled with the option g; use find_all");
        int32_t count = static_cast<int32_t>(records_);
        detail::check(zynsRegExpFind_8u(detail::units(text), detail::length(text.size()), state(), records(),
                                        &count));
        if (count == 0)
            return std::nullopt;
        return match(records(), static_cast<std::size_t>(count), 0, text.data());
    }

    // Every match, with the option g; see match_list.
    match_list find_all(std::string_view text);

    // The text with the leftmost match, or every match with the option g,
    // replaced by the expanded format.
    std::string replace(std::string_view text, const format& with);

    // Number of groups, the whole match included.
    std::size_t group_count() const noexcept { return static_cast<std::size_t>(header(3)); }
    bool global() const noexcept { return (header(1) & 16) != 0; }

    // The matcher's nesting limit (default 10000) and the start-position
    // step: 1 (default) by UTF-8 characters, 0 by bytes.
    void set_match_limit(int32_t limit) { detail::check(zynsRegExpSetMatchLimit(limit, state())); }
    void set_format(int32_t format) { detail::check(zynsRegExpSetFormat(format, state())); }

    ZynPatternState* state() noexcept { return reinterpret_cast<ZynPatternState*>(block_.get() + state_offset_); }

private:
    friend class pattern_set;
    // The records of every match (whole match first, then its groups; one
    // match without the option g), and with `out` the replaced text.
    std::vector<ZynMatchRecord> search_all(std::string_view text, std::string* out, const format* with);

    void compile(const char* pattern, const char* options)
    {
        if (pattern == nullptr)
            throw error(StatusNullPointer);
        int32_t size = 0;
        detail::check(zynsRegExpGetSize(pattern, &size));
        // A pattern of L bytes has at most L capturing groups (and 1000).
        const std::size_t length = std::strlen(pattern);
        records_ = 1 + (length < 1000 ? length : 1000);
        state_offset_ = records_ * sizeof(ZynMatchRecord);
        block_ = std::make_unique<unsigned char[]>(state_offset_ + static_cast<std::size_t>(size));
        int32_t offset = -1;
        const ZynStatus status = zynsRegExpInit(pattern, options, state(), &offset);
        if (status < 0)
            throw error(status, offset);
    }
    ZynMatchRecord* records() noexcept { return reinterpret_cast<ZynMatchRecord*>(block_.get()); }
    // Header words of the compiled block, whose layout is part of the
    // interface: word 1 the options, word 3 the group count.
    int32_t header(std::size_t word) const noexcept
    {
        int32_t value;
        std::memcpy(&value, block_.get() + state_offset_ + 4 * word, sizeof value);
        return value;
    }

    std::unique_ptr<unsigned char[]> block_;
    std::size_t records_ = 0;
    std::size_t state_offset_ = 0;
};

// Every match of a search with the option g, as a range of match; element
// [0] of each match is the whole match, [1] and up its groups.
class match_list {
public:
    class iterator {
    public:
        using value_type = match;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const match_list* list, std::size_t index) : list_(list), index_(index) {}
        match operator*() const { return (*list_)[index_]; }
        iterator& operator++()
        {
            ++index_;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++index_;
            return old;
        }
        bool operator==(const iterator& other) const = default;

    private:
        const match_list* list_ = nullptr;
        std::size_t index_ = 0;
    };

    match_list(std::vector<ZynMatchRecord> records, std::size_t per_match, const char* text)
        : records_(std::move(records)), per_match_(per_match), text_(text)
    {
    }
    std::size_t size() const noexcept { return records_.size() / per_match_; }
    bool empty() const noexcept { return records_.empty(); }
    match operator[](std::size_t i) const noexcept
    {
        return match(records_.data() + i * per_match_, per_match_, 0, text_);
    }
    iterator begin() const noexcept { return iterator(this, 0); }
    iterator end() const noexcept { return iterator(this, size()); }

private:
    std::vector<ZynMatchRecord> records_;
    std::size_t per_match_;
    const char* text_;
};

// A parsed replacement format: "$&" the whole match, "$n" group n, "\" makes
// the next byte literal. Holds its own copy of the format text, which the
// parsed state points into.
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
        detail::check(zynsRegExpReplaceInit(reinterpret_cast<const char*>(block_.get() + state_size_), state()));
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
        for_each_item([&](int32_t kind, int32_t value, const char*) {
            if (kind == kLiteral)
                size += static_cast<std::size_t>(value);
            else if (static_cast<std::size_t>(value) < groups && static_cast<std::size_t>(value) < available &&
                     records[value].length > 0)
                size += static_cast<std::size_t>(records[value].length);
        });
        return size;
    }
    void expand(const ZynMatchRecord* records, std::size_t available, std::size_t groups, std::string& out) const
    {
        for_each_item([&](int32_t kind, int32_t value, const char* text) {
            if (kind == kLiteral)
                out.append(text, static_cast<std::size_t>(value));
            else if (static_cast<std::size_t>(value) < groups && static_cast<std::size_t>(value) < available &&
                     records[value].length > 0)
                out.append(reinterpret_cast<const char*>(records[value].start),
                           static_cast<std::size_t>(records[value].length));
        });
    }

private:
    static constexpr int32_t kLiteral = 0x10000001;
    ZynReplaceState* state() noexcept { return reinterpret_cast<ZynReplaceState*>(block_.get()); }
    // The parsed state's layout is part of the interface: packed words
    // {unused, item count, pointer to the items}, then packed items {kind,
    // literal length or group number, pointer to the literal's bytes}.
    template <class Fn>
    void for_each_item(Fn fn) const
    {
        const unsigned char* base = block_.get();
        int32_t count;
        const unsigned char* items;
        std::memcpy(&count, base + 4, sizeof count);
        std::memcpy(&items, base + 8, sizeof items);
        constexpr std::size_t stride = 8 + sizeof(const char*);
        for (int32_t i = 0; i < count; ++i) {
            const unsigned char* item = items + static_cast<std::size_t>(i) * stride;
            int32_t kind, value;
            const char* text;
            std::memcpy(&kind, item, sizeof kind);
            std::memcpy(&value, item + 4, sizeof value);
            std::memcpy(&text, item + 8, sizeof text);
            fn(kind, value, text);
        }
    }

    std::unique_ptr<unsigned char[]> block_;
    std::size_t state_size_ = 0;
};

namespace detail {

// The parsed empty format, which makes the replacement a pure search. It is
// only read, so one serves every thread.
inline const ZynReplaceState* no_format()
{
    static const format empty{std::string_view()};
    return empty.state();
}

}  // namespace detail

// The replacement export sees the whole text in one call, limited by the
// record capacity and the output room; a call that hit either limit is made
// again with more (resuming at src + consumed would change what anchors,
// \b and look-behind see at the resumption point).
inline std::vector<ZynMatchRecord> regex::search_all(std::string_view text, std::string* out, const format* with)
{
    const std::size_t groups = group_count();
    const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) / groups * groups;
    std::size_t capacity = groups * (global() ? 64 : 1);
    std::vector<ZynMatchRecord> found;
    if (text.empty()) {
        // The export takes no empty text: an empty text holds at most the
        // one empty match at its start, which find reports without the
        // whole match when the option g and groups are present.
        found.resize(groups);
        int32_t count = static_cast<int32_t>(groups);
        detail::check(zynsRegExpFind_8u(detail::units(text), 0, state(), found.data(), &count));
        const bool groupsOnly = global() && groups > 1;
        if (count == 0 || !groupsOnly) {
            found.resize(static_cast<std::size_t>(count));
        } else {
            found.insert(found.begin(), ZynMatchRecord{detail::units(text), 0});
            found.resize(groups);
        }
        if (out != nullptr && !found.empty())
            with->expand(found.data(), found.size(), groups, *out);
        return found;
    }
    const int32_t srcLength = detail::length(text.size());
    std::string sink(1, '\0');
    std::string& dst = out != nullptr ? *out : sink;
    if (out != nullptr)
        dst.resize(text.size() + text.size() / 4 + 64);
    for (;;) {
        if (capacity > limit)
            capacity = limit;
        found.resize(capacity);
        int32_t srcLen = srcLength;
        int32_t dstLen = detail::length(dst.size());
        int32_t count = static_cast<int32_t>(capacity);
        detail::check(zynsRegExpReplace_8u(detail::units(text), &srcLen, reinterpret_cast<Zyn8u*>(dst.data()),
                                           &dstLen, found.data(), &count, state(),
                                           out != nullptr ? with->state() : detail::no_format()));
        const bool allFound = static_cast<std::size_t>(count) < capacity || capacity == limit || !global();
        if (allFound && (out == nullptr || srcLen == srcLength)) {
            found.resize(static_cast<std::size_t>(count));
            if (out != nullptr)
                dst.resize(static_cast<std::size_t>(dstLen));
            return found;
        }
        if (!allFound)
            capacity *= 2;
        else
            dst.resize(dst.size() * 2);
    }
}

inline match_list regex::find_all(std::string_view text)
{
    if (!global())
        throw std::logic_error("zynch::regex::find_all: the pattern needs the option g");
    return match_list(search_all(text, nullptr, nullptr), group_count(), text.data());
}

inline std::string regex::replace(std::string_view text, const format& with)
{
    std::string out;
    search_all(text, &out, &with);
    return out;
}

// A set of compiled patterns searched together over one text; the slots are
// divided among threads when the core library offers fewer threads than the
// set has slots. The set refers to the regex objects added, which must
// outlive it and must not be searched elsewhere while the set searches.
//
// Patterns with the option g and capturing groups get only their groups
// from the set search, so they are searched on their own (find_all) after
// it; every result holds whole matches.
class pattern_set {
public:
    struct result {
        int32_t id;
        match_list matches;  // the leftmost match, or every match with the option g
    };

    explicit pattern_set(std::size_t capacity)
    {
        const int32_t slots = detail::length(capacity);
        int32_t size = 0;
        detail::check(zynsRegExpMultiGetSize(slots, &size));
        block_ = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
        detail::check(zynsRegExpMultiInit(set(), slots));
        capacity_ = capacity;
    }
    pattern_set(pattern_set&&) noexcept = default;
    pattern_set& operator=(pattern_set&&) noexcept = default;
    pattern_set(const pattern_set&) = delete;
    pattern_set& operator=(const pattern_set&) = delete;

    // Adds a pattern under a nonzero identifier; zynch::error with
    // StatusSetFull when the set is full, StatusZeroId for identifier 0.
    void add(regex& pattern, int32_t id)
    {
        if (id == 0)
            throw error(StatusZeroId);
        if (entries_.size() == capacity_)
            throw error(StatusSetFull);
        const bool alone = pattern.global() && pattern.group_count() > 1;
        if (!alone)
            detail::check(zynsRegExpMultiAdd(pattern.state(), id, set()));
        entries_.push_back({&pattern, id, alone});
    }
    std::size_t size() const noexcept { return entries_.size(); }

    // One result per pattern, in the order they were added.
    std::vector<result> find(std::string_view text)
    {
        std::vector<std::vector<ZynMatchRecord>> records(capacity_);
        std::vector<ZynMultiFindRecord> results(capacity_);
        std::size_t slot = 0;
        for (const entry& e : entries_) {
            if (e.alone)
                continue;
            records[slot].resize(e.pattern->group_count() * (e.pattern->global() ? 64 : 1));
            results[slot].count = detail::length(records[slot].size());
            results[slot].records = records[slot].data();
            ++slot;
        }
        const bool together = slot > 0 && !text.empty();
        if (together)
            detail::check(zynsRegExpMultiFind_8u(detail::units(text), detail::length(text.size()), results.data(),
                                                 set()));
        std::vector<result> out;
        slot = 0;
        for (const entry& e : entries_) {
            regex& re = *e.pattern;
            const std::size_t groups = re.group_count();
            std::vector<ZynMatchRecord> found;
            if (!e.alone && together) {
                const ZynMultiFindRecord& r = results[slot];
                detail::check(r.status);
                const std::size_t count = static_cast<std::size_t>(r.count);
                // A full record array may have stopped the search early.
                if (re.global() && count == records[slot].size()) {
                    found = re.search_all(text, nullptr, nullptr);
                } else {
                    found = std::move(records[slot]);
                    found.resize(count);
                }
            } else {
                found = re.search_all(text, nullptr, nullptr);
            }
            if (!e.alone)
                ++slot;
            out.push_back({e.id, match_list(std::move(found), groups, text.data())});
        }
        return out;
    }

private:
    struct entry {
        regex* pattern;
        int32_t id;
        bool alone;
    };
    ZynPatternSetState* set() noexcept { return reinterpret_cast<ZynPatternSetState*>(block_.get()); }

    std::unique_ptr<unsigned char[]> block_;
    std::size_t capacity_ = 0;
    std::vector<entry> entries_;
};

}  // namespace zynch

#endif  // ZYNCH_HPP
