// version: the version record of the variant the library selected at load.
#include <string>

#include "cli/commands.h"
#include "cli/io.h"
#include "zynch.hpp"

namespace cli {

namespace {

int run(const Parsed& parsed)
{
    requireOperands(parsed, 0, 0, "");
    const ZynVersionRecord& v = zynch::version();
    // The target code is up to four characters, not always terminated.
    const std::string target(v.targetCode, strnlen(v.targetCode, sizeof v.targetCode));
    out(std::string(v.libraryName) + " " + v.versionText + ", built " + v.buildDate + "\n" + "version " +
        std::to_string(v.versionMajor) + "." + std::to_string(v.versionMinor) + "." +
        std::to_string(v.versionUpdate) + " revision " + std::to_string(v.revision) + ", target " + target + "\n");
    return kFound;
}

}  // namespace

const Command versionCommand = {
    "version", "", "Print the version record of the library variant selected at load.", {},
    "The variant follows the core library's feature mask (ZYNCORE_CPU_FEATURES replaces it).\n", run};

}  // namespace cli
