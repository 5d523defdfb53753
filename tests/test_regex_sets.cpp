// Pattern sets: the table operations with their errors, the layout in a
// guarded block, the split of the slots over threads, and the set search
// compared slot by slot with single finds for sequential and parallel runs
// (free slots, a count-0 slot, an uncompiled pattern, repeated identifiers
// and one pattern in several slots). The concurrency tests are the ones the
// ThreadSanitizer stage runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "regex/pattern_set.h"
#include "support/env.h"
#include "support/guard.h"
#include "support/pattern.h"
#include "support/regex_run.h"
#include "zynch.h"

namespace {

using zyn::test::GuardedBuffer;
using zyn::test::Pattern;

// A set in a guarded block of exactly zynsRegExpMultiGetSize bytes.
class Set {
public:
    // Takes the size from the library and runs Init on a block of just that size, so an access
    // past the last slot leaves the block. The checks are EXPECT because the fatal ASSERT macros
    // return from the function, which a constructor does not allow.
    explicit Set(int32_t capacity)
    {
        int32_t size = 0;
        EXPECT_EQ(zynsRegExpMultiGetSize(capacity, &size), StatusOk);
        block_ = std::make_unique<GuardedBuffer>(static_cast<size_t>(size));
        // Fills the block with a non-zero byte first, so the null patterns and zero identifiers
        // seen later must have been written by Init and not found in fresh memory.
        std::memset(block_->data(), 0xa5, block_->size());
        EXPECT_EQ(zynsRegExpMultiInit(get(), capacity), StatusOk);
    }
    // The pointer is good while this Set lives. The slots hold plain pointers to patterns the Set
    // does not own, so a test must keep its patterns alive as long as it searches the set.
    ZynPatternSetState* get() { return block_->as<ZynPatternSetState>(); }

private:
    std::unique_ptr<GuardedBuffer> block_;
};

// Sets ZYNCORE_NUM_THREADS for one scope.
class Threads {
public:
    // The variable belongs to the whole process, not to the calling thread, so an object of this
    // class has to be made before other threads start. The temporary string lives until setEnv
    // returns.
    explicit Threads(int count) { zyn::test::setEnv("ZYNCORE_NUM_THREADS", std::to_string(count).c_str()); }
    // Unsets the variable instead of putting back an earlier value. Of two nested scopes, the
    // inner one would leave the outer one without its setting.
    ~Threads() { zyn::test::unsetEnv("ZYNCORE_NUM_THREADS"); }
    // A copy's destructor would unset the variable while the original is still in scope.
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
};

// ---- the table ----------------------------------------------------------------

TEST(PatternSet, SizeAndLayout)
{
    int32_t size = 0;
    ASSERT_EQ(zynsRegExpMultiGetSize(3, &size), StatusOk);
#if defined(__i386__)
    // With 4-byte pointers and 4-byte identifiers three slots take 3 * (4 + 4) = 24 bytes, which
    // leaves 12 for the header in front of them.
    EXPECT_EQ(size, 36);
#endif
    EXPECT_EQ(zynsRegExpMultiGetSize(3, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiGetSize(0, &size), StatusBadSize);
    EXPECT_EQ(zynsRegExpMultiGetSize(-1, &size), StatusBadSize);
    // A capacity whose block could not be sized.
    EXPECT_EQ(zynsRegExpMultiGetSize(INT32_MAX, &size), StatusBadSize);

    for (int32_t capacity : {1, 3, 64}) {
        Set set(capacity);
        const ZynPatternSetState* s = set.get();
        EXPECT_EQ(s->capacity, capacity);
        const auto* base = reinterpret_cast<const unsigned char*>(s);
        // The header, the pointer array and the identifier array lie in one block without gaps.
        // With 8-byte pointers and capacity 3, ids starts 24 bytes after patterns. Both fields are
        // absolute addresses, so a byte copy of the block would still point into the old one.
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(s->patterns), base + sizeof(ZynPatternSetState));
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(s->ids),
                  base + sizeof(ZynPatternSetState) + sizeof(ZynPatternState*) * capacity);
        for (int32_t i = 0; i < capacity; ++i) {
            // A free slot is a null pattern with identifier 0. Add refuses 0 as an identifier, so
            // it cannot be mistaken for one in use.
            EXPECT_EQ(s->patterns[i], nullptr);
            EXPECT_EQ(s->ids[i], 0);
        }
    }
    EXPECT_EQ(zynsRegExpMultiInit(nullptr, 3), StatusNullPointer);
    // A refused capacity must be noticed before the first write: all 64 bytes have to keep their
    // fill value.
    std::vector<unsigned char> untouched(64, 0x77);
    EXPECT_EQ(zynsRegExpMultiInit(reinterpret_cast<ZynPatternSetState*>(untouched.data()), 0), StatusBadSize);
    EXPECT_EQ(untouched, std::vector<unsigned char>(64, 0x77));
}

