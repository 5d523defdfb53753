// Pattern sets of 16 and 64 literal and class patterns (option g: every
// match) over the whole of sherlock.txt. zynsRegExpMultiFind_8u runs with a
// core-library thread count of 1, 2, 4 and 8 (more slots than threads, so
// always in a parallel region) against two peers measured alike in every
// case: the sequential loop of single zynsRegExpFind_8u calls ("single-finds",
// the scaling baseline) and Vectorscan in block mode with the same patterns
// in one database ("vectorscan", which reports every end offset of every
// match). bench/run.py turns the zynch rows into the scaling table.
//
// The "-lines" cases search the same sets over the first lines of the text,
// one call per line, as a caller that matches a set against each line of a
// log does: there the fixed cost of a call (and of its parallel region)
// counts, not the scan.
//
// The set search splits the slots into contiguous blocks of equal count, so
// its time is that of the costliest block. Each set runs twice: with the
// slots in list order, and ordered so that the blocks cost about the same
// ("-balanced"), which shows the scaling of the search itself.
//
// Before timing, each pattern's match count is compared with Vectorscan's
// where end offsets can agree (matches of one length that never overlap);
// the agreement is printed to stderr, with where the time of the single
// finds goes: slots that find nothing and literal slots are what one
// combined pass over the text could save outright; the rest is spent in
// slots with matches of their own to find.
#include <hs/hs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common.h"
#include "zynch.h"

