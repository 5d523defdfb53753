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
    {0, "strict", nullptr, "end with status 2 at the first malformed UTF-8 sequence or unpaired surrogate"},
};

// The strict form of UTF-8: one to four bytes, the shortest form, no
// surrogates, nothing above U+10FFFF.
struct Utf8Check {
    std::size_t complete;  // bytes of whole, valid sequences at the start
    bool cut;              // the rest is the start of a valid sequence
};

// Steps over whole sequences and stops at the first that is wrong or runs out of text. The
// narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and values above
// U+10FFFF (F4). The bytes 61 E2 82 give {1, true}, as more input may complete the sequence; 61 E2
// 28 give {1, false}.
Utf8Check checkUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : low;
            high = b == 0xED ? 0x9F : high;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : low;
            high = b == 0xF4 ? 0x8F : high;
        } else {
            return {i, false};
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Tested before the byte is read and after the earlier ones have passed, so cut means
            // that nothing seen so far is wrong.
            if (i + k == text.size())
                return {i, true};
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80)
                return {i, false};
        }
        i += length;
    }
    return {i, false};
}

void reportBad(const Input& input, unsigned long long offset, const char* what)
{
    report("convert", input.name() + ": " + what + " at byte offset " + std::to_string(offset));
}

constexpr bool kLittleHost = std::endian::native == std::endian::little;

// The library is told native or swapped, not little or big, so the wanted order is compared with
// the host's: utf16be is swapped on a little-endian host and native on a big-endian one.
zynch::byte_order orderFor(bool littleEndian)
{
    return littleEndian == kLittleHost ? zynch::byte_order::native : zynch::byte_order::swapped;
}

bool isHighSurrogate(char16_t unit, zynch::byte_order order)
{
    // The unit comes as it lies in memory. In swapped order D83D reads as 3DD8 and is turned back
    // before its top six bits are compared.
    const char16_t value =
        order == zynch::byte_order::native ? unit : static_cast<char16_t>((unit >> 8) | (unit << 8));
    return (value & 0xFC00) == 0xD800;
}

int toUtf16(Input& input, bool littleEndian, bool strict)
{
    std::vector<char> buffer(1 << 16);
    Utf8Stream stream(orderFor(littleEndian));
    auto write = [](std::u16string& units) {
        out(std::string_view(reinterpret_cast<const char*>(units.data()), units.size() * 2));
    };
    // With --strict only whole, valid sequences are converted; one cut by a
    // chunk end waits in `carry`.
    std::string carry;
    unsigned long long offset = 0;  // of carry in the input
    std::optional<unsigned long long> bad;
    const bool done = readChunks(input, buffer, [&](std::string_view chunk) {
        if (!strict) {
            stream.feed(chunk, write);
            return true;
        }
        carry.append(chunk);
        const Utf8Check check = checkUtf8(carry);
        // The valid prefix is fed before the rest is judged, so text ahead of an error is still
        // converted. offset then stands at the first byte not converted: with "ab" and E2 in one
        // chunk and 28 in the next, it is 2 after the first, and the second chunk sets bad to 2.
        stream.feed(std::string_view(carry).substr(0, check.complete), write);
        offset += check.complete;
        if (check.complete < carry.size() && !check.cut) {
            bad = offset;
            return false;
        }
        carry.erase(0, check.complete);
        return true;
    });
    // Input that ends inside a sequence is malformed too, and the waiting bytes begin at offset.
    if (!carry.empty() && !bad)
        bad = offset;
    stream.finish(write);
    if (bad) {
        reportBad(input, *bad, "malformed UTF-8");
        return kError;
    }
    return done ? kFound : kError;
}

int toUtf8(Input& input, std::optional<std::string_view> from, bool strict)
{
    std::vector<char> buffer(1 << 16);
    std::optional<zynch::byte_order> order;
    if (from)
        order = orderFor(*from == "utf16le");
    // Bytes of a unit or a surrogate pair cut by a chunk end wait here.
    std::string pending;
    std::string bytes;
    unsigned long long converted = 0;  // input bytes before `pending`
    std::optional<unsigned long long> bad;
    // Takes whole units off the front of pending and adds their bytes to converted, which is thus
    // the input offset of what is left. It reads *order, so an order must be set before any call.
    auto convert = [&](bool last) {
        std::size_t units = pending.size() / 2;
        // A high surrogate at the end may have its partner in the next chunk and is held back. On
        // the last call nothing more can come, so it is converted, or reported with --strict, as
        // it stands.
        if (!last && units > 0) {
            char16_t final;
            std::memcpy(&final, pending.data() + 2 * (units - 1), 2);
            if (isHighSurrogate(final, *order))
                --units;
        }
        std::u16string source(units, u'\0');
        std::memcpy(source.data(), pending.data(), 2 * units);
        if (strict) {
            // Only the units before the first unpaired surrogate.
            const bool swapped = *order == zynch::byte_order::swapped;
            auto value = [&](std::size_t i) {
                return swapped ? static_cast<char16_t>((source[i] >> 8) | (source[i] << 8)) : source[i];
            };
            for (std::size_t i = 0; i < units; ++i) {
                const char16_t v = value(i);
                if ((v & 0xF800) != 0xD800)
                    continue;
                if ((v & 0xFC00) == 0xD800 && i + 1 < units && (value(i + 1) & 0xFC00) == 0xDC00) {
                    ++i;
                    continue;
                }
                // The units before i are still converted. With 10 bytes converted earlier and an
                // unpaired surrogate as the third unit here, i is 2 and the reported offset is 14.
                bad = converted + 2 * i;
                units = i;
                source.resize(units);
                break;
            }
        }
        // A unit needs at most three bytes, and a surrogate pair four for its two units, so this
        // is room enough; the second resize cuts off what was not written.
        bytes.resize(3 * units);
        bytes.resize(zynch::convert(std::u16string_view(source), std::span<char>(bytes), *order).written);
        out(bytes);
        pending.erase(0, 2 * units);
        converted += 2 * units;
    };
    const bool done = readChunks(input, buffer, [&](std::string_view chunk) {
        pending.append(chunk);
        if (!order) {
            if (pending.size() < 2)
                return true;
            order = orderFor(!(pending[0] == '\xFE' && pending[1] == '\xFF'));
        }
        convert(false);
        return !bad;
    });
    // Input of under two bytes has not set an order, which convert still reads.
    if (!order)
        order = orderFor(true);
    if (!bad)
        convert(true);
    if (bad) {
        reportBad(input, *bad, "unpaired surrogate");
        return kError;
    }
    // convert(true) has taken all whole units, so at most one byte is left here.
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
    const auto from = parsed.value("from");
    if (from && *to != "utf8")
        throw UsageError("--from applies to --to utf8 only");
    if (from && *from != "utf16le" && *from != "utf16be")
        throw UsageError("--from takes utf16le or utf16be, not '" + std::string(*from) + "'");
    Input input("convert", inputPath(parsed, 0));
    if (!input.isOpen())
        return kError;
    const bool strict = parsed.has("strict");
    return *to == "utf8" ? toUtf8(input, from, strict) : toUtf16(input, *to == "utf16le", strict);
}

}  // namespace

const Command convertCommand = {
    "convert", "[FILE]", "Convert FILE (or standard input) between UTF-8 and UTF-16.", kOptions,
    "Malformed UTF-8 passes through byte by byte (as Latin-1 characters) and unpaired surrogates\n"
    "pass through in both directions, unless --strict; a byte-order mark is converted like any other\n"
    "character. Standard input is converted as it comes, in whole characters.\n",
    run};

}  // namespace cli