TEST(PatternSet, AddDeleteModify)
{
    Pattern a("a"), b("b"), c("c");
    Set set(2);
    ZynPatternSetState* s = set.get();
    EXPECT_EQ(zynsRegExpMultiAdd(a.get(), 1, s), StatusOk);
    EXPECT_EQ(zynsRegExpMultiAdd(b.get(), 2, s), StatusOk);
    EXPECT_EQ(zynsRegExpMultiAdd(c.get(), 3, s), StatusSetFull);
    // Delete looks the slot up by its identifier and clears both the pattern and the identifier.
    // The next Add then takes this gap in slot 0, although slot 1 is still in use.
    EXPECT_EQ(zynsRegExpMultiDelete(1, s), StatusOk);
    EXPECT_EQ(s->patterns[0], nullptr);
    EXPECT_EQ(s->ids[0], 0);
    EXPECT_EQ(zynsRegExpMultiAdd(c.get(), 3, s), StatusOk);
    EXPECT_EQ(s->patterns[0], c.get());
    EXPECT_EQ(s->ids[0], 3);
    // Identifier 1 left the table with the Delete above. Slot 0 now answers to 3, so neither
    // Delete nor Modify finds a 1.
    EXPECT_EQ(zynsRegExpMultiDelete(1, s), StatusNoSuchId);
    EXPECT_EQ(zynsRegExpMultiModify(a.get(), 1, s), StatusNoSuchId);

    // Errors in check order, and nothing changed by them.
    EXPECT_EQ(zynsRegExpMultiAdd(nullptr, 0, s), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiAdd(a.get(), 0, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiAdd(a.get(), 0, s), StatusZeroId);
    // Two arguments are wrong here, and the null set is reported before the zero identifier. The
    // Modify call with a null pattern and identifier 0 pins the same order.
    EXPECT_EQ(zynsRegExpMultiDelete(0, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiDelete(0, s), StatusZeroId);
    EXPECT_EQ(zynsRegExpMultiModify(nullptr, 0, s), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiModify(a.get(), 3, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiModify(a.get(), 0, s), StatusZeroId);
    // After all the refused calls slot 0 still holds c, and slot 1 still holds b under identifier
    // 2.
    EXPECT_EQ(s->patterns[0], c.get());
    EXPECT_EQ(s->patterns[1], b.get());
    EXPECT_EQ(s->ids[1], 2);

    // Calling Init again empties the set.
    EXPECT_EQ(zynsRegExpMultiInit(s, 2), StatusOk);
    EXPECT_EQ(s->patterns[0], nullptr);
    EXPECT_EQ(s->ids[1], 0);
}

// Add accepts an identifier that is already in the table. Modify and Delete act on the lowest slot
// that carries it and leave the later ones alone.
TEST(PatternSet, RepeatedIdentifiersActOnTheFirstSlot)
{
    Pattern a("a"), b("b"), c("c");
    Set set(3);
    ZynPatternSetState* s = set.get();
    ASSERT_EQ(zynsRegExpMultiAdd(a.get(), 7, s), StatusOk);
    ASSERT_EQ(zynsRegExpMultiAdd(b.get(), 7, s), StatusOk);
    EXPECT_EQ(zynsRegExpMultiModify(c.get(), 7, s), StatusOk);
    EXPECT_EQ(s->patterns[0], c.get());
    EXPECT_EQ(s->patterns[1], b.get());
    EXPECT_EQ(zynsRegExpMultiDelete(7, s), StatusOk);
    EXPECT_EQ(s->patterns[0], nullptr);
    EXPECT_EQ(s->patterns[1], b.get());
    EXPECT_EQ(s->ids[1], 7);
    // Slot 0 is free by now, so the same call reaches slot 1. The third Delete finds no 7 left.
    EXPECT_EQ(zynsRegExpMultiDelete(7, s), StatusOk);
    EXPECT_EQ(zynsRegExpMultiDelete(7, s), StatusNoSuchId);
}

TEST(PatternSet, AllocatedSetsAndTheSharedFree)
{
    // A non-null marker that is compared but never dereferenced. It shows that a refused InitAlloc
    // leaves the caller's pointer as it was.
    ZynPatternSetState* set = reinterpret_cast<ZynPatternSetState*>(1);
    EXPECT_EQ(zynsRegExpMultiInitAlloc(nullptr, 4), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiInitAlloc(&set, 0), StatusBadSize);
    EXPECT_EQ(set, reinterpret_cast<ZynPatternSetState*>(1));
    ASSERT_EQ(zynsRegExpMultiInitAlloc(&set, 4), StatusOk);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->capacity, 4);
    EXPECT_EQ(set->ids[3], 0);
    zynsRegExpMultiFree(set);
    // Releasing a null set is allowed and does nothing.
    zynsRegExpMultiFree(nullptr);

    // The two releases are one: each takes the other's block.
    ASSERT_EQ(zynsRegExpMultiInitAlloc(&set, 2), StatusOk);
    zynsRegExpFree(reinterpret_cast<ZynPatternState*>(set));
    ZynPatternState* pattern = nullptr;
    int32_t offset = 0;
    ASSERT_EQ(zynsRegExpInitAlloc("a+", "", &pattern, &offset), StatusOk);
    zynsRegExpMultiFree(reinterpret_cast<ZynPatternSetState*>(pattern));
}

TEST(PatternSet, StaticSplitPutsTheRemainderOnTheLastThread)
{
    struct Split {
        int32_t capacity, threads;
        std::vector<std::pair<int32_t, int32_t>> ranges;
    };
    // Ranges are half-open and follow one another, so together they cover each slot once. A
    // thread's share is capacity / threads rounded down: 10 slots over 4 threads give 2 each, and
    // the last thread takes slots 6 to 9. With 3 slots over 4 threads the share is 0.
    const Split splits[] = {
        {10, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 10}}},
        {5, 2, {{0, 2}, {2, 5}}},
        {8, 8, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
        {3, 1, {{0, 3}}},
        // More threads than slots (the runtime may give more than a first
        // reading of the thread count suggested): all on the last thread.
        {3, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 3}}},
    };
    for (const Split& s : splits) {
        const zyn::regex::SlotSplit split = zyn::regex::splitSlots(s.capacity, s.threads);
        for (int32_t t = 0; t < s.threads; ++t) {
            const zyn::regex::SlotRange range = zyn::regex::slotRange(split, t, s.capacity);
            EXPECT_EQ(range.begin, s.ranges[t].first) << s.capacity << "/" << s.threads << " thread " << t;
            EXPECT_EQ(range.end, s.ranges[t].second) << s.capacity << "/" << s.threads << " thread " << t;
        }
    }
}

