// Replacement: format, pattern, options, match limit, text format, subject
// and both capacities from the input, under both variants.
//
// A call with large buffers must consume the whole source, report the
// records of the search Find makes and write the output a plain model builds
// from those records and its own parse of the format. A call with the
// input's capacities must report a prefix of those records, write nothing
// past its capacity (the destination ends at an inaccessible page; bytes
// past the count it reports may hold pieces it took back) and stop at a place the model allows: a pair (consumed, written) at a match
// boundary, written < capacity (unless nothing matched), the output a prefix
// of the model's, and the whole output when it claims the whole source.
//
// Resuming from src + consumed until the source is used up must give the
// output of the large call. That holds where a new text start changes
// nothing, so it is checked only with g (without g a resumed call replaces
// the next match), for patterns without ^, \A, \G, \b, \B and look-behind
// (and named groups, whose "(?<" is not told apart), with records for at
// least one whole match, and in format 0 or on ASCII subjects (a copy cut
// short may stop inside a character, where format 1 would never start).
#include <string>
#include <utility>

#include "fuzz/support.h"
#include "regex/pattern.h"

namespace {

using namespace zyn::fuzz;
using namespace zyn::regex;

constexpr unsigned char kFill = 0x5A;

// The format as the model reads it: literal bytes and group numbers (held
// at a value no group has once they grow large).
struct Item {
    int32_t group;  // -1: literal
    char byte;
};

bool parseFormat(const std::string& format, std::vector<Item>* items)
{
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '\\') {
            if (++i < format.size())
                items->push_back({-1, format[i]});
            continue;
        }
        if (c != '$') {
            items->push_back({-1, c});
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '&') {
            items->push_back({0, 0});
            ++i;
            continue;
        }
        int32_t number = 0;
        size_t digits = 0;
        while (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') {
            number = std::min(number * 10 + (format[i + 1] - '0'), 1 << 20);
            ++i;
            ++digits;
        }
        if (digits == 0 || number == 0)
            return false;
        items->push_back({number, 0});
    }
    return true;
}

// The output of a replacement whose search reported records[0 .. count),
// and the places (consumed, written) where the work may stop: before and
// after the text ahead of each match, after each match, and at the end.
struct Model {
    std::string out;
    std::vector<std::pair<int32_t, int32_t>> stops;
};

Model assemble(const Zyn8u* src, int32_t length, const std::vector<ZynMatchRecord>& records, int32_t groups,
               bool global, const std::vector<Item>& items)
{
    Model m;
    const int32_t count = static_cast<int32_t>(records.size());
    const auto stop = [&m](int32_t at) { m.stops.emplace_back(at, static_cast<int32_t>(m.out.size())); };
    int32_t end = 0;
    for (int32_t first = 0; first < count; first += groups) {
        const int32_t start = static_cast<int32_t>(records[static_cast<size_t>(first)].start - src);
        stop(end);
        m.out.append(reinterpret_cast<const char*>(src) + end, static_cast<size_t>(start - end));
        stop(start);
        for (const Item& item : items) {
            if (item.group < 0) {
                m.out += item.byte;
            } else if (item.group < groups && first + item.group < count) {
                const ZynMatchRecord& r = records[static_cast<size_t>(first + item.group)];
                if (r.length != -1)
                    m.out.append(reinterpret_cast<const char*>(r.start), static_cast<size_t>(r.length));
            }
        }
        end = start + records[static_cast<size_t>(first)].length;
        if (!global)
            break;
    }
    stop(end);
    m.out.append(reinterpret_cast<const char*>(src) + end, static_cast<size_t>(length - end));
    stop(length);
    return m;
}

struct Replaced {
    ZynStatus status;
    int32_t consumed;
    int32_t written;
    std::vector<ZynMatchRecord> records;
    std::string out;
    bool cut;  // the matcher's work ran out (support.h)
};

Replaced replace(const Zyn8u* src, int32_t length, Zyn8u* dst, int32_t capacity, ZynMatchRecord* records,
                 int32_t recordCapacity, ZynPatternState* state, const ZynReplaceState* format)
{
    std::memset(dst, kFill, static_cast<size_t>(capacity));
    std::memset(static_cast<void*>(records), kFill, sizeof(ZynMatchRecord) * static_cast<size_t>(recordCapacity));
    Replaced r;
    r.consumed = length;
    r.written = capacity;
    int32_t count = recordCapacity;
    allowMatcherWork();
    r.status = zynsRegExpReplace_8u(src, &r.consumed, dst, &r.written, records, &count, state, format);
    r.cut = matcherWorkSpent();
    FUZZ_CHECK(r.status == StatusOk || r.status == StatusRecordsTruncated);
    FUZZ_CHECK(count >= 0 && count <= recordCapacity);
    FUZZ_CHECK(r.consumed >= 0 && r.consumed <= length);
    FUZZ_CHECK(r.written >= 0 && r.written <= capacity);
    FUZZ_CHECK(allBytes(records + count, sizeof(ZynMatchRecord) * static_cast<size_t>(recordCapacity - count), kFill));
    r.records.assign(records, records + count);
    for (const ZynMatchRecord& m : r.records) {
        if (m.start == nullptr) {
            FUZZ_EQ(m.length, -1);
            continue;
        }
        FUZZ_CHECK(m.start >= src && m.length >= 0 && m.start + m.length <= src + length);
    }
    r.out.assign(reinterpret_cast<const char*>(dst), static_cast<size_t>(r.written));
    return r;
}

