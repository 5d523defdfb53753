// Editing and composition, both widths and both variants, against plain
// models: positions and lengths anywhere in the 32-bit range, null pointers,
// bad list entries and split capacities; every destination exactly as long
// as the export documents (then inaccessible), the rest of it untouched.
#include "fuzz/support.h"

namespace {

using namespace zyn::fuzz;

// Takes the left side by value, so the caller's vector stays as it was and calls can be nested, as
// in prefix, inserted units and suffix.
template <class U>
std::vector<U> join(std::vector<U> a, const std::vector<U>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the half-open range [from, to). It needs 0 <= from <= to <= s.size(), so the models call
// it only after their own validity test has passed.
template <class U>
std::vector<U> slice(const std::vector<U>& s, int64_t from, int64_t to)
{
    return std::vector<U>(s.begin() + from, s.begin() + to);
}

// A position or length: mostly near the string, sometimes anywhere.
int32_t takeIndex(FuzzedDataProvider& in, size_t n)
{
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    // 8 of the 256 byte values, 1 in 32, give an unrestricted 32-bit number. The rest stay within
    // two of either end: for n = 5 the range is -2 to 7, which covers both valid edges and the
    // first values beyond them.
    if (how < 8)
        return in.ConsumeIntegral<int32_t>();
    return in.ConsumeIntegralInRange<int32_t>(-2, static_cast<int32_t>(n) + 2);
}

// The operands drawn once per fuzz input and shared read-only by the variants. What a test varies
// beyond them comes from the provider passed beside it.
template <class U>
struct Input {
    std::vector<U> src, ins;
    // The bits follow each export's own pointer order: bit 0 is the source for the out-of-place
    // insert but the inserted units for the in-place one.
    uint8_t nulls = 0;  // bit i: pointer argument i is null
    // Entry 0 places the source, 1 the inserted units or the split's destination list, 2 the
    // destination, and 3 the list and length arrays.
    Placement at[4];
};

// Insert and remove, out of place (also into their own source) and in place.
template <class U>
void insertRemove(const Input<U>& d, FuzzedDataProvider& in)
{
    constexpr auto insert = exportOf<U, "zynsInsert_%">;
    constexpr auto insertI = exportOf<U, "zynsInsert_%_I">;
    constexpr auto remove = exportOf<U, "zynsRemove_%">;
    constexpr auto removeI = exportOf<U, "zynsRemove_%_I">;
    Arena& arena = Arena::get();
    const int64_t n = static_cast<int64_t>(d.src.size()), m = static_cast<int64_t>(d.ins.size());
    const int32_t start = takeIndex(in, d.src.size());
    const int32_t removeLen = takeIndex(in, d.src.size());
    const bool negativeLength = in.ConsumeIntegral<uint8_t>() < 16;
    // Subtracting from -1 keeps the value negative even for an empty string: n = 0 gives -1 and n
    // = 5 gives -6.
    const int32_t srcLen = negativeLength ? -1 - static_cast<int32_t>(n) : static_cast<int32_t>(n);
    auto null = [&](int i) { return (d.nulls >> i & 1) != 0; };

    // Insert: dst has room for n + m units.
    {
        // A start equal to srcLen is valid and appends.
        const bool valid = srcLen >= 0 && start >= 0 && start <= srcLen;
        // A null pointer outranks a bad length, so input with both faults must report
        // StatusNullPointer.
        const ZynStatus expected = null(0) || null(1) || null(2) ? StatusNullPointer
                                   : valid                        ? StatusOk
                                                                  : StatusBadLength;
        // The slices are cut only for valid input, since a rejected start may lie far outside the
        // source.
        const std::vector<U> result = valid ? join(join(slice(d.src, 0, start), d.ins), slice(d.src, start, n))
                                            : std::vector<U>{};
        const std::vector<U> canary = canaryUnits<U>(static_cast<size_t>(n + m));
        const U* s = arena.copy(0, d.src, d.at[0]);
        const U* i = arena.copy(1, d.ins, d.at[1]);
        U* dst = arena.copy(2, canary, d.at[2]);
        FUZZ_EQ(insert(null(0) ? nullptr : s, srcLen, null(1) ? nullptr : i, static_cast<int32_t>(m),
                       null(2) ? nullptr : dst, start),
             expected);
        // A rejected call must leave every canary unit in place, while an accepted one must fill
        // all n + m units.
        FUZZ_CHECK(readUnits(dst, canary.size()) == (expected == StatusOk ? result : canary));
        if (expected == StatusOk) {
            // Into its own source buffer.
            U* buffer = arena.copy(2, join(d.src, canaryUnits<U>(d.ins.size())), d.at[2]);
            // The source and destination are the same buffer here, so the tail has to move up
            // before the inserted units land on it. The earlier StatusOk already proves that
            // srcLen equals n and that no pointer is null.
            FUZZ_EQ(insert(buffer, srcLen, i, static_cast<int32_t>(m), buffer, start), StatusOk);
            FUZZ_CHECK(readUnits(buffer, result.size()) == result);
        }
        // In place: srcDst has room for n + m units.
        const std::vector<U> before = join(d.src, canaryUnits<U>(d.ins.size()));
        U* buffer = arena.copy(2, before, d.at[2]);
        int32_t length = srcLen;
        // The bits now stand for other arguments, but any of the three still gives
        // StatusNullPointer, so the expected status is the same as above.
        const ZynStatus expectedI = null(0) || null(1) || null(2) ? StatusNullPointer
                                    : valid                        ? StatusOk
                                                                   : StatusBadLength;
        FUZZ_EQ(insertI(null(0) ? nullptr : i, static_cast<int32_t>(m), null(1) ? nullptr : buffer,
                        null(2) ? nullptr : &length, start),
             expectedI);
        // The length changes only on success. When its pointer is passed as null, the local keeps
        // srcLen, which the same comparison accepts.
        FUZZ_EQ(length, expectedI == StatusOk ? static_cast<int32_t>(n + m) : srcLen);
        FUZZ_CHECK(readUnits(buffer, before.size()) == (expectedI == StatusOk ? result : before));
    }

    // Remove: dst has room for n - removeLen units. The sum is compared
    // without overflow.
    {
        // The 64-bit sum matters for a start of 2147483647 with a removeLen of 1: it gives
        // 2147483648 and is rejected, where a 32-bit sum could wrap to a negative number and pass.
        const bool valid = removeLen >= 0 && start >= 0 && int64_t{start} + removeLen <= srcLen;
        const ZynStatus expected = null(0) || null(1) ? StatusNullPointer : valid ? StatusOk : StatusBadLength;
        const std::vector<U> result =
            valid ? join(slice(d.src, 0, start), slice(d.src, int64_t{start} + removeLen, n)) : std::vector<U>{};
        // A valid call gets exactly the units that remain: n = 10, start = 3 and removeLen = 4
        // leave 3 + 3 = 6. A rejected call has no result size, so it gets the source's size, all
        // of which must stay canary.
        const std::vector<U> canary = canaryUnits<U>(valid ? result.size() : d.src.size());
        const U* s = arena.copy(0, d.src, d.at[0]);
        U* dst = arena.copy(2, canary, d.at[2]);
        FUZZ_EQ(remove(null(0) ? nullptr : s, srcLen, null(1) ? nullptr : dst, start, removeLen), expected);
        FUZZ_CHECK(readUnits(dst, canary.size()) == (expected == StatusOk ? result : canary));

        U* buffer = arena.copy(2, d.src, d.at[2]);
        int32_t length = srcLen;
        FUZZ_EQ(removeI(null(0) ? nullptr : buffer, null(1) ? nullptr : &length, start, removeLen), expected);
        FUZZ_EQ(length, expected == StatusOk ? static_cast<int32_t>(result.size()) : srcLen);
        // Units past the new length keep their old content.
        std::vector<U> after = d.src;
        // Only the front is overwritten: removing 2 units at 1 from "abcdef" gives "adef", and the
        // buffer then reads "adefef".
        if (expected == StatusOk)
            std::copy(result.begin(), result.end(), after.begin());
        FUZZ_CHECK(readUnits(buffer, after.size()) == after);
    }
}

// Checks replacement, out of place and in place, and then concatenation. Each compares the whole
// destination with a model built from vectors, so a missing unit and a stray write both show.
template <class U>
void replaceConcat(const Input<U>& d, FuzzedDataProvider& in)
{
    constexpr auto replaceC = exportOf<U, "zynsReplaceC_%">;
    constexpr auto concat = exportOf<U, "zynsConcat_%">;
    Arena& arena = Arena::get();
    const int32_t n = static_cast<int32_t>(d.src.size()), m = static_cast<int32_t>(d.ins.size());
    auto null = [&](int i) { return (d.nulls >> i & 1) != 0; };
    // One draw serves both checks: it makes the source length negative for the replacement and the
    // second length negative for the concatenation.
    const bool negativeLength = in.ConsumeIntegral<uint8_t>() < 16;
    U oldVal = in.ConsumeIntegral<U>();
    // A random unit seldom occurs in the source, above all at 16 bits, so about half the draws
    // pick a unit that is there. The emptiness test keeps size() - 1 from wrapping.
    if (in.ConsumeBool() && !d.src.empty())
        oldVal = d.src[in.ConsumeIntegralInRange<size_t>(0, d.src.size() - 1)];
    const U newVal = in.ConsumeIntegral<U>();

    {
        std::vector<U> result = d.src;
        for (U& u : result)
            u = u == oldVal ? newVal : u;
        const ZynStatus expected = null(0) || null(1) ? StatusNullPointer
                                   : negativeLength   ? StatusBadLength
                                                      : StatusOk;
        const std::vector<U> canary = canaryUnits<U>(d.src.size());
        const U* s = arena.copy(0, d.src, d.at[0]);
        U* dst = arena.copy(2, canary, d.at[2]);
        FUZZ_EQ(replaceC(null(0) ? nullptr : s, null(1) ? nullptr : dst, negativeLength ? -1 - n : n, oldVal,
                         newVal),
             expected);
        FUZZ_CHECK(readUnits(dst, canary.size()) == (expected == StatusOk ? result : canary));
        U* buffer = arena.copy(2, d.src, d.at[2]);
        // The in-place call uses valid arguments whatever the null bits and the negative length
        // say, so it must succeed for every input.
        FUZZ_EQ(replaceC(buffer, buffer, n, oldVal, newVal), StatusOk);
        FUZZ_CHECK(readUnits(buffer, result.size()) == result);
    }
    {
        const ZynStatus expected = null(0) || null(1) || null(2) ? StatusNullPointer
                                   : negativeLength               ? StatusBadLength
                                                                  : StatusOk;
        const std::vector<U> canary = canaryUnits<U>(d.src.size() + d.ins.size());
        const U* s = arena.copy(0, d.src, d.at[0]);
        const U* i = arena.copy(1, d.ins, d.at[1]);
        U* dst = arena.copy(2, canary, d.at[2]);
        // The first length stays valid, so a StatusBadLength here can come only from the second
        // one.
        FUZZ_EQ(concat(null(0) ? nullptr : s, n, null(1) ? nullptr : i, negativeLength ? -1 - m : m,
                       null(2) ? nullptr : dst),
             expected);
        FUZZ_CHECK(readUnits(dst, canary.size()) == (expected == StatusOk ? join(d.src, d.ins) : canary));
    }
}

// The list forms: entries cut from the source, one of them perhaps bad.
template <class U>
void lists(const Input<U>& d, FuzzedDataProvider& in)
{
    constexpr auto concatJoined = exportOf<U, "zynsConcatC_%_D2L">;
    constexpr auto concatList = exportOf<U, "zynsConcat_%_D2L">;
    Arena& arena = Arena::get();
    auto null = [&](int i) { return (d.nulls >> i & 1) != 0; };
    // Counts of -1 and 0 are drawn to reach StatusBadSize. The entry loop then does not run and
    // the lists stay empty.
    const int32_t count = in.ConsumeIntegralInRange<int32_t>(-1, 6);
    const U* s = arena.copy(0, d.src, d.at[0]);
    std::vector<const U*> entries;
    std::vector<int32_t> lengths;
    std::vector<std::vector<U>> pieces;
    for (int32_t e = 0; e < count; ++e) {
        const size_t from = in.ConsumeIntegralInRange<size_t>(0, d.src.size());
        const size_t to = in.ConsumeIntegralInRange<size_t>(from, d.src.size());
        // Entries point into the one source copy, so they may overlap, repeat or be empty.
        entries.push_back(s + from);
        lengths.push_back(static_cast<int32_t>(to - from));
        pieces.push_back(slice(d.src, static_cast<int64_t>(from), static_cast<int64_t>(to)));
    }
    // The index of the single spoiled entry, or -1 when all are good. Its piece stays in the
    // model's list but is never joined.
    const int32_t bad = count > 0 ? in.ConsumeIntegralInRange<int32_t>(-1, count - 1) : -1;
    const bool badPointer = in.ConsumeBool();
    if (bad >= 0) {
        if (badPointer)
            entries[static_cast<size_t>(bad)] = nullptr;
        else
            lengths[static_cast<size_t>(bad)] = in.ConsumeIntegralInRange<int32_t>(INT32_MIN, -1);
    }
    const U delim = in.ConsumeIntegral<U>();
    for (int joined = 0; joined < 2; ++joined) {
        // The entries before the bad one are written, without the delimiter
        // that would precede it.
        std::vector<U> result;
        // With no bad entry this is count, and a count of -1 simply skips the loop below.
        const int32_t written = bad >= 0 ? bad : count;
        for (int32_t e = 0; e < written; ++e) {
            // The delimiter goes before every entry but the first. With "ab" and "c" good and the
            // third entry bad, the joined form expects "ab,c" with no trailing comma.
            if (joined != 0 && e > 0)
                result.push_back(delim);
            result = join(result, pieces[static_cast<size_t>(e)]);
        }
        size_t room = result.size();
        // The extra unit is for the delimiter. With this room, a write made for the bad entry
        // lands in canary units and fails the comparison.
        if (bad >= 0)
            room += d.src.size() + 1;  // what the bad entry might have taken
        ZynStatus expected = StatusOk;
        // Null list arguments come first, then the count, and the entries last, because an entry
        // can be judged only once the lists may be read.
        if (null(0) || null(1) || null(2))
            expected = StatusNullPointer;
        else if (count < 1)
            expected = StatusBadSize;
        else if (bad >= 0)
            expected = badPointer ? StatusNullPointer : StatusBadLength;
        if (expected != StatusOk && bad < 0)
            result.clear();
        const std::vector<U> canary = canaryUnits<U>(room);
        const U* const* list = arena.copy(4, entries, d.at[3]);
        const int32_t* lens = arena.copy(5, lengths, d.at[3]);
        U* dst = arena.copy(2, canary, d.at[2]);
        const U* const* listArg = null(0) ? nullptr : list;
        const int32_t* lensArg = null(1) ? nullptr : lens;
        U* dstArg = null(2) ? nullptr : dst;
        const ZynStatus status = joined != 0 ? concatJoined(listArg, lensArg, count, delim, dstArg)
                                             : concatList(listArg, lensArg, count, dstArg);
        FUZZ_EQ(status, expected);
        std::vector<U> image = canary;
        // StatusNullPointer has two causes. A null entry leaves the earlier entries written, while
        // a null argument stops the call before any write, so the null bits must be tested again
        // to tell them apart.
        if (expected == StatusOk || (bad >= 0 && (expected == StatusNullPointer || expected == StatusBadLength) &&
                                     !null(0) && !null(1) && !null(2)))
            std::copy(result.begin(), result.end(), image.begin());
        FUZZ_CHECK(readUnits(dst, image.size()) == image);
    }
}

// The split, with up to five pieces each in a buffer of exactly its capacity.
template <class U>
void split(const Input<U>& d, FuzzedDataProvider& in)
{
    constexpr auto splitC = exportOf<U, "zynsSplitC_%_D2L">;
    Arena& arena = Arena::get();
    auto null = [&](int i) { return (d.nulls >> i & 1) != 0; };
    U delim = in.ConsumeIntegral<U>();
    if (in.ConsumeBool() && !d.src.empty())
        delim = d.src[in.ConsumeIntegralInRange<size_t>(0, d.src.size() - 1)];
    // Five pieces is the limit that fits the arena slots used here: the buffers take 2 to 6,
    // between the list in 1 and the lengths in 7.
    const int32_t count = in.ConsumeIntegralInRange<int32_t>(-1, 5);
    const bool negativeLength = in.ConsumeIntegral<uint8_t>() < 16;
    const int32_t n = static_cast<int32_t>(d.src.size());
    std::vector<int32_t> capacity;
    std::vector<U*> buffers;
    const int32_t bad = count > 0 ? in.ConsumeIntegralInRange<int32_t>(-1, count - 1) : -1;
    const bool badPointer = in.ConsumeBool();
    for (int32_t e = 0; e < std::max(count, 0); ++e) {
        // A capacity of 0 holds only an empty piece, and n + 1 is more than any piece needs, so
        // both truncated and roomy buffers occur.
        capacity.push_back(in.ConsumeIntegralInRange<int32_t>(0, n + 1));
        buffers.push_back(arena.place<U>(2 + e, static_cast<size_t>(capacity.back()), takePlacement(in)));
        const std::vector<U> canary = canaryUnits<U>(static_cast<size_t>(capacity.back()));
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!canary.empty())
            std::memcpy(static_cast<void*>(buffers.back()), canary.data(), canary.size() * sizeof(U));
    }
    // The copies take the spoiled entry, while buffers and capacity keep the real values for the
    // final check.
    std::vector<U*> dstList = buffers;
    std::vector<int32_t> lenList = capacity;
    if (bad >= 0) {
        if (badPointer)
            dstList[static_cast<size_t>(bad)] = nullptr;
        else
            lenList[static_cast<size_t>(bad)] = in.ConsumeIntegralInRange<int32_t>(INT32_MIN, -1);
    }

    // The model of the documented loop.
    ZynStatus expected = StatusOk;
    std::vector<std::vector<U>> pieces;
    std::vector<int32_t> lengthsOut = lenList;
    // The count is expected back unchanged after a null pointer, a bad length or a bad size.
    int32_t countOut = count;
    if (null(0) || null(1) || null(2) || null(3)) {
        expected = StatusNullPointer;
    } else if (negativeLength) {
        expected = StatusBadLength;
    } else if (count < 1) {
        expected = StatusBadSize;
    } else {
        int64_t rest = n, at = 0;
        int32_t i = 0;
        // An empty source takes no piece and returns a count of 0 with StatusOk. Entries are
        // checked only as they are reached, so a bad one beyond the last piece goes unnoticed.
        for (; i < count && rest > 0; ++i) {
            if (dstList[static_cast<size_t>(i)] == nullptr) {
                // This replaces a truncation noted for an earlier piece. The pieces and lengths
                // already stored stay, but the count is not updated.
                expected = StatusNullPointer;
                break;
            }
            if (lenList[static_cast<size_t>(i)] < 0) {
                expected = StatusBadLength;
                break;
            }
            int64_t k = 0;
            while (k < rest && d.src[static_cast<size_t>(at + k)] != delim)
                ++k;
            // A reference, so a fitting piece stores its length in the expected output, and a
            // longer one leaves the capacity there. The slice below then cuts it: "abcd" with a
            // capacity of 2 delivers "ab", and the scan still moves past the whole piece.
            int32_t& length = lengthsOut[static_cast<size_t>(i)];
            if (k <= length)
                length = static_cast<int32_t>(k);
            else
                expected = StatusPieceTruncated;
            pieces.push_back(slice(d.src, at, at + length));
            at += k + 1;
            // The last piece has no delimiter to skip, so rest may end at -1: "a,b" goes 3, 1, -1
            // and gives two pieces. With "a," it goes 2, 0, so a trailing delimiter adds no empty
            // piece.
            rest -= k + 1;
        }
        if (expected == StatusOk || expected == StatusPieceTruncated) {
            // Left-over source takes precedence over truncation, so the status is overwritten even
            // when a piece was cut.
            if (i == count && rest > 0)
                expected = StatusSourceLeftOver;
            countOut = i;
        }
    }

    const U* s = arena.copy(0, d.src, d.at[0]);
    U* const* list = arena.copy(1, dstList, d.at[1]);
    int32_t* lens = arena.copy(7, lenList, d.at[3]);
    int32_t ioCount = count;
    FUZZ_EQ(splitC(null(0) ? nullptr : s, negativeLength ? -1 - n : n, delim, null(1) ? nullptr : list,
                   null(2) ? nullptr : lens, null(3) ? nullptr : &ioCount),
          expected);
    FUZZ_EQ(ioCount, countOut);
    // Lengths of entries never reached must still hold what was passed in.
    FUZZ_CHECK(readUnits(lens, lenList.size()) == lengthsOut);
    for (size_t e = 0; e < buffers.size(); ++e) {
        std::vector<U> image = canaryUnits<U>(static_cast<size_t>(capacity[e]));
        // Buffers beyond the delivered pieces, including a bad entry's, must still be all canary.
        if (e < pieces.size())
            std::copy(pieces[e].begin(), pieces[e].end(), image.begin());
        FUZZ_CHECK(readUnits(buffers[e], image.size()) == image);
    }
}

// Draws the operands shared by the tests, then runs the one chosen test under each variant.
template <class U>
void run(FuzzedDataProvider& in)
{
    Input<U> d;
    const int which = in.ConsumeIntegralInRange<int>(0, 3);
    d.src = takeString<U>(in, 300, 3000);
    d.ins = takeString<U>(in, 100, 1000);
    const uint8_t nulls = in.ConsumeIntegral<uint8_t>();
    // Null pointers are used only when the high four bits are all set, 1 byte value in 16, so most
    // runs get past the pointer checks. 0xF5 nulls arguments 0 and 2, and 0xF0 nulls none.
    d.nulls = (nulls & 0xF0) == 0xF0 ? static_cast<uint8_t>(nulls & 0x0F) : 0;
    for (Placement& p : d.at)
        p = takePlacement(in);
    // The tests draw more values as they go, so the remaining bytes are saved and each variant
    // starts a fresh provider on them. Sharing one provider would give the second variant
    // different arguments.
    const std::vector<uint8_t> tail = in.ConsumeRemainingBytes<uint8_t>();
    forEachVariant([&](int32_t) {
        // Every variant reads the same remaining input.
        FuzzedDataProvider rest(tail.data(), tail.size());
        switch (which) {
        case 0: insertRemove(d, rest); break;
        case 1: replaceConcat(d, rest); break;
        case 2: lists(d, rest); break;
        default: split(d, rest); break;
        }
    });
}

}  // namespace

// The value handed to the lambda matters only for its type, which selects the instantiation of
// run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    atEitherWidth(in, [&](auto unit) { run<decltype(unit)>(in); });
    return 0;
}