TEST(PatternSet, ParallelOnlyWithFewerThreadsThanSlotsAndEnoughWork)
{
    // No search runs in this test, so the address of an int will do as a non-null pattern that
    // marks a slot as used.
    int dummy = 0;
    auto* pattern = reinterpret_cast<ZynPatternState*>(&dummy);
    struct Case {
        int32_t threads, srcLen, capacity, used;
        bool parallel;
    };
    // The work is the text length times the used slots, and the cases place the limit at 2^17.
    // 2^15 bytes in 4 slots are 131072 and go parallel, while one byte less gives 131068 and does
    // not. INT32_MAX bytes in 8 slots exceed 32 bits, so the product needs a wider type.
    const Case cases[] = {
        {2, 1 << 16, 4, 4, true},      {2, 1 << 16, 4, 1, false},  // the free slots do no work
        {2, 1 << 15, 4, 4, true},      {2, (1 << 15) - 1, 4, 4, false},
        {4, 1 << 20, 4, 4, false},     {5, 1 << 20, 4, 4, false},  // no fewer threads than slots
        {1, 1 << 20, 4, 4, false},     {0, 1 << 20, 4, 4, false},   {-3, 1 << 20, 4, 4, false},
        {3, 1 << 12, 64, 32, true},    {3, (1 << 12) - 1, 64, 32, false},
        {3, 100, 1000, 0, false},      {3, INT32_MAX, 8, 8, true},
    };
    for (const Case& c : cases) {
        Set set(c.capacity);
        // Repeating identifier 1 is fine here, since just the number of used slots matters. The
        // slots from c.used on stay free.
        for (int32_t i = 0; i < c.used; ++i)
            ASSERT_EQ(zynsRegExpMultiAdd(pattern, 1, set.get()), StatusOk);
        EXPECT_EQ(zyn::regex::searchesInParallel(c.threads, c.srcLen, set.get()), c.parallel)
            << c.threads << " threads, " << c.srcLen << " bytes, " << c.used << " of " << c.capacity << " slots";
    }
}

