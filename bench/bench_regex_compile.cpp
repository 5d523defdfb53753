// Compile time of realistic patterns: zynsRegExpInit into a block the caller
// already holds, and zynsRegExpInitAlloc + zynsRegExpFree, each against
// pcre2_compile + pcre2_code_free (which always allocates).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "zynch.h"

namespace {

// The name becomes the middle part of the benchmark name, so it should stay unique within kCases.
struct Case {
    const char* name;
    const char* pattern;
};

// Every pattern is compiled with no options by both libraries. Free spacing in the last one is
// therefore switched on inside the pattern by (?x).
const Case kCases[] = {
    {"literal", "Sherlock Holmes"},
    {"word-suffix", "[A-Za-z]+ing\\b"},
    {"date", "(\\d{4})-(\\d{2})-(\\d{2})"},
    {"email", "[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}"},
    {"names", "Sherlock|Holmes|Watson|Irene|Adler|Lestrade|Moriarty|Hudson"},
    {"ipv4", "(?:(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)"},
    {"url", "(https?|ftp)://[^\\s/$.?#][^\\s]*"},
    {"log-line", "^(\\S+) \\S+ \\S+ \\[([^\\]]+)\\] \"([A-Z]+) ([^ \"]+) HTTP/[0-9.]+\" (\\d{3}) (\\d+|-)$"},
    {"lookaround", "(?<=\\$)\\d+(?:\\.\\d\\d)?(?!\\d)"},
    {"extended", "(?x) ^ \\s* (\\w+) \\s* = \\s* (\"[^\"]*\" | \\d+) \\s* (?:\\#.*)? $"},
};

// Builds the pattern state in the caller's block, overwriting the previous one, so there is
// nothing to release afterwards. The block must hold at least the size that zynsRegExpGetSize
// reports for this same pattern.
void compileZynch(const char* pattern, std::vector<unsigned char>& block)
{
    int32_t offset = 0;
    const ZynStatus status = zynsRegExpInit(pattern, "", reinterpret_cast<ZynPatternState*>(block.data()), &offset);
    benchmark::DoNotOptimize(status);
}

void compileZynchAlloc(const char* pattern)
{
    ZynPatternState* state = nullptr;
    int32_t offset = 0;
    // The state is released only after a successful compile, within the same timed call.
    if (zynsRegExpInitAlloc(pattern, "", &state, &offset) == StatusOk)
        zynsRegExpFree(state);
    benchmark::DoNotOptimize(state);
}

void compilePcre2(const char* pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error,
                                     &offset, nullptr);
    benchmark::DoNotOptimize(code);
    // pcre2_code_free accepts null, so a failed compile needs no branch of its own.
    pcre2_code_free(code);
}

void registerAll()
{
    for (const Case& c : kCases) {
        const char* pattern = c.pattern;
        // The byte count given to add is the pattern's length, 15 for "Sherlock Holmes", as there
        // is no subject text here.
        const size_t bytes = std::strlen(pattern);
        int32_t size = 0;
        zynsRegExpGetSize(pattern, &size);
        // Allocated once per pattern, outside the timed closure. The closure holds a shared_ptr
        // copy, which keeps the block alive after this loop iteration ends.
        auto block = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(size));
        const std::string init = std::string("RegExpInit/") + c.name + "/";
        const std::string alloc = std::string("RegExpInitAlloc/") + c.name + "/";
        zyn::bench::add(init + "zynch", bytes, [pattern, block] { compileZynch(pattern, *block); });
        zyn::bench::add(init + "pcre2", bytes, [pattern] { compilePcre2(pattern); });
        zyn::bench::add(alloc + "zynch", bytes, [pattern] { compileZynchAlloc(pattern); });
        // The same PCRE2 function is registered under both prefixes, so that each zynch variant
        // has a peer in its own group.
        zyn::bench::add(alloc + "pcre2", bytes, [pattern] { compilePcre2(pattern); });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return zyn::bench::runBenchmarks(argc, argv, registerAll);
}
