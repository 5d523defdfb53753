// Replacement: a format string parsed once into literal and group items, then
// one all-groups search per call and the output assembled from the text
// between matches and each match's expansion.
//
// The replace state lives in caller memory of any alignment, laid out as
// zynch.h documents: a packed header {unused, item count, pointer to the
// items} and packed items {kind, length or group number, pointer into the
// format}. Pointers widen on 64-bit, and zynsRegExpReplaceGetSize reports
// the real size.
//
// Output that does not fit stops the work at a piece boundary, and the two
// in/out lengths tell the caller where to resume (src + *ioSrcLen).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "strings/blocks.h"
#include "frame/impls.h"
#include "regex/matcher.h"
#include "regex/pattern.h"
#include "regex/search.h"

namespace zyn::regex {
namespace {

constexpr int32_t kItemLiteral = ReplaceItemLiteral;
constexpr int32_t kItemGroup = ReplaceItemGroup;

struct __attribute__((packed)) ReplaceItem {
    int32_t kind;
    int32_t value;  // literal: length in bytes (>= 1); group: its number (0: the whole match)
    const char* text;  // literal only: its bytes inside the caller's format string
};

struct __attribute__((packed)) ReplaceHeader {
    int32_t unused;
    int32_t itemCount;
    ReplaceItem* items;  // right after the header; null when no format was given
};

static_assert(offsetof(ReplaceHeader, itemCount) == ReplaceCountOffset);
static_assert(offsetof(ReplaceHeader, items) == ReplaceItemsOffset);
static_assert(offsetof(ReplaceItem, kind) == ReplaceItemKindOffset);
static_assert(offsetof(ReplaceItem, value) == ReplaceItemValueOffset);
static_assert(offsetof(ReplaceItem, text) == ReplaceItemTextOffset);
static_assert(sizeof(ReplaceItem) == ReplaceItemSize);

// Longest format whose state size (one item per byte at most) still fits
// the signed 32-bit size.
constexpr int64_t kMaxFormatLength =
    (INT32_MAX - static_cast<int64_t>(sizeof(ReplaceHeader))) / static_cast<int64_t>(sizeof(ReplaceItem));

// Length of the format, or -1 when it is longer than kMaxFormatLength; never
// reads past the NUL.
int64_t formatLength(const char* format)
{
    int64_t length = 0;
    while (format[length] != 0) {
        if (++length > kMaxFormatLength)
            return -1;
    }
    return length;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Parses `format` into items right after the header; the count is written
// by the caller. Returns the item count, or -1 on a format error.
int32_t parseFormat(const char* format, ReplaceItem* items)
{
    int32_t count = 0;
    auto add = [&](int32_t kind, int32_t value, const char* text) {
        ReplaceItem item = {kind, value, text};
        items[count++] = item;
    };
    const char* p = format;
    while (*p != 0) {
        if (*p == '$') {
            if (p[1] == '&') {
                add(kItemGroup, 0, nullptr);
                p += 2;
                continue;
            }
            if (!isDigit(p[1]))
                return -1;
            // Numbers beyond the largest group count name no group; they are
            // held at a value that can never be one rather than overflowing.
            int32_t number = 0;
            for (++p; isDigit(*p); ++p)
                number = number >= kMaxGroups ? kMaxGroups : number * 10 + (*p - '0');
            if (number == 0)
                return -1;
            add(kItemGroup, number, nullptr);
            continue;
        }
        // A literal run; a backslash is dropped and makes the next byte the
        // start of a new run, whatever that byte is.
        if (*p == '\\') {
            if (*++p == 0)
                break;
        }
        const char* start = p++;
        while (*p != 0 && *p != '$' && *p != '\\')
            ++p;
        add(kItemLiteral, static_cast<int32_t>(p - start), start);
    }
    return count;
}

// The caller's destination with the fitting rule: a piece is written only
// when it is shorter than the room still free, so at least one byte always
// stays free.
class Output {
    static constexpr int32_t kShortPiece = 32;

public:
    Output(Zyn8u* dst, int32_t capacity) : dst_(dst), capacity_(capacity) {}

    bool put(const Zyn8u* bytes, int32_t length)
    {
        if (length <= 0)
            return true;
        if (length >= capacity_ - written_)
            return false;
        // Most pieces are words and short literals, which a plain copy
        // serves faster than a call into the block copy.
        if (length <= kShortPiece)
            std::memcpy(dst_ + written_, bytes, static_cast<size_t>(length));
        else
            ownsCopy_8u(bytes, dst_ + written_, length);
        written_ += length;
        return true;
    }

    int32_t written() const { return written_; }

private:
    Zyn8u* dst_;
    int32_t capacity_;
    int32_t written_ = 0;
};

// Writes the format expanded for the match whose records are
// records[first .. first + available). False when a piece did not fit.
bool expand(const ReplaceHeader& header, const ZynMatchRecord* records, int32_t first, int32_t available,
            int32_t groupCount, Output& out)
{
    const ReplaceItem* items = header.items;
    for (int32_t i = 0; i < header.itemCount; ++i) {
        const ReplaceItem item = items[i];
        if (item.kind == kItemLiteral) {
            if (!out.put(reinterpret_cast<const Zyn8u*>(item.text), item.value))
                return false;
        } else if (item.value < groupCount && item.value < available) {
            const ZynMatchRecord group = records[first + item.value];
            if (group.length != -1 && !out.put(group.start, group.length))
                return false;
        }
    }
    return true;
}

struct Done {
    int32_t srcLen;
    int32_t dstLen;
};

// Without the option g: the first match only.
Done replaceFirst(const Zyn8u* src, int32_t srcLen, const ZynMatchRecord* records, int32_t count,
                  int32_t groupCount, const ReplaceHeader& header, Output& out)
{
    const ZynMatchRecord match = records[0];
    const int32_t start = static_cast<int32_t>(match.start - src);
    const int32_t end = start + match.length;
    if (!out.put(src, start))
        return {0, 0};
    const int32_t before = out.written();
    // A call resumed at the match finds it again; one at the end of the
    // source cannot be made, so a match there is left with all before it.
    if (!expand(header, records, 0, count, groupCount, out))
        return start < srcLen ? Done{start, before} : Done{0, 0};
    if (!out.put(src + end, srcLen - end))
        return {end, out.written()};
    return {srcLen, out.written()};
}

// With the option g: every match the records hold. When the search filled
// the record capacity, matches may follow that it did not report: the work
// then ends after the last match whose records are complete (or at the start
// of one whose records were cut short), and the caller resumes from there.
// Only a first match is replaced with records cut short (the capacity was
// smaller than one match; the search reports that as truncated).
//
// A stop must leave the caller a place to resume from that the search of one
// call with large buffers would also have passed through: not right after an
// empty match (the resumed search would find it again), and not at the end
// of the source while work is left there (a resumed call needs at least one
// byte). So the work keeps the last such place it reached and stops there.
Done replaceAll(const Zyn8u* src, int32_t srcLen, const ZynMatchRecord* records, int32_t count, int32_t capacity,
                ZynPatternState* state, const ReplaceHeader& header, Output& out)
{
    const int32_t groupCount = asBlock(state)->header.groupCount;
    const bool full = count >= capacity;
    const int32_t complete = count / groupCount;
    const bool cutShort = count % groupCount != 0;
    const int32_t replaced = complete == 0 ? 1 : complete;

    Done resume = {0, 0};
    int32_t end = 0;
    int32_t lastStart = -1, lastLength = -1;
    const auto reached = [&](int32_t at) {
        if (at < srcLen && !(lastLength == 0 && lastStart == at))
            resume = {at, out.written()};
    };
    for (int32_t m = 0; m < replaced; ++m) {
        const int32_t first = m * groupCount;
        const ZynMatchRecord match = records[first];
        const int32_t start = static_cast<int32_t>(match.start - src);
        reached(end);
        if (!out.put(src + end, start - end))
            return resume;
        reached(start);
        if (!expand(header, records, first, count - first, groupCount, out))
            return resume;
        end = start + match.length;
        lastStart = start;
        lastLength = match.length;
    }
    reached(end);
    if (!full) {
        if (!out.put(src + end, srcLen - end))
            return resume;
        return {srcLen, out.written()};
    }
    if (cutShort && complete > 0) {
        // Up to the match that is left for the next call.
        const int32_t next = static_cast<int32_t>(records[complete * groupCount].start - src);
        if (out.put(src + end, next - end))
            reached(next);
        return resume;
    }
    if (end < srcLen)
        return resume;
    // The last match ends the source. Only an empty match at the very end
    // could still follow it, and one attempt there tells.
    // The attempt is the all-matches search's next one, made where that
    // search would go on, so the line-start anchor before ".*" holds there.
    if (lastLength != 0) {
        Matcher matcher(asBlock(state), src);
        matcher.setSearchStart(src + srcLen);
        if (matcher.attempt(src + srcLen, 0))
            return resume;
    }
    return {srcLen, out.written()};
}

}  // namespace
}  // namespace zyn::regex

using namespace zyn::regex;

ZynStatus ZYN_CALL ownsRegExpReplaceGetSize(const char* pFormat, int32_t* pSize)
{
    if (pSize == nullptr)
        return StatusNullPointer;
    int64_t length = 0;
    if (pFormat != nullptr) {
        length = formatLength(pFormat);
        if (length < 0)
            return StatusBadLength;
    }
    *pSize = static_cast<int32_t>(sizeof(ReplaceHeader) + sizeof(ReplaceItem) * length);
    return StatusOk;
}

ZynStatus ZYN_CALL ownsRegExpReplaceInit(const char* pFormat, ZynReplaceState* pReplaceState)
{
    if (pReplaceState == nullptr)
        return StatusNullPointer;
    auto* header = reinterpret_cast<ReplaceHeader*>(pReplaceState);
    if (pFormat == nullptr) {
        header->itemCount = 0;
        header->items = nullptr;
        return StatusOk;
    }
    if (formatLength(pFormat) < 0)
        return StatusBadLength;
    ReplaceItem* items = reinterpret_cast<ReplaceItem*>(header + 1);
    const int32_t count = parseFormat(pFormat, items);
    if (count < 0)
        return StatusRegExpBadReference;
    header->itemCount = count;
    header->items = items;
    return StatusOk;
}

ZynStatus ZYN_CALL ownsRegExpReplace_8u(const Zyn8u* src, int32_t* ioSrcLen, Zyn8u* dst, int32_t* ioDstLen,
                                        ZynMatchRecord* pRecords, int32_t* ioCount, ZynPatternState* pState,
                                        const ZynReplaceState* pReplaceState)
{
    if (src == nullptr || ioSrcLen == nullptr || pState == nullptr || dst == nullptr || pReplaceState == nullptr ||
        ioDstLen == nullptr || ioCount == nullptr || pRecords == nullptr)
        return StatusNullPointer;
    const int32_t srcLen = *ioSrcLen;
    const int32_t dstLen = *ioDstLen;
    if (srcLen <= 0 || dstLen <= 0)
        return StatusBadSize;
    const int32_t capacity = *ioCount;
    const ZynStatus status = search(src, srcLen, pState, pRecords, ioCount, true);
    if (status < 0)
        return status;

    const int32_t count = *ioCount;
    if (count == 0) {
        const int32_t copied = srcLen < dstLen ? srcLen : dstLen;
        ownsCopy_8u(src, dst, copied);
        *ioSrcLen = copied;
        *ioDstLen = copied;
        return status;
    }
    const Header& pattern = asBlock(pState)->header;
    ReplaceHeader header;
    std::memcpy(&header, pReplaceState, sizeof header);
    Output out(dst, dstLen);
    const Done done = (pattern.options & OptionGlobal) != 0
                          ? replaceAll(src, srcLen, pRecords, count, capacity, pState, header, out)
                          : replaceFirst(src, srcLen, pRecords, count, pattern.groupCount, header, out);
    *ioSrcLen = done.srcLen;
    *ioDstLen = done.dstLen;
    return status;
}
