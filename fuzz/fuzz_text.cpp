// Trimming, comparison, case conversion and hashing, both widths and both
// variants, against plain scalar models: statuses, outputs, argument faults,
// destinations exactly as long as documented and untouched beyond what the
// export writes, every buffer against inaccessible memory.
#include "fuzz/support.h"
#include "tests/support/hash_model.h"
#include "tests/support/search_model.h"
#include "tests/support/text_models.h"

namespace {

using namespace zyn::fuzz;
using namespace zyn::test;

// Result variables get this value before a call, so a call that reports a fault can be checked to
// have left them alone.
constexpr int32_t kPreset = 0x5EED;

// The unit is the table index, with no bounds check here; LLVMFuzzerInitialize makes sure the
// lower table has an entry for all 65536 values of a 16-bit unit.
template <class U>
U lowerUnit(U u)
{
    return static_cast<U>(generatorMapping().lower[u]);
}

template <class U>
U upperUnit(U u)
{
    return static_cast<U>(generatorMapping().upper[u]);
}

// ---- trimming ---------------------------------------------------------------

// The kept run [a, b) of s: leading qualifying units dropped when `start`,
// trailing ones when `end`.
template <class U, class Qualifies>
std::vector<U> modelTrim(const std::vector<U>& s, bool start, bool end, Qualifies qualifies)
{
    // a and b only move towards each other. If every unit qualifies, the first loop ends with a ==
    // b, the second does not run and the result is empty. With both ends on, 7 7 5 7 gives a = 2,
    // b = 3 and keeps just the 5.
    size_t a = 0, b = s.size();
    if (start)
        while (a < b && qualifies(s[a]))
            ++a;
    if (end)
        while (b > a && qualifies(s[b - 1]))
            --b;
    return std::vector<U>(s.begin() + static_cast<ptrdiff_t>(a), s.begin() + static_cast<ptrdiff_t>(b));
}

// After an in-place trim: the kept run at the start, the rest as it was.
template <class U>
std::vector<U> inPlaceResult(const std::vector<U>& s, const std::vector<U>& kept)
{
    // The units behind the run are not cleared, so old content stays visible there: 7 7 5 6 7 with
    // the kept run 5 6 becomes 5 6 5 6 7.
    std::vector<U> out = s;
    std::copy(kept.begin(), kept.end(), out.begin());
    return out;
}

// Tests four out-of-place forms (one trimming a single value, three trimming a set) and the
// in-place form. The input is consumed completely before forEachVariant, so each variant sees the
// same strings, faults and placements.
template <class U>
void trim(FuzzedDataProvider& in)
{
    constexpr auto trimC = exportOf<U, "zynsTrimC_%">;
    constexpr auto trimCI = exportOf<U, "zynsTrimC_%_I">;
    // The order both ends, start, end must match keptAny below, because the index `form` selects
    // from both arrays.
    constexpr decltype(exportOf<U, "zynsTrimCAny_%">) trimAny[3] = {
        exportOf<U, "zynsTrimCAny_%">, exportOf<U, "zynsTrimStartCAny_%">, exportOf<U, "zynsTrimEndCAny_%">};
    std::vector<U> src = takeString<U>(in, 300, 5000);
    std::vector<U> set = takeString<U>(in, 260, 1000);
    U val = in.ConsumeIntegral<U>();
    // Units that occur at the ends, so that something is trimmed.
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    // front() and back() need a non-empty string. Bit 0 of `how` makes val an end unit and bit 1
    // says which end; bits 2 and 3 add the first and last unit to the set. With how = 5, val is
    // the first unit and the set gains it too.
    if (!src.empty()) {
        if ((how & 1) != 0)
            val = (how & 2) != 0 ? src.back() : src.front();
        if ((how & 4) != 0)
            set.push_back(src.front());
        if ((how & 8) != 0)
            set.push_back(src.back());
    }
    const Faults f = Faults::take(in);
    const int32_t n = static_cast<int32_t>(src.size());
    // Taken after the additions above, as is `members`, so that the length passed and the model
    // both include the added units.
    const int32_t k = static_cast<int32_t>(set.size());
    // A table indexed by unit value, so repeated units in the set make no difference to the model.
    const std::vector<bool> members = modelMembers(set);
    const std::vector<U> keptC = modelTrim(src, true, true, [&](U u) { return u == val; });
    const std::vector<U> keptAny[3] = {modelTrim(src, true, true, [&](U u) { return members[u]; }),
                                       modelTrim(src, true, false, [&](U u) { return members[u]; }),
                                       modelTrim(src, false, true, [&](U u) { return members[u]; })};

    Arena& arena = Arena::get();
    const Placement srcAt = takePlacement(in), setAt = takePlacement(in), dstAt = takePlacement(in);
    // As long as the source, because the destination is documented to need that much room even
    // though only the kept run is written.
    const std::vector<U> canary = canaryUnits<U>(src.size());
    forEachVariant([&](int32_t) {
        const U* s = arena.copy(0, src, srcAt);
        // Out of place: dst has room for srcLen units and gets only the run.
        auto checkOut = [&](const std::vector<U>& kept, ZynStatus status, int32_t length, U* dst) {
            // The expected buffer covers all of dst, not only the run: for 5 source units of which
            // 2 are kept, units 0 and 1 are the run and units 2 to 4 must still be canary. After a
            // fault all 5 must be.
            std::vector<U> expected = canary;
            if (status == StatusOk)
                std::copy(kept.begin(), kept.end(), expected.begin());
            FUZZ_EQ(length, status == StatusOk ? static_cast<int32_t>(kept.size()) : kPreset);
            FUZZ_CHECK(readUnits(dst, src.size()) == expected);
        };
        {
            U* dst = arena.copy(1, canary, dstAt);
            int32_t length = kPreset;
            // Each argument passes through `f`, which may replace it with a faulty one. The
            // numbers identify the pointer and length arguments, and expected(3, 1) states how
            // many of each this call has. The checks afterwards use the real dst, so it can be
            // read even when the call was given another pointer.
            const ZynStatus status = trimC(f.pointer(0, s), f.length(0, n), val, f.pointer(1, dst),
                                           f.pointer(2, &length));
            FUZZ_EQ(status, f.expected(3, 1));
            checkOut(keptC, status, length, dst);
        }
        const U* any = arena.copy(2, set, setAt);
        for (int form = 0; form < 3; ++form) {
            U* dst = arena.copy(1, canary, dstAt);
            int32_t length = kPreset;
            const ZynStatus status = trimAny[form](f.pointer(0, s), f.length(0, n), f.pointer(2, any),
                                                   f.length(1, k), f.pointer(1, dst), f.pointer(3, &length));
            FUZZ_EQ(status, f.expected(4, 2));
            checkOut(keptAny[form], status, length, dst);
        }
        // dst == src gives what the in-place form gives.
        const std::vector<U> inPlace = inPlaceResult(src, keptC);
        {
            // The source goes into slot 1 here, which leaves `s` in slot 0 intact. No fault is
            // injected, so the call has to succeed for an empty source as well.
            U* buffer = arena.copy(1, src, dstAt);
            int32_t length = kPreset;
            FUZZ_EQ(trimC(buffer, n, val, buffer, &length), StatusOk);
            FUZZ_EQ(length, static_cast<int32_t>(keptC.size()));
            FUZZ_CHECK(readUnits(buffer, src.size()) == inPlace);
        }
        {
            U* buffer = arena.copy(1, src, dstAt);
            // The length is both input and output in this form, so kPreset cannot serve. The value
            // actually passed in, faulty or not, is kept in `before`, and after a fault it must
            // still be there.
            int32_t length = f.length(0, n);
            const int32_t before = length;
            const ZynStatus status = trimCI(f.pointer(0, buffer), f.pointer(1, &length), val);
            FUZZ_EQ(status, f.expected(2, 1));
            FUZZ_EQ(length, status == StatusOk ? static_cast<int32_t>(keptC.size()) : before);
            FUZZ_CHECK(readUnits(buffer, src.size()) == (status == StatusOk ? inPlace : src));
        }
    });
}

// ---- comparison -------------------------------------------------------------

template <class U>
void compare(FuzzedDataProvider& in)
{
    const std::vector<U> one = takeString<U>(in, 300, 5000);
    // The second string: the first with a few edits, some of which change
    // only the case.
    std::vector<U> two = one;
    // Zero edits leaves the strings equal, which exercises the equal result. The empty check also
    // keeps size() - 1 from wrapping around. Edits replace units in place, so both strings keep
    // the same length and one n serves for both.
    for (int edits = in.ConsumeIntegralInRange<int>(0, 4); edits > 0 && !two.empty(); --edits) {
        U& u = two[in.ConsumeIntegralInRange<size_t>(0, two.size() - 1)];
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: u = in.ConsumeIntegral<U>(); break;
        case 1: u = latinUpper(u); break;
        // The 16-bit width also has a comparison that folds by the full table, so there this edit
        // uses the table's uppercase.
        case 2: u = sizeof(U) == 2 ? upperUnit(u) : latinLower(u); break;
        // Flipping 0x20 turns A (0x41) into a (0x61), but also @ (0x40) into a backquote (0x60),
        // which is no case pair and must still count as a difference.
        default: u = static_cast<U>(u ^ 0x20); break;
        }
    }
    const Faults f = Faults::take(in);
    const int32_t n = static_cast<int32_t>(one.size());
    // modelCompare compares units by the key this function returns: here the unit itself, below
    // its Latin lowercase.
    auto same = [](U u) { return static_cast<int32_t>(u); };
    auto latin = [](U u) { return static_cast<int32_t>(latinLower(u)); };
    const int32_t plain = modelCompare(one.data(), two.data(), n, same);
    const int32_t folded = modelCompare(one.data(), two.data(), n, latin);

