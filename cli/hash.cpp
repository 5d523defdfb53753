// hash: a 32-bit hash of the whole input.
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>


#include "cli/commands.h"
#include "cli/io.h"
#include "cli/utf8.h"
#include "zynch.hpp"

namespace cli {

namespace {

const Option kOptions[] = {
    {0, "kind", "plain|sj2|mscs", "the formula: plain (h << 1 ^ c, default), sj2 (h * 31 + c), "
                                  "mscs (from 5381, h * 33 ^ c, up to the first zero unit)"},
    {0, "utf16", nullptr, "hash the UTF-16 units of the UTF-8 input instead of its bytes"},
};

// A hash over the input chunk by chunk, equal to the hash of the whole: the
// shifting and the multiplying hash of a chunk combine with the value before
// it; the third formula goes on from that value, unit by unit, up to the
// first zero unit.
class Hasher {
public:
    explicit Hasher(zynch::hash_kind kind) : kind_(kind), value_(kind == zynch::hash_kind::mscs ? 5381 : 0) {}

    // False once the rest of the input cannot change the value.
    template <class Char>
    bool feed(std::basic_string_view<Char> units)
    {
        if (kind_ == zynch::hash_kind::mscs) {
            for (const Char unit : units) {
                if (unit == 0) {
                    ended_ = true;
                    return false;
                }
                value_ = (value_ * 33) ^ static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(unit));
            }
            return true;
        }
        const uint32_t chunk = zynch::hash(units, kind_);
        const std::size_t n = units.size();
        if (kind_ == zynch::hash_kind::plain) {
            value_ = (n >= 32 ? 0 : value_ << n) ^ chunk;
            return true;
        }
        // 31 to the power n, by squaring.
        uint32_t power = 1, base = 31;
        for (std::size_t e = n; e > 0; e >>= 1, base *= base)
            if (e & 1)
                power *= base;
        value_ = value_ * power + chunk;
        return true;
    }
    bool ended() const { return ended_; }
    uint32_t value() const { return value_; }

private:
    zynch::hash_kind kind_;
    uint32_t value_;
    bool ended_ = false;
};

int run(const Parsed& parsed)
{
    requireOperands(parsed, 0, 1, "");
    zynch::hash_kind kind = zynch::hash_kind::plain;
    if (auto name = parsed.value("kind")) {
        if (*name == "sj2")
            kind = zynch::hash_kind::sj2;
        else if (*name == "mscs")
            kind = zynch::hash_kind::mscs;
        else if (*name != "plain")
            throw UsageError("--kind takes plain, sj2 or mscs, not '" + std::string(*name) + "'");
    }
    Input input("hash", inputPath(parsed, 0));
    if (!input.isOpen())
        return kError;
    Hasher hasher(kind);
    std::vector<char> buffer(1 << 16);
    bool done;
    if (parsed.has("utf16")) {
        Utf8Stream stream;
        auto feed = [&](std::u16string& units) {
            if (!hasher.ended())
                hasher.feed(std::u16string_view(units));
        };
        done = readChunks(input, buffer, [&](std::string_view chunk) {
            stream.feed(chunk, feed);
            return !hasher.ended();
        });
        stream.finish(feed);
    } else {
        done = readChunks(input, buffer, [&](std::string_view chunk) { return hasher.feed(chunk); });
    }
    if (!done)
        return kError;
    const uint32_t value = hasher.value();
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x\n", static_cast<unsigned>(value));
    out(text);
    return kFound;
}

}  // namespace

const Command hashCommand = {"hash", "[FILE]", "Print a 32-bit hash of FILE (or standard input) in hexadecimal.",
                             kOptions, "", run};

}  // namespace cli
