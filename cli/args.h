// The tool's argument parser: short flags that may be grouped (-in), short
// options with a value (-g 2, -g2), long options (--format 1, --format=1),
// "--" to end the options, and options anywhere among the operands.
#ifndef ZYNCH_CLI_ARGS_H
#define ZYNCH_CLI_ARGS_H

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Option {
    char shortName;             // 0 when there is only a long name
    std::string_view longName;  // empty when there is only a short name
    const char* valueName;      // null for a flag; "[=WHEN]" style: a value only after '='

    const char* help;
};

// A mistake in the command line: reported in one line, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Parsed {
public:
    bool has(std::string_view name) const;
    // Where the last use of an option stands among the options (0: absent),
    // to let the later of two opposite options win.
    std::size_t order(std::string_view name) const;
    // The last value given for an option, if any.
    std::optional<std::string_view> value(std::string_view name) const;
    // The value of an option as a number in [low, high].
    std::optional<long> number(std::string_view name, long low, long high) const;
    // Every value given for an option, in order.
    std::vector<std::string_view> values(std::string_view name) const;
    std::vector<std::string_view> operands;

private:
    friend Parsed parse(std::span<char* const> args, std::span<const Option> options);
    struct Given {
        const Option* option;
        std::string_view value;
    };
    const Given* last(std::string_view name) const;
    std::vector<Given> given_;
};

// An option is named by its long name, or by its short letter when it has
// none. --help is handled by the caller before parsing.
Parsed parse(std::span<char* const> args, std::span<const Option> options);

// "-g, --group N" style lines for a help text.
std::string describe(std::span<const Option> options);

}  // namespace cli

#endif
