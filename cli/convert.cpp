// convert: UTF-8 to UTF-16 (either byte order) and back, in bounded memory.
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "cli/utf8.h"
#include "zynch.hpp"

namespace cli {

namespace {

const Option kOptions[] = {
    {0, "to", "utf16le|utf16be|utf8", "the output encoding (required)"},
    {0, "from", "utf16le|utf16be", "the byte order of UTF-16 input for --to utf8 (default: from a byte-order "
                                   "mark, else utf16le)"},
};

constexpr bool kLittleHost = std::endian::native == std::endian::little;

// The library knows only native and swapped order, so the wanted order is compared with the
// host's: utf16be on a little-endian host is swapped.
zynch::byte_order orderFor(bool littleEndian)
{
    return littleEndian == kLittleHost ? zynch::byte_order::native : zynch::byte_order::swapped;
}

bool isHighSurrogate(char16_t unit, zynch::byte_order order)
{
    // The unit was loaded in host order, so its bytes are exchanged first when the input has the
    // other order. Big-endian D8 3D loads as 0x3DD8 on a little-endian host and becomes 0xD83D, a
    // high surrogate. The cast drops the bits that the shift leaves above 16.
    const char16_t value =
        order == zynch::byte_order::native ? unit : static_cast<char16_t>((unit >> 8) | (unit << 8));
    return (value & 0xFC00) == 0xD800;
}

int toUtf16(Input& input, bool littleEndian)
{
    std::vector<char> buffer(1 << 16);
    Utf8Stream stream(orderFor(littleEndian));
    // The stream was set up with the target order, so the units are written out as raw memory, two
    // bytes each.
    auto write = [](std::u16string& units) {
        out(std::string_view(reinterpret_cast<const char*>(units.data()), units.size() * 2));
    };
    const bool done = readChunks(input, buffer, [&](std::string_view chunk) { stream.feed(chunk, write); });
    stream.finish(write);
    return done ? kFound : kError;
}

int toUtf8(Input& input, std::optional<std::string_view> from)
{
    std::vector<char> buffer(1 << 16);
    std::optional<zynch::byte_order> order;
    if (from)
        order = orderFor(*from == "utf16le");
    // Bytes of a unit or a surrogate pair cut by a chunk end wait here.
    std::string pending;
    std::string bytes;
    // Converts the whole units in pending and leaves the remainder there, at most three bytes: a
    // held high surrogate and half a unit. With the little-endian bytes 41 00 3D D8 00, units is
    // 2, the final unit D83D is held back, "A" is written and 3D D8 00 stay. The order must be set
    // before the call.
    auto convert = [&](bool last) {
        std::size_t units = pending.size() / 2;
        if (!last && units > 0) {
            char16_t final;
            // Copied with memcpy because the bytes of a string need not be aligned for char16_t.
            std::memcpy(&final, pending.data() + 2 * (units - 1), 2);
            if (isHighSurrogate(final, *order))
                --units;
        }
        std::u16string source(units, u'\0');
        std::memcpy(source.data(), pending.data(), 2 * units);
        // Three bytes per unit is the upper bound: a single unit needs at most three, a surrogate
        // pair four for its two units. The next line cuts bytes to what was written.
        bytes.resize(3 * units);
        bytes.resize(zynch::convert(std::u16string_view(source), std::span<char>(bytes), *order).written);
        out(bytes);
        pending.erase(0, 2 * units);
    };
    const bool done = readChunks(input, buffer, [&](std::string_view chunk) {
        pending.append(chunk);
        if (!order) {
            if (pending.size() < 2)
                return;
            // The mark is only looked at, not removed, so it stays in pending and is converted
            // with the text. This is skipped when --from was given.
            order = orderFor(!(pending[0] == '\xFE' && pending[1] == '\xFF'));
        }
        convert(false);
    });
    // An input of fewer than two bytes has not set an order yet, and convert dereferences it.
    if (!order)
        order = orderFor(true);
    convert(true);
    // The last call converts even a trailing high surrogate, so only half a unit can be left.
    if (!pending.empty()) {
        report("convert", input.name() + ": an odd number of bytes; the last byte is not converted");
        return kError;
    }
    return done ? kFound : kError;
}

int run(const Parsed& parsed)
{
    requireOperands(parsed, 0, 1, "");
    const auto to = parsed.value("to");
    if (!to)
        throw UsageError("--to is required");
    if (*to != "utf16le" && *to != "utf16be" && *to != "utf8")
        throw UsageError("--to takes utf16le, utf16be or utf8, not '" + std::string(*to) + "'");
    // Checked against --to before its own value, so --from with a UTF-16 target is rejected
    // whatever it names.
    const auto from = parsed.value("from");
    if (from && *to != "utf8")
        throw UsageError("--from applies to --to utf8 only");
    if (from && *from != "utf16le" && *from != "utf16be")
        throw UsageError("--from takes utf16le or utf16be, not '" + std::string(*from) + "'");
    Input input("convert", inputPath(parsed, 0));
    if (!input.isOpen())
        return kError;
    return *to == "utf8" ? toUtf8(input, from) : toUtf16(input, *to == "utf16le");
}

}  // namespace

const Command convertCommand = {
    "convert", "[FILE]", "Convert FILE (or standard input) between UTF-8 and UTF-16.", kOptions,
    "Malformed UTF-8 passes through byte by byte (as Latin-1 characters) and unpaired surrogates\n"
    "pass through in both directions; a byte-order mark is converted like any other character.\n",
    run};

}  // namespace cli
