// zynch.dll as a Windows program sees it: every export by its plain name and
// by its ordinal (its row in the export list, counted from 1), the import
// library, and the variant that DllMain chose at process attach.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/env.h"
#include "zynch.h"

namespace {

using Function = void (*)();

struct Export {
    const char* name;
    Function imported;  // through the import library
};

// Filled at run time: in a static initializer GCC takes the address of an
// imported function as that of the program's own import thunk.
const std::vector<Export>& exportList()
{
    static const std::vector<Export> list = [] {
        std::vector<Export> rows;
#define ZYN_EXPORT(name, result, params, args, impl0, impl1) \
    rows.push_back({#name, reinterpret_cast<Function>(&name)});
#include "frame/exports.def"
#undef ZYN_EXPORT
        return rows;
    }();
    return list;
}

int ordinalOf(const char* name)
{
    const std::vector<Export>& list = exportList();
    for (size_t k = 1; k <= list.size(); ++k) {
        if (std::strcmp(list[k - 1].name, name) == 0)
            return static_cast<int>(k);
    }
    return 0;
}

// Loads the DLL by name (the import library has it loaded already, so this
// only counts a reference) and releases it at the end of the test.
class Dll : public testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryA("zynch.dll");
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    Function byName(const char* name) const { return reinterpret_cast<Function>(GetProcAddress(module_, name)); }
    Function byOrdinal(int k) const
    {
        return reinterpret_cast<Function>(GetProcAddress(module_, MAKEINTRESOURCEA(k)));
    }

    HMODULE module_ = nullptr;
};

TEST_F(Dll, NameAndOrdinalReachTheSameEntry)
{
    const std::vector<Export>& list = exportList();
    const int count = static_cast<int>(list.size());
    for (int k = 1; k <= count; ++k) {
        const Export& e = list[k - 1];
        const Function named = byName(e.name);
        EXPECT_NE(named, nullptr) << e.name;
        EXPECT_EQ(byOrdinal(k), named) << e.name << " is not ordinal " << k;
        EXPECT_EQ(e.imported, named) << e.name << " through the import library";
    }
    EXPECT_EQ(byOrdinal(0), nullptr);
    EXPECT_EQ(byOrdinal(count + 1), nullptr);
    EXPECT_EQ(byName("_zynchGetLibVersion@0"), nullptr);
    EXPECT_EQ(byName("zynchGetLibVersion@0"), nullptr);
}

TEST_F(Dll, OrdinalsCallAsStdcall)
{
    using Version = const ZynVersionRecord*(ZYN_CALL*)();
    using Find = ZynStatus(ZYN_CALL*)(const Zyn8u*, int32_t, const Zyn8u*, int32_t, int32_t*);
    const auto version = reinterpret_cast<Version>(byOrdinal(1));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), zynchGetLibVersion());
    EXPECT_STREQ(version()->versionText, "7.1.1 (r37466)");

    const int k = ordinalOf("zynsFind_8u");
    ASSERT_GT(k, 0);
    const auto find = reinterpret_cast<Find>(byOrdinal(k));
    const Zyn8u text[] = "a needle in a haystack, a needle";
    const Zyn8u needle[] = "needle";
    // Enough calls that a caller/callee mismatch over who pops the arguments
    // would have moved the stack far off.
    for (int i = 0; i < 1000; ++i) {
        int32_t index = -2;
        ASSERT_EQ(find(text, 32, needle, 6, &index), StatusOk);
        ASSERT_EQ(index, 2);
    }
}

TEST_F(Dll, ProcessAttachChoseTheVariantOfTheMask)
{
    const int variant = zyn::test::forcedVariant();
    if (variant < 0)
        GTEST_SKIP() << "run without a forced mask";
    EXPECT_STREQ(zynchGetLibVersion()->targetCode, variant == 1 ? "s8" : "v8");
}

// A new thread calls DllMain with thread attach and detach: neither may
// choose again, even when the mask now says otherwise.
TEST_F(Dll, ThreadAttachAndDetachKeepTheVariant)
{
    const ZynVersionRecord* before = zynchGetLibVersion();
    const bool s8 = std::strcmp(before->targetCode, "s8") == 0;
    const char* original = std::getenv("ZYNCORE_CPU_FEATURES");
    const std::string saved = original != nullptr ? original : "";
    zyn::test::setEnv("ZYNCORE_CPU_FEATURES", s8 ? "0x10" : "0x30");
    const ZynVersionRecord* inThread = nullptr;
    std::thread([&] { inThread = zynchGetLibVersion(); }).join();
    if (original != nullptr)
        zyn::test::setEnv("ZYNCORE_CPU_FEATURES", saved.c_str());
    else
        zyn::test::unsetEnv("ZYNCORE_CPU_FEATURES");
    EXPECT_EQ(inThread, before);
    EXPECT_EQ(zynchGetLibVersion(), before);
}

}  // namespace
