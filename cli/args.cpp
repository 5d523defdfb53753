/*
 * Turns an argument list into the options used, checked against a table of Options, and the
 * operands. parse appends one entry per use of an option, in command-line order; the lookups find
 * entries by name, all but values() through last(), so a repeated option yields its latest use.
 * Entries hold pointers into the table and views of the arguments, so both must outlive the
 * Parsed. Mistakes are thrown as UsageError, and describe turns the same table into help text.
 */
#include "cli/args.h"

#include <charconv>

namespace cli {

namespace {

std::string_view nameOf(const Option& option)
{
    // For an option with only a short name the view covers the char inside the Option itself, so
    // the Option must not be a temporary. An option with both names answers to the long one alone.
    return option.longName.empty() ? std::string_view(&option.shortName, 1) : option.longName;
}

std::string spelling(const Option& option)
{
    return option.longName.empty() ? std::string("-") + option.shortName : "--" + std::string(option.longName);
}

}  // namespace

const Parsed::Given* Parsed::last(std::string_view name) const
{
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        if (nameOf(*it->option) == name)
            return &*it;
    return nullptr;
}

std::size_t Parsed::order(std::string_view name) const
{
    const Given* given = last(name);
    // Counted from 1 so that 0 can mean absent. After "-h -H" the entry for -h has order 1 and the
    // one for -H has 2.
    return given == nullptr ? 0 : static_cast<std::size_t>(given - given_.data()) + 1;
}

bool Parsed::has(std::string_view name) const
{
    return last(name) != nullptr;
}

std::optional<std::string_view> Parsed::value(std::string_view name) const
{
    const Given* given = last(name);
    if (given == nullptr)
        return std::nullopt;
    // A flag, or an optional value left out, gives an empty view; nullopt means that the option
    // was not used.
    return given->value;
}

std::optional<long> Parsed::number(std::string_view name, long low, long high) const
{
    const Given* given = last(name);
    if (given == nullptr)
        return std::nullopt;
    long result = 0;
    const char* begin = given->value.data();
    const char* end = begin + given->value.size();
    auto [ptr, ec] = std::from_chars(begin, end, result);
    // The whole text must be a number: "12x" leaves ptr before end, and an empty or too large
    // value sets ec. from_chars takes no leading space or plus sign, but it does take a minus.
    if (ec != std::errc() || ptr != end || begin == end || result < low || result > high)
        throw UsageError(spelling(*given->option) + " needs a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + std::string(given->value) + "'");
    return result;
}

std::vector<std::string_view> Parsed::values(std::string_view name) const
{
    std::vector<std::string_view> found;
    for (const Given& given : given_)
        if (nameOf(*given.option) == name)
            found.push_back(given.value);
    return found;
}

Parsed parse(std::span<char* const> args, std::span<const Option> options)
{
    Parsed parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::string_view body = arg.substr(2);
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const Option* found = nullptr;
            for (const Option& option : options)
                if (!option.longName.empty() && option.longName == name)
                    found = &option;
            if (found == nullptr)
                throw UsageError("unknown option '--" + std::string(name) + "'");
            std::string_view value;
            // An optional value never comes from the next argument: in "--color file", file stays
            // an operand.
            const bool optionalValue = found->valueName != nullptr && found->valueName[0] == '[';
            if (optionalValue) {
                if (equals != std::string_view::npos)
                    value = body.substr(equals + 1);
            } else if (found->valueName != nullptr) {
                if (equals != std::string_view::npos)
                    value = body.substr(equals + 1);
                else if (i + 1 < args.size())
                    value = args[++i];
                else
                    throw UsageError("option '--" + std::string(name) + "' needs a value");
            } else if (equals != std::string_view::npos) {
                throw UsageError("option '--" + std::string(name) + "' takes no value");
            }
            parsed.given_.push_back({found, value});
            continue;
        }
        // Grouped short options; one that takes a value takes the rest of
        // the argument, or the next argument.
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const Option* found = nullptr;
            for (const Option& option : options)
                if (option.shortName != 0 && option.shortName == arg[j])
                    found = &option;
            if (found == nullptr)
                throw UsageError("unknown option '-" + std::string(1, arg[j]) + "'");
            std::string_view value;
            if (found->valueName != nullptr) {
                if (j + 1 < arg.size())
                    value = arg.substr(j + 1);
                else if (i + 1 < args.size())
                    value = args[++i];
                else
                    throw UsageError("option '-" + std::string(1, arg[j]) + "' needs a value");
                parsed.given_.push_back({found, value});
                // The rest of the argument is used up as the value. In "-ng2" n is recorded as a
                // flag and g takes "2"; without the break, 2 would be looked up as an option.
                break;
            }
            parsed.given_.push_back({found, value});
        }
    }
    return parsed;
}

std::string describe(std::span<const Option> options)
{
    std::string text;
    for (const Option& option : options) {
        std::string left = "  ";
        left += option.shortName != 0 ? std::string("-") + option.shortName : "  ";
        if (!option.longName.empty())
            left += (option.shortName != 0 ? ", --" : "  --") + std::string(option.longName);
        if (option.valueName != nullptr) {
            if (option.valueName[0] != '[')
                left += ' ';
            left += option.valueName;
        }
        // Help texts start in one column, below a long option.
        constexpr std::size_t column = 24;
        // At least two blanks must stay before the help text. "  -e, --regexp PATTERN" has 22
        // characters and is padded to 24; "  -E, --extended-regexp" has 23, so its help moves to
        // the next line.
        if (left.size() + 2 > column)
            left += "\n" + std::string(column, ' ');
        else
            left.resize(column, ' ');
        text += left + option.help + "\n";
    }
    return text;
}

}  // namespace cli
