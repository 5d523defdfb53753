// Pattern sets: a fixed table of compiled patterns with caller-chosen
// identifiers, searched together over one text. When the core library
// offers fewer threads than the set has slots and the text is long enough,
// the slots are split into contiguous blocks over the threads of an OpenMP
// region; every slot's result record is written by one thread only.
//
// Slots differ in cost by a factor of a hundred and more (a rare literal
// against a class that starts at every capital), so a static split leaves
// threads idle while the costliest block runs. Each thread therefore
// searches its own block first, in ascending order, and then takes the last
// untaken slot of the block with the most slots left, until none is left.
// A slot is claimed by one compare-and-swap on its block's range, so each
// is searched exactly once, by the thread that claimed it. The results are
// those of the static split; only which thread writes which record differs.
//
// A parallel region costs microseconds to open and close, tens of them when
// the machine has no idle core, while the slots of a set over a short text
// (one line of a log) are searched in about as long: below a fixed amount of
// work the slots are searched in order on the calling thread.
//
// No automaton combines the patterns of a set: measured on the benchmark
// sets, the slots that one combined pass could answer outright (no match,
// a plain literal) take 0.1% and 2% of the time; the rest goes to slots
// whose first bytes occur thousands of times, whose starts a combined
// automaton could rule out no better than each slot's own automaton does,
// and each of them must still run its own leftmost search with captures
// (bench/bench_regex_sets.cpp prints these shares).
//
// A search writes the work areas of its pattern, so one compiled pattern
// held by two slots must not be searched by two threads at once. Such
// patterns are left out of the parallel region and their slots searched
// after it, in ascending order, on the calling thread. Before the region the
// calling thread counts the slots of every compiled pattern in the pattern's
// group record 0, which the matcher never uses: inside the region a pattern
// with a count above 1 is touched by no thread, and one with a count of 1 by
// the thread that claims its only slot, so reading the count there races
// with nothing.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "strings/blocks.h"
#include "frame/impls.h"
#include "regex/pattern.h"
#include "regex/pattern_set.h"
#include "regex/search.h"
#include "zyncore.h"

