// Pattern find on many short subjects: one find (without g) per line of
// sherlock.txt and of 200000 generated log lines, as a line-oriented tool
// calls it, against pcre2_match (interpreter and JIT, match data created
// once per pattern) and RE2::PartialMatch with the same submatches. The
// time of one call is the benchmark time divided by the "lines" counter.
//
// Before anything is timed, every engine's results are compared line by line
// with zynch's (whether a line matches, where the whole match and every group
// lie); a peer that differs is registered as a failure with the first line
// that differs, not timed. Benchmarks are named
// "RegExpFind_8u/lines/<text>/<case>/<engine>".
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common.h"
#include "bench/engines.h"
#include "bench/texts.h"

namespace {

// A case has one pattern for each text, and addCase picks between them. The option letters apply
// to both.
struct LineCase {
    const char* name;
    const char* sherlockPattern;
    const char* logPattern;
    const char* options;
};

// The "never" patterns measure lines without a match. At the other end, ".*" matches even an empty
// line, with length 0, so an empty match must count as found.
const LineCase kCases[] = {
    {"literal", "Holmes", "timeout", ""},
    {"caseless", "holmes", "warn", "i"},
    {"alternation-3", "Holmes|Watson|Lestrade", "POST|PUT|DELETE", ""},
    {"ing-words", "\\b\\w+ing\\b", "\\b\\w+ing\\b", ""},
    {"date-groups", "(\\d{4})-(\\d{2})-(\\d{2})", "(\\d{4})-(\\d{2})-(\\d{2})", ""},
    {"user-group", "user=(\\w+)", "user=(\\w+)", ""},
    {"error-line", "^\\S+\\s+ERROR", "^\\S+\\s+ERROR", ""},
    {"ipv4-groups", "(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})",
     "(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})", ""},
    {"never", "Sherlock Holmess", "status=600 ", ""},
    {"dot-star", ".*", ".*", ""},
};

// The whole match and the groups of one line: offsets from the line start
// and lengths, -1 for a group that took no part; empty when the line has no
// match.
using Spans = std::vector<long>;

// One engine over one pattern: find() is the timed call, spans() the check.
struct LineEngine {
    // Empty means the engine can be used. Otherwise it holds the reason, and find and spans stay
    // unset; calling an unset std::function throws, so test this first.
    std::string unsupported;
    // Both closures own their compiled pattern and work buffers through shared pointers. Copies of
    // an engine share those buffers, so calls on them must not overlap.
    std::function<bool(std::string_view)> find;
    std::function<Spans(std::string_view)> spans;
};

// One record for the whole match and one for each group: the IPv4 case needs 5. A pattern with
// more than 15 groups needs a larger value.
constexpr int kMaxRecords = 16;

LineEngine zynchEngine(const std::string& pattern, const std::string& options)
{
    ZynPatternState* raw = nullptr;
    int32_t offset = 0;
    LineEngine out;
    const ZynStatus status = zynsRegExpInitAlloc(pattern.c_str(), options.c_str(), &raw, &offset);
    if (status != StatusOk) {
        out.unsupported = "compile status " + std::to_string(status);
        return out;
    }
    // Ownership is taken only after the status check, so the deleter does not run for a failed
    // compile.
    std::shared_ptr<ZynPatternState> state(raw, zynsRegExpFree);
    auto records = std::make_shared<std::vector<ZynMatchRecord>>(kMaxRecords);
    out.find = [state, records](std::string_view line) {
        // The count goes in as the capacity and comes back as the number of records filled. It is
        // set anew for each line; a 0 left by a line without a match would otherwise become the
        // next call's capacity.
        int32_t count = kMaxRecords;
        zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(line.data()), static_cast<int32_t>(line.size()), state.get(),
                          records->data(), &count);
        return count > 0;
    };
    out.spans = [state, records](std::string_view line) {
        int32_t count = kMaxRecords;
        zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(line.data()), static_cast<int32_t>(line.size()), state.get(),
                          records->data(), &count);
        // For user=(\w+) on "info user=bob" this yields 5, 8, 10, 3: the whole match at offset 5
        // with length 8, then the group at 10 with length 3.
        Spans spans;
        for (int32_t i = 0; i < count; ++i) {
            const ZynMatchRecord& r = (*records)[static_cast<size_t>(i)];
            // A null start marks a group that took no part. The length is passed on as the library
            // reports it, whereas the peers below write -1 for such a group themselves.
            spans.push_back(r.start == nullptr ? -1 : reinterpret_cast<const char*>(r.start) - line.data());
            spans.push_back(r.length);
        }
        return spans;
    };
    return out;
}

