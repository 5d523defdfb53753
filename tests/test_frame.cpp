// Variant selection, the dispatch table, the version records and the core
// stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/dispatch.h"
#include "support/env.h"
#include "zynch.h"
#include "zyncore.h"

namespace {

// Restores the feature mask and the variant the process started with.
class FeatureMask {
public:
    FeatureMask()
    {
        const char* original = std::getenv("ZYNCORE_CPU_FEATURES");
        hadOriginal_ = original != nullptr;
        if (hadOriginal_)
            original_ = original;
    }
    ~FeatureMask()
    {
        if (hadOriginal_)
            zyn::test::setEnv("ZYNCORE_CPU_FEATURES", original_.c_str());
        else
            zyn::test::unsetEnv("ZYNCORE_CPU_FEATURES");
        ownLibEntry(1);
    }
    void set(const char* mask) { zyn::test::setEnv("ZYNCORE_CPU_FEATURES", mask); }

private:
    bool hadOriginal_ = false;
    std::string original_;
};

TEST(Variant, MaskDecidesTheVersionRecord)
{
    FeatureMask guard;
    struct Case {
        const char* mask;
        const char* target;
        const char* name;
    };
    const Case cases[] = {
        {"0x30", "s8", "zynCH Lumo (s8)"}, {"48", "s8", "zynCH Lumo (s8)"},
        {"0xff", "s8", "zynCH Lumo (s8)"}, {"0x10", "v8", "zynCH SSSE3 (v8)"},
        {"0x20", "v8", "zynCH SSSE3 (v8)"}, {"0", "v8", "zynCH SSSE3 (v8)"},
        {"0x100000030", "s8", "zynCH Lumo (s8)"},
    };
    for (const Case& c : cases) {
        guard.set(c.mask);
        EXPECT_EQ(ownLibEntry(1), 1);
        const ZynVersionRecord* version = zynchGetLibVersion();
        ASSERT_NE(version, nullptr);
        EXPECT_STREQ(version->targetCode, c.target) << c.mask;
        EXPECT_EQ(version->targetCode[2], 0);
        EXPECT_EQ(version->targetCode[3], 0);
        EXPECT_STREQ(version->libraryName, c.name) << c.mask;
        EXPECT_EQ(version->versionMajor, 7);
        EXPECT_EQ(version->versionMinor, 1);
        EXPECT_EQ(version->versionUpdate, 1);
        EXPECT_EQ(version->revision, 37466);
        EXPECT_STREQ(version->versionText, "7.1.1 (r37466)");
        EXPECT_STREQ(version->buildDate, "Sep 27 2012");
        EXPECT_EQ(zynchGetLibVersion(), version);
    }
}

TEST(Variant, OnlyProcessAttachSelects)
{
    FeatureMask guard;
    guard.set("0x30");
    ASSERT_EQ(ownLibEntry(1), 1);
    ASSERT_EQ(ownVariantIndex, 1);
    guard.set("0x10");
    for (int reason : {0, 2, 3}) {
        EXPECT_EQ(ownLibEntry(reason), 1);
        EXPECT_EQ(ownVariantIndex, 1) << reason;
    }
    EXPECT_EQ(ownLibEntry(1), 1);
    EXPECT_EQ(ownVariantIndex, 0);
}

TEST(Variant, LoadTimeChoiceFollowsTheEnvironment)
{
    const int variant = zyn::test::forcedVariant();
    if (variant < 0)
        GTEST_SKIP() << "run without a forced mask";
    EXPECT_EQ(ownVariantIndex, variant);
}

TEST(Dispatch, RowsAreSortedAndFilled)
{
    for (int row = 0; row < ZynExportCount; ++row) {
        EXPECT_NE(ownDispatchTable[row].slot[0], nullptr) << ownDispatchTable[row].name;
        EXPECT_NE(ownDispatchTable[row].slot[1], nullptr) << ownDispatchTable[row].name;
        if (row > 0) {
            EXPECT_LT(std::strcmp(ownDispatchTable[row - 1].name, ownDispatchTable[row].name), 0)
                << ownDispatchTable[row].name;
        }
    }
    EXPECT_STREQ(ownDispatchTable[0].name, "zynchGetLibVersion");
}

TEST(Core, Allocation)
{
    EXPECT_EQ(zynMalloc(0), nullptr);
    EXPECT_EQ(zynMalloc(-5), nullptr);
    void* block = zynMalloc(40052);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xa5, 40052);
    zynFree(block);
    zynFree(nullptr);
}

TEST(Core, FeatureMaskAndThreads)
{
    FeatureMask guard;
    guard.set("0x1234");
    EXPECT_EQ(zynGetEnabledCpuFeatures(), 0x1234u);
    guard.set("77");
    EXPECT_EQ(zynGetEnabledCpuFeatures(), 77u);
    zyn::test::unsetEnv("ZYNCORE_CPU_FEATURES");
    EXPECT_EQ(zynGetEnabledCpuFeatures() & 0x10, __builtin_cpu_supports("ssse3") ? 0x10u : 0u);

    zyn::test::setEnv("ZYNCORE_NUM_THREADS", "3");
    EXPECT_EQ(ownGetNumThreads(), 3);
    zyn::test::unsetEnv("ZYNCORE_NUM_THREADS");
    EXPECT_GE(ownGetNumThreads(), 1);
}

}  // namespace