bool sameRecord(const ZynMatchRecord& a, const ZynMatchRecord& b)
{
    return a.start == b.start && a.length == b.length;
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Where a new text start could change a match (see the top of the file).
bool dependsOnTextStart(const std::string& pattern)
{
    for (const char* token : {"^", "\\A", "\\G", "\\b", "\\B", "(?<"})
        if (pattern.find(token) != std::string::npos)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const std::string options = optionsOf(flags);
    const bool global = (flags & 0x10) != 0;
    const int32_t textFormat = (flags & 0x20) != 0 ? 0 : 1;
    const int32_t limit = (flags & 0x40) != 0 ? in.ConsumeIntegralInRange<int32_t>(0, 40) : kDefaultMatchLimit;
    const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(-1, 96);
    const int32_t recordCapacity = in.ConsumeIntegralInRange<int32_t>(-1, 24);
    const Placement textAt = takePlacement(in), dstAt = takePlacement(in), recordsAt = takePlacement(in);
    const std::string format = takeCString(in, 24);
    const std::string pattern = takeCString(in, 48);
    const std::string subject = takeSubject(in, pattern, 64);
    const int32_t length = static_cast<int32_t>(subject.size());

    Arena& arena = Arena::get();
    const char* p = arena.copyCString(0, pattern, Placement{});
    const Zyn8u* text = arena.copy(1, std::vector<Zyn8u>(subject.begin(), subject.end()), textAt);
    const char* f = arena.copyCString(5, format, Placement{});

    // The replace state: the reported size (a header and one item per byte,
    // pointers at their own width), exactly, with a guard after it.
    int32_t formatBytes = 0;
    FUZZ_EQ(zynsRegExpReplaceGetSize(f, &formatBytes), StatusOk);
    const int32_t word = 8 + static_cast<int32_t>(sizeof(void*));
    FUZZ_EQ(formatBytes, word * (static_cast<int32_t>(format.size()) + 1));
    auto* replaceState = reinterpret_cast<ZynReplaceState*>(arena.place<unsigned char>(6, static_cast<size_t>(formatBytes), Placement{}));
    std::vector<Item> items;
    const bool formatOk = parseFormat(format, &items);
    FUZZ_EQ(zynsRegExpReplaceInit(f, replaceState), formatOk ? StatusOk : StatusRegExpBadReference);
    if (!formatOk)
        return 0;

    int32_t blockBytes = 0;
    FUZZ_EQ(zynsRegExpGetSize(p, &blockBytes), StatusOk);
    auto* state = reinterpret_cast<ZynPatternState*>(arena.place<unsigned char>(2, static_cast<size_t>(blockBytes), Placement{}));

    forEachVariant([&](int32_t) {
        std::memset(static_cast<void*>(state), 0, static_cast<size_t>(blockBytes));
        int32_t offset = 0;
        const bool compiled = zynsRegExpInit(p, options.c_str(), state, &offset) == StatusOk;
        const int32_t dstCapacity = std::max(capacity, 1);
        Zyn8u* dst = arena.place<Zyn8u>(4, static_cast<size_t>(dstCapacity), dstAt);
        ZynMatchRecord* records = arena.place<ZynMatchRecord>(3, static_cast<size_t>(std::max(recordCapacity, 1)), recordsAt);

        // Refused calls write nothing: the replacement's own checks, then
        // the search's (count, then the tag).
        if (!compiled || length == 0 || capacity < 1 || recordCapacity < 1) {
            std::memset(dst, kFill, static_cast<size_t>(dstCapacity));
            int32_t srcLen = length, dstLen = capacity, count = recordCapacity;
            const ZynStatus status = zynsRegExpReplace_8u(text, &srcLen, dst, &dstLen, records, &count, state, replaceState);
            FUZZ_EQ(status, length == 0 || capacity < 1 || recordCapacity < 1 ? StatusBadSize : StatusRegExpBadState);
            FUZZ_EQ(srcLen, length);
            FUZZ_EQ(dstLen, capacity);
            FUZZ_EQ(count, recordCapacity);
            FUZZ_CHECK(allBytes(dst, static_cast<size_t>(dstCapacity), kFill));
            return;
        }
        FUZZ_EQ(zynsRegExpSetMatchLimit(limit, state), StatusOk);
        FUZZ_EQ(zynsRegExpSetFormat(textFormat, state), StatusOk);
        const int32_t groups = asBlock(state)->header.groupCount;

        // One call with room for everything: at most 2 * length + 2 matches
        // (an empty one at each position and one more at each after it).
        const int32_t bigRecords = groups * (2 * length + 4);
        std::vector<ZynMatchRecord> bigRecordArray(static_cast<size_t>(bigRecords));
        int32_t expansion = 0;
        for (const Item& item : items)
            expansion += item.group < 0 ? 1 : length;
        const int32_t bigCapacity = length + 1 + (2 * length + 2) * expansion;
        Zyn8u* bigDst = arena.place<Zyn8u>(7, static_cast<size_t>(bigCapacity), Placement{});
        const Replaced full = replace(text, length, bigDst, bigCapacity, bigRecordArray.data(), bigRecords, state,
                                      replaceState);
        FUZZ_EQ(full.status, StatusOk);
        FUZZ_EQ(full.consumed, length);
        const int32_t fullCount = static_cast<int32_t>(full.records.size());
        FUZZ_EQ(fullCount % groups, 0);
        if (!global)
            FUZZ_CHECK(fullCount == 0 || fullCount == groups);
        if (fullCount == 0) {
            FUZZ_CHECK(full.out == subject);
        } else {
            FUZZ_CHECK(full.out == assemble(text, length, full.records, groups, global, items).out);
        }
        // Every check below compares searches: a cut one matches no other.
        if (full.cut)
            return;

        // Its records are Find's: all of them without g, the groups alone
        // with g and groups, as Find reports them.
        {
            std::vector<ZynMatchRecord> found(static_cast<size_t>(bigRecords));
            int32_t count = bigRecords;
            allowMatcherWork();
            FUZZ_EQ(zynsRegExpFind_8u(text, length, state, found.data(), &count), StatusOk);
            if (matcherWorkSpent())
                return;
            const int32_t skip = global && groups > 1 ? 1 : 0;
            FUZZ_EQ(count, fullCount / groups * (groups - skip));
            for (int32_t m = 0, k = 0; m < fullCount / groups; ++m)
                for (int32_t g = skip; g < groups; ++g)
                    FUZZ_CHECK(sameRecord(found[static_cast<size_t>(k++)], full.records[static_cast<size_t>(m * groups + g)]));
        }

        // The input's capacities.
        const Replaced part = replace(text, length, dst, capacity, records, recordCapacity, state, replaceState);
        if (part.cut)
            return;
        const int32_t count = static_cast<int32_t>(part.records.size());
        FUZZ_EQ(part.status, count > 0 && count < groups ? StatusRecordsTruncated : StatusOk);
        FUZZ_EQ(count == 0, fullCount == 0);
        for (int32_t k = 0; k < count; ++k)
            FUZZ_CHECK(sameRecord(part.records[static_cast<size_t>(k)], full.records[static_cast<size_t>(k)]));
        if (count == 0) {
            // Nothing matched: the copy may fill the destination exactly.
            FUZZ_EQ(part.consumed, std::min(length, capacity));
            FUZZ_EQ(part.written, part.consumed);
            FUZZ_CHECK(startsWith(subject, part.out));
            return;
        }
        FUZZ_CHECK(part.written < capacity);
        const Model model = assemble(text, length, part.records, groups, global, items);
        FUZZ_CHECK(std::find(model.stops.begin(), model.stops.end(), std::make_pair(part.consumed, part.written)) !=
                   model.stops.end());
        FUZZ_CHECK(startsWith(model.out, part.out));
        if (part.consumed == length) {
            // Claiming the whole source means having done all of it.
            FUZZ_CHECK(part.out == model.out);
            if (part.status == StatusOk)
                FUZZ_CHECK(part.out == full.out);
        }
        if (part.status == StatusOk)
            FUZZ_CHECK(startsWith(full.out, part.out));

        const bool ascii = std::all_of(subject.begin(), subject.end(), [](char c) { return (c & 0x80) == 0; });
        if (!global || recordCapacity < groups || dependsOnTextStart(pattern) || (textFormat == 1 && !ascii))
            return;
        std::string total = part.out;
        int32_t done = part.consumed;
        while (done < length && total.size() <= full.out.size()) {
            dst = arena.place<Zyn8u>(4, static_cast<size_t>(capacity), dstAt);
            records = arena.place<ZynMatchRecord>(3, static_cast<size_t>(recordCapacity), recordsAt);
            const Replaced next = replace(text + done, length - done, dst, capacity, records, recordCapacity, state, replaceState);
            if (next.cut)
                return;
            if (next.consumed == 0) {
                // A piece larger than the destination: no call can pass it.
                FUZZ_EQ(next.written, 0);
                break;
            }
            total += next.out;
            done += next.consumed;
            FUZZ_CHECK(startsWith(full.out, total));
        }
        if (done == length)
            FUZZ_CHECK(total == full.out);
    });
    return 0;
}