// ---- the search -------------------------------------------------------------

std::string sampleText(size_t words, unsigned seed)
{
    static const char* const kWords[] = {"Sherlock", "Holmes", "the", "a", "Watson", "quiet", "qat",
                                         "mail@example", "x", "1895", "Baker", "street", "and", "of"};
    // The standard fixes the output of mt19937 for a given seed, and taking the remainder directly
    // avoids the distributions, whose results differ between libraries. A seed therefore names the
    // same text everywhere.
    std::mt19937 random(seed);
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        text += kWords[random() % std::size(kWords)];
        // Indexes the literal to pick one of its four separators. The remainder stops at 3, so the
        // terminating zero is never appended.
        text += " .,\n"[random() % 4];
    }
    return text;
}

struct Slot {
    std::unique_ptr<Pattern> pattern;  // null: a free slot
    int32_t id = 0;
};

// The mix covers different outcomes on the words of sampleText: q[^u] matches in "qat" but not in
// "quiet", x* can match the empty string, and zzz occurs in no word.
const char* const kPatterns[][2] = {
    {"Sherlock", ""},  {"Holmes", "g"},        {"[A-Z][a-z]+", "g"}, {"(\\w+)@(\\w+)", ""},
    {"the|a", ""},     {"q[^u]", "g"},         {"x*", "g"},          {"(\\d+)", "g"},
    {"Watson", "i"},   {"(B)(a)(k)(e)(r)", "g"}, {"zzz", ""},        {"\\bof\\b", "g"},
};

// One expected result per slot, from a single find with the slot's own
// records and count.
struct Expected {
    ZynStatus status;
    int32_t count;
    std::vector<ZynMatchRecord> records;
};

// The capacity goes in through count, and the find writes its own count back to the same place, so
// Expected holds the value after the call.
Expected findAlone(ZynPatternState* pattern, const std::string& text, int32_t capacity)
{
    Expected e;
    // Keeps at least one record even for capacity 0, because data() of an empty vector may be
    // null. The find then fails for its count and not for a null pointer.
    e.records.assign(static_cast<size_t>(std::max(capacity, 1)), ZynMatchRecord{nullptr, 0});
    e.count = capacity;
    e.status = zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(text.data()), static_cast<int32_t>(text.size()),
                                 pattern, e.records.data(), &e.count);
    return e;
}

