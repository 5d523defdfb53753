// The shared library exports exactly the names of the export list, each as
// the default version of the one version node ZYNCH_7, which it defines.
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

constexpr const char* kNode = "ZYNCH_7";

TEST(Symbols, SharedLibraryExportsExactlyTheListUnderItsVersionNode)
{
    const std::string command = std::string("nm -D --defined-only ") + ZYNCH_SHARED_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // nm shows a version definition as an absolute symbol named after it,
    // and a versioned symbol as name@@node (the default) or name@node.
    std::set<std::string> exported, nodes, unversioned;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, symbol;
        fields >> address >> type >> symbol;
        if (symbol.empty())
            continue;
        if (type == "A") {
            nodes.insert(symbol);
            continue;
        }
        const std::size_t at = symbol.find("@@");
        if (at == std::string::npos || symbol.substr(at + 2) != kNode)
            unversioned.insert(symbol);
        exported.insert(symbol.substr(0, symbol.find('@')));
    }
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    EXPECT_EQ(exported, expected);
    EXPECT_EQ(nodes, std::set<std::string>{kNode});
    EXPECT_EQ(unversioned, std::set<std::string>{}) << "symbols not of the default version " << kNode;
}

}  // namespace