namespace zyn::regex {

// Text bytes times slots in use below which the slots are searched in
// order: about 50 us of searching at the half nanosecond per byte and slot
// that the benchmark sets average.
constexpr int64_t kParallelWork = int64_t{1} << 17;

bool searchesInParallel(int32_t threads, int32_t srcLen, const ZynPatternSetState* set)
{
    if (threads <= 1 || threads >= set->capacity)
        return false;
    int64_t work = 0;
    for (int32_t i = 0; i < set->capacity && work < kParallelWork; ++i)
        if (set->patterns[i] != nullptr)
            work += srcLen;
    return work >= kParallelWork;
}

SlotSplit splitSlots(int32_t capacity, int32_t threads)
{
    return {threads, capacity / threads, capacity % threads};
}

SlotRange slotRange(const SlotSplit& split, int32_t thread, int32_t capacity)
{
    const int32_t begin = thread * split.chunk;
    int32_t end = begin + split.chunk;
    if (thread == split.threads - 1)
        end += split.rest;
    return {begin, std::min(end, capacity)};
}

namespace {

constexpr int64_t kSlotBytes = sizeof(ZynPatternState*) + sizeof(int32_t);
constexpr int64_t kHeaderBytes = sizeof(ZynPatternSetState);
// The size is kept a multiple of the header's alignment (a whole number of
// 32-bit words on 32-bit x86, where it is 12 + 8 x capacity), as for any
// record: a block that ends where its memory ends then starts aligned.
constexpr int64_t kAlign = alignof(ZynPatternSetState);
// Largest capacity whose block size still fits the signed 32-bit size.
constexpr int32_t kMaxCapacity = static_cast<int32_t>((INT32_MAX - kHeaderBytes - kAlign) / kSlotBytes);

bool badCapacity(int32_t maxPatterns)
{
    return maxPatterns < 1 || maxPatterns > kMaxCapacity;
}

int32_t setSize(int32_t capacity)
{
    const int64_t bytes = kHeaderBytes + kSlotBytes * capacity;
    return static_cast<int32_t>((bytes + kAlign - 1) / kAlign * kAlign);
}

// The identifier checks of Delete and Modify, and the lowest slot carrying
// `id`.
ZynStatus slotOf(int32_t id, const ZynPatternSetState* set, int32_t* slot)
{
    if (id == 0)
        return StatusZeroId;
    for (int32_t i = 0; i < set->capacity; ++i) {
        if (set->ids[i] == id) {
            *slot = i;
            return StatusOk;
        }
    }
    return StatusNoSuchId;
}

void searchSlot(const Zyn8u* src, int32_t srcLen, const ZynPatternSetState* set, ZynMultiFindRecord* results,
                int32_t slot)
{
    ZynMultiFindRecord& result = results[slot];
    result.used = 0;
    result.id = 0;
    result.status = 0;
    result.status = search(src, srcLen, set->patterns[slot], result.records, &result.count, false);
    result.id = set->ids[slot];
    result.used = 1;
}

void searchInOrder(const Zyn8u* src, int32_t srcLen, const ZynPatternSetState* set, ZynMultiFindRecord* results)
{
    for (int32_t i = 0; i < set->capacity; ++i)
        if (set->patterns[i] != nullptr)
            searchSlot(src, srcLen, set, results, i);
}

// Only compiled patterns are written by a search: an uncompiled one is
// answered from its tag, which several threads may read at once.
Block* compiledBlock(ZynPatternState* pattern)
{
    Block* block = pattern == nullptr ? nullptr : asBlock(pattern);
    return block != nullptr && hasTag(block) ? block : nullptr;
}

int32_t slotCount(const Block* block)
{
    return block->groups[0].minRemaining;
}

// Counts the slots of every compiled pattern; true when one has several.
bool countSlots(const ZynPatternSetState* set)
{
    for (int32_t i = 0; i < set->capacity; ++i)
        if (Block* block = compiledBlock(set->patterns[i]))
            block->groups[0].minRemaining = 0;
    bool shared = false;
    for (int32_t i = 0; i < set->capacity; ++i) {
        if (Block* block = compiledBlock(set->patterns[i])) {
            block->groups[0].minRemaining = slotCount(block) + 1;
            shared = shared || slotCount(block) > 1;
        }
    }
    return shared;
}

bool isShared(ZynPatternState* pattern)
{
    const Block* block = compiledBlock(pattern);
    return block != nullptr && slotCount(block) > 1;
}

// The slots of one block not taken yet, [front, back), in one word, so
// that a slot is claimed from either end with one compare-and-swap.
class SlotQueue {
public:
    void reset(SlotRange range) { word_.store(pack(range.begin, range.end), std::memory_order_relaxed); }
    bool takeFront(int32_t* slot) { return take(true, slot); }
    bool takeBack(int32_t* slot) { return take(false, slot); }
    int32_t left() const
    {
        const uint64_t word = word_.load(std::memory_order_relaxed);
        return back(word) - front(word);
    }

private:
    static uint64_t pack(int32_t front, int32_t back)
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(back)) << 32 | static_cast<uint32_t>(front);
    }
    static int32_t front(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
    static int32_t back(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word >> 32)); }

    // Relaxed order is enough: the claim only has to be unique, and the
    // records a slot's search writes are read after the region's barrier.
    bool take(bool fromFront, int32_t* slot)
    {
        uint64_t word = word_.load(std::memory_order_relaxed);
        for (;;) {
            const int32_t f = front(word);
            const int32_t b = back(word);
            if (f >= b)
                return false;
            const uint64_t next = fromFront ? pack(f + 1, b) : pack(f, b - 1);
            if (word_.compare_exchange_weak(word, next, std::memory_order_relaxed)) {
                *slot = fromFront ? f : b - 1;
                return true;
            }
        }
    }

    std::atomic<uint64_t> word_{0};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// Queues on the stack, one per thread up to this many; in a larger region
// the threads beyond it start by taking slots from the others' blocks.
constexpr int32_t kMaxQueues = 64;

int32_t queuesFor(int32_t threads)
{
    return std::min(threads, kMaxQueues);
}

// A slot of the block with the most slots left, from its back.
bool takeFromLongest(SlotQueue* queues, int32_t count, int32_t* slot)
{
    for (;;) {
        int32_t longest = -1;
        int32_t most = 0;
        for (int32_t q = 0; q < count; ++q) {
            const int32_t left = queues[q].left();
            if (left > most) {
                most = left;
                longest = q;
            }
        }
        if (longest < 0)
            return false;
        if (queues[longest].takeBack(slot))
            return true;
    }
}

void searchInParallel(const Zyn8u* src, int32_t srcLen, const ZynPatternSetState* set, ZynMultiFindRecord* results)
{
    const int32_t capacity = set->capacity;
    const bool hasShared = countSlots(set);
    // A slot left out of the region keeps `used` at 0; the slot search
    // starts by clearing it anyway.
    if (hasShared)
        for (int32_t i = 0; i < capacity; ++i)
            if (set->patterns[i] != nullptr)
                results[i].used = 0;

    SlotQueue queues[kMaxQueues];
    int32_t queueCount = 1;
    const int32_t requested = std::max(ownGetNumThreads(), 1);
#pragma omp parallel num_threads(requested) default(none) \
    shared(queues, queueCount, src, srcLen, set, results, capacity, hasShared)
    {
#pragma omp master
        {
            const SlotSplit split = splitSlots(capacity, queuesFor(omp_get_num_threads()));
            queueCount = split.threads;
            for (int32_t q = 0; q < queueCount; ++q)
                queues[q].reset(slotRange(split, q, capacity));
        }
#pragma omp barrier
        const int32_t thread = omp_get_thread_num();
        int32_t slot = 0;
        while ((thread < queueCount && queues[thread].takeFront(&slot)) ||
               takeFromLongest(queues, queueCount, &slot)) {
            ZynPatternState* pattern = set->patterns[slot];
            if (pattern != nullptr && !(hasShared && isShared(pattern)))
                searchSlot(src, srcLen, set, results, slot);
        }
    }  // the closing barrier of the region

    if (hasShared)
        for (int32_t i = 0; i < capacity; ++i)
            if (set->patterns[i] != nullptr && results[i].used == 0)
                searchSlot(src, srcLen, set, results, i);
}

}  // namespace
}  // namespace zyn::regex

