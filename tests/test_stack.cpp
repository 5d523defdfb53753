// Every export on small stacks: threads of 32 and 64 KiB whose stacks lie
// above a guard page and a painted region, a makecontext stack and the
// signal stack. Each call must give the answer it gives on an ordinary
// stack and write nothing below the guard. Deep patterns (also with the
// limit at its largest) must fail like depth exhaustion instead of
// crashing; the stack a find takes per level is measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "regex/matcher.h"
#include "support/regex_run.h"
#include "support/small_stack.h"
#include "zynch.h"

namespace {

using zyn::test::CompiledPattern;

// Returns an empty string when times is zero or negative, because the loop body never runs.
std::string repeated(const std::string& piece, int times)
{
    std::string s;
    for (int k = 0; k < times; ++k)
        s += piece;
    return s;
}

// ThreadSanitizer keeps about 1 MiB of every thread's stack for itself and
// reports the tests' own allocations inside a signal handler: its build runs
// only the tests of searches on several threads at once.
#if !defined(__SANITIZE_THREAD__)
std::string numbers(ZynStatus status, std::initializer_list<long long> values)
{
    // Results are compared as text, status first: status 0 with the values 5 and -2 gives "0 5
    // -2".
    std::string s = std::to_string(status);
    // long long holds signed 32-bit indices as well as unsigned 32-bit hashes, so callers can list
    // either in braces without a narrowing conversion.
    for (long long v : values)
        s += ' ' + std::to_string(v);
    return s;
}

// Fills length units with lowercase letters that depend on length and seed alone, so two runs of a
// call see the same input. The vector has one extra unit for the terminating zero, which the calls
// without a length argument need; callers that pass a length leave it out.
template <class U>
std::vector<U> text(int32_t length, uint32_t seed)
{
    std::vector<U> units(static_cast<size_t>(length) + 1);
    for (int32_t k = 0; k < length; ++k) {
        // Unsigned arithmetic wraps modulo 2^32, which is what this generator relies on. The
        // letter comes from the upper 16 bits because the low bits of such a generator repeat
        // after a few steps. Seed 7 becomes 3429651764, its upper half is 52332, and 52332 % 26 =
        // 20 gives 'u'.
        seed = seed * 1103515245u + 12345u;
        units[static_cast<size_t>(k)] = static_cast<U>('a' + (seed >> 16) % 26);
    }
    units[static_cast<size_t>(length)] = 0;
    return units;
}

// Builds a set of count members whose last one is 'q'; a count of one or less gives just the 'q'.
// Since the match sits at the end, a search that walks the set in order passes the fillers first.
template <class U>
std::vector<U> memberSet(int32_t count)
{
    // Members that the texts rarely hold, ending with one they do.
    std::vector<U> set;
    // Neither formula can yield a lowercase ASCII letter. One-byte fillers run from 0x80 to 0xf7
    // and repeat after 120 members, so a set of 300 holds duplicates. Two-byte fillers stay
    // distinct: the largest, for 5000 members, is 0x4000 + 7 * 4998 = 51370, which still fits 16
    // bits.
    for (int32_t k = 0; k + 1 < count; ++k)
        set.push_back(static_cast<U>(sizeof(U) == 1 ? 0x80 + k % 120 : 0x4000 + 7 * k));
    set.push_back(static_cast<U>('q'));
    return set;
}

// Writes each unit as a decimal number with a comma after it, so "ab" becomes "97,98,". Zeros and
// non-ASCII units stay visible that way. The caller must make sure that length units are readable
// at p.
template <class U>
std::string units(const U* p, int32_t length)
{
    std::string s;
    for (int32_t k = 0; k < length; ++k)
        s += std::to_string(p[k]) + ',';
    return s;
}

// One named check. run builds its own inputs, calls the exports and returns what they produced as
// one string, so it can be repeated on another stack and compared with ==. It must not refer to
// locals of the function that registered it, because it runs after that function has returned.
struct Call {
    std::string name;
    std::function<std::string()> run;
};

// The exports of one unit width.
template <class U>
struct Strings;

// Gives the exports of one width common member names, so a template can write E::find for either
// unit type. The members are constexpr function pointers with deduced types, and #w supplies the
// text that ends each call's name. A new export needs a line here and a call in addStringCalls to
// be tested.
#define ZYN_STRING_EXPORTS(U, w)                                                                     \
    template <>                                                                                     \
    struct Strings<U> {                                                                             \
        static constexpr const char* width = #w;                                                    \
        static constexpr auto find = zynsFind_##w;                                                  \
        static constexpr auto findRev = zynsFindRev_##w;                                            \
        static constexpr auto findZ = zynsFind_Z_##w;                                               \
        static constexpr auto findC = zynsFindC_##w;                                                \
        static constexpr auto findRevC = zynsFindRevC_##w;                                          \
        static constexpr auto findCZ = zynsFindC_Z_##w;                                             \
        static constexpr auto findCAny = zynsFindCAny_##w;                                          \
        static constexpr auto findRevCAny = zynsFindRevCAny_##w;                                    \
        static constexpr auto trimCAny = zynsTrimCAny_##w;                                          \
        static constexpr auto trimStartCAny = zynsTrimStartCAny_##w;                                \
        static constexpr auto trimEndCAny = zynsTrimEndCAny_##w;                                    \
        static constexpr auto trimC = zynsTrimC_##w;                                                \
        static constexpr auto trimCI = zynsTrimC_##w##_I;                                           \
        static constexpr auto compare = zynsCompare_##w;                                            \
        static constexpr auto equal = zynsEqual_##w;                                                \
        static constexpr auto compareLatin = zynsCompareIgnoreCaseLatin_##w;                        \
        static constexpr auto upperLatin = zynsUppercaseLatin_##w;                                  \
        static constexpr auto lowerLatin = zynsLowercaseLatin_##w;                                  \
        static constexpr auto upperLatinI = zynsUppercaseLatin_##w##_I;                             \
        static constexpr auto lowerLatinI = zynsLowercaseLatin_##w##_I;                             \
        static constexpr auto insert = zynsInsert_##w;                                              \
        static constexpr auto insertI = zynsInsert_##w##_I;                                         \
        static constexpr auto remove = zynsRemove_##w;                                              \
        static constexpr auto removeI = zynsRemove_##w##_I;                                         \
        static constexpr auto replaceC = zynsReplaceC_##w;                                          \
        static constexpr auto concat = zynsConcat_##w;                                              \
        static constexpr auto concatList = zynsConcat_##w##_D2L;                                    \
        static constexpr auto concatCList = zynsConcatC_##w##_D2L;                                  \
        static constexpr auto split = zynsSplitC_##w##_D2L;                                         \
        static constexpr auto hash = zynsHash_##w##32u;                                             \
        static constexpr auto hashSJ2 = zynsHashSJ2_##w##32u;                                       \
        static constexpr auto hashMSCS = zynsHashMSCS_##w##32u;                                     \
    }

// These are the two specializations that exist; the primary template is declared without a body,
// so another unit type fails to compile.
ZYN_STRING_EXPORTS(Zyn8u, 8u);
ZYN_STRING_EXPORTS(Zyn16u, 16u);
#undef ZYN_STRING_EXPORTS

// Registers the checks for one unit width. Nothing is executed here: each lambda runs later, once
// on the ordinary stack and once per small stack.
template <class U>
void addStringCalls(std::vector<Call>& calls)
{
    using E = Strings<U>;
    const std::string w = E::width;
    // Appends the width to the name, for example "Find_8u" or "FindCAny/100x40_16u", so that a
    // failure message identifies the variant.
    const auto add = [&](const std::string& name, std::function<std::string()> run) {
        calls.push_back({name + "_" + w, std::move(run)});
    };
    // Lengths and set sizes that reach every path of the searches: short
    // strings, blocks, the bit table of long strings and the large sets.
    for (int32_t len : {15, 100, 5000, 40000}) {
        // Four lengths times five set sizes, each searched in both directions, make 40 calls per
        // width.
        for (int32_t members : {3, 10, 40, 300, 5000}) {
            std::string suffix = "/";
            suffix += std::to_string(len);
            suffix += 'x';
            suffix += std::to_string(members);
            add("FindCAny" + suffix, [len, members] {
                // The vectors keep their units on the heap. The longest text takes 80 KB in 16-bit
                // units, more than the small stacks hold, so as a local array it would overflow
                // them by itself.
                const std::vector<U> s = text<U>(len, 7), set = memberSet<U>(members);
                // -2 is not a position in the text, so an index that is left unwritten on one
                // stack but set on the other makes the two strings differ.
                int32_t index = -2;
                const ZynStatus st = E::findCAny(s.data(), len, set.data(), members, &index);
                return numbers(st, {index});
            });
            add("FindRevCAny" + suffix, [len, members] {
                const std::vector<U> s = text<U>(len, 7), set = memberSet<U>(members);
                int32_t index = -2;
                const ZynStatus st = E::findRevCAny(s.data(), len, set.data(), members, &index);
                return numbers(st, {index});
            });
        }
    }
    // Being static, n can be used in the lambdas below without a capture.
    static constexpr int32_t n = 3000;
    add("Find", [] {
        const std::vector<U> s = text<U>(n, 3);
        int32_t index = -2;
        // The sought string is a slice of the text itself, 9 units from offset 2000, so at least
        // one occurrence exists.
        const ZynStatus st = E::find(s.data(), n, s.data() + 2000, 9, &index);
        return numbers(st, {index});
    });
    add("FindRev", [] {
        const std::vector<U> s = text<U>(n, 3);
        int32_t index = -2;
        const ZynStatus st = E::findRev(s.data(), n, s.data() + 10, 9, &index);
        return numbers(st, {index});
    });
    add("Find_Z", [] {
        const std::vector<U> s = text<U>(n, 3);
        // Copies 7 units, 1500 up to but excluding 1507, and then adds the terminator that a slice
        // from the middle of the text lacks. The text already ends in the zero that text() wrote.
        const std::vector<U> sub(s.begin() + 1500, s.begin() + 1507);
        std::vector<U> z = sub;
        z.push_back(0);
        int32_t index = -2;
        const ZynStatus st = E::findZ(s.data(), z.data(), &index);
        return numbers(st, {index});
    });
    add("FindC", [] {
        const std::vector<U> s = text<U>(n, 3);
        int32_t a = -2, b = -2, c = -2;
        // OR keeps every status bit that one of the calls sets. The order in which the operands
        // are evaluated is unspecified, which does no harm here because each call writes its own
        // variable.
        const ZynStatus st = E::findC(s.data(), n, 'z', &a) | E::findRevC(s.data(), n, 'z', &b) |
                             E::findCZ(s.data(), 'y', &c);
        return numbers(st, {a, b, c});
    });
    add("Trim", [] {
        std::vector<U> s = text<U>(n, 5);
        const std::vector<U> set = memberSet<U>(12);
        // Puts a 'q' at both ends so that there is something to trim for certain: it is the last
        // member of the set and also the single unit given to the last two calls.
        s[0] = s[n - 1] = 'q';
        std::vector<U> dst(n);
        // l5 starts at n because the in-place call takes the current length through the same
        // pointer that returns the new one.
        int32_t l1 = -2, l2 = -2, l3 = -2, l4 = -2, l5 = n;
        ZynStatus st = E::trimCAny(s.data(), n, set.data(), 12, dst.data(), &l1);
        st |= E::trimStartCAny(s.data(), n, set.data(), 12, dst.data(), &l2);
        st |= E::trimEndCAny(s.data(), n, set.data(), 12, dst.data(), &l3);
        st |= E::trimC(s.data(), n, 'q', dst.data(), &l4);
        // Comes last because it works on s itself, which the four calls before it read.
        st |= E::trimCI(s.data(), &l5, 'q');
        return numbers(st, {l1, l2, l3, l4, l5}) + units(dst.data(), 4);
    });
    add("Compare", [] {
        const std::vector<U> a = text<U>(n, 9);
        std::vector<U> b = a;
        // The text is all lowercase, so this uppercase letter is sure to make a difference, and
        // the first 2500 units stay equal.
        b[2500] = 'A';
        int32_t r1 = -2, r2 = -2, r3 = -2;
        const ZynStatus st = E::compare(a.data(), b.data(), n, &r1) | E::equal(a.data(), b.data(), n, &r2) |
                             E::compareLatin(a.data(), b.data(), n, &r3);
        return numbers(st, {r1, r2, r3});
    });
    add("Case", [] {
        std::vector<U> s = text<U>(n, 11), d1(n), d2(n);
        ZynStatus st = E::upperLatin(s.data(), d1.data(), n) | E::lowerLatin(d1.data(), d2.data(), n);
        st |= E::upperLatinI(s.data(), n);
        // Taken before the next call converts s in place and overwrites the uppercase form.
        const std::string upper = units(s.data() + 100, 8);
        st |= E::lowerLatinI(s.data(), n);
        return std::to_string(st) + upper + units(d1.data(), 8) + units(d2.data() + 2990, 10) +
               units(s.data(), 8);
    });
    add("Edit", [] {
        const std::vector<U> s = text<U>(n, 13), ins = text<U>(50, 17);
        // Twice the text length leaves room for the longest result, 3000 + 50 units.
        std::vector<U> dst(2 * n), buf(2 * n);
        std::copy(s.begin(), s.end(), buf.begin());
        // Each in-place call gets its own length. len2 starts at n again instead of at the length
        // after the insertion, so the removal treats the first 3000 units of buf as its string.
        int32_t len = n, len2 = n;
        ZynStatus st = E::insert(s.data(), n, ins.data(), 50, dst.data(), 1000);
        // dst is reused by the calls below, so each result is sampled before the next one. The ten
        // units from 995 lie on both sides of the insertion point 1000.
        std::string out = units(dst.data() + 995, 10);
        st |= E::insertI(ins.data(), 50, buf.data(), &len, 7);
        st |= E::remove(s.data(), n, dst.data(), 5, 2000);
        out += units(dst.data(), 10);
        st |= E::removeI(buf.data(), &len2, 100, 100);
        st |= E::replaceC(s.data(), dst.data(), n, 'a', 'b');
        out += units(dst.data() + 1000, 10);
        st |= E::concat(s.data(), n, ins.data(), 50, dst.data());
        // Samples the seam: the last two units of the text and the first four of the appended
        // string.
        out += units(dst.data() + n - 2, 6);
        return numbers(st, {len, len2}) + out + units(buf.data(), 20);
    });
    add("Lists", [] {
        const std::vector<U> s = text<U>(n, 19);
        // Three slices of 5, 6 and 7 units. Joined they take 18 units, and with two separators
        // between them 20, which are the lengths printed below.
        const U* list[3] = {s.data(), s.data() + 10, s.data() + 20};
        const int32_t lens[3] = {5, 6, 7};
        std::vector<U> dst(64);
        ZynStatus st = E::concatList(list, lens, 3, dst.data());
        std::string out = units(dst.data(), 18);
        st |= E::concatCList(list, lens, 3, '/', dst.data());
        out += units(dst.data(), 20);
        // Eight output buffers of 64 units each.
        std::vector<std::vector<U>> pieces(8, std::vector<U>(64));
        U* pieceList[8];
        int32_t pieceLens[8];
        // Each length goes in as the room in its buffer and is read back after the split. Should
        // one be left unwritten, 64 still matches the buffer, so printing the piece stays inside
        // it.
        for (int k = 0; k < 8; ++k) {
            pieceList[k] = pieces[static_cast<size_t>(k)].data();
            pieceLens[k] = 64;
        }
        int32_t count = 8;
        st |= E::split(s.data(), 300, 'e', pieceList, pieceLens, &count);
        return numbers(st, {count, pieceLens[0], pieceLens[1]}) + out + units(pieceList[1], pieceLens[1]);
    });
    add("Hash", [] {
        const std::vector<U> s = text<U>(n, 23);
        Zyn32u h1 = 0, h2 = 0, h3 = 0;
        const ZynStatus st = E::hash(s.data(), n, &h1) | E::hashSJ2(s.data(), n, &h2) | E::hashMSCS(s.data(), n, &h3);
        return numbers(st, {h1, h2, h3});
    });
}

// Registers the exports that have no counterpart in both widths: case conversion of 16-bit text,
// UTF conversion, the version record and the pattern functions.
void addOtherCalls(std::vector<Call>& calls)
{
    static constexpr int32_t n = 3000;
    calls.push_back({"Case_16u", [] {
                         std::vector<Zyn16u> s = text<Zyn16u>(n, 29), d(n);
                         // Replaces every third unit with a Greek small letter between 0x3b1 and
                         // 0x3c4, so the case functions meet more than Latin letters. As 3 and 20
                         // have no common factor, all twenty values occur.
                         for (int32_t k = 0; k < n; k += 3)
                             s[static_cast<size_t>(k)] = static_cast<Zyn16u>(0x3b1 + k % 20);
                         int32_t r = -2;
                         ZynStatus st = zynsUppercase_16u(s.data(), d.data(), n);
                         std::string out = units(d.data(), 12);
                         // Writes the lowercase form of d back over s, so the comparison that
                         // follows sets a lowercase text against its uppercase form.
                         st |= zynsLowercase_16u(d.data(), s.data(), n);
                         st |= zynsCompareIgnoreCase_16u(s.data(), d.data(), n, &r);
                         st |= zynsUppercase_16u_I(s.data(), n);
                         out += units(s.data() + 30, 6);
                         st |= zynsLowercase_16u_I(s.data(), n);
                         return numbers(st, {r}) + out + units(s.data(), 6);
                     }});
    calls.push_back({"ConvertUTF", [] {
                         std::string utf8;
                         // Mixes UTF-8 sequences of one, two, three and four bytes; the four-byte
                         // ones need a surrogate pair in UTF-16. Of the 500 pieces 167 have 6
                         // bytes and 333 have 5, together 2667 bytes, and each piece makes 3
                         // UTF-16 units, 1500 in total.
                         for (int k = 0; k < 500; ++k)
                             utf8 += k % 3 == 0 ? "a\xc3\xa9\xe2\x82\xac" : "\xf0\x9f\x98\x80z";
                         // One unit per input byte is enough, since UTF-16 never needs more units
                         // than UTF-8 needs bytes.
                         std::vector<Zyn16u> wide(utf8.size());
                         std::vector<Zyn8u> back(utf8.size() * 2);
                         int32_t srcLen = static_cast<int32_t>(utf8.size());
                         int32_t wideLen = static_cast<int32_t>(wide.size());
                         ZynStatus st = zynsConvertUTF_8u16u(reinterpret_cast<const Zyn8u*>(utf8.data()), &srcLen,
                                                             wide.data(), &wideLen, 0);
                         // A copy, because the second conversion takes its source length by
                         // pointer as well; the result string can then show the units written and
                         // the units read separately.
                         int32_t wideIn = wideLen;
                         int32_t backLen = static_cast<int32_t>(back.size());
                         st |= zynsConvertUTF_16u8u(wide.data(), &wideIn, back.data(), &backLen, 1);
                         return numbers(st, {srcLen, wideLen, wideIn, backLen}) + units(wide.data(), 6) +
                                units(back.data() + 100, 6);
                     }});
    calls.push_back({"GetLibVersion", [] {
                         const ZynVersionRecord* v = zynchGetLibVersion();
                         return std::to_string(v->versionMajor) + v->libraryName + v->versionText;
                     }});
    // pattern and options point to string literals, so copies of this struct stay usable in the
    // lambdas after the function has returned.
    struct Regex {
        const char* pattern;
        const char* options;
        std::string subject;
    };
    // The position in this list becomes the call's number, from RegExp/0 on. The patterns differ
    // in what they make the matcher do: plain text, captures, lookbehind, atomic and conditional
    // groups, nested repetition without a match, and Unicode classes.
    const std::vector<Regex> regexes = {
        {"a", "", "xxa"},
        {"(?:a|b)*c", "", repeated("ab", 4) + "c"},
        {"(\\w+)@(\\w+)\\.com", "g", repeated("mail joe@example.com, ", 20)},
        {"(?i)(?<=x)\\p{L}{2,}(?=\\d)|(?>y+)z", "", repeated("xy", 30) + "xab1yyz"},
        {"((a)|b)+(?(2)c|d)", "", "xxababac"},
        {"(a*)*b", "", repeated("a", 30)},
        {"[[:alpha:]\\x{100}-\\x{2000}]+\\X", "", "12 \xc3\xa9t\xc3\xa9\xcc\x81 ok"},
    };
    for (size_t k = 0; k < regexes.size(); ++k) {
        const Regex r = regexes[k];
        // The "RegExp" prefix matters: the test sorts calls into string and pattern families by
        // it. r is captured by value because the loop variable is gone when the call runs.
        calls.push_back({"RegExp/" + std::to_string(k), [r] {
                             // Ask for the size, allocate that much, then initialize in place. The
                             // block owns the memory behind state and has to live until the
                             // replace call at the end.
                             int32_t size = 0;
                             ZynStatus st = zynsRegExpGetSize(r.pattern, &size);
                             std::vector<unsigned char> block(static_cast<size_t>(size));
                             auto* state = reinterpret_cast<ZynPatternState*>(block.data());
                             int32_t error = -2;
                             st |= zynsRegExpInit(r.pattern, r.options, state, &error);
                             st |= zynsRegExpSetMatchLimit(5000, state) | zynsRegExpSetFormat(1, state);
                             std::string out = numbers(st, {size, error}) + ' ' + zyn::test::findIn(state, r.subject).records;
                             ZynPatternState* allocated = nullptr;
                             // Assigns st afresh, since the earlier status is already in the text.
                             // This second state is allocated by the library, so it is released
                             // with zynsRegExpFree once its results have been copied to out.
                             st = zynsRegExpInitAlloc(r.pattern, r.options, &allocated, &error);
                             out += ' ' + numbers(st, {error}) + ' ' + zyn::test::findIn(allocated, r.subject, 4).records;
                             zynsRegExpFree(allocated);

                             int32_t formatSize = 0;
                             // The replacement text goes through the same three steps as the
                             // pattern: size, block, initialization. It refers to group 1 and to
                             // the whole match.
                             st = zynsRegExpReplaceGetSize("<$1|$&>", &formatSize);
                             std::vector<unsigned char> format(static_cast<size_t>(formatSize));
                             auto* replace = reinterpret_cast<ZynReplaceState*>(format.data());
                             st |= zynsRegExpReplaceInit("<$1|$&>", replace);
                             std::vector<Zyn8u> dst(r.subject.size() * 4 + 64);
                             // This array is in the lambda's own frame, so it counts towards the
                             // stack that the test reports for the pattern exports.
                             ZynMatchRecord records[16];
                             int32_t srcLen = static_cast<int32_t>(r.subject.size());
                             int32_t dstLen = static_cast<int32_t>(dst.size());
                             int32_t count = 16;
                             st |= zynsRegExpReplace_8u(reinterpret_cast<const Zyn8u*>(r.subject.data()), &srcLen,
                                                        dst.data(), &dstLen, records, &count, state, replace);
                             out += ' ' + numbers(st, {srcLen, dstLen, count}) + ' ' +
                                    std::string(reinterpret_cast<const char*>(dst.data()), static_cast<size_t>(dstLen));
                             return out;
                         }});
    }
    // Puts the seven patterns into one set and searches a single subject. The list is captured by
    // value because the local vector ends with this function.
    calls.push_back({"RegExpMulti", [regexes] {
                         std::vector<std::vector<unsigned char>> blocks;
                         std::vector<ZynPatternState*> states;
                         for (const Regex& r : regexes) {
                             int32_t size = 0;
                             zynsRegExpGetSize(r.pattern, &size);
                             // Growing blocks moves the inner vectors, but a moved vector keeps
                             // its heap buffer, so the pointers already stored in states stay
                             // valid.
                             blocks.emplace_back(static_cast<size_t>(size));
                             states.push_back(reinterpret_cast<ZynPatternState*>(blocks.back().data()));
                             int32_t error = 0;
                             zynsRegExpInit(r.pattern, r.options, states.back(), &error);
                         }
                         const int32_t slots = static_cast<int32_t>(states.size());
                         int32_t size = 0;
                         ZynStatus st = zynsRegExpMultiGetSize(slots, &size);
                         std::vector<unsigned char> setBlock(static_cast<size_t>(size));
                         auto* set = reinterpret_cast<ZynPatternSetState*>(setBlock.data());
                         st |= zynsRegExpMultiInit(set, slots);
                         // Patterns 0 to 6 are added under the ids 1 to 7.
                         for (int32_t k = 0; k < slots; ++k)
                             st |= zynsRegExpMultiAdd(states[static_cast<size_t>(k)], k + 1, set);
                         // The three calls change the filled set: pattern 0 goes under id 7, id 1
                         // is removed, and pattern 1 is added there. Pattern 1 is then asked for
                         // under both id 1 and id 2, so the search also meets a state that is used
                         // twice.
                         st |= zynsRegExpMultiModify(states[0], slots, set);
                         st |= zynsRegExpMultiDelete(1, set);
                         st |= zynsRegExpMultiAdd(states[1], 1, set);
                         std::string subject;
                         for (const Regex& r : regexes)
                             subject += r.subject + "\n";
                         // One array for all results, 7 * 8 = 56 records.
                         std::vector<ZynMatchRecord> records(static_cast<size_t>(slots) * 8);
                         std::vector<ZynMultiFindRecord> results(static_cast<size_t>(slots));
                         // Result k gets its own slice of eight records starting at 8 * k, so the
                         // slices do not overlap.
                         for (int32_t k = 0; k < slots; ++k)
                             results[static_cast<size_t>(k)] = {0, 0, 8, 0, records.data() + 8 * k};
                         st |= zynsRegExpMultiFind_8u(reinterpret_cast<const Zyn8u*>(subject.data()),
                                                      static_cast<int32_t>(subject.size()), results.data(), set);
                         std::string out = std::to_string(st);
                         // The status of each pattern is printed beside its records. A count below
                         // zero is passed to describe as 0, so no records are read for it.
                         for (const ZynMultiFindRecord& r : results)
                             out += ' ' + numbers(r.status, {r.used, r.id, r.count}) + ':' +
                                    zyn::test::describe(reinterpret_cast<const Zyn8u*>(subject.data()), r.records,
                                                        r.count > 0 ? r.count : 0);
                         // Checks the allocating variant by its status and frees the set at once,
                         // without adding patterns.
                         ZynPatternSetState* allocated = nullptr;
                         out += ' ' + std::to_string(zynsRegExpMultiInitAlloc(&allocated, 3));
                         zynsRegExpMultiFree(allocated);
                         return out;
                     }});
}

std::vector<Call> everyExport()
{
    std::vector<Call> calls;
    addStringCalls<Zyn8u>(calls);
    addStringCalls<Zyn16u>(calls);
    addOtherCalls(calls);
    return calls;
}

struct StackKind {
    const char* name;
    size_t bytes;
    int how;  // 0 thread, 1 makecontext, 2 signal stack
};

// Runs fn on a small stack of the given kind; false when the stack could not
// be set up or (POSIX, where the stack is guarded and painted) something was
// written below its guard page. `used` is how far below its entry frame fn
// went (POSIX only).
bool runGuarded(const StackKind& kind, const std::function<void()>& fn, size_t* used = nullptr)
{
#if defined(_WIN32)
    // Nothing is measured here, so the peaks in the caller stay 0 and its summary line is not
    // printed.
    if (used != nullptr)
        *used = 0;
    // Other kinds than a thread return false without running fn.
    return kind.how == 0 && zyn::test::runInThread(kind.bytes, fn);
#else
    zyn::test::GuardedStack stack(kind.bytes);
    // used is not written on this path, so the caller should set it beforehand.
    if (!stack.valid())
        return false;
    uintptr_t entry = 0;
    // The wrapper runs on the small stack and notes its own frame address first. The measurement
    // thus starts at fn and leaves out what the thread or context needed to get there.
    const std::function<void()> measured = [&] {
        entry = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        fn();
    };
    bool ran = false;
    switch (kind.how) {
    case 0:
        ran = stack.runAsThread(measured);
        break;
    case 1:
        ran = stack.runAsContext(measured);
        break;
    default:
        ran = stack.runAsSignalStack(measured);
        break;
    }
    // The stack grows downwards, so the deepest written address is below entry: an entry at 0xf000
    // and a deepest write at 0xb000 give 0x4000, or 16384 bytes. The figure has a meaning only if
    // fn ran, since entry is 0 until then.
    if (used != nullptr)
        *used = entry - reinterpret_cast<uintptr_t>(stack.deepest());
    return ran && stack.belowIntact();
#endif
}

#if defined(_WIN32)
// Windows rounds stack reservations up to 64 KiB.
const StackKind kSmallStacks[] = {
    {"thread 64 KiB", 64 * 1024, 0},
};
#else
// The names appear in failure messages. The last number selects the way of running in runGuarded,
// and the entries with 0 are the ones that count for the peak figures.
const StackKind kSmallStacks[] = {
    {"thread 32 KiB", 32 * 1024, 0},
    {"thread 64 KiB", 64 * 1024, 0},
    {"makecontext 64 KiB", 64 * 1024, 1},
    {"signal stack 64 KiB", 64 * 1024, 2},
};
#endif

TEST(StackSafety, EveryExportOnSmallStacks)
{
    const std::vector<Call> calls = everyExport();
    // The deepest string export and the deepest pattern export.
    size_t peak[2] = {0, 0};
    std::string peakName[2];
    for (const Call& call : calls) {
        // The reference result comes from the ordinary stack of the test's own thread, just before
        // the same call is repeated on the small ones. No expected values are written down, so
        // this test finds differences between stacks and not wrong answers common to them.
        const std::string expected = call.run();
        for (const StackKind& kind : kSmallStacks) {
            // Stays empty if the stack could not be set up, so the comparison then fails as well.
            std::string got;
            size_t used = 0;
            EXPECT_TRUE(runGuarded(kind, [&] { got = call.run(); }, &used)) << call.name << " on " << kind.name;
            EXPECT_EQ(got, expected) << call.name << " on " << kind.name;
            // rfind with start position 0 can match at the very beginning alone, which makes this
            // a prefix test.
            const int family = call.name.rfind("RegExp", 0) == 0 ? 1 : 0;
            if (kind.how == 0 && used > peak[family]) {
                peak[family] = used;
                peakName[family] = call.name;
            }
        }
    }
    if (peak[0] > 0)
        std::printf("deepest calls (with the test's own frames): %s %zu bytes, %s %zu bytes\n",
                    peakName[0].c_str(), peak[0], peakName[1].c_str(), peak[1]);
}

// 999 nested groups: the start analysis and the matcher recurse once per
// level; on 64 KiB they run out of stack and fail like depth exhaustion. The
// compiler's lookbehind length recurses per level too: where the stack ends
// it refuses the lookbehind as nested too deep.
TEST(StackSafety, NestedGroupsIn64KiB)
{
    // A lookbehind with 990 nested groups around a single "a". In "ab" the match is the "b" at
    // offset 1 with length 1, written "1,1".
    const std::string behind = "(?<=" + repeated("(", 990) + "a" + repeated(")", 990) + ")b";
    const std::string behindSubject = "ab";
    {
        // On the ordinary stack the pattern has to compile and match. This shows that a refusal
        // further down is due to the small stack and not to the pattern.
        CompiledPattern big(behind);
        ASSERT_EQ(big.status(), StatusOk);
        EXPECT_EQ(zyn::test::findIn(big.state(), behindSubject, 1).records, "1,1");
    }
    for (const StackKind& kind : kSmallStacks) {
        // "?" is neither of the accepted search results, so a search that did not run cannot pass
        // for one that found nothing.
        ZynStatus status = 1;
        std::string found = "?";
        EXPECT_TRUE(runGuarded(kind, [&] {
            CompiledPattern small(behind);
            status = small.status();
            // The pattern is compiled on the small stack here, so the compiler's own recursion is
            // tested too. The patterns further down are compiled on the ordinary stack and merely
            // searched on the small one.
            if (status == StatusOk)
                found = zyn::test::findIn(small.state(), behindSubject, 1).records;
        })) << kind.name;
        EXPECT_TRUE(status == StatusRegExpBadGroup || (status == StatusOk && (found == "1,1" || found.empty())))
            << kind.name << ": " << status << ' ' << found;
    }

    const std::string pattern = repeated("(", 999) + "a" + repeated(")", 999);
    CompiledPattern p(pattern);
    ASSERT_EQ(p.status(), StatusOk);
    // The second alternative shows how far a failure reaches. In "xaz" the nested branch matches
    // at offset 1; if it runs out of stack, that branch alone fails and the search goes on to the
    // "z" at offset 2, giving "2,1".
    CompiledPattern deepest(repeated("(?:", 999) + "a" + repeated(")", 999) + "|z");
    ASSERT_EQ(deepest.status(), StatusOk);
    const std::string subject = "xa";
    for (const StackKind& kind : kSmallStacks) {
        std::string found = "?", other = "?";
        EXPECT_TRUE(runGuarded(kind, [&] {
            found = zyn::test::findIn(p.state(), subject, 1).records;
            other = zyn::test::findIn(deepest.state(), "xaz", 1).records;
        })) << kind.name;
        // The match or, where the stack ends first, none.
        EXPECT_TRUE(found == "1,1" || found.empty()) << kind.name << ": " << found;
        EXPECT_TRUE(other == "1,1" || other == "2,1") << kind.name << ": " << other;
    }
}

#endif

// Patterns built to recurse deeply, with the match limit at its largest:
// none may crash; each finishes with a documented result (a match where
// the stack allows it, otherwise the branch fails as the depth rule says).
// Also run under ThreadSanitizer (scripts/test-tsan.sh): several such
// searches on separate states at once.
struct Deep {
    std::string pattern;
    std::string subject;
    // "" when the outcome depends on the stack (match or no match are both
    // documented); otherwise the expected records.
    const char* expected;
};

// Cases marked "none" end in a literal that their subject does not contain, so no match exists at
// any depth. The cases with "" do have a match, but a search that runs out of stack may miss it.
std::vector<Deep> deepCases()
{
    std::string alternation;
    // Builds (x0)|(x1)|...|(x199). On a subject of repeated "x199" the branches x1, x19 and x199
    // all fit the start of a piece; the first two then fail at the following 9, so each repetition
    // makes the matcher back up before it goes deeper.
    for (int k = 0; k < 200; ++k) {
        if (k > 0)
            alternation += '|';
        alternation.append("(x").append(std::to_string(k)).append(")");
    }
    return {
        {"(?:\\s\\s)+x", std::string(34000, ' '), "none"},
        {"(a*)*b", std::string(30000, 'a'), "none"},
        {repeated("(", 900) + "a" + repeated(")", 900) + "b", "ab", ""},
        {repeated("(?:", 990) + "a" + repeated(")", 990) + "+b", std::string(3000, 'a') + "b", ""},
        {"(?:" + alternation + ")+y", repeated("x199", 2000), "none"},
        {"(?:(a)|b)+c", repeated("ab", 4000) + "c", ""},
        {"(?:a|b)*c", repeated("ab", 6000) + "c", ""},
        {"(?>(a))*c", std::string(20000, 'a'), "none"},
        {"(?:(?=a)a)*c", std::string(3000, 'a'), "none"},
        {"(?:(?<=a)b|a|\\p{Lu}|[\\x{100}-\\x{200}\\d])*!", repeated("ab", 3000), "none"},
        {"(?:(a)(?(1)b|c))*$", repeated("ab", 3000), ""},
        {"(?>ab)*?$", repeated("ab", 3000), ""},
        // "$" keeps the whole text in view, so every start position recurses
        // as deep as the stack allows.
        {"(?:(?:a)(?:b))*$", repeated("ab", 3000), ""},
    };
}

// Holds pointers into the pattern and case vectors and owns neither, so both must outlive the job
// and must not reallocate while it is in use.
struct Job {
    ZynPatternState* state;
    const std::string* subject;
    ZynStatus status = -1;
    std::string records;
};

// Runs on the stack of whoever calls it. It overwrites both results, so one job can be searched
// again with another stack size.
void search(Job& job)
{
    const zyn::test::FindResult r = zyn::test::findIn(job.state, *job.subject, 8);
    job.status = r.status;
    job.records = r.records;
}

// cases and jobs are parallel lists: jobs[k] must be the search of cases[k].
void expectDocumented(const std::vector<Deep>& cases, const std::vector<Job>& jobs)
{
    for (size_t k = 0; k < cases.size(); ++k) {
        // The patterns can be thousands of characters long, so the first 40 serve as a label.
        SCOPED_TRACE(cases[k].pattern.substr(0, 40));
        // +12 when a match of the 900 groups does not fit the eight records.
        EXPECT_TRUE(jobs[k].status == StatusOk || jobs[k].status == StatusRecordsTruncated) << jobs[k].status;
        // Converted to std::string because comparing two char pointers would compare addresses.
        // The records of the other cases are not checked, as they depend on the stack.
        if (std::string(cases[k].expected) == "none") {
            EXPECT_EQ(jobs[k].records, "");
        }
    }
}

TEST(StackSafety, DeepPatternsInSmallThreads)
{
    const std::vector<Deep> cases = deepCases();
    std::vector<CompiledPattern> patterns;
    // Reserved so that the elements do not move while jobs hold state pointers taken from them.
    patterns.reserve(cases.size());
    std::vector<Job> jobs;
    for (const Deep& d : cases) {
        patterns.emplace_back(d.pattern);
        ASSERT_EQ(patterns.back().status(), StatusOk) << d.pattern.substr(0, 40);
        // The largest int32_t, so that the end of the stack stops the recursion and not the limit.
        ASSERT_EQ(zynsRegExpSetMatchLimit(2147483647, patterns.back().state()), StatusOk);
        // jobs.size() is evaluated before the new job is added, so it is the index of the current
        // case. The pointer goes to the element in cases, which stays in place for the whole test.
        jobs.push_back({patterns.back().state(), &cases[jobs.size()].subject, -1, {}});
    }
#if defined(_WIN32)
    // Windows rounds reservations up to 64 KiB.
    const size_t sizes[] = {64 * 1024};
#else
    const size_t sizes[] = {32 * 1024, 256 * 1024};
#endif
    // The same jobs are used for each size, so the results have to be checked before the next
    // round overwrites them.
    for (size_t bytes : sizes) {
        for (Job& job : jobs)
            ASSERT_TRUE(zyn::test::runInThread(bytes, [&job] { search(job); }));
        expectDocumented(cases, jobs);
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__)
// On stacks that the thread library does not know (a coroutine's) and on the
// signal stack, deep searches stay inside the stack and nothing below it is
// written, at the default limit and at the largest.
TEST(StackSafety, DeepPatternsOnOtherStacks)
{
    const std::vector<Deep> cases = deepCases();
    const StackKind kinds[] = {{"makecontext 64 KiB", 64 * 1024, 1},
                               {"makecontext 1 MiB", 1024 * 1024, 1},
                               {"signal stack 64 KiB", 64 * 1024, 2}};
    // The default limit and the largest one. The patterns are compiled anew for each, so no state
    // carries over from one limit to the other.
    for (int32_t limit : {10000, 2147483647}) {
        std::vector<CompiledPattern> patterns;
        patterns.reserve(cases.size());
        std::vector<Job> jobs;
        for (const Deep& d : cases) {
            patterns.emplace_back(d.pattern);
            ASSERT_EQ(zynsRegExpSetMatchLimit(limit, patterns.back().state()), StatusOk);
            jobs.push_back({patterns.back().state(), &cases[jobs.size()].subject, -1, {}});
        }
        for (const StackKind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            // All cases run one after the other on a single stack, unlike the thread test above,
            // where each search gets its own thread.
            EXPECT_TRUE(runGuarded(kind, [&] {
                for (Job& job : jobs)
                    search(job);
            }));
            expectDocumented(cases, jobs);
        }
    }
}

// The stack a find takes per level of the depth limit, from two depths of
// the same pattern: a path of 2 levels per repetition of the group.
TEST(StackSafety, StackPerLevel)
{
    CompiledPattern p("(?:ab)+$");
    // Large enough that the stack does not cut the search short: 3000 repetitions take 6000
    // levels, which is also below the default limit of 10000.
    const StackKind big{"thread 4 MiB", 4 * 1024 * 1024, 0};
    size_t used[2] = {0, 0};
    const int repetitions[2] = {1000, 3000};
    for (int k = 0; k < 2; ++k) {
        const std::string subject = repeated("ab", repetitions[k]);
        std::string found;
        ASSERT_TRUE(runGuarded(big, [&] { found = zyn::test::findIn(p.state(), subject).records; }, &used[k]));
        ASSERT_EQ(found, "0," + std::to_string(2 * repetitions[k]));
    }
    // The difference of two runs cancels what does not grow with depth, such as the test's frames.
    // The runs are 2 * (3000 - 1000) = 4000 levels apart, so 400000 more bytes would mean 100
    // bytes per level. Both runs must have matched their whole subject, as asserted above, or the
    // number of levels would be wrong.
    const size_t perLevel = (used[1] - used[0]) / (2 * (repetitions[1] - repetitions[0]));
    // The total is 10000 levels plus the fixed reserve. AddressSanitizer enlarges the stack
    // frames, so in its build the figure is printed but not held to 2 MiB.
    std::printf("stack per level: %zu bytes; reserve: %zu bytes; default limit: %zu bytes\n", perLevel,
                static_cast<size_t>(zyn::regex::kStepStack), perLevel * 10000 + zyn::regex::kStepStack);
#if !defined(__SANITIZE_ADDRESS__)
    // The figure the README gives for the default limit: 10000 levels in 2 MiB.
    EXPECT_LE(perLevel * 10000 + zyn::regex::kStepStack, 2u * 1024 * 1024);
#endif
}
#endif

#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__)
// The reserve covers the largest step between two stack checks: deep
// searches on a 64 KiB thread, with the limit at its largest, stop with part
// of the reserve still unwritten.
TEST(StackSafety, ReserveCoversEveryStep)
{
    const std::vector<Deep> cases = deepCases();
    intptr_t largestStep = 0;
    for (const Deep& d : cases) {
        CompiledPattern p(d.pattern);
        ASSERT_EQ(zynsRegExpSetMatchLimit(2147483647, p.state()), StatusOk);
        // Built just to ask for the reserve that applies to this pattern; the search below goes
        // through findIn.
        const zyn::regex::Matcher matcher(zyn::regex::asBlock(p.state()), nullptr);
        const intptr_t reserve = static_cast<intptr_t>(matcher.stackReserve());
        // A new stack for each pattern, because the deepest write is read from the painted region
        // and traces of an earlier search would falsify it.
        zyn::test::GuardedStack stack(64 * 1024);
        ASSERT_TRUE(stack.runAsThread([&] { zyn::test::findIn(p.state(), d.subject, 8); }));
        EXPECT_TRUE(stack.belowIntact());
        // The number of bytes at the low end that the search left untouched. It must stay above
        // zero, or the search went down to the last byte.
        const intptr_t unwritten = stack.deepest() - stack.low();
        EXPECT_GT(unwritten, 0) << d.pattern.substr(0, 40);
        // How far the search went into the reserve: with a reserve of 8192 bytes and 5000
        // unwritten it used 3192. The result is negative when the search stopped above the
        // reserve, which is why the values are signed and largestStep starts at 0.
        if (reserve - unwritten > largestStep)
            largestStep = reserve - unwritten;
    }
    std::printf("largest step below the stack floor: %td bytes (reserve without capture copies: %zu)\n", largestStep,
                static_cast<size_t>(zyn::regex::kStepStack));
}
#endif

// The same deep searches (default limit) on separate states from several
// threads at once give what each gives alone in the same stack size.
TEST(StackSafety, SeparateStatesAtOnce)
{
    const std::vector<Deep> cases = deepCases();
    // Every pattern is compiled twice, so the searches that run at once share no state with each
    // other or with the reference run.
    std::vector<CompiledPattern> alone, together;
    alone.reserve(cases.size());
    together.reserve(cases.size());
    std::vector<Job> first, second;
    for (const Deep& d : cases) {
        alone.emplace_back(d.pattern);
        together.emplace_back(d.pattern);
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        first.push_back({alone[k].state(), &cases[k].subject, -1, {}});
        second.push_back({together[k].state(), &cases[k].subject, -1, {}});
    }
    // The reference run, one search at a time. The stack size must equal the one used below,
    // because for deep patterns the result can depend on it.
    for (Job& job : first)
        ASSERT_TRUE(zyn::test::runInThread(256 * 1024, [&job] { search(job); }));
    std::vector<std::thread> threads;
    // std::thread has no way to choose a stack size, so each one starts the search through
    // runInThread and the search gets its 256 KiB there. The captured reference stays valid
    // because second no longer grows.
    for (Job& job : second)
        threads.emplace_back([&job] { ASSERT_TRUE(zyn::test::runInThread(256 * 1024, [&job] { search(job); })); });
    // The results may be read after all threads have been joined, not earlier; destroying a thread
    // that is still joinable would also end the program.
    for (std::thread& t : threads)
        t.join();
    for (size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(second[k].status, first[k].status);
        EXPECT_EQ(second[k].records, first[k].records) << cases[k].pattern.substr(0, 40);
    }
}

}  // namespace