#ifdef ZYNCH_BENCH_PCRE2
LineEngine pcre2Engine(const std::string& pattern, const std::string& options, bool jit)
{
    LineEngine out;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* raw = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED,
                                    zyn::bench::hasOption(options, 'i') ? PCRE2_CASELESS : 0, &error, &offset,
                                    nullptr);
    // The null test comes first, so the JIT compiler does not run on a failed compile.
    // pcre2_code_free accepts null, which lets both failures share one exit.
    if (raw == nullptr || (jit && pcre2_jit_compile(raw, PCRE2_JIT_COMPLETE) != 0)) {
        pcre2_code_free(raw);
        out.unsupported = "does not compile";
        return out;
    }
    std::shared_ptr<pcre2_code> code(raw, pcre2_code_free);
    // Sized from the pattern, so the offset vector has room for every group. Both closures write
    // to it, and spans must read its offsets before another match overwrites them.
    std::shared_ptr<pcre2_match_data> data(pcre2_match_data_create_from_pattern(raw, nullptr), pcre2_match_data_free);
    // pcre2_match uses JIT code by itself when there is any; this option keeps the other engine on
    // the interpreter.
    const uint32_t matchOptions = jit ? 0 : PCRE2_NO_JIT;
    out.find = [code, data, matchOptions](std::string_view line) {
        // The result is one more than the highest group that was set, so any match gives at least
        // 1. No match and errors are negative.
        return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, matchOptions,
                           data.get(), nullptr) > 0;
    };
    out.spans = [code, data, matchOptions](std::string_view line) {
        Spans spans;
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                                   matchOptions, data.get(), nullptr);
        if (rc <= 0)
            return spans;
        // The loop uses the pattern's group count, not rc, because rc leaves out unset groups at
        // the end. For (a)|(b) on "a", rc is 2, yet three pairs are needed: 0, 1, 0, 1, -1, -1.
        // Shorter spans would count as a difference from zynch's.
        uint32_t groups = 0;
        pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        for (uint32_t i = 0; i <= groups; ++i) {
            const bool unset = ovector[2 * i] == PCRE2_UNSET;
            spans.push_back(unset ? -1 : static_cast<long>(ovector[2 * i]));
            spans.push_back(unset ? -1 : static_cast<long>(ovector[2 * i + 1] - ovector[2 * i]));
        }
        return spans;
    };
    return out;
}
#endif

#ifdef ZYNCH_BENCH_RE2
LineEngine re2Engine(const std::string& pattern, const std::string& options)
{
    LineEngine out;
    auto regex = std::make_shared<RE2>(pattern, zyn::bench::re2Options(options));
    if (!regex->ok()) {
        out.unsupported = regex->error();
        return out;
    }
    // PartialMatch fills one piece per group, as a caller asking for the
    // groups would have it do.
    const int groups = regex->NumberOfCapturingGroups();
    // The extra element is for spans, which stores the whole match first. It must not be resized
    // later, because the arguments hold addresses of its elements.
    auto pieces = std::make_shared<std::vector<re2::StringPiece>>(static_cast<size_t>(groups) + 1);
    auto args = std::make_shared<std::vector<RE2::Arg>>();
    auto argPointers = std::make_shared<std::vector<const RE2::Arg*>>();
    for (int i = 0; i < groups; ++i)
        args->emplace_back(&(*pieces)[static_cast<size_t>(i)]);
    // A separate loop is needed: emplace_back above may move the arguments while the vector grows,
    // and pointers taken during that loop would dangle.
    for (const RE2::Arg& arg : *args)
        argPointers->push_back(&arg);
    // The arguments point into the pieces: the timed call keeps both.
    out.find = [regex, pieces, args, argPointers, groups](std::string_view line) {
        return RE2::PartialMatchN(re2::StringPiece(line.data(), line.size()), *regex, argPointers->data(), groups);
    };
    // Uses the same pieces with another layout: element 0 is the whole match here, but the first
    // group after find. Each closure has to rely on its own call's contents only.
    out.spans = [regex, pieces, groups](std::string_view line) {
        Spans spans;
        const re2::StringPiece subject(line.data(), line.size());
        if (!regex->Match(subject, 0, subject.size(), RE2::UNANCHORED, pieces->data(), groups + 1))
            return spans;
        for (const re2::StringPiece& piece : *pieces) {
            // A null pointer means the group took no part. A group that matched empty text keeps
            // its position and gets length 0.
            spans.push_back(piece.data() == nullptr ? -1 : piece.data() - line.data());
            spans.push_back(piece.data() == nullptr ? -1 : static_cast<long>(piece.size()));
        }
        return spans;
    };
    return out;
}
#endif

