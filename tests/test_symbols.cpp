// The shared library exports exactly the names of the export list.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Expands the export list into an array of name strings, then compares that set with the symbols
// nm reports for the built shared library, so a missing export fails as surely as an extra one.
const char* const kExports[] = {
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) #name,
#include "frame/exports.def"
#undef ZYN_EXPORT
};

TEST(Symbols, SharedLibraryExportsExactlyTheList)
{
    const std::string command = std::string("nm -D --defined-only ") + ZYNCH_SHARED_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // nm may append a symbol version after '@'; without one, find returns npos and substr
        // keeps the whole name.
        if (!name.empty())
            exported.insert(name.substr(0, name.find('@')));
    }
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    EXPECT_EQ(exported, expected);
}

}  // namespace
