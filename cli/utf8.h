// UTF-8 input converted to UTF-16 chunk by chunk, with the same units as a
// conversion of the whole input: a sequence cut by a chunk end waits for the
// next chunk.
#ifndef ZYNCH_CLI_UTF8_H
#define ZYNCH_CLI_UTF8_H

#include <string>
#include <string_view>

#include "zynch.hpp"

namespace cli {

// Length of the prefix of s that holds no cut-off multi-byte sequence at its
// end; a lead byte announces 1 to 5 continuation bytes.
inline std::size_t completePrefix(std::string_view s)
{
    const std::size_t n = s.size();
    for (std::size_t i = n; i > 0 && n - i < 6; --i) {
        const unsigned char b = static_cast<unsigned char>(s[i - 1]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b < 0xC0 || b > 0xFD)
            return n;
        std::size_t length = 2;
        while (length < 6 && (b & (0x80 >> length)) != 0)
            ++length;
        return i - 1 + length > n ? i - 1 : n;
    }
    return n;
}

class Utf8Stream {
public:
    explicit Utf8Stream(zynch::byte_order order = zynch::byte_order::native) : order_(order) {}

    // Hands sink(std::u16string&) the units of every complete character.
    template <class Sink>
    void feed(std::string_view chunk, Sink&& sink)
    {
        std::string joined;
        if (!pending_.empty()) {
            joined = pending_ + std::string(chunk);
            chunk = joined;
        }
        const std::size_t complete = completePrefix(chunk);
        convert(chunk.substr(0, complete), sink);
        pending_.assign(chunk.substr(complete));
    }

    // The end of the input: a cut-off sequence passes through byte by byte.
    template <class Sink>
    void finish(Sink&& sink)
    {
        convert(pending_, sink);
        pending_.clear();
    }

private:
    template <class Sink>
    void convert(std::string_view bytes, Sink& sink)
    {
        if (bytes.empty())
            return;
        units_.resize(bytes.size());
        units_.resize(zynch::convert(bytes, std::span<char16_t>(units_), order_).written);
        sink(units_);
    }

    zynch::byte_order order_;
    std::string pending_;
    std::u16string units_;
};

}  // namespace cli

#endif