void addCase(const char* textName, const std::vector<std::string_view>& lines, const LineCase& c)
{
    // Compares as std::string, since == on two const char pointers would compare addresses. Any
    // name other than "sherlock" selects the log pattern.
    const std::string pattern = textName == std::string("sherlock") ? c.sherlockPattern : c.logPattern;
    std::vector<std::pair<const char*, LineEngine>> engines;
    // zynch has to stay first: the expected spans below are taken from engines[0].
    engines.emplace_back("zynch", zynchEngine(pattern, c.options));
#ifdef ZYNCH_BENCH_PCRE2
    engines.emplace_back("pcre2", pcre2Engine(pattern, c.options, false));
    engines.emplace_back("pcre2-jit", pcre2Engine(pattern, c.options, true));
#endif
#ifdef ZYNCH_BENCH_RE2
    engines.emplace_back("re2", re2Engine(pattern, c.options));
#endif
    const std::string base = std::string("RegExpFind_8u/lines/") + textName + "/" + c.name + "/";
    // Holds one entry per line, in line order. It stays empty when zynch cannot compile the
    // pattern.
    std::vector<Spans> expected;
    if (engines[0].second.unsupported.empty())
        for (std::string_view line : lines)
            expected.push_back(engines[0].second.spans(line));
    size_t matched = 0;
    for (const Spans& spans : expected)
        matched += spans.empty() ? 0 : 1;
    std::string report = std::string(textName) + " " + c.name + " '" + pattern + "': " + std::to_string(matched) +
                         " of " + std::to_string(lines.size()) + " lines match";
    for (auto& [engineName, engine] : engines) {
        std::string reason = engine.unsupported.empty() ? "" : "unsupported: " + engine.unsupported;
        // Without expected spans no peer can be checked, so it is not timed either. This test also
        // keeps the loop below from indexing an empty vector.
        if (reason.empty() && expected.empty())
            reason = "zynch does not compile the pattern";
        // Stops at the first difference, because setting the reason ends the loop condition. Line
        // numbers in the message count from 1.
        for (size_t i = 0; reason.empty() && i < lines.size(); ++i)
            if (engine.spans(lines[i]) != expected[i])
                reason = "results differ from zynch's first at line " + std::to_string(i + 1);
        if (!reason.empty()) {
            report += std::string("; ") + engineName + ": " + reason;
            // Only this engine is left out; the loop goes on with the others.
            zyn::bench::addFailure(base + engineName, reason);
            continue;
        }
        size_t bytes = 0;
        for (std::string_view line : lines)
            bytes += line.size();
        // The engines vector ends with this function, so the closure takes its own copy of the
        // std::function, whose shared pointers keep the pattern alive. The lines are captured by
        // reference and must outlive the benchmark run.
        auto find = engine.find;
        benchmark::RegisterBenchmark((base + engineName).c_str(), [find, &lines, bytes](benchmark::State& state) {
            for (auto _ : state) {
                // Summing the results makes every call's outcome count, so none can be optimised
                // away.
                size_t found = 0;
                for (std::string_view line : lines)
                    found += find(line) ? 1 : 0;
                benchmark::DoNotOptimize(found);
            }
            state.counters["lines"] = static_cast<double>(lines.size());
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
        });
    }
    std::fprintf(stderr, "%s\n", report.c_str());
}

void registerAll()
{
    // All four are static because the registered closures refer to the line vectors after this
    // function returns, and the views in those vectors point into the two strings. Each string
    // must be initialised before its views.
    static const std::string sherlock = zyn::bench::dataFile("sherlock.txt");
    static const std::string log = zyn::bench::logText(200000);
    static const std::vector<std::string_view> sherlockLines = zyn::bench::splitLines(sherlock);
    static const std::vector<std::string_view> logLines = zyn::bench::splitLines(log);
    for (const LineCase& c : kCases)
        addCase("sherlock", sherlockLines, c);
    for (const LineCase& c : kCases)
        addCase("log", logLines, c);
}

}  // namespace

int main(int argc, char** argv) { return zyn::bench::runBenchmarks(argc, argv, registerAll); }
