// UTF-8 <-> UTF-16 conversion against glibc iconv and ICU on English,
// Cyrillic, CJK and emoji-mixed text. The non-English texts are made from
// the English one by mapping letters to another script, which keeps word
// and line shapes realistic: Cyrillic letters (two bytes) with ASCII spaces
// and punctuation, CJK ideographs (three bytes) with CJK punctuation and few
// spaces, and English with an emoji (four bytes) after every eighth word.
#include <iconv.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/common.h"
#include "zynch.h"

namespace {

// Length aimed at in UTF-8 bytes, not characters, so the scripts with longer encodings get fewer
// characters for the same amount of work.
constexpr size_t kTextBytes = 65536;

// Appends one code point in the shortest form: 0x430 becomes D0 B0, 0x4E00 becomes E4 B8 80 and
// 0x1F600 becomes F0 9F 98 80. Surrogates and values above 0x10FFFF are not rejected, so callers
// must not pass them; the ranges used in sampleText stay clear of both.
void putUtf8(std::string& s, uint32_t v)
{
    if (v < 0x80) {
        s.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (v >> 6)));
        s.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (v >> 12)));
        s.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (v >> 18)));
        s.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
}

// The English text rewritten in another script, about kTextBytes long.
std::string sampleText(const std::string& language)
{
    // The surplus of 64 leaves some source beyond the target even for English, where each byte
    // read gives one byte. The other scripts grow, so the loop ends on the output size well before
    // the source runs out.
    const std::string english = zyn::bench::englishText(kTextBytes + 64);
    std::string out;
    unsigned words = 0;
    for (size_t i = 0; i < english.size() && out.size() < kTextBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(english[i]);
        // Setting bit 0x20 folds capitals onto lowercase, so one range test covers both.
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (language == "english") {
            out.push_back(static_cast<char>(c));
        } else if (language == "cyrillic") {
            // Lowercase starts at 0x430 and capitals lie 0x20 lower: 'b' gives 0x431 and 'B' gives
            // 0x411. All results take two bytes.
            putUtf8(out, letter ? 0x430 + ((c | 0x20) - 'a') - (c < 'a' ? 0x20 : 0) : c);
        } else if (language == "cjk") {
            // Adding the position i makes a repeated letter yield different ideographs. The
            // remainder keeps the result within 0x4E00 to 0x9DFF, three bytes each: 'a' at
            // position 0 gives 97 * 131 = 12707, hence 0x7FA3.
            if (letter)
                putUtf8(out, 0x4E00 + (c * 131 + i) % 0x5000);
            else if (c == '.')
                putUtf8(out, 0x3002);
            else if (c == ',')
                putUtf8(out, 0xFF0C);
            else if (c != ' ')
                out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(c));
            // words goes up on spaces only, as the first test guards the increment. The eighth
            // space is followed by 0x1F601, the sixteenth by 0x1F602, and the remainder keeps the
            // values from 0x1F600 to 0x1F64F.
            if (c == ' ' && ++words % 8 == 0)
                putUtf8(out, 0x1F600 + (words / 8) % 80);
        }
    }
    // Whole characters only.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
    // The loop above has removed the trailing continuation bytes, and this removes their lead
    // byte. A final multi-byte character is thus dropped whole, while an ASCII ending stays.
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
        out.pop_back();
    return out;
}

void registerLanguage(const std::string& language)
{
    const std::string utf8 = sampleText(language);
    const int32_t bytes = static_cast<int32_t>(utf8.size());
    // UTF-16 of the same text, from ICU, for the other direction.
    std::vector<UChar> utf16(utf8.size() + 1);
    int32_t units = 0;
    UErrorCode error = U_ZERO_ERROR;
    // The buffer suffices for any text: a character of one to three UTF-8 bytes gives one unit and
    // one of four bytes gives two, so there are never more units than bytes.
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &units, utf8.data(), bytes, &error);
    utf16.resize(static_cast<size_t>(units));
    // Both directions count the UTF-8 size as their work, which makes their throughput figures
    // comparable.
    const size_t workBytes = utf8.size();

    // These four objects are reached through pointers copied into the bodies, which run after this
    // function has returned, so they must not be tied to its scope. The implementations of one
    // direction share a target buffer, and each run overwrites it.
    auto* to16 = new std::vector<Zyn16u>(utf8.size() + 8);
    auto* to8 = new std::vector<Zyn8u>(4 * utf16.size() + 8);
    auto* src8 = new std::string(utf8);
    auto* src16 = new std::vector<UChar>(utf16);

    const std::string a = "ConvertUTF_8u16u/" + language + "/";
    zyn::bench::add(a + "zynch", workBytes, [=] {
        // Both lengths are passed by address, so they are set afresh for each run.
        int32_t srcLen = bytes, dstLen = static_cast<int32_t>(to16->size());
        zynsConvertUTF_8u16u(reinterpret_cast<const Zyn8u*>(src8->data()), &srcLen, to16->data(), &dstLen, 0);
        benchmark::DoNotOptimize(dstLen);
    });
    zyn::bench::add(a + "icu", workBytes, [=] {
        int32_t written = 0;
        // ICU functions return at once when the code passed in already holds a failure, so each
        // run starts with a new one.
        UErrorCode e = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(to16->data()), static_cast<int32_t>(to16->size()), &written,
                      src8->data(), bytes, &e);
        benchmark::DoNotOptimize(written);
    });
    // The target encoding comes first. Naming the byte order keeps iconv from writing a byte order
    // mark, which the other two outputs would not have.
    iconv_t toUtf16 = iconv_open("UTF-16LE", "UTF-8");
    zyn::bench::add(a + "iconv", workBytes, [=] {
        char* in = const_cast<char*>(src8->data());
        // iconv advances the pointers and counts down what is left, so all four are reset on each
        // run. Its counts are in bytes, hence the factor 2 for the 16-bit buffer.
        size_t inLeft = src8->size();
        char* out = reinterpret_cast<char*>(to16->data());
        size_t outLeft = 2 * to16->size();
        iconv(toUtf16, &in, &inLeft, &out, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    });

    const int32_t srcUnits = static_cast<int32_t>(src16->size());
    const std::string b = "ConvertUTF_16u8u/" + language + "/";
    zyn::bench::add(b + "zynch", workBytes, [=] {
        // The target has room for four bytes per unit, more than the three a single unit can need.
        int32_t srcLen = srcUnits, dstLen = static_cast<int32_t>(to8->size());
        zynsConvertUTF_16u8u(reinterpret_cast<const Zyn16u*>(src16->data()), &srcLen, to8->data(), &dstLen, 0);
        benchmark::DoNotOptimize(dstLen);
    });
    zyn::bench::add(b + "icu", workBytes, [=] {
        int32_t written = 0;
        UErrorCode e = U_ZERO_ERROR;
        u_strToUTF8(reinterpret_cast<char*>(to8->data()), static_cast<int32_t>(to8->size()), &written,
                    src16->data(), srcUnits, &e);
        benchmark::DoNotOptimize(written);
    });
    iconv_t toUtf8 = iconv_open("UTF-8", "UTF-16LE");
    zyn::bench::add(b + "iconv", workBytes, [=] {
        char* in = reinterpret_cast<char*>(src16->data());
        size_t inLeft = 2 * src16->size();
        char* out = reinterpret_cast<char*>(to8->data());
        size_t outLeft = to8->size();
        iconv(toUtf8, &in, &inLeft, &out, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // "emoji" has no test of its own in sampleText; it takes the final else branch, as any unknown
    // name would.
    for (const char* language : {"english", "cyrillic", "cjk", "emoji"})
        registerLanguage(language);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