// Runs the set search over `text` and compares every slot with a find of its
// own; free slots must keep the sentinel the caller left in their record.
void checkSetSearch(ZynPatternSetState* set, const std::string& text, const std::vector<int32_t>& capacities)
{
    const int32_t capacity = set->capacity;
    std::vector<std::vector<ZynMatchRecord>> records(static_cast<size_t>(capacity));
    std::vector<ZynMultiFindRecord> results(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < capacity; ++i) {
        records[i].assign(static_cast<size_t>(std::max(capacities[i], 1)), ZynMatchRecord{nullptr, 0});
        // The -7 marks are values the checks below can tell from anything the search writes to a
        // used slot. The count is an input as well, so it starts as the slot's capacity.
        results[i] = {-7, -7, capacities[i], -7, records[i].data()};
    }
    // The call as a whole reports StatusOk even when single slots fail, and their errors stand in
    // their own records. A failing ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(zynsRegExpMultiFind_8u(reinterpret_cast<const Zyn8u*>(text.data()), static_cast<int32_t>(text.size()),
                                     results.data(), set),
              StatusOk);
    for (int32_t i = 0; i < capacity; ++i) {
        const ZynMultiFindRecord& r = results[i];
        if (set->patterns[i] == nullptr) {
            EXPECT_EQ(r.used, -7) << "free slot " << i;
            EXPECT_EQ(r.id, -7) << "free slot " << i;
            EXPECT_EQ(r.status, -7) << "free slot " << i;
            EXPECT_EQ(r.count, capacities[i]) << "free slot " << i;
            continue;
        }
        // The single find starts after the set search has returned, so the two never work on the
        // same pattern at once.
        const Expected e = findAlone(set->patterns[i], text, capacities[i]);
        EXPECT_EQ(r.used, 1) << "slot " << i;
        EXPECT_EQ(r.id, set->ids[i]) << "slot " << i;
        EXPECT_EQ(r.status, e.status) << "slot " << i;
        EXPECT_EQ(r.count, e.count) << "slot " << i;
        // A failed find has no matches to compare, so for a negative status the loop does not run
        // and status and count decide.
        for (int32_t k = 0; e.status >= 0 && k < e.count; ++k) {
            EXPECT_EQ(r.records[k].start, e.records[k].start) << "slot " << i << " record " << k;
            EXPECT_EQ(r.records[k].length, e.records[k].length) << "slot " << i << " record " << k;
        }
    }
}

// The texts of the searches below are long enough for a parallel region at
// every capacity (a search over little text is done in order).
TEST(PatternSetSearch, SlotsMatchSingleFindsForEveryThreadCount)
{
    const std::string text = sampleText(8000, 1);
    // Zeroed bytes that no Init has touched serve as the uncompiled pattern. The expected status
    // is not written down here: checkSetSearch takes it from a single find on the same bytes.
    std::vector<unsigned char> uncompiled(40052, 0);
    // Declared outside the loop because the sets keep plain pointers to these objects. One pattern
    // may land in several slots of a set.
    std::vector<std::unique_ptr<Pattern>> patterns;
    for (const auto& p : kPatterns)
        patterns.push_back(std::make_unique<Pattern>(p[0], p[1]));

    for (int32_t capacity : {1, 5, 10, 16, 33}) {
        Set set(capacity);
        std::vector<int32_t> capacities(static_cast<size_t>(capacity));
        std::mt19937 random(static_cast<unsigned>(capacity));
        for (int32_t i = 0; i < capacity; ++i) {
            capacities[i] = 1 + static_cast<int32_t>(random() % 40);
            // One turn in ten is skipped and one in ten uses the uncompiled pattern. Add takes the
            // first free slot, so skipped turns leave the free slots at the end of the table and
            // not at index i.
            const int kind = static_cast<int>(random() % 10);
            if (kind == 0)
                continue;  // a free slot
            ZynPatternState* pattern = kind == 1 ? reinterpret_cast<ZynPatternState*>(uncompiled.data())
                                                 : patterns[random() % patterns.size()]->get();
            // Identifiers repeat on purpose.
            ASSERT_EQ(zynsRegExpMultiAdd(pattern, 1 + static_cast<int32_t>(random() % 4), set.get()), StatusOk);
        }
        // Capacity 1 has no element 2.
        if (capacity > 2)
            capacities[2] = 0;  // that slot's find fails with -6, the others go on
        // The search runs in order when the thread count is not below the capacity. That holds for
        // 64 at every capacity here, while 8 threads are too many for 5 slots but not for 10.
        for (int threads : {1, 2, 3, 4, 8, 64}) {
            Threads forced(threads);
            // The messages in checkSetSearch name just the slot, so the trace adds which round
            // failed.
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", threads " + std::to_string(threads));
            checkSetSearch(set.get(), text, capacities);
        }
    }
}