    Arena& arena = Arena::get();
    const Placement oneAt = takePlacement(in), twoAt = takePlacement(in);
    forEachVariant([&](int32_t) {
        const U* a = arena.copy(0, one, oneAt);
        const U* b = arena.copy(1, two, twoAt);
        // The result must equal the model's value exactly, not just agree in sign.
        auto check = [&](auto function, int32_t model) {
            int32_t result = kPreset;
            const ZynStatus status = function(f.pointer(0, a), f.pointer(1, b), f.length(0, n), f.pointer(2, &result));
            FUZZ_EQ(status, f.expected(3, 1));
            FUZZ_EQ(result, status == StatusOk ? model : kPreset);
        };
        // The branch is resolved at compile time, since an export of one width does not accept
        // pointers to units of the other.
        if constexpr (sizeof(U) == 1) {
            check(zynsCompare_8u, plain);
            check(zynsEqual_8u, plain == 0 ? 1 : 0);
            check(zynsCompareIgnoreCaseLatin_8u, folded);
        } else {
            check(zynsCompare_16u, plain);
            check(zynsEqual_16u, plain == 0 ? 1 : 0);
            check(zynsCompareIgnoreCaseLatin_16u, folded);
            check(zynsCompareIgnoreCase_16u,
                  modelCompare(one.data(), two.data(), n, [](U u) { return static_cast<int32_t>(lowerUnit(u)); }));
        }
    });
}

