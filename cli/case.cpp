// case: upper- or lower-case conversion of the input.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/io.h"
#include "cli/utf8.h"
#include "zynch.hpp"

namespace cli {

namespace {

const Option kOptions[] = {
    {0, "latin", nullptr, "change only the 26 ASCII letters, byte by byte (default)"},
    {0, "utf16", nullptr, "map every UTF-16 unit of the UTF-8 input through the Unicode case table"},
};

int run(const Parsed& parsed)
{
    requireOperands(parsed, 1, 2, "upper or lower");
    const std::string_view direction = parsed.operands[0];
    if (direction != "upper" && direction != "lower")
        throw UsageError("the direction is upper or lower, not '" + std::string(direction) + "'");
    const bool upper = direction == "upper";
    // Latin is the default, so the flag itself matters only for this check.
    if (parsed.has("latin") && parsed.has("utf16"))
        throw UsageError("--latin and --utf16 exclude each other");
    Input input("case", inputPath(parsed, 1));
    if (!input.isOpen())
        return kError;
    std::vector<char> buffer(1 << 16);
    if (!parsed.has("utf16")) {
        // Each byte converts on its own: any chunking gives the same output.
        const bool done = readChunks(input, buffer, [&](std::string_view chunk) {
            // The conversion happens in place, so out(chunk) below writes the changed bytes. The
            // cast relies on the chunk viewing writable memory such as buffer.
            std::span<char> bytes(const_cast<char*>(chunk.data()), chunk.size());
            upper ? zynch::to_upper_latin(bytes) : zynch::to_lower_latin(bytes);
            out(chunk);
        });
        return done ? kFound : kError;
    }
    // A high surrogate at a chunk end waits for the unit after it: the
    // UTF-8 output pairs it with a following low surrogate.
    std::u16string carry;
    // Converts one batch of units and writes it. The carried unit goes in front first, and a new
    // trailing high surrogate is taken off before the case mapping, so no unit is mapped twice.
    // For U+1F600 cut between D83D and DE00, D83D waits and the next call sees the pair, which
    // becomes one four-byte sequence; converted apart, each half would be an unpaired surrogate.
    auto emit = [&](std::u16string& units, bool last) {
        units.insert(0, carry);
        carry.clear();
        if (!last && !units.empty() && (units.back() & 0xFC00) == 0xD800) {
            carry.push_back(units.back());
            units.pop_back();
        }
        upper ? zynch::to_upper(std::span<char16_t>(units)) : zynch::to_lower(std::span<char16_t>(units));
        out(zynch::to_utf8(units));
    };
    Utf8Stream stream;
    const bool done = readChunks(input, buffer, [&](std::string_view chunk) {
        stream.feed(chunk, [&](std::u16string& units) { emit(units, false); });
    });
    std::u16string rest;
    stream.finish([&](std::u16string& units) { rest = units; });
    // Runs after finish and not inside its callback, so that a surrogate still in carry is written
    // even when finish hands over no units. With last set, nothing is held back.
    emit(rest, true);
    // After a failed read the output up to that point has still been written; only the status
    // tells of the failure.
    return done ? kFound : kError;
}

}  // namespace

const Command caseCommand = {
    "case", "upper|lower [FILE]", "Convert FILE (or standard input) to upper or lower case.", kOptions,
    "With --utf16 bytes that are not UTF-8 pass through as Latin-1 characters and come out\n"
    "UTF-8 encoded; the Latin form keeps every byte that is not an ASCII letter.\n",
    run};

}  // namespace cli
