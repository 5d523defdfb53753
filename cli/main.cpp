// zynch: the library's command-line tool.
#include <cstdio>
#include <new>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "zynch.hpp"

namespace cli {

namespace {

// The order here is the order in the tool's help. A command missing from this table can be neither
// listed nor run.
const Command* const kCommands[] = {&grepCommand, &replaceCommand, &scanCommand, &convertCommand,
                                    &caseCommand, &hashCommand,    &splitCommand, &versionCommand};

// The bracketed part appears only for commands with options: replace gives "usage: zynch replace
// [OPTIONS] PATTERN FORMAT [FILE]", split gives "usage: zynch split DELIM [FILE]".
std::string usageLine(const Command& command)
{
    std::string line = "usage: zynch " + std::string(command.name);
    if (!command.options.empty())
        line += " [OPTIONS]";
    if (!command.operands.empty())
        line += " " + std::string(command.operands);
    return line;
}

void printHelp(const Command& command)
{
    std::string text = usageLine(command) + "\n" + std::string(command.summary) + "\n";
    if (!command.options.empty())
        text += "\noptions:\n" + describe(command.options);
    if (!command.details.empty())
        text += "\n" + std::string(command.details);
    out(text);
}

void printToolHelp()
{
    std::string text =
        "usage: zynch COMMAND [OPTIONS] [OPERANDS]\n"
        "String and regular-expression tools over the zynch library.\n\ncommands:\n";
    for (const Command* command : kCommands) {
        std::string left = "  " + std::string(command->name);
        // Pads to a 12-column field, but would also cut: a name may have at most 9 characters to
        // keep a space before the summary.
        left.resize(12, ' ');
        text += left + std::string(command->summary) + "\n";
    }
    text +=
        "\n'zynch COMMAND --help' describes a command. Exit status: 0 found or done, 1 no match, 2 error.\n"
        "  --help       this help\n"
        "  --version    the tool's and the library's version\n";
    out(text);
}

void printVersion()
{
    const ZynVersionRecord& version = zynch::version();
    out("zynch " + std::string(version.versionText) + ", library " + version.libraryName + "\n");
}

// --help before "--" asks for help whatever else the line holds.
bool asksHelp(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "--help")
            return true;
    }
    return false;
}

// Turns the exceptions caught below into one report and kError, so a command may throw from any
// depth. Needs argc of at least 2, which main checks, or the operand count would wrap around.
int runCommand(const Command& command, int argc, char** argv)
{
    try {
        const Parsed parsed = parse(std::span<char* const>(argv + 2, static_cast<std::size_t>(argc - 2)),
                                    command.options);
        return command.run(parsed);
    } catch (const UsageError& e) {
        report(command.name, std::string(e.what()) + " (see 'zynch " + std::string(command.name) + " --help')");
    } catch (const zynch::error& e) {
        report(command.name, e.what());
    } catch (const std::bad_alloc&) {
        report(command.name, "out of memory");
    }
    return kError;
}

}  // namespace

// Both bounds are inclusive. With most = 3, a fourth operand is the one named, at index 3. The
// UsageError ends up in runCommand, which adds the hint about --help.
void requireOperands(const Parsed& parsed, std::size_t least, std::size_t most, std::string_view what)
{
    if (parsed.operands.size() < least)
        throw UsageError("missing " + std::string(what));
    if (parsed.operands.size() > most)
        throw UsageError("unexpected operand '" + std::string(parsed.operands[most]) + "'");
}

// skip is the number of operands before the file: 2 for replace, 1 for split. Without a file
// operand the result is "-", which Input takes as standard input.
std::string_view inputPath(const Parsed& parsed, std::size_t skip)
{
    return parsed.operands.size() > skip ? parsed.operands[skip] : std::string_view("-");
}

}  // namespace cli

int main(int argc, char** argv)
{
    using namespace cli;
    // Static because stdout uses this buffer until the final flush at exit, after main's locals
    // are gone. setvbuf must come before any output.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    if (argc < 2) {
        report("", "missing command (see 'zynch --help')");
        return kError;
    }
    const std::string_view name = argv[1];
    if (name == "--help") {
        printToolHelp();
        return finishOutput("") ? kFound : kError;
    }
    if (name == "--version") {
        printVersion();
        return finishOutput("") ? kFound : kError;
    }
    for (const Command* command : kCommands) {
        if (command->name != name)
            continue;
        int status;
        // Checked before parsing, so help is given even when the other arguments would be
        // rejected.
        if (asksHelp(argc, argv)) {
            printHelp(*command);
            status = kFound;
        } else {
            status = runCommand(*command, argc, argv);
        }
        // A failed write overrides the command's own status, so truncated output is not taken for
        // success.
        return finishOutput(command->name) ? status : kError;
    }
    report("", "unknown command '" + std::string(name) + "' (see 'zynch --help')");
    return kError;
}