// ---- case conversion --------------------------------------------------------

template <class U>
void caseConversion(FuzzedDataProvider& in)
{
    using OutOfPlace = ZynStatus(ZYN_CALL*)(const U*, U*, int32_t);
    using InPlace = ZynStatus(ZYN_CALL*)(U*, int32_t);
    // Ties the two exports of one conversion to the function that gives the expected unit. The
    // model works unit by unit, so a conversion never changes the length.
    struct Form {
        OutOfPlace out;
        InPlace inPlace;
        U (*model)(U);
    };
    std::vector<Form> forms;
    if constexpr (sizeof(U) == 1) {
        forms = {{zynsLowercaseLatin_8u, zynsLowercaseLatin_8u_I, latinLower<U>},
                 {zynsUppercaseLatin_8u, zynsUppercaseLatin_8u_I, latinUpper<U>}};
    } else {
        forms = {{zynsLowercaseLatin_16u, zynsLowercaseLatin_16u_I, latinLower<U>},
                 {zynsUppercaseLatin_16u, zynsUppercaseLatin_16u_I, latinUpper<U>},
                 {zynsLowercase_16u, zynsLowercase_16u_I, lowerUnit<U>},
                 {zynsUppercase_16u, zynsUppercase_16u_I, upperUnit<U>}};
    }
    const std::vector<U> src = takeString<U>(in, 300, 5000);
    const Faults f = Faults::take(in);
    const int32_t n = static_cast<int32_t>(src.size());
    const std::vector<U> canary = canaryUnits<U>(src.size());
    Arena& arena = Arena::get();
    const Placement srcAt = takePlacement(in), dstAt = takePlacement(in);
    forEachVariant([&](int32_t) {
        for (const Form& form : forms) {
            std::vector<U> converted = src;
            for (U& u : converted)
                u = form.model(u);
            const U* s = arena.copy(0, src, srcAt);
            U* dst = arena.copy(1, canary, dstAt);
            ZynStatus status = form.out(f.pointer(0, s), f.pointer(1, dst), f.length(0, n));
            FUZZ_EQ(status, f.expected(2, 1));
            FUZZ_CHECK(readUnits(dst, src.size()) == (status == StatusOk ? converted : canary));
            // The out-of-place form must not modify its source, whether or not it succeeded.
            FUZZ_CHECK(readUnits(s, src.size()) == src);

            U* buffer = arena.copy(1, src, dstAt);
            // Full overlap, with source and destination the same buffer, must give the same output
            // as separate buffers.
            FUZZ_EQ(form.out(buffer, buffer, n), StatusOk);
            FUZZ_CHECK(readUnits(buffer, src.size()) == converted);

            // Copied afresh because the call above already converted the buffer; on converted text
            // an in-place form that did nothing could pass.
            buffer = arena.copy(1, src, dstAt);
            status = form.inPlace(f.pointer(0, buffer), f.length(0, n));
            FUZZ_EQ(status, f.expected(1, 1));
            FUZZ_CHECK(readUnits(buffer, src.size()) == (status == StatusOk ? converted : src));
        }
    });
}

