// Variant selection, the dispatch table, the version records and the core
// stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/dispatch.h"
#include "frame/impls.h"
#include "support/env.h"
#include "zynch.h"
#include "zyncore.h"

namespace {

// The level enum values serve as bit positions, so a processor's levels form a small set that is
// tested with AND. These bits differ from the feature mask bits, where 0x10, 0x100 and 0x200 stand
// for the same three levels.
constexpr uint32_t kSsse3 = 1u << ZynLevelSsse3, kAvx2 = 1u << ZynLevelAvx2, kAvx512 = 1u << ZynLevelAvx512;

// Restores the feature mask and the variant the process started with.
class FeatureMask {
public:
    FeatureMask()
    {
        // The text is copied into a string because later changes to the environment may invalidate
        // the pointer from getenv. The flag keeps an unset variable apart from one that is set but
        // empty.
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
        // Selection runs again after the environment is back. Run earlier, it would pick the
        // variant and table from the test's mask and leave them to the next test.
        ownLibEntry(1);
    }
    // This changes the environment alone. The variant and the dispatch table keep their old choice
    // until ownLibEntry(1) runs.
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
    // The s8 record needs both 0x10 and 0x20 in the mask, so 0x10 or 0x20 alone gives v8. Decimal
    // 48 equals 0x30 and checks the number parsing. 0x100000030 has a bit above the low 32 and
    // still selects by its low bits.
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
        // The string comparison stops at the zero in index 2, so the byte after it needs its own
        // check.
        EXPECT_EQ(version->targetCode[3], 0);
        EXPECT_STREQ(version->libraryName, c.name) << c.mask;
        EXPECT_EQ(version->versionMajor, 7);
        EXPECT_EQ(version->versionMinor, 1);
        EXPECT_EQ(version->versionUpdate, 1);
        EXPECT_EQ(version->revision, 37466);
        EXPECT_STREQ(version->versionText, "7.1.1 (r37466)");
        EXPECT_STREQ(version->buildDate, "Sep 27 2012");
        // A second call must return the same record, not a fresh copy.
        EXPECT_EQ(zynchGetLibVersion(), version);
    }
}

TEST(Variant, OnlyProcessAttachSelects)
{
    FeatureMask guard;
    guard.set("0x30");
    ASSERT_EQ(ownLibEntry(1), 1);
    ASSERT_EQ(ownVariantIndex, 1);
    // The new mask would select variant 0. The calls with reasons 0, 2 and 3 must succeed yet
    // leave variant 1 in place, and the later call with reason 1 shows that the mask was really
    // different.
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
    // No FeatureMask and no ownLibEntry call here: selecting again would replace the load-time
    // state that this test inspects. A negative value means that no mask was forced, so there is
    // nothing to compare with.
    const int variant = zyn::test::forcedVariant();
    if (variant < 0)
        GTEST_SKIP() << "run without a forced mask";
    EXPECT_EQ(ownVariantIndex, variant);
    const auto mask = static_cast<uint32_t>(zynGetEnabledCpuFeatures());
    EXPECT_EQ(ownDispatchTable.level, ownChooseLevel(mask, ownProcessorLevels()));
}

