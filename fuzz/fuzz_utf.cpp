// The UTF-8 <-> UTF-16 converters, both directions, both byte orders and
// both variants: every capacity against the character-by-character models,
// the destination exactly as large as the capacity and untouched past the
// units written, resuming from the consumed counts gives the output of one
// call, and UTF-16 -> UTF-8 -> UTF-16 is the identity without unpaired
// surrogates.
#include "fuzz/support.h"
#include "tests/support/utf_model.h"

namespace {

using namespace zyn::fuzz;
using namespace zyn::test;

template <class From, class To>
using Convert = ZynStatus(ZYN_CALL*)(const From*, int32_t*, To*, int32_t*, int32_t);

template <class From, class To>
Converted<To> model(const std::vector<From>& src, int32_t capacity, bool swap)
{
    if constexpr (sizeof(From) == 1)
        return modelUtf8To16(src.data(), static_cast<int32_t>(src.size()), capacity, swap);
    else
        return modelUtf16To8(src.data(), static_cast<int32_t>(src.size()), capacity, swap);
}

// One call with capacity `capacity` into a destination of exactly that size.
template <class From, class To>
Converted<To> convert(Convert<From, To> function, const From* src, int32_t srcLen, int32_t capacity, int32_t swap,
                      Placement at)
{
    To* dst = Arena::get().copy(3, canaryUnits<To>(static_cast<size_t>(capacity)), at);
    int32_t consumed = srcLen, written = capacity;
    FUZZ_EQ(function(src, &consumed, dst, &written, swap), StatusOk);
    FUZZ_CHECK(consumed >= 0 && consumed <= srcLen);
    FUZZ_CHECK(written >= 0 && written <= capacity);
    // Nothing past the units written.
    const std::vector<To> all = readUnits(dst, static_cast<size_t>(capacity));
    FUZZ_CHECK(std::equal(all.begin() + written, all.end(), canaryUnits<To>(all.size()).begin() + written));
    return {std::vector<To>(all.begin(), all.begin() + written), consumed};
}

template <class From, class To>
void direction(Convert<From, To> function, const std::vector<From>& source, FuzzedDataProvider& in)
{
    // Room for every character: one unit per byte, four bytes per unit.
    const int32_t n = static_cast<int32_t>(source.size());
    const int32_t enough = sizeof(From) == 1 ? n : 3 * n;
    const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(0, enough + 4);
    // At most about 16 resumed calls per input.
    const int32_t chunk =
        in.ConsumeIntegralInRange<int32_t>(sizeof(From) == 1 ? 2 : 4, std::max<int32_t>(64, enough / 16 + 4));
    const int32_t swap = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(INT32_MIN, INT32_MAX) : 0;
    const uint8_t fault = in.ConsumeIntegral<uint8_t>();
    const Placement srcAt = takePlacement(in), dstAt = takePlacement(in);
    Arena& arena = Arena::get();
    const From* src = arena.copy(2, source, srcAt);

    const Converted<To> expected = model<From, To>(source, capacity, swap != 0);
    const Converted<To> got = convert(function, src, n, capacity, swap, dstAt);
    FUZZ_EQ(got.consumed, expected.consumed);
    FUZZ_CHECK(got.units == expected.units);

    // Resumed in chunks from the consumed counts: the same output as one call
    // with room for everything.
    const Converted<To> whole = convert(function, src, n, enough, swap, dstAt);
    FUZZ_EQ(whole.consumed, n);
    std::vector<To> pieces;
    for (int32_t at = 0; at < n;) {
        const Converted<To> part = convert(function, src + at, n - at, chunk, swap, dstAt);
        FUZZ_CHECK(part.consumed > 0);
        pieces.insert(pieces.end(), part.units.begin(), part.units.end());
        at += part.consumed;
    }
    FUZZ_CHECK(pieces == whole.units);

    // Argument faults: a null pointer, or a negative length, and nothing is
    // written.
    if (fault >= 0xF0) {
        To* dst = arena.copy(3, canaryUnits<To>(static_cast<size_t>(capacity)), dstAt);
        int32_t srcLen = n, dstLen = capacity;
        const int which = fault & 7;
        if (which == 4)
            srcLen = -1 - n;
        if (which == 5)
            dstLen = -1 - capacity;
        const int32_t srcLenIn = srcLen, dstLenIn = dstLen;
        const ZynStatus status = function(which == 0 ? nullptr : src, which == 1 ? nullptr : &srcLen,
                                          which == 2 ? nullptr : dst, which == 3 ? nullptr : &dstLen, swap);
        FUZZ_EQ(status, which < 4 ? StatusNullPointer : which < 6 ? StatusBadLength : StatusOk);
        if (status != StatusOk) {
            FUZZ_EQ(srcLen, srcLenIn);
            FUZZ_EQ(dstLen, dstLenIn);
            FUZZ_CHECK(readUnits(dst, static_cast<size_t>(capacity)) == canaryUnits<To>(static_cast<size_t>(capacity)));
        }
    }
}

bool hasUnpairedSurrogate(const std::vector<Zyn16u>& s, bool swap)
{
    auto unit = [&](size_t i) { return swap ? byteSwapped(s[i]) : s[i]; };
    for (size_t i = 0; i < s.size(); ++i) {
        const Zyn16u u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            return true;
    }
    return false;
}

void roundTrip(const std::vector<Zyn16u>& source, bool swap)
{
    if (hasUnpairedSurrogate(source, swap))
        return;
    const int32_t n = static_cast<int32_t>(source.size());
    Arena& arena = Arena::get();
    const Zyn16u* src = arena.copy(2, source, Placement{});
    const Converted<Zyn8u> bytes = convert(zynsConvertUTF_16u8u, src, n, 3 * n, swap, Placement{});
    FUZZ_EQ(bytes.consumed, n);
    const Zyn8u* middle = arena.copy(4, bytes.units, Placement{});
    const Converted<Zyn16u> back =
        convert(zynsConvertUTF_8u16u, middle, static_cast<int32_t>(bytes.units.size()), n, swap, Placement{});
    FUZZ_EQ(back.consumed, static_cast<int32_t>(bytes.units.size()));
    FUZZ_CHECK(back.units == source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool from16 = in.ConsumeBool();
    const bool swapRoundTrip = in.ConsumeBool();
    if (from16) {
        const std::vector<Zyn16u> source = takeString<Zyn16u>(in, 400, 3000);
        const std::vector<uint8_t> tail = in.ConsumeRemainingBytes<uint8_t>();
        forEachVariant([&](int32_t) {
            FuzzedDataProvider rest(tail.data(), tail.size());
            direction(zynsConvertUTF_16u8u, source, rest);
            roundTrip(source, swapRoundTrip);
        });
    } else {
        const std::vector<Zyn8u> source = takeString<Zyn8u>(in, 800, 3000);
        const std::vector<uint8_t> tail = in.ConsumeRemainingBytes<uint8_t>();
        forEachVariant([&](int32_t) {
            FuzzedDataProvider rest(tail.data(), tail.size());
            direction(zynsConvertUTF_8u16u, source, rest);
        });
    }
    return 0;
}
