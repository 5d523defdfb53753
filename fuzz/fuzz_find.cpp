// Compile and find: pattern, subject, options, match limit, format and record
// capacity from the input, under both variants. Records lie inside the
// subject or are {null, -1}, the count and the status agree with the group
// count and the capacity, nothing past the count is written, the all-matches
// search ends, both formats agree on ASCII subjects, the search with and
// without the automaton prefilter agree (also where it does not pay and with
// a cache that keeps resetting), and bad arguments give their documented statuses without
// writing anything.
#include "fuzz/support.h"
#include "regex/dfa.h"
#include "regex/pattern.h"

namespace {

using namespace zyn::fuzz;
using namespace zyn::regex;

constexpr unsigned char kFill = 0xA5;

struct Found {
    ZynStatus status = StatusOk;
    int32_t count = 0;
    std::vector<ZynMatchRecord> records;
    bool cut = false;  // the matcher's work ran out (support.h)
};

// One search with `capacity` records in an array of exactly that size.
Found find(const Zyn8u* text, int32_t length, ZynPatternState* state, int32_t capacity, Placement at)
{
    ZynMatchRecord* records = Arena::get().place<ZynMatchRecord>(3, static_cast<size_t>(capacity), at);
    std::memset(static_cast<void*>(records), kFill, sizeof(ZynMatchRecord) * static_cast<size_t>(capacity));
    Found f;
    f.count = capacity;
    allowMatcherWork();
    f.status = zynsRegExpFind_8u(text, length, state, records, &f.count);
    f.cut = matcherWorkSpent();
    FUZZ_CHECK(f.status == StatusOk || f.status == StatusRecordsTruncated);
    FUZZ_CHECK(f.count >= 0 && f.count <= capacity);
    f.records.assign(records, records + f.count);
    FUZZ_CHECK(allBytes(records + f.count, sizeof(ZynMatchRecord) * static_cast<size_t>(capacity - f.count), kFill));
    for (const ZynMatchRecord& r : f.records) {
        if (r.start == nullptr) {
            FUZZ_EQ(r.length, -1);
            continue;
        }
        FUZZ_CHECK(r.start >= text && r.length >= 0 && r.start + r.length <= text + length);
    }
    return f;
}

bool sameRecords(const Found& a, const Found& b)
{
    if (a.status != b.status || a.count != b.count)
        return false;
    for (int32_t k = 0; k < a.count; ++k)
        if (a.records[static_cast<size_t>(k)].start != b.records[static_cast<size_t>(k)].start ||
            a.records[static_cast<size_t>(k)].length != b.records[static_cast<size_t>(k)].length)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const std::string options = optionsOf(flags);
    const bool global = (flags & 0x10) != 0;
    const int32_t format = in.ConsumeIntegralInRange<int32_t>(-1, 2);
    // Match limits: the default, small ones, and the largest.
    const uint8_t limitKind = in.ConsumeIntegral<uint8_t>();
    const int32_t limit = limitKind < 0x80   ? kDefaultMatchLimit
                          : limitKind < 0xE0 ? static_cast<int32_t>(limitKind & 0x3F)
                          : limitKind < 0xF8 ? 2147483647
                                             : -1 - static_cast<int32_t>(limitKind & 7);
    const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(-1, 24);
    const Placement textAt = takePlacement(in), recordsAt = takePlacement(in), blockAt = takePlacement(in);
    const std::string pattern = takeCString(in, 64);
    const std::string subject = takeSubject(in, pattern, 96);

    Arena& arena = Arena::get();
    const char* p = arena.copyCString(0, pattern, Placement{});
    const Zyn8u* text = arena.copy(1, std::vector<Zyn8u>(subject.begin(), subject.end()), textAt);
    const int32_t length = static_cast<int32_t>(subject.size());
    const bool ascii = std::all_of(subject.begin(), subject.end(), [](char c) { return (c & 0x80) == 0; });

    int32_t blockBytes = 0;
    FUZZ_EQ(zynsRegExpGetSize(p, &blockBytes), StatusOk);
    unsigned char* block = arena.place<unsigned char>(2, static_cast<size_t>(blockBytes), blockAt);
    auto* state = reinterpret_cast<ZynPatternState*>(block);

    forEachVariant([&](int32_t) {
        std::memset(block, 0, static_cast<size_t>(blockBytes));
        int32_t offset = 0;
        if (zynsRegExpInit(p, options.c_str(), state, &offset) != StatusOk) {
            // A block without the tag is refused, after the count check.
            ZynMatchRecord record{};
            int32_t count = capacity;
            const ZynStatus status = zynsRegExpFind_8u(text, length, state, &record, &count);
            FUZZ_EQ(status, capacity < 1 ? StatusBadSize : StatusRegExpBadState);
            FUZZ_EQ(count, capacity);
            return;
        }
        const int32_t groups = asBlock(state)->header.groupCount;

        FUZZ_EQ(zynsRegExpSetMatchLimit(limit, state), limit < 0 ? StatusBadLength : StatusOk);
        FUZZ_EQ(asBlock(state)->header.matchLimit, limit < 0 ? kDefaultMatchLimit : limit);
        const ZynStatus formatStatus = zynsRegExpSetFormat(format, state);
        FUZZ_EQ(formatStatus, format == 0 || format == 1 ? StatusOk : StatusBadFormat);
        FUZZ_EQ(asBlock(state)->header.format, formatStatus == StatusOk ? format : 1);

        if (capacity < 1) {
            ZynMatchRecord record{};
            int32_t count = capacity;
            FUZZ_EQ(zynsRegExpFind_8u(text, length, state, &record, &count), StatusBadSize);
            FUZZ_EQ(count, capacity);
            FUZZ_EQ(zynsRegExpFind_8u(text, -1 - length, state, &record, &count), StatusBadLength);
            FUZZ_EQ(zynsRegExpFind_8u(nullptr, length, state, &record, &count), StatusNullPointer);
            FUZZ_EQ(count, capacity);
            return;
        }
        const Found found = find(text, length, state, capacity, recordsAt);
        if (!global) {
            // The whole match, then the groups, as many as fit.
            if (found.count > 0) {
                FUZZ_EQ(found.count, std::min(capacity, groups));
                FUZZ_CHECK(found.records[0].start != nullptr);
            }
            FUZZ_EQ(found.status, found.count > 0 && found.count < groups ? StatusRecordsTruncated : StatusOk);
        } else {
            const int32_t perMatch = groups > 1 ? groups - 1 : 1;
            FUZZ_EQ(found.status, found.count > 0 && found.count < perMatch ? StatusRecordsTruncated : StatusOk);
        }
        // A second search on the same state gives the same answer, even
        // one cut at the same point.
        FUZZ_CHECK(sameRecords(found, find(text, length, state, capacity, recordsAt)));
        for (const AutomatonTestMode mode :
             {AutomatonTestMode::Off, AutomatonTestMode::Always, AutomatonTestMode::TinyCache}) {
            automatonTestMode.store(static_cast<int32_t>(mode));
            const Found other = find(text, length, state, capacity, recordsAt);
            automatonTestMode.store(static_cast<int32_t>(AutomatonTestMode::Normal));
            FUZZ_CHECK(found.cut || other.cut || sameRecords(found, other));
        }
        if (ascii) {
            FUZZ_EQ(zynsRegExpSetFormat(formatStatus == StatusOk ? 1 - format : 0, state), StatusOk);
            const Found other = find(text, length, state, capacity, recordsAt);
            FUZZ_CHECK(found.cut || other.cut || sameRecords(found, other));
        }
    });
    return 0;
}