TEST(Level, MaskAndProcessorDecide)
{
    struct Case {
        uint32_t mask;
        uint32_t processor;
        ZynLevel level;
    };
    // A level above SSSE3 needs its own mask bit as well as the processor's bit. With mask 0x210
    // and a processor that stops at AVX2, 0x200 is refused for lack of AVX-512, and 0x100 is
    // clear, so AVX2 is passed over and the result is SSSE3. With 0x310 the same processor gets
    // AVX2.
    const Case cases[] = {
        {0x10, kSsse3 | kAvx2 | kAvx512, ZynLevelSsse3},
        {0x30, kSsse3 | kAvx2 | kAvx512, ZynLevelSsse3},
        {0xff, kSsse3 | kAvx2 | kAvx512, ZynLevelSsse3},
        {0x110, kSsse3 | kAvx2 | kAvx512, ZynLevelAvx2},
        {0x100, kSsse3 | kAvx2, ZynLevelAvx2},
        {0x310, kSsse3 | kAvx2 | kAvx512, ZynLevelAvx512},
        {0x210, kSsse3 | kAvx2 | kAvx512, ZynLevelAvx512},
        {0xffffffff, kSsse3 | kAvx2 | kAvx512, ZynLevelAvx512},
        // A mask that claims more than the processor has falls back.
        {0x310, kSsse3 | kAvx2, ZynLevelAvx2},
        {0x210, kSsse3 | kAvx2, ZynLevelSsse3},
        {0x310, kSsse3, ZynLevelSsse3},
        {0x110, kSsse3, ZynLevelSsse3},
        {0xffffffff, kSsse3, ZynLevelSsse3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ownChooseLevel(c.mask, c.processor), c.level) << std::hex << c.mask << " " << c.processor;
}

// The compiler's runtime checks the same features (with the operating
// system's support) its own way.
TEST(Level, ProcessorLevelsAgreeWithTheCompilersCheck)
{
    const uint32_t levels = ownProcessorLevels();
    // The AVX2 level also requires BMI, BMI2 and POPCNT, and the AVX-512 level builds on that
    // whole group. A processor with AVX2 but without BMI2 therefore must not report the level.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
    EXPECT_EQ(levels & kSsse3, kSsse3);
    EXPECT_EQ((levels & kAvx2) != 0, avx2);
    EXPECT_EQ((levels & kAvx512) != 0, avx512);
}

// The load-time entry fills every slot with the chosen level's
// implementations and the search kernels and block helpers of the same
// level.
TEST(Level, TableHoldsTheChosenLevel)
{
    FeatureMask guard;
    using FindC = ZynStatus(ZYN_CALL*)(const Zyn8u*, int32_t, Zyn8u, int32_t*);
    struct Case {
        const char* mask;
        ZynLevel level;
        FindC findC;
        const ZynSearchKernels* kernels;
        const ZynBlockKernels* blocks;
    };
    // The first mask selects variant 0; the other two contain 0x30 and select variant 1.
    const Case cases[] = {
        {"0x10", ZynLevelSsse3, &zyn::ssse3::ownsFindC_8u, &zyn::ssse3::kSearchKernels, &zyn::ssse3::kBlockKernels},
        {"0x130", ZynLevelAvx2, &zyn::avx2::ownsFindC_8u, &zyn::avx2::kSearchKernels, &zyn::avx2::kBlockKernels},
        {"0x330", ZynLevelAvx512, &zyn::avx512::ownsFindC_8u, &zyn::avx512::kSearchKernels, &zyn::avx512::kBlockKernels},
    };
    const uint32_t processor = ownProcessorLevels();
    for (const Case& c : cases) {
        // On a processor without this level, selection would fall back and the comparisons below
        // would fail.
        if ((processor & (1u << c.level)) == 0)
            continue;
        guard.set(c.mask);
        ownLibEntry(1);
        EXPECT_EQ(ownDispatchTable.level, c.level) << c.mask;
        // Both variant slots hold the same function, because here the level decides the
        // implementation and the variant does not.
        for (int slot = 0; slot < 2; ++slot)
            EXPECT_EQ(ownDispatchTable.rows[ZynRow_zynsFindC_8u].slot[slot], reinterpret_cast<ZynEntry>(c.findC));
        // This entry is expected to be the same function at all three levels.
        EXPECT_EQ(ownDispatchTable.rows[ZynRow_zynsRegExpInit].slot[0], reinterpret_cast<ZynEntry>(&ownsRegExpInit));
        EXPECT_EQ(ownDispatchTable.search.find8, c.kernels->find8) << c.mask;
        EXPECT_EQ(ownDispatchTable.search.findRevC16, c.kernels->findRevC16) << c.mask;
        EXPECT_EQ(ownDispatchTable.search.findCAny8, c.kernels->findCAny8) << c.mask;
        EXPECT_EQ(ownDispatchTable.blocks.move16, c.blocks->move16) << c.mask;
        EXPECT_EQ(ownDispatchTable.blocks.zero8, c.blocks->zero8) << c.mask;
        const Zyn8u text[] = {'a', 'b', 'c'};
        // The starting value is no valid index, so a call that forgets to store its result cannot
        // pass. The call goes through the public entry and thus runs the kernel just selected.
        int32_t at = -2;
        EXPECT_EQ(zynsFindC_8u(text, 3, 'c', &at), StatusOk);
        EXPECT_EQ(at, 2);
    }
}

TEST(LevelDeathTest, TableIsReadOnlyAfterLoad)
{
    // The death test performs the write in a child process, so the crash does not end the test
    // run.
    EXPECT_DEATH(ownDispatchTable.level = ZynLevelAvx512, "");
}

TEST(Dispatch, RowsAreSortedAndFilled)
{
    for (int row = 0; row < ZynExportCount; ++row) {
        EXPECT_NE(ownDispatchTable.rows[row].slot[0], nullptr) << ownDispatchTable.rows[row].name;
        EXPECT_NE(ownDispatchTable.rows[row].slot[1], nullptr) << ownDispatchTable.rows[row].name;
        // Strictly ascending strcmp order also rules out duplicate names.
        if (row > 0) {
            EXPECT_LT(std::strcmp(ownDispatchTable.rows[row - 1].name, ownDispatchTable.rows[row].name), 0)
                << ownDispatchTable.rows[row].name;
        }
    }
    EXPECT_STREQ(ownDispatchTable.rows[0].name, "zynchGetLibVersion");
}

TEST(Core, Allocation)
{
    EXPECT_EQ(zynMalloc(0), nullptr);
    EXPECT_EQ(zynMalloc(-5), nullptr);
    void* block = zynMalloc(40052);
    ASSERT_NE(block, nullptr);
    // Writing the whole block shows that all the requested bytes are usable.
    std::memset(block, 0xa5, 40052);
    zynFree(block);
    zynFree(nullptr);
}

TEST(Core, FeatureMaskAndThreads)
{
    FeatureMask guard;
    guard.set("0x1234");
    // The mask is read from the environment at the call, so no ownLibEntry is needed, and unknown
    // combinations come back unchanged.
    EXPECT_EQ(zynGetEnabledCpuFeatures(), 0x1234u);
    guard.set("77");
    EXPECT_EQ(zynGetEnabledCpuFeatures(), 77u);
    zyn::test::unsetEnv("ZYNCORE_CPU_FEATURES");
    const uint32_t levels = ownProcessorLevels();
    // Without the variable the mask is built from the processor: one with all three levels yields
    // 0x10 + 0x100 + 0x200 = 0x310.
    EXPECT_EQ(zynGetEnabledCpuFeatures(), (__builtin_cpu_supports("ssse3") ? 0x10u : 0u) |
                                              ((levels & kAvx2) != 0 ? 0x100u : 0u) |
                                              ((levels & kAvx512) != 0 ? 0x200u : 0u));

    zyn::test::setEnv("ZYNCORE_NUM_THREADS", "3");
    EXPECT_EQ(ownGetNumThreads(), 3);
    zyn::test::unsetEnv("ZYNCORE_NUM_THREADS");
    // The default depends on the machine, so only a lower bound can be checked.
    EXPECT_GE(ownGetNumThreads(), 1);
}

}  // namespace