namespace {

struct Entry {
    const char* pattern;
    // Every match has one length and no two overlap, so that end offsets
    // count matches.
    bool countable;
};

// Literals and classes alternate. The classes are of the kinds whose
// search costs about the same (a capital, a digit or a short alternative
// first); a class that begins with a run of lowercase letters costs several
// times more in this engine, and one of them in a contiguous block of slots
// would decide the time of the whole set search.
const Entry kPatterns[] = {
    {"Holmes", true}, {"[A-Z][a-z]+", false}, {"Watson", true}, {"[0-9]+", false},
    {"Lestrade", true}, {"[Hh]olmes", true}, {"Baker Street", true}, {"[A-Z][A-Z]+", false},
    {"Irene Adler", true}, {"Wat[sz]on", true}, {"Moriarty", true}, {"[Tt]he [a-z]+", false},
    {"inspector", true}, {"[A-Z][a-z]+ [A-Z][a-z]+", false}, {"window", true}, {"[bcd][aeiou][rst]", true},
    {"remarked", true}, {"[A-Z]\\.", true}, {"companion", true}, {"[,;:] [a-z]", true},
    {"carriage", true}, {"[Mm]r\\. [A-Z]", true}, {"mystery", true}, {"\"[A-Z]", true},
    {"evidence", true}, {"[Ss]herlock", true}, {"London", true}, {"[0-9]{4}", false},
    {"gentleman", true}, {"[Ii]ndeed", true}, {"singular", true}, {"[Dd]octor", true},
    {"police", true}, {"[Pp]ray", true}, {"morning", true}, {"[?!]", true},
    {"matter", true}, {"[Ww]hat [a-z]+", false}, {"husband", true}, {"[qQ]u[a-z]+", false},
    {"letter", true}, {"[A-Z][a-z]*son\\b", false}, {"daughter", true}, {"[A-Z][a-z]+'s\\b", false},
    {"strange", true}, {"[Hh]e [a-z]+ed", false}, {"business", true}, {"[Ii]t [a-z]+", false},
    {"Hosmer", true}, {"[Yy]ou [a-z]+", false}, {"Ferguson", true}, {"[0-9]+(st|nd|rd|th)", false},
    {"Boscombe", true}, {"[A-Z][a-z]+ Street", false}, {"Baskerville", true}, {"[Ss]ir [A-Z]", true},
    {"Scotland Yard", true}, {"\\b[A-Z][a-z]{6}\\b", true}, {"footsteps", true}, {"[Ww]h[a-z]+", false},
    {"dressing-gown", true}, {"[Tt]h[a-z]+", false}, {"quietly", true}, {"[xz][a-z]", false},
};
static_assert(std::size(kPatterns) == 64);

const int kThreadCounts[] = {1, 2, 4, 8};

class Fixture {
public:
    // balanced: the slots are ordered so that the contiguous blocks of every
    // thread count cost about the same, as a caller who knows the split would
    // lay out its set; otherwise they follow the list.
    // lines: the subjects are that many first lines of the text (0: the
    // whole text).
    Fixture(const std::string& text, size_t count, bool balanced, size_t lines) : text_(text), count_(count)
    {
        int32_t offset = 0;
        for (size_t i = 0; i < count; ++i) {
            ZynPatternState* state = nullptr;
            if (zynsRegExpInitAlloc(kPatterns[i].pattern, "g", &state, &offset) != StatusOk)
                fail(kPatterns[i].pattern);
            patterns_.push_back(state);
        }
        // Room for every match of every pattern.
        records_.resize(count);
        results_.resize(count);
        std::vector<double> cost;
        for (size_t i = 0; i < count; ++i) {
            records_[i].resize(text.size() + 1);
            double best = 1e30;
            int32_t matches = 0;
            for (int round = 0; round < 3; ++round) {
                matches = static_cast<int32_t>(records_[i].size());
                const auto start = std::chrono::steady_clock::now();
                zynsRegExpFind_8u(bytes(), length(), patterns_[i], records_[i].data(), &matches);
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            cost.push_back(best);
            matches_.push_back(matches);
            records_[i].resize(static_cast<size_t>(matches) + 1);
        }
        if (!balanced && lines == 0)
            printCostShares(cost);
        useLines(lines);
        slots_ = balanced ? balancedOrder(cost) : listOrder();
        if (zynsRegExpMultiInitAlloc(&set_, static_cast<int32_t>(count)) != StatusOk)
            fail("set");
        for (size_t slot = 0; slot < count; ++slot)
            zynsRegExpMultiAdd(patterns_[slots_[slot]], static_cast<int32_t>(slot + 1), set_);
        compileVectorscan();
        checkCounts();
    }

    ~Fixture()
    {
        hs_free_scratch(scratch_);
        hs_free_database(database_);
        zynsRegExpMultiFree(set_);
        for (ZynPatternState* state : patterns_)
            zynsRegExpFree(state);
    }

    // Searches of the whole text, or of each of its first lines (the line
    // feed left out), one call per line.
    void setSearch() { forEachSubject([this](const Zyn8u* text, int32_t length) { setSearch(text, length); }); }
    void singleFinds() { forEachSubject([this](const Zyn8u* text, int32_t length) { singleFinds(text, length); }); }
    void vectorscan() { forEachSubject([this](const Zyn8u* text, int32_t length) { vectorscan(text, length); }); }

    size_t subjectBytes() const
    {
        if (lines_.empty())
            return text_.size();
        size_t bytes = 0;
        for (const Line& line : lines_)
            bytes += line.length;
        return bytes;
    }

private:
    struct Line {
        size_t start;
        size_t length;
    };

    void useLines(size_t count)
    {
        size_t start = 0;
        while (lines_.size() < count && start < text_.size()) {
            const size_t end = std::min(text_.find('\n', start), text_.size());
            if (end > start)
                lines_.push_back({start, end - start});
            start = end + 1;
        }
    }

    template <typename Search>
    void forEachSubject(Search search)
    {
        if (lines_.empty()) {
            search(bytes(), length());
            return;
        }
        for (const Line& line : lines_)
            search(bytes() + line.start, static_cast<int32_t>(line.length));
    }

    void setSearch(const Zyn8u* text, int32_t length)
    {
        for (size_t slot = 0; slot < count_; ++slot) {
            std::vector<ZynMatchRecord>& records = records_[slots_[slot]];
            results_[slot] = {0, 0, static_cast<int32_t>(records.size()), 0, records.data()};
        }
        zynsRegExpMultiFind_8u(text, length, results_.data(), set_);
        benchmark::DoNotOptimize(results_.data());
    }

    void singleFinds(const Zyn8u* text, int32_t length)
    {
        for (size_t i = 0; i < count_; ++i) {
            int32_t matches = static_cast<int32_t>(records_[i].size());
            zynsRegExpFind_8u(text, length, patterns_[i], records_[i].data(), &matches);
            benchmark::DoNotOptimize(matches);
        }
    }

    void vectorscan(const Zyn8u* text, int32_t length)
    {
        std::vector<size_t>& counts = hsCounts_;
        counts.assign(count_, 0);
        hs_scan(database_, reinterpret_cast<const char*>(text), static_cast<unsigned>(length), 0, scratch_, onMatch,
                &counts);
        benchmark::DoNotOptimize(counts.data());
    }

    static int onMatch(unsigned id, unsigned long long, unsigned long long, unsigned, void* context)
    {
        ++(*static_cast<std::vector<size_t>*>(context))[id];
        return 0;
    }

    std::vector<size_t> listOrder() const
    {
        std::vector<size_t> order(count_);
        for (size_t i = 0; i < count_; ++i)
            order[i] = i;
        return order;
    }

    // Halves of equal count and about equal cost (costliest first into the
    // cheaper half with room), each halved again down to as many groups as
    // the largest thread count, laid out one after the other: the blocks of
    // every thread count (1, 2, 4, 8) are then unions of balanced halves.
    std::vector<size_t> balancedOrder(const std::vector<double>& cost) const
    {
        const int halvings = 3;  // 8 groups
        return halve(listOrder(), cost, halvings);
    }

    static std::vector<size_t> halve(std::vector<size_t> patterns, const std::vector<double>& cost, int times)
    {
        if (times == 0 || patterns.size() < 2)
            return patterns;
        std::sort(patterns.begin(), patterns.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
        std::vector<size_t> half[2];
        double load[2] = {0, 0};
        const size_t room = patterns.size() / 2;
        for (size_t pattern : patterns) {
            const int to = half[1].size() >= room ? 0 : half[0].size() >= patterns.size() - room ? 1
                                                                                                : load[1] < load[0];
            half[to].push_back(pattern);
            load[to] += cost[pattern];
        }
        std::vector<size_t> order = halve(half[0], cost, times - 1);
        const std::vector<size_t> second = halve(half[1], cost, times - 1);
        order.insert(order.end(), second.begin(), second.end());
        return order;
    }

    static bool isLiteral(const char* pattern)
    {
        return std::string(pattern).find_first_of("[](){}|\\.*+?^$") == std::string::npos;
    }

    void printCostShares(const std::vector<double>& cost) const
    {
        double total = 0, unmatched = 0, literal = 0;
        int32_t matches = 0;
        for (size_t i = 0; i < count_; ++i) {
            total += cost[i];
            unmatched += matches_[i] == 0 ? cost[i] : 0;
            literal += isLiteral(kPatterns[i].pattern) ? cost[i] : 0;
            matches += matches_[i];
        }
        std::fprintf(stderr,
                     "%zu patterns: single finds %.2f ms, %d matches; %.1f%% in slots without a match, "
                     "%.1f%% in literal slots\n",
                     count_, total * 1e3, matches, 100 * unmatched / total, 100 * literal / total);
    }

    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "setup failed: %s\n", what);
        std::exit(1);
    }