// Short texts (one line each, as a caller searches a log line by line)
// are searched without a parallel region, with the same results.
TEST(PatternSetSearch, ShortTextsMatchSingleFinds)
{
    std::vector<std::unique_ptr<Pattern>> patterns;
    // One slot for each of the 12 entries of kPatterns. A longer list needs a larger set, or Add
    // returns StatusSetFull.
    Set set(12);
    for (const auto& p : kPatterns) {
        // The set stores the address of the pattern object. Holding the objects through unique_ptr
        // keeps these addresses when the vector grows.
        patterns.push_back(std::make_unique<Pattern>(p[0], p[1]));
        ASSERT_EQ(zynsRegExpMultiAdd(patterns.back()->get(), 7, set.get()), StatusOk);
    }
    const std::vector<int32_t> capacities(12, 20);
    for (unsigned seed = 0; seed < 20; ++seed) {
        // Gives 1 to 12 words. With the longest word and its separator at 13 bytes, a line has at
        // most 156 bytes, or 1872 over 12 slots, far below the parallel limit.
        const std::string line = sampleText(1 + seed % 12, seed);
        for (int threads : {1, 2, 4}) {
            Threads forced(threads);
            SCOPED_TRACE("'" + line + "', threads " + std::to_string(threads));
            checkSetSearch(set.get(), line, capacities);
        }
    }
}

TEST(PatternSetSearch, OnePatternInSeveralSlots)
{
    const std::string text = sampleText(16000, 2);
    Pattern shared("[A-Z][a-z]+", "g"), other("(\\w+)@(\\w+)"), third("the", "g");
    Set set(12);
    // The shared pattern sits in slots that different threads own.
    ZynPatternState* layout[12] = {shared.get(), other.get(), third.get(), nullptr,      other.get(), shared.get(),
                                   third.get(),  nullptr,     shared.get(), other.get(), third.get(), shared.get()};
    for (int32_t i = 0; i < 12; ++i)
        ASSERT_EQ(zynsRegExpMultiAdd(layout[i] != nullptr ? layout[i] : third.get(), 100 + i, set.get()), StatusOk);
    // The gaps are made after the last Add, which would otherwise fill them. Identifiers are 100 +
    // i without repeats, so each Delete hits exactly slot i.
    for (int32_t i = 0; i < 12; ++i) {
        if (layout[i] == nullptr) {
            ASSERT_EQ(zynsRegExpMultiDelete(100 + i, set.get()), StatusOk);
        }
    }
    // Slots with the same pattern get different room: the shared one has 500, 7, 64 and 500
    // records in slots 0, 5, 8 and 11. Mixed-up results would show in the counts.
    const std::vector<int32_t> capacities = {500, 8, 100, 4, 2, 7, 1, 1, 64, 3, 9, 500};
    // 11 is the highest count still below the 12 slots, so it is the largest that allows a
    // parallel search.
    for (int threads : {2, 3, 4, 11}) {
        Threads forced(threads);
        SCOPED_TRACE("threads " + std::to_string(threads));
        checkSetSearch(set.get(), text, capacities);
    }
}

// The costly slots all in the first block, so that the other threads run
// out of their own slots early and take the rest of that block: every slot
// is still searched once, with the result of its single find. 70 threads
// are more than the threads that start with a block of their own.
TEST(PatternSetSearch, ThreadsThatFinishEarlyTakeSlotsFromOtherBlocks)
{
    const std::string text = sampleText(20000, 4);
    constexpr int32_t kCapacity = 100;
    Pattern shared("(\\w+)@(\\w+)", "g");
    std::vector<std::unique_ptr<Pattern>> own;
    Set set(kCapacity);
    for (int32_t i = 0; i < kCapacity; ++i) {
        ZynPatternState* pattern = shared.get();  // searched after the region
        // Slots 3, 10, 17 and so on up to 94 share one pattern, 14 in all. The other 86 each get a
        // compiled object of their own, even where the pattern text is the same.
        if (i % 7 != 3) {
            const char* const costly[] = {"[A-Z][a-z]+|\\b[a-z]+\\b", "\\w+\\s*\\w"};
            own.push_back(std::make_unique<Pattern>(i < 20 ? costly[i % 2] : "zzz|q[^u]", "g"));
            pattern = own.back()->get();
        }
        ASSERT_EQ(zynsRegExpMultiAdd(pattern, i + 1, set.get()), StatusOk);
    }
    // Identifiers are the index plus one, so this frees slot 49.
    ASSERT_EQ(zynsRegExpMultiDelete(50, set.get()), StatusOk);
    std::vector<int32_t> capacities(kCapacity, 4000);
    capacities[30] = 0;
    for (int threads : {2, 3, 4, 8, 70}) {
        Threads forced(threads);
        SCOPED_TRACE("threads " + std::to_string(threads));
        checkSetSearch(set.get(), text, capacities);
    }
}

