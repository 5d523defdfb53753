// The compile identity and the caches kept in the free parts of the work areas.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "regex/pattern.h"
#include "regex/work_area.h"
#include "support/regex_run.h"
#include "zynch.h"

namespace {

using namespace zyn::regex;

struct Compiled {
    std::vector<unsigned char> bytes;

    explicit Compiled(const char* pattern, const char* options = "", int32_t extra = 0)
    {
        int32_t size = 0;
        EXPECT_EQ(zynsRegExpGetSize(pattern, &size), 0);
        bytes.resize(static_cast<size_t>(size + extra));
        compile(pattern, options);
    }
    void compile(const char* pattern, const char* options = "")
    {
        int32_t offset = 0;
        ASSERT_EQ(zynsRegExpInit(pattern, options, state(), &offset), 0) << pattern;
    }
    ZynPatternState* state() { return reinterpret_cast<ZynPatternState*>(bytes.data()); }
    Block* block() { return asBlock(state()); }
};

TEST(RegexWorkArea, IdentityFollowsTheProgram)
{
    // Patterns with room for a trailer, without it (".*" fills its node
    // array) and with a NodeScript at node 0.
    const char* const patterns[] = {"", "a", "abc", "(\\w+)=(\\w+)", ".*", "\\d", "\\p{Greek}x", "(?=(a))(b)|c"};
    for (const char* pattern : patterns) {
        Compiled exact(pattern);
        Compiled roomy(pattern, "", 64);
        const CompileIdentity a = compileIdentity(exact.block());
        const CompileIdentity b = compileIdentity(roomy.block());
        EXPECT_EQ(a.fingerprint, b.fingerprint) << pattern;
        EXPECT_EQ(a.highestSerial, b.highestSerial) << pattern;
        Compiled copy = exact;
        EXPECT_EQ(compileIdentity(copy.block()).fingerprint, a.fingerprint) << pattern;
    }
    EXPECT_EQ(compileIdentity(Compiled("(?=(a))(b)|c").block()).highestSerial, 3);
    EXPECT_EQ(compileIdentity(Compiled("abc").block()).highestSerial, 0);

    // Same program under other options, or another program: another identity.
    const uint64_t plain = compileIdentity(Compiled("ab+").block()).fingerprint;
    EXPECT_NE(compileIdentity(Compiled("ab+", "i").block()).fingerprint, plain);
    EXPECT_NE(compileIdentity(Compiled("ac+").block()).fingerprint, plain);
    EXPECT_NE(compileIdentity(Compiled("ab*").block()).fingerprint, plain);
}

TEST(RegexWorkArea, WalkedIdentityMatchesTheTrailer)
{
    for (const char* pattern : {"(\\d{4})-(\\d\\d)", "abc(?<=b(c))", "", "\\p{Greek}x", "\\p{Greek}\\p{Latin}+"}) {
        Compiled compiled(pattern);
        const CompileIdentity trailer = compileIdentity(compiled.block());
        // A damaged trailer tag makes the search walk the same bytes. The
        // offset is in the first node that is not a NodeScript.
        const Node* node = nodeArray(compiled.block());
        while (compiled.block()->header.nodeCount > 0 && node->kind == NodeScript)
            ++node;
        const int32_t offset = compiled.block()->header.nodeCount == 0 ? static_cast<int32_t>(sizeof(Block))
                               : node->kind == NodeString                ? node->a
                                                                          : node->d;
        ASSERT_GT(offset, 0) << pattern;
        compiled.bytes[static_cast<size_t>(offset)] ^= 1;
        const CompileIdentity walked = compileIdentity(compiled.block());
        EXPECT_EQ(walked.fingerprint, trailer.fingerprint) << pattern;
        EXPECT_EQ(walked.highestSerial, trailer.highestSerial) << pattern;
    }
}

TEST(RegexWorkArea, AreasLieAboveWhatThePatternUses)
{
    Compiled compiled("(a)(?=b)(c)");
    const CompileIdentity identity = compileIdentity(compiled.block());
    const Span plan = planArea(compiled.block());
    EXPECT_EQ(plan.offset, static_cast<int32_t>(offsetof(Block, captures) + 3 * sizeof(CaptureEntry)));
    EXPECT_EQ(plan.offset + plan.size, static_cast<int32_t>(sizeof(Block)));
    const Span automaton = automatonArea(compiled.block(), identity);
    EXPECT_EQ(automaton.offset, static_cast<int32_t>(offsetof(Block, groups) + 4 * sizeof(GroupRecord)));
    EXPECT_EQ(automaton.offset + automaton.size, static_cast<int32_t>(offsetof(Block, captures)));
    // Record 0 belongs to the pattern sets even without groups.
    Compiled bare("abc");
    EXPECT_EQ(automatonArea(bare.block(), compileIdentity(bare.block())).offset,
              static_cast<int32_t>(offsetof(Block, groups) + sizeof(GroupRecord)));
}

TEST(RegexWorkArea, StampsNeverOutliveTheirCompile)
{
    for (const CacheKind kind : {CacheKind::Plan, CacheKind::Automaton}) {
        Compiled compiled("(\\w+)@(\\w+)", "", 64);  // room for the longer pattern below
        auto seal = [&] {
            const CompileIdentity identity = compileIdentity(compiled.block());
            const Span room = cacheRoom(compiled.block(), kind, identity);
            ASSERT_GT(room.size, 100);
            sealCache(compiled.block(), kind, identity, 100);
        };
        auto valid = [&] {
            int32_t size = -1;
            const bool held = openCache(compiled.block(), kind, compileIdentity(compiled.block()), &size);
            EXPECT_EQ(size, held ? 100 : 0);
            return held;
        };
        seal();
        EXPECT_TRUE(valid());
        EXPECT_TRUE(valid());
        Compiled copy = compiled;  // byte for byte, another address
        int32_t size = 0;
        EXPECT_TRUE(openCache(copy.block(), kind, compileIdentity(copy.block()), &size));

        ASSERT_EQ(zynsRegExpSetMatchLimit(50, compiled.state()), 0);
        EXPECT_FALSE(valid());
        seal();
        ASSERT_EQ(zynsRegExpSetFormat(0, compiled.state()), 0);
        EXPECT_FALSE(valid());
        seal();
        compiled.compile("(\\w+)@(\\w+)");  // same program, default limit and format again
        EXPECT_FALSE(valid());
        seal();
        compiled.compile("(\\w+)@(\\w+)");
        ASSERT_EQ(zynsRegExpSetMatchLimit(50, compiled.state()), 0);
        ASSERT_EQ(zynsRegExpSetFormat(0, compiled.state()), 0);
        EXPECT_FALSE(valid());
        compiled.compile("(\\w+)@(\\w+)");
        seal();
        EXPECT_TRUE(valid());

        // Another pattern's search clears the stamp, so compiling the first
        // pattern again finds nothing whose bytes that search may have used.
        compiled.compile("(\\w+)#(\\w+)(x)");
        EXPECT_FALSE(valid());
        compiled.compile("(\\w+)@(\\w+)");
        EXPECT_FALSE(valid());
    }
}

// A search keeps the pages of the classes it tests in the plan area, below
// the cached plan and its literals: the next search of the block finds the
// plan intact, and so does a copy; where the groups leave no room there are
// no pages, and the results stay the same.
TEST(RegexWorkArea, ClassPagesLeaveTheCachedPlan)
{
    std::string text;
    static const char* words[] = {"\xD0\xBE\xD0\xB4\xD0\xB8\xD0\xBD", "\xD0\x94\xD0\xB2\xD0\xB0",
                                  "\xD1\x82\xD1\x80\xD0\xB8", "\xCE\xB1\xCE\xB2", "ab", "7", " ", "\n"};
    for (int k = 0; k < 3000; ++k) {
        text += words[k % 4];
        text += k % 3 == 0 ? words[5] : "";
        text += words[4 + (k / 3) % 4];
    }
    // Literals enough that their set fills most of the plan area.
    std::string literals = "(?:\xD0\xB4\xD0\xB2|\xD1\x82\xD1\x80";
    for (int k = 0; k < 300; ++k)
        literals += "|q" + std::to_string(k * 7919 % 100000);
    literals += ")";
    std::string manyGroups;
    for (int k = 0; k < 900; ++k)
        manyGroups += "(b)?";
    const std::pair<std::string, const char*> patterns[] = {
        {literals + "[\xD0\xB0-\xD1\x8F]+", "gi"},
        {"[\xD0\xB0-\xD1\x8F\xD1\x91]+7", "gi"},
        {"(?:ab|\xCE\xB1)[^\\x00-\\x7F]{2,}", "g"},
        {manyGroups + "[^a-z ]{6,}", "i"}};
    for (const auto& [pattern, options] : patterns) {
        zyn::test::CompiledPattern fresh(pattern, options);
        zynsRegExpSetFormat(1, fresh.state());
        const std::string expected = zyn::test::findIn(fresh.state(), text, 20000).records;
        EXPECT_NE(expected, "");
        zyn::test::CompiledPattern p(pattern, options);
        zynsRegExpSetFormat(1, p.state());
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(zyn::test::findIn(p.state(), text, 20000).records, expected) << round;
        zyn::test::CompiledPattern copy = p;
        EXPECT_EQ(zyn::test::findIn(copy.state(), text, 20000).records, expected);
    }
}

TEST(RegexWorkArea, NoRoomNoCache)
{
    std::string many;
    for (int i = 0; i < 998; ++i)
        many += "(a)";
    Compiled compiled(many.c_str());
    const CompileIdentity identity = compileIdentity(compiled.block());
    EXPECT_EQ(cacheRoom(compiled.block(), CacheKind::Plan, identity).size, 0);
    EXPECT_EQ(cacheRoom(compiled.block(), CacheKind::Automaton, identity).size, 0);
    sealCache(compiled.block(), CacheKind::Plan, identity, 0);
    int32_t size = 0;
    EXPECT_FALSE(openCache(compiled.block(), CacheKind::Plan, identity, &size));
}

}  // namespace