using namespace zyn::regex;

ZynStatus ZYN_CALL ownsRegExpMultiGetSize(int32_t maxPatterns, int32_t* pSize)
{
    if (pSize == nullptr)
        return StatusNullPointer;
    if (badCapacity(maxPatterns))
        return StatusBadSize;
    *pSize = setSize(maxPatterns);
    return StatusOk;
}

ZynStatus ZYN_CALL ownsRegExpMultiInit(ZynPatternSetState* pSet, int32_t maxPatterns)
{
    if (pSet == nullptr)
        return StatusNullPointer;
    if (badCapacity(maxPatterns))
        return StatusBadSize;
    auto* bytes = reinterpret_cast<unsigned char*>(pSet);
    pSet->capacity = maxPatterns;
    pSet->patterns = reinterpret_cast<ZynPatternState**>(bytes + kHeaderBytes);
    pSet->ids = reinterpret_cast<int32_t*>(bytes + kHeaderBytes + sizeof(ZynPatternState*) * maxPatterns);
    ownsZero_8u(reinterpret_cast<Zyn8u*>(pSet->patterns), static_cast<int32_t>(kSlotBytes * maxPatterns));
    return StatusOk;
}

ZynStatus ZYN_CALL ownsRegExpMultiInitAlloc(ZynPatternSetState** ppSet, int32_t maxPatterns)
{
    if (ppSet == nullptr)
        return StatusNullPointer;
    if (badCapacity(maxPatterns))
        return StatusBadSize;
    *ppSet = static_cast<ZynPatternSetState*>(zynMalloc(setSize(maxPatterns)));
    if (*ppSet == nullptr)
        return StatusNullPointer;
    return ownsRegExpMultiInit(*ppSet, maxPatterns);
}

// The set's release is the pattern's: both hand a block from the core
// library's allocator back to it.
void ZYN_CALL ownsRegExpMultiFree(ZynPatternSetState* pSet)
{
    ownsRegExpFree(reinterpret_cast<ZynPatternState*>(pSet));
}

ZynStatus ZYN_CALL ownsRegExpMultiAdd(ZynPatternState* pPattern, int32_t id, ZynPatternSetState* pSet)
{
    if (pPattern == nullptr || pSet == nullptr)
        return StatusNullPointer;
    if (id == 0)
        return StatusZeroId;
    for (int32_t i = 0; i < pSet->capacity; ++i) {
        if (pSet->patterns[i] == nullptr) {
            pSet->patterns[i] = pPattern;
            pSet->ids[i] = id;
            return StatusOk;
        }
    }
    return StatusSetFull;
}

ZynStatus ZYN_CALL ownsRegExpMultiDelete(int32_t id, ZynPatternSetState* pSet)
{
    if (pSet == nullptr)
        return StatusNullPointer;
    int32_t slot = 0;
    const ZynStatus status = slotOf(id, pSet, &slot);
    if (status == StatusOk) {
        pSet->patterns[slot] = nullptr;
        pSet->ids[slot] = 0;
    }
    return status;
}

ZynStatus ZYN_CALL ownsRegExpMultiModify(ZynPatternState* pPattern, int32_t id, ZynPatternSetState* pSet)
{
    if (pPattern == nullptr || pSet == nullptr)
        return StatusNullPointer;
    int32_t slot = 0;
    const ZynStatus status = slotOf(id, pSet, &slot);
    if (status == StatusOk)
        pSet->patterns[slot] = pPattern;
    return status;
}

ZynStatus ZYN_CALL ownsRegExpMultiFind_8u(const Zyn8u* src, int32_t srcLen, ZynMultiFindRecord* pResults,
                                          const ZynPatternSetState* pSet)
{
    if (src == nullptr || pSet == nullptr || pResults == nullptr)
        return StatusNullPointer;
    if (srcLen <= 0)
        return StatusBadSize;
    if (searchesInParallel(ownGetNumThreads(), srcLen, pSet))
        searchInParallel(src, srcLen, pSet, pResults);
    else
        searchInOrder(src, srcLen, pSet, pResults);
    return StatusOk;
}