TEST(PatternSetSearch, ArgumentChecks)
{
    Pattern p("a");
    Set set(2);
    ASSERT_EQ(zynsRegExpMultiAdd(p.get(), 1, set.get()), StatusOk);
    ZynMatchRecord records[2];
    // Both results point at the same records, which works because slot 1 is free and its result is
    // not written.
    ZynMultiFindRecord results[2] = {{-7, -7, 2, -7, records}, {-7, -7, 2, -7, records}};
    const Zyn8u text[] = {'a'};
    EXPECT_EQ(zynsRegExpMultiFind_8u(nullptr, 1, results, set.get()), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiFind_8u(text, 1, results, nullptr), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiFind_8u(text, 1, nullptr, set.get()), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiFind_8u(nullptr, 0, results, set.get()), StatusNullPointer);
    EXPECT_EQ(zynsRegExpMultiFind_8u(text, 0, results, set.get()), StatusBadSize);
    EXPECT_EQ(zynsRegExpMultiFind_8u(text, -1, results, set.get()), StatusBadSize);
    // The refused calls must not have touched the results, free slot or not.
    for (const ZynMultiFindRecord& r : results) {
        EXPECT_EQ(r.used, -7);
        EXPECT_EQ(r.status, -7);
        EXPECT_EQ(r.count, 2);
    }
    // A slot without records reports the find's own error.
    results[0].records = nullptr;
    // The missing records concern one slot, so the call still succeeds. That slot is marked as
    // used and gets its identifier along with the error.
    EXPECT_EQ(zynsRegExpMultiFind_8u(text, 1, results, set.get()), StatusOk);
    EXPECT_EQ(results[0].status, StatusNullPointer);
    EXPECT_EQ(results[0].used, 1);
    EXPECT_EQ(results[0].id, 1);
}

// ---- concurrency ----------------------------------------------------------------

