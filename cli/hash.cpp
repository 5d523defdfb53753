// hash: a 32-bit hash of the whole input.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/io.h"
#include "zynch.hpp"

namespace cli {

namespace {

const Option kOptions[] = {
    {0, "kind", "plain|sj2|mscs", "the formula: plain (h << 1 ^ c, default), sj2 (h * 31 + c), "
                                  "mscs (from 5381, h * 33 ^ c, up to the first zero unit)"},
    {0, "utf16", nullptr, "hash the UTF-16 units of the UTF-8 input instead of its bytes"},
};

int run(const Parsed& parsed)
{
    requireOperands(parsed, 0, 1, "");
    // Stays in force when --kind is absent or "plain"; any other unknown name throws before the
    // input is opened.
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
    Whole whole;
    // The order matters: load is tried only on an input that opened, and the text is used only
    // after load succeeded.
    if (!input.isOpen() || !whole.load(input))
        return kError;
    // The UTF-16 copy is a temporary that lives until the end of this statement, long enough for
    // the hash to read it.
    const uint32_t value = parsed.has("utf16") ? zynch::hash(zynch::to_utf16(whole.text()), kind)
                                               : zynch::hash(whole.text(), kind);
    char text[16];
    // "0x", eight digits, the line feed and the terminating zero take 12 of the 16 bytes. Leading
    // zeros keep the width fixed: 3105 prints as 0x00000c21.
    std::snprintf(text, sizeof text, "0x%08x\n", static_cast<unsigned>(value));
    out(text);
    return kFound;
}

}  // namespace

const Command hashCommand = {"hash", "[FILE]", "Print a 32-bit hash of FILE (or standard input) in hexadecimal.",
                             kOptions, "", run};

}  // namespace cli
