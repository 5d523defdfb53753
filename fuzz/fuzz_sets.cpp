// Pattern sets: random sequences of add, delete, modify, search and init on
// a set of 1 to 12 slots (in a block of exactly the reported size, with a
// guard after it), compared step by step with a plain model of the table.
// The patterns come from a pool of up to three compiled from the input and
// one block that holds no compiled pattern, so slots often share a pattern;
// identifiers repeat and include 0. A search runs with 1 to 4 threads (the
// core library's thread count, so sets larger than that take the parallel
// region) and record counts from 0 up, and every slot in use must hold what
// zynsRegExpFind_8u on its own gives, free slots what the caller left there.
#include <memory>
#include <string>

#include "fuzz/support.h"
#include "regex/pattern.h"

namespace {

using namespace zyn::fuzz;
using namespace zyn::regex;

constexpr int32_t kSentinel = -77;

struct Slot {
    ZynPatternState* pattern = nullptr;
    int32_t id = 0;
};

// The table as the operations describe it, slot by slot.
class Model {
public:
    explicit Model(int32_t capacity) : slots_(static_cast<size_t>(capacity)) {}

    ZynStatus add(ZynPatternState* pattern, int32_t id)
    {
        if (id == 0)
            return StatusZeroId;
        for (Slot& s : slots_)
            if (s.pattern == nullptr) {
                s = {pattern, id};
                return StatusOk;
            }
        return StatusSetFull;
    }
    ZynStatus remove(int32_t id)
    {
        Slot* s = first(id);
        if (id == 0 || s == nullptr)
            return id == 0 ? StatusZeroId : StatusNoSuchId;
        *s = {};
        return StatusOk;
    }
    ZynStatus modify(ZynPatternState* pattern, int32_t id)
    {
        Slot* s = first(id);
        if (id == 0 || s == nullptr)
            return id == 0 ? StatusZeroId : StatusNoSuchId;
        s->pattern = pattern;
        return StatusOk;
    }
    void clear() { slots_.assign(slots_.size(), Slot{}); }
    const std::vector<Slot>& slots() const { return slots_; }

private:
    Slot* first(int32_t id)
    {
        for (Slot& s : slots_)
            if (s.pattern != nullptr && s.id == id)
                return &s;
        return nullptr;
    }
    std::vector<Slot> slots_;
};

void checkTable(const ZynPatternSetState* set, const Model& model)
{
    const std::vector<Slot>& slots = model.slots();
    FUZZ_EQ(set->capacity, static_cast<int32_t>(slots.size()));
    for (size_t i = 0; i < slots.size(); ++i) {
        FUZZ_CHECK(set->patterns[i] == slots[i].pattern);
        FUZZ_EQ(set->ids[i], slots[i].id);
    }
}

void search(const Zyn8u* text, int32_t length, ZynPatternSetState* set, const Model& model,
            const std::vector<int32_t>& counts, ZynMultiFindRecord* results)
{
    const size_t capacity = model.slots().size();
    std::vector<std::vector<ZynMatchRecord>> records(capacity);
    for (size_t i = 0; i < capacity; ++i) {
        records[i].resize(static_cast<size_t>(std::max(counts[i], 1)));
        results[i] = {kSentinel, kSentinel, counts[i], kSentinel, records[i].data()};
    }
    allowMatcherWork();
    if (length == 0) {
        FUZZ_EQ(zynsRegExpMultiFind_8u(text, 0, results, set), StatusBadSize);
    } else {
        FUZZ_EQ(zynsRegExpMultiFind_8u(text, length, results, set), StatusOk);
    }
    // The slots share the matcher's work in whatever order the threads
    // take them; when it ran out, the searches alone cut elsewhere.
    const bool cut = matcherWorkSpent();
    for (size_t i = 0; i < capacity; ++i) {
        const ZynMultiFindRecord& r = results[i];
        FUZZ_CHECK(r.records == records[i].data());
        const Slot& slot = model.slots()[i];
        if (slot.pattern == nullptr || length == 0) {
            FUZZ_EQ(r.used, kSentinel);
            FUZZ_EQ(r.id, kSentinel);
            FUZZ_EQ(r.status, kSentinel);
            FUZZ_EQ(r.count, counts[i]);
            continue;
        }
        FUZZ_EQ(r.used, 1);
        FUZZ_EQ(r.id, slot.id);
        if (cut)
            continue;
        // The model's own search, after the set's, on the same state.
        std::vector<ZynMatchRecord> alone(records[i].size());
        int32_t count = counts[i];
        allowMatcherWork();
        const ZynStatus status = zynsRegExpFind_8u(text, length, slot.pattern, alone.data(), &count);
        if (matcherWorkSpent())
            continue;
        FUZZ_EQ(r.status, status);
        FUZZ_EQ(r.count, count);
        for (int32_t k = 0; status >= 0 && k < count; ++k) {
            FUZZ_CHECK(records[i][static_cast<size_t>(k)].start == alone[static_cast<size_t>(k)].start);
            FUZZ_EQ(records[i][static_cast<size_t>(k)].length, alone[static_cast<size_t>(k)].length);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t threads = in.ConsumeIntegralInRange<int32_t>(1, 4);
    const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(1, 12);
    const Placement textAt = takePlacement(in);

    // The pool: up to three patterns (a failed compile leaves a block
    // without the tag) and one block that was never compiled.
    Arena& arena = Arena::get();
    std::vector<ZynPatternState*> pool;
    std::string allPatterns;  // what bounds the subject (longestSubject)
    const int32_t patterns = in.ConsumeIntegralInRange<int32_t>(1, 3);
    for (int32_t k = 0; k < patterns; ++k) {
        const uint8_t flags = in.ConsumeIntegral<uint8_t>();
        const std::string options = optionsOf(flags);
        const std::string pattern = takeCString(in, 24);
        allPatterns += pattern;
        int32_t blockBytes = 0;
        FUZZ_EQ(zynsRegExpGetSize(pattern.c_str(), &blockBytes), StatusOk);
        auto* state = reinterpret_cast<ZynPatternState*>(arena.place<unsigned char>(2 + k, static_cast<size_t>(blockBytes), Placement{}));
        std::memset(static_cast<void*>(state), 0, static_cast<size_t>(blockBytes));
        int32_t offset = 0;
        if (zynsRegExpInit(pattern.c_str(), options.c_str(), state, &offset) == StatusOk)
            zynsRegExpSetFormat((flags & 0x20) != 0 ? 0 : 1, state);
        pool.push_back(state);
    }
    static unsigned char uncompiled[64] = {};
    pool.push_back(reinterpret_cast<ZynPatternState*>(uncompiled));

    const std::string subject = in.ConsumeRandomLengthString(longestSubject(allPatterns, 48));
    const Zyn8u* text = arena.copy(1, std::vector<Zyn8u>(subject.begin(), subject.end()), textAt);
    const int32_t length = static_cast<int32_t>(subject.size());

    int32_t setBytes = 0;
    FUZZ_EQ(zynsRegExpMultiGetSize(capacity, &setBytes), StatusOk);
    const int32_t layout = static_cast<int32_t>(sizeof(ZynPatternSetState)) +
                           capacity * static_cast<int32_t>(sizeof(ZynPatternState*) + sizeof(int32_t));
    FUZZ_CHECK(setBytes >= layout && setBytes < layout + static_cast<int32_t>(alignof(ZynPatternSetState)));
    auto* set = reinterpret_cast<ZynPatternSetState*>(arena.place<unsigned char>(5, static_cast<size_t>(setBytes), Placement{}));
    std::memset(static_cast<void*>(set), 0xA5, static_cast<size_t>(setBytes));
    FUZZ_EQ(zynsRegExpMultiInit(set, capacity), StatusOk);
    ZynMultiFindRecord* results = arena.place<ZynMultiFindRecord>(6, static_cast<size_t>(capacity), Placement{});
    Model model(capacity);
    checkTable(set, model);

    zyn::fuzz::setThreads(threads);
    for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        const int32_t id = in.ConsumeIntegralInRange<int32_t>(-1, 4);
        ZynPatternState* pattern = pool[in.ConsumeIntegralInRange<size_t>(0, pool.size() - 1)];
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            FUZZ_EQ(zynsRegExpMultiAdd(pattern, id, set), model.add(pattern, id));
            break;
        case 3:
            FUZZ_EQ(zynsRegExpMultiDelete(id, set), model.remove(id));
            break;
        case 4:
            FUZZ_EQ(zynsRegExpMultiModify(pattern, id, set), model.modify(pattern, id));
            break;
        case 5:
        case 6: {
            std::vector<int32_t> counts(static_cast<size_t>(capacity));
            for (int32_t& c : counts)
                c = in.ConsumeIntegralInRange<int32_t>(0, 6);
            forEachVariant([&](int32_t) { search(text, (op & 0x80) != 0 ? 0 : length, set, model, counts, results); });
            break;
        }
        default:
            FUZZ_EQ(zynsRegExpMultiInit(set, capacity), StatusOk);
            model.clear();
            break;
        }
        checkTable(set, model);
    }
    return 0;
}
