#include "cli/search.h"

#include <cstring>
#include <limits>

#include "zynch.hpp"

namespace cli {

namespace {

// Conservative: any construct that reads the byte before the position it is
// tried at, and a leading .* or .+, which the compiler anchors to line starts.
bool readsBehind(std::string_view pattern)
{
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 < pattern.size() && std::strchr("bBAGK", pattern[i + 1]) != nullptr && !inClass)
                return true;
            ++i;
            continue;
        }
        if (inClass) {
            inClass = c != ']';
            continue;
        }
        if (c == '[') {
            inClass = true;
            // A ']' first in the class is a member.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^')
                ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == ']')
                ++i;
            continue;
        }
        if (c == '^' || (c == '(' && pattern.substr(i, 3) == "(?<"))
            return true;
        if (c == '.' && i + 1 < pattern.size() && std::strchr("*+{", pattern[i + 1]) != nullptr)
            return true;
    }
    return false;
}

// Conservative: only constructs known to match no line feed and to look no
// further than the next character. Escapes that may stand for a line feed
// (\s, \W, \D, \n, \x.., \p{..}, ...), negated classes, ranges that start
// at an escape, $, \z and \Z (which see the end of what is searched),
// look-arounds and the dot-all option all disqualify.
bool staysWithinLines(std::string_view pattern, std::string_view options)
{
    if (options.find('s') != std::string_view::npos)
        return false;
    const auto plainEscape = [](char c) {
        return std::strchr("wdbBAtrfaeSh", c) != nullptr ||
               !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    };
    bool inClass = false;
    bool afterEscape = false;  // in a class: the item before was an escape
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 == pattern.size() || !plainEscape(pattern[i + 1]))
                return false;
            ++i;
            afterEscape = true;
            continue;
        }
        if (inClass) {
            if (c == '-' && afterEscape)
                return false;
            afterEscape = false;
            inClass = c != ']';
            continue;
        }
        if (c == '$')
            return false;
        if (c == '[') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '^')
                return false;
            inClass = true;
            afterEscape = false;
            if (i + 1 < pattern.size() && pattern[i + 1] == ']')
                ++i;
            continue;
        }
        if (c == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
            // Only (?:...) and option settings without s.
            std::size_t j = i + 2;
            while (j < pattern.size() && std::strchr("imx-", pattern[j]) != nullptr)
                ++j;
            if (j == pattern.size() || (pattern[j] != ':' && pattern[j] != ')'))
                return false;
            i = j;
        }
    }
    return true;
}

// Whether the pattern means the same on ASCII text stepped by bytes as by
// characters: ASCII bytes, and no escape for a byte value (\x, octal,
// which may lie beyond ASCII and fold to it) nor for a character sequence
// (\X). Digit escapes are left out whole, groups too.
bool sameOnAsciiBytes(std::string_view pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c >= 0x80)
            return false;
        if (c != '\\' || i + 1 == pattern.size())
            continue;
        const char next = pattern[++i];
        if (next == 'x' || next == 'X' || (next >= '0' && next <= '9'))
            return false;
    }
    return true;
}

bool asciiOnly(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint64_t words[8];
        std::memcpy(words, p + i, sizeof words);
        uint64_t any = 0;
        for (const uint64_t w : words)
            any |= w;
        if ((any & kHighBits) != 0)
            return false;
    }
    for (; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

int32_t length(std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw zynch::error(StatusBadLength);
    return static_cast<int32_t>(size);
}

}  // namespace

Pattern::Pattern(const std::string& pattern, const std::string& options)
{
    int32_t offset = -1;
    const ZynStatus status = zynsRegExpInitAlloc(pattern.c_str(), (options + "g").c_str(), &state_, &offset);
    if (status < 0)
        throw zynch::error(status, offset);
    // Header word 3 of the compiled block is the group count.
    int32_t groups;
    std::memcpy(&groups, reinterpret_cast<const unsigned char*>(state_) + 12, sizeof groups);
    groups_ = static_cast<std::size_t>(groups);
    looksBehind_ = readsBehind(pattern);
    looksFarBehind_ = pattern.find("(?<") != std::string::npos;
    withinLines_ = !looksFarBehind_ && staysWithinLines(pattern, options);
    bytesOnAscii_ = sameOnAsciiBytes(pattern);
}

Pattern::~Pattern()
{
    zynsRegExpFree(state_);
}

void Pattern::setMatchLimit(int32_t limit)
{
    zynch::detail::check(zynsRegExpSetMatchLimit(limit, state_));
}

void Pattern::setFormat(int32_t format)
{
    zynch::detail::check(zynsRegExpSetFormat(format, state_));
    format_ = format;
    bytesOnAscii_ = false;
}

void Pattern::adaptTo(std::string_view text)
{
    if (!bytesOnAscii_)
        return;
    const int32_t format = asciiOnly(text) ? 0 : 1;
    if (format != format_) {
        zynch::detail::check(zynsRegExpSetFormat(format, state_));
        format_ = format;
    }
}

bool Pattern::find(std::string_view text, std::vector<ZynMatchRecord>& records)
{
    return findMany(text, 1, records) > 0;
}

// The replacement export with no format and one byte of output room is a
// search that reports the whole match before the groups of every match,
// which the find of a pattern with groups and the option g leaves out.
// The find serves patterns without groups.
std::size_t Pattern::findMany(std::string_view text, std::size_t matches, std::vector<ZynMatchRecord>& records)
{
    if (matches > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) / groups_)
        throw zynch::error(StatusBadSize);
    records.resize(matches * groups_);
    if (text.empty()) {
        // The export takes no empty text; an empty text holds at most one
        // match, empty, of which the find reports the groups alone.
        std::vector<ZynMatchRecord> found(groups_);
        int32_t count = static_cast<int32_t>(groups_);
        zynch::detail::check(zynsRegExpFind_8u(zynch::detail::units(text), 0, state_, found.data(), &count));
        if (count == 0)
            return 0;
        records[0] = {zynch::detail::units(text), 0};
        for (std::size_t g = 1; g < groups_; ++g)
            records[g] = found[g - 1];
        return 1;
    }
    int32_t srcLen = length(text.size());
    int32_t count = static_cast<int32_t>(records.size());
    if (groups_ == 1) {
        // Without groups the find reports the whole match, and does no
        // replacement work after the search.
        zynch::detail::check(zynsRegExpFind_8u(zynch::detail::units(text), srcLen, state_, records.data(), &count));
        return static_cast<std::size_t>(count);
    }
    Zyn8u room[1];
    int32_t dstLen = 1;
    static const zynch::format none{std::string_view()};
    zynch::detail::check(zynsRegExpReplace_8u(zynch::detail::units(text), &srcLen, room, &dstLen, records.data(), &count,
                                              state_, none.state()));
    return (static_cast<std::size_t>(count) + groups_ - 1) / groups_;
}

}  // namespace cli
