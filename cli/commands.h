// The subcommands of the tool.
#ifndef ZYNCH_CLI_COMMANDS_H
#define ZYNCH_CLI_COMMANDS_H

#include <span>
#include <string>
#include <string_view>

#include "cli/args.h"

namespace cli {

struct Command {
    std::string_view name;
    std::string_view operands;  // for the usage line: "PATTERN [FILE...]"
    std::string_view summary;   // one line
    std::span<const Option> options;
    std::string_view details;   // further help paragraphs, may be empty
    // Returns the exit status: 0 done or found, 1 nothing found, 2 error.
    int (*run)(const Parsed& parsed);
};

extern const Command grepCommand;
extern const Command replaceCommand;
extern const Command scanCommand;
extern const Command convertCommand;
extern const Command caseCommand;
extern const Command hashCommand;
extern const Command splitCommand;
extern const Command versionCommand;

// Exit statuses, as grep's.
inline constexpr int kFound = 0;
inline constexpr int kNotFound = 1;
inline constexpr int kError = 2;

// The operands beyond the required ones are input files; none means
// standard input. Throws UsageError for too few or too many operands.
void requireOperands(const Parsed& parsed, std::size_t least, std::size_t most, std::string_view what);

// The whole input of a command that takes at most one FILE operand after
// `skip` others: that file, or standard input.
std::string_view inputPath(const Parsed& parsed, std::size_t skip);

}  // namespace cli

#endif
