// Global replacement over the whole of sherlock.txt: zynsRegExpReplace_8u in
// one call (buffers sized beforehand) against pcre2_substitute with
// PCRE2_SUBSTITUTE_GLOBAL, interpreted ("pcre2") and JIT-compiled
// ("pcre2-jit"), with its match data and output buffer made beforehand.
// Before timing, both outputs are compared: a case whose outputs differ is
// not run.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"
#include "zynch.h"

namespace {

// Both formats must produce the same text, or registerAll leaves the case out.
struct Case {
    const char* name;
    const char* pattern;
    const char* format;       // zynch
    const char* pcre2Format;  // the same replacement in PCRE2's syntax
};

// On "Holmes" the second case gives "<Holmes>"; the third turns "of the" into "the of".
const Case kCases[] = {
    {"literal", "Holmes", "Mr. Sherlock", "Mr. Sherlock"},
    {"class", "[A-Z][a-z]+", "<$&>", "<$0>"},
    {"two-groups-swapped", "([a-z]+) ([a-z]+)", "$2 $1", "$2 $1"},
};

// Holds everything one replacement call needs, so that run does not size any buffer. The
// destructor frees the pattern, so an object must not be copied; it is handled through smart
// pointers only.
struct Zynch {
    ZynPatternState* pattern = nullptr;
    std::vector<unsigned char> format;
    std::vector<ZynMatchRecord> records;
    std::string out;

    ~Zynch() { zynsRegExpFree(pattern); }

    // One call over the whole text; the output length, or -1 when the call
    // did not finish.
    int32_t run(const std::string& text)
    {
        // All three lengths are read and then overwritten by the call, so each run starts again
        // from the full buffer sizes.
        int32_t srcLen = static_cast<int32_t>(text.size());
        int32_t dstLen = static_cast<int32_t>(out.size());
        int32_t count = static_cast<int32_t>(records.size());
        const ZynStatus status = zynsRegExpReplace_8u(
            reinterpret_cast<const Zyn8u*>(text.data()), &srcLen, reinterpret_cast<Zyn8u*>(out.data()), &dstLen,
            records.data(), &count, pattern, reinterpret_cast<const ZynReplaceState*>(format.data()));
        // An OK status alone is not enough: the source length must still equal the whole text, or
        // the call is treated as unfinished.
        return status == StatusOk && srcLen == static_cast<int32_t>(text.size()) ? dstLen : -1;
    }
};

struct Pcre2 {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    std::string out;

    // Both functions accept null, so an object whose setup stopped halfway can be destroyed as
    // well.
    ~Pcre2()
    {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }

    size_t run(const std::string& text, const char* format)
    {
        // Goes in as the capacity, which must include the terminating zero PCRE2 writes, and comes
        // back as the length without it.
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                        PCRE2_SUBSTITUTE_GLOBAL, data, nullptr, reinterpret_cast<PCRE2_SPTR>(format),
                                        PCRE2_ZERO_TERMINATED, reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        // Here rc is the number of replacements. Zero is a success too, with the text copied
        // unchanged, so only negative values count as errors.
        return rc < 0 ? 0 : length;
    }
};

std::unique_ptr<Zynch> makeZynch(const Case& c, const std::string& text)
{
    auto z = std::make_unique<Zynch>();
    int32_t offset = 0;
    // The "g" option makes the pattern apply to every match, like PCRE2_SUBSTITUTE_GLOBAL on the
    // other side.
    if (zynsRegExpInitAlloc(c.pattern, "g", &z->pattern, &offset) != StatusOk)
        return nullptr;
    int32_t size = 0;
    // The size depends on the format string, so the buffer is sized from this call before the
    // format is compiled into it.
    zynsRegExpReplaceGetSize(c.format, &size);
    z->format.resize(static_cast<size_t>(size));
    if (zynsRegExpReplaceInit(c.format, reinterpret_cast<ZynReplaceState*>(z->format.data())) != StatusOk)
        return nullptr;
    // Room for every match: the search reports at most one match per byte
    // and the end, each with all its groups.
    std::vector<ZynMatchRecord> probe(text.size() + 1);
    int32_t count = static_cast<int32_t>(probe.size());
    zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(text.data()), static_cast<int32_t>(text.size()), z->pattern,
                      probe.data(), &count);
    int32_t groups = 1;
    // Counts opening parentheses as groups, giving 1 for "Holmes" and 3 for the swapped pair. This
    // holds only while no pattern has an escaped, bracketed or non-capturing parenthesis.
    for (const char* p = c.pattern; *p != 0; ++p)
        groups += *p == '(';
    const size_t matches = groups > 1 ? static_cast<size_t>(count) / static_cast<size_t>(groups - 1)
                                      : static_cast<size_t>(count);
    z->records.resize((matches + 1) * static_cast<size_t>(groups));
    // The present cases at most double the text: "Holmes" with 6 characters becomes "Mr. Sherlock"
    // with 12. A format that grows matches more than fourfold may need more room.
    z->out.resize(text.size() * 4 + 64);
    return z;
}

std::unique_ptr<Pcre2> makePcre2(const Case& c, const std::string& text, bool jit)
{
    auto p = std::make_unique<Pcre2>();
    int error = 0;
    PCRE2_SIZE offset = 0;
    p->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset,
                            nullptr);
    // Returning null here also frees the compiled code through the destructor of Pcre2.
    if (p->code == nullptr || (jit && pcre2_jit_compile(p->code, PCRE2_JIT_COMPLETE) != 0))
        return nullptr;
    p->data = pcre2_match_data_create_from_pattern(p->code, nullptr);
    p->out.resize(text.size() * 4 + 64);
    return p;
}

void registerAll()
{
    // Being static, the text can be used in the closures below without a capture and remains valid
    // after this function returns.
    static const std::string& text = zyn::bench::dataFile("sherlock.txt");
    for (const Case& c : kCases) {
        // Converted from unique_ptr to shared_ptr, so that the copyable closures can keep the
        // object alive.
        std::shared_ptr<Zynch> zynch = makeZynch(c, text);
        std::shared_ptr<Pcre2> pcre2 = makePcre2(c, text, false);
        std::shared_ptr<Pcre2> jit = makePcre2(c, text, true);
        // A failed setup ends the program, whereas differing outputs only skip the case.
        if (!zynch || !pcre2 || !jit) {
            std::fprintf(stderr, "%s: setup failed\n", c.name);
            std::exit(1);
        }
        const int32_t ours = zynch->run(text);
        const size_t theirs = pcre2->run(text, c.pcre2Format);
        // The sign is tested before the cast, which would turn -1 into a huge length. Only the
        // produced parts are compared, because the buffers are longer than the results. A failed
        // PCRE2 run has length 0 and so differs from any non-empty output.
        if (ours < 0 || zynch->out.compare(0, static_cast<size_t>(ours), pcre2->out, 0, theirs) != 0) {
            std::fprintf(stderr, "%s: outputs differ, case left out\n", c.name);
            continue;
        }
        const std::string name = std::string("RegExpReplace_8u/") + c.name + "/";
        zyn::bench::add(name + "zynch", text.size(), [zynch] { benchmark::DoNotOptimize(zynch->run(text)); });
        const char* format = c.pcre2Format;
        zyn::bench::add(name + "pcre2", text.size(), [pcre2, format] {
            benchmark::DoNotOptimize(pcre2->run(text, format));
        });
        zyn::bench::add(name + "pcre2-jit", text.size(), [jit, format] {
            benchmark::DoNotOptimize(jit->run(text, format));
        });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return zyn::bench::runBenchmarks(argc, argv, registerAll);
}