// Several threads at once, each with patterns, sets, formats and buffers of
// its own: parallel set searches (more slots than threads), single finds and
// replacements. Every result must equal the one computed beforehand.
TEST(PatternSetSearch, ConcurrentSearchesOnSeparateStates)
{
    const std::string text = sampleText(4000, 3);
    constexpr int kWorkers = 4;
    constexpr int32_t kSlots = 9;
    // Set before the workers start and unset after they are joined, so the environment does not
    // change while they run.
    Threads forced(3);

    struct Worker {
        std::vector<std::unique_ptr<Pattern>> patterns;
        std::unique_ptr<Set> set;
        std::unique_ptr<Pattern> single;
        std::vector<Expected> expected;
        Expected expectedSingle;
        std::vector<unsigned char> format;
        std::string expectedReplacement;
        // A plain bool is enough: its own thread alone writes it, and the main thread reads it
        // after the join.
        bool ok = true;
    };
    // Sized once and not grown later, because the threads keep references to its elements.
    std::vector<Worker> workers(kWorkers);
    const std::vector<int32_t> capacities(kSlots, 50);
    for (int w = 0; w < kWorkers; ++w) {
        Worker& worker = workers[w];
        worker.set = std::make_unique<Set>(kSlots);
        for (int32_t i = 0; i < kSlots; ++i) {
            const auto& p = kPatterns[(w + i) % std::size(kPatterns)];
            worker.patterns.push_back(std::make_unique<Pattern>(p[0], p[1]));
            ASSERT_EQ(zynsRegExpMultiAdd(worker.patterns.back()->get(), i + 1, worker.set->get()), StatusOk);
        }
        // One pattern twice, in slots of different threads.
        ASSERT_EQ(zynsRegExpMultiModify(worker.patterns[0]->get(), kSlots, worker.set->get()), StatusOk);
        // Runs after the Modify and reads the patterns from the set's table. Identifier 9 is slot
        // 8, so that slot's expected result comes from the pattern of slot 0 and not from
        // patterns[8].
        for (int32_t i = 0; i < kSlots; ++i)
            worker.expected.push_back(findAlone(worker.set->get()->patterns[i], text, 50));
        worker.single = std::make_unique<Pattern>(kPatterns[w][0], kPatterns[w][1]);
        worker.expectedSingle = findAlone(worker.single->get(), text, 50);
        int32_t size = 0;
        ASSERT_EQ(zynsRegExpReplaceGetSize("<$&>", &size), StatusOk);
        worker.format.resize(static_cast<size_t>(size));
        ASSERT_EQ(zynsRegExpReplaceInit("<$&>", reinterpret_cast<ZynReplaceState*>(worker.format.data())), StatusOk);
    }
    // Used for the expected value and inside the threads. It captures only the text, which nobody
    // writes, and keeps its buffers local, so calls for different workers share nothing that
    // changes.
    auto replaceOnce = [&text](Worker& worker) {
        // The format adds two characters to a match. The four single patterns match at least two
        // characters, so a match at most doubles and three times the text leaves room.
        std::string out(text.size() * 3, '\0');
        std::vector<ZynMatchRecord> records(64);
        // The lengths and the count are passed by address and may change, so they are set afresh
        // for each call. Afterwards dstLen is the length of the output.
        int32_t srcLen = static_cast<int32_t>(text.size());
        int32_t dstLen = static_cast<int32_t>(out.size());
        int32_t count = 64;
        zynsRegExpReplace_8u(reinterpret_cast<const Zyn8u*>(text.data()), &srcLen,
                             reinterpret_cast<Zyn8u*>(out.data()), &dstLen, records.data(), &count,
                             worker.single->get(), reinterpret_cast<const ZynReplaceState*>(worker.format.data()));
        out.resize(static_cast<size_t>(dstLen));
        return out;
    };
    for (Worker& worker : workers)
        worker.expectedReplacement = replaceOnce(worker);

    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        // w is captured by value because the loop changes it while the thread runs. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, w] {
            Worker& worker = workers[w];
            std::vector<std::vector<ZynMatchRecord>> records(kSlots, std::vector<ZynMatchRecord>(50));
            std::vector<ZynMultiFindRecord> results(kSlots);
            for (int round = 0; round < 4; ++round) {
                // The search overwrites count, so each round has to restore the 50 before it
                // searches again.
                for (int32_t i = 0; i < kSlots; ++i)
                    results[i] = {0, 0, 50, 0, records[i].data()};
                zynsRegExpMultiFind_8u(reinterpret_cast<const Zyn8u*>(text.data()),
                                       static_cast<int32_t>(text.size()), results.data(), worker.set->get());
                for (int32_t i = 0; i < kSlots; ++i) {
                    const Expected& e = worker.expected[i];
                    // Once false, ok stays false through the later slots and rounds. Matching
                    // counts are checked before the records, so the loop below reads no more than
                    // the search reported.
                    worker.ok = worker.ok && results[i].status == e.status && results[i].count == e.count;
                    for (int32_t k = 0; worker.ok && k < e.count; ++k)
                        worker.ok = records[i][k].start == e.records[k].start &&
                                    records[i][k].length == e.records[k].length;
                }
                const Expected single = findAlone(worker.single->get(), text, 50);
                worker.ok = worker.ok && single.status == worker.expectedSingle.status &&
                            single.count == worker.expectedSingle.count;
                worker.ok = worker.ok && replaceOnce(worker) == worker.expectedReplacement;
            }
        });
    }
    // All threads must have ended before the flags are read and the workers are destroyed.
    for (std::thread& thread : threads)
        thread.join();
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_TRUE(workers[w].ok) << "worker " << w;
}

}  // namespace