// ---- hashing ----------------------------------------------------------------

template <class U>
void hash(FuzzedDataProvider& in)
{
    using Hash = ZynStatus(ZYN_CALL*)(const U*, int32_t, Zyn32u*);
    const std::vector<U> src = takeString<U>(in, 300, 5000);
    const Faults f = Faults::take(in);
    const int32_t n = static_cast<int32_t>(src.size());
    struct Form {
        Hash function;
        uint32_t model;
    };
    // Computed once, since the source is the same for every variant. The order must match the
    // exports listed in `forms` below.
    const uint32_t models[3] = {plainHash(src.data(), src.size()), plainHashSJ2(src.data(), src.size()),
                                plainHashMSCS(src.data(), src.size())};
    std::vector<Form> forms;
    if constexpr (sizeof(U) == 1)
        forms = {{zynsHash_8u32u, models[0]}, {zynsHashSJ2_8u32u, models[1]}, {zynsHashMSCS_8u32u, models[2]}};
    else
        forms = {{zynsHash_16u32u, models[0]}, {zynsHashSJ2_16u32u, models[1]}, {zynsHashMSCS_16u32u, models[2]}};
    Arena& arena = Arena::get();
    const Placement srcAt = takePlacement(in);
    forEachVariant([&](int32_t) {
        const U* s = arena.copy(0, src, srcAt);
        for (const Form& form : forms) {
            Zyn32u h = kPreset;
            const ZynStatus status = form.function(f.pointer(0, s), f.length(0, n), f.pointer(1, &h));
            FUZZ_EQ(status, f.expected(2, 1));
            FUZZ_EQ(h, status == StatusOk ? form.model : static_cast<Zyn32u>(kPreset));
        }
    });
}

// The selector is drawn from 0 to 3, so the default case is reached only by 3.
template <class U>
void family(int which, FuzzedDataProvider& in)
{
    switch (which) {
    case 0: trim<U>(in); break;
    case 1: compare<U>(in); break;
    case 2: caseConversion<U>(in); break;
    default: hash<U>(in); break;
    }
}

}  // namespace

// libFuzzer calls this once, before the first input. Aborting here stops the run early instead of
// letting the case models index a table that is not there.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (generatorMapping().lower.size() != 65536) {
        std::fprintf(stderr, "the case mapping of tools/gen_case_table.py is not available\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The order and ranges of the draws define what an input means, here and in the families;
    // changing them gives saved corpus files a different meaning.
    FuzzedDataProvider in(data, size);
    const int which = in.ConsumeIntegralInRange<int>(0, 3);
    // Only the type of `unit` matters: it selects the 8-bit or 16-bit instantiation of the family.
    atEitherWidth(in, [&](auto unit) { family<decltype(unit)>(which, in); });
    return 0;
}