    const Zyn8u* bytes() const { return reinterpret_cast<const Zyn8u*>(text_.data()); }
    int32_t length() const { return static_cast<int32_t>(text_.size()); }

    void compileVectorscan()
    {
        std::vector<const char*> expressions;
        std::vector<unsigned> flags(count_, 0), ids;
        for (size_t i = 0; i < count_; ++i) {
            expressions.push_back(kPatterns[i].pattern);
            ids.push_back(static_cast<unsigned>(i));
        }
        hs_compile_error_t* error = nullptr;
        if (hs_compile_multi(expressions.data(), flags.data(), ids.data(), static_cast<unsigned>(count_),
                             HS_MODE_BLOCK, nullptr, &database_, &error) != HS_SUCCESS) {
            std::fprintf(stderr, "vectorscan: %s\n", error->message);
            std::exit(1);
        }
        if (hs_alloc_scratch(database_, &scratch_) != HS_SUCCESS)
            fail("vectorscan scratch");
    }

    void checkCounts()
    {
        vectorscan();
        size_t compared = 0, agreed = 0;
        for (size_t i = 0; i < count_; ++i) {
            if (!kPatterns[i].countable)
                continue;
            ++compared;
            if (hsCounts_[i] == static_cast<size_t>(matches_[i]))
                ++agreed;
            else
                std::fprintf(stderr, "%zu patterns: '%s' zynch %d, vectorscan %zu\n", count_, kPatterns[i].pattern,
                             matches_[i], hsCounts_[i]);
        }
        std::fprintf(stderr, "%zu patterns: match counts agree for %zu of the %zu countable patterns\n", count_,
                     agreed, compared);
    }

    const std::string& text_;
    size_t count_;
    std::vector<ZynPatternState*> patterns_;
    std::vector<size_t> slots_;  // pattern of each slot
    ZynPatternSetState* set_ = nullptr;
    std::vector<std::vector<ZynMatchRecord>> records_;
    std::vector<ZynMultiFindRecord> results_;
    std::vector<int32_t> matches_;
    hs_database_t* database_ = nullptr;
    hs_scratch_t* scratch_ = nullptr;
    std::vector<size_t> hsCounts_;
    std::vector<Line> lines_;  // empty: the whole text is the subject
};

void registerAll()
{
    static const std::string& text = zyn::bench::dataFile("sherlock.txt");
    struct Layout {
        bool balanced;
        size_t lines;
        const char* suffix;
    };
    for (const Layout layout : {Layout{false, 0, ""}, Layout{true, 0, "-balanced"}, Layout{false, 2000, "-lines"}}) {
      for (size_t count : {16, 64}) {
        std::shared_ptr<Fixture> fixture = std::make_shared<Fixture>(text, count, layout.balanced, layout.lines);
        const size_t bytes = fixture->subjectBytes();
        for (int threads : kThreadCounts) {
            const std::string name = "RegExpMultiFind_8u/" + std::to_string(count) + layout.suffix +
                                     "/threads:" + std::to_string(threads) + "/";
            // The core library's thread count is read from the environment at
            // every call; each case sets it before its first iteration.
            const std::string value = std::to_string(threads);
            benchmark::RegisterBenchmark((name + "zynch").c_str(), [fixture, value, bytes](benchmark::State& state) {
                setenv("ZYNCORE_NUM_THREADS", value.c_str(), 1);
                for (auto _ : state)
                    fixture->setSearch();
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
            });
            zyn::bench::add(name + "single-finds", bytes, [fixture] { fixture->singleFinds(); });
            zyn::bench::add(name + "vectorscan", bytes, [fixture] { fixture->vectorscan(); });
        }
      }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return zyn::bench::runBenchmarks(argc, argv, registerAll);
}
