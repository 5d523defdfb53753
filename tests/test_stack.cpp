// Patterns built to recurse deeply, with the match limit at its largest, in
// threads of 256 KiB: none may crash; each finishes with a documented result
// (a match where the stack allows it, otherwise the branch fails as the depth
// rule says). Also run under ThreadSanitizer (scripts/test-tsan.sh): several
// such searches on separate states at once.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "support/regex_run.h"
#include "zynch.h"

namespace {

using zyn::test::CompiledPattern;

std::string repeated(const std::string& piece, int times)
{
    std::string s;
    for (int k = 0; k < times; ++k)
        s += piece;
    return s;
}

struct Deep {
    std::string pattern;
    std::string subject;
    // "" when the outcome depends on the stack (match or no match are both
    // documented); otherwise the expected records.
    const char* expected;
};

std::vector<Deep> deepCases()
{
    std::string alternation;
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
        // "$" keeps the whole text in view, so every start position recurses
        // as deep as the stack allows: a text just past what 256 KiB holds.
        {"(?:(?:a)(?:b))*$", repeated("ab", 3000), ""},
    };
}

struct Job {
    ZynPatternState* state;
    const std::string* subject;
    ZynStatus status = -1;
    std::string records;
};

void* searchJob(void* arg)
{
    auto* job = static_cast<Job*>(arg);
    const zyn::test::FindResult r = zyn::test::findIn(job->state, *job->subject, 8);
    job->status = r.status;
    job->records = r.records;
    return nullptr;
}

// Runs every job on its own thread of 256 KiB, all at once or one by one.
void runInSmallStacks(std::vector<Job>& jobs, bool atOnce)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    std::vector<pthread_t> threads(jobs.size());
    for (size_t k = 0; k < jobs.size(); ++k) {
        ASSERT_EQ(pthread_create(&threads[k], &attr, searchJob, &jobs[k]), 0);
        if (!atOnce)
            pthread_join(threads[k], nullptr);
    }
    if (atOnce)
        for (pthread_t t : threads)
            pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(StackSafety, DeepPatternsInSmallThreads)
{
    const std::vector<Deep> cases = deepCases();
    std::vector<CompiledPattern> patterns;
    patterns.reserve(cases.size());
    std::vector<Job> jobs;
    for (const Deep& d : cases) {
        patterns.emplace_back(d.pattern);
        ASSERT_EQ(patterns.back().status(), StatusOk) << d.pattern.substr(0, 40);
        ASSERT_EQ(zynsRegExpSetMatchLimit(2147483647, patterns.back().state()), StatusOk);
    }
    for (size_t k = 0; k < cases.size(); ++k)
        jobs.push_back({patterns[k].state(), &cases[k].subject, -1, {}});
    runInSmallStacks(jobs, true);
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].pattern.substr(0, 40));
        // +12 when a match of the 900 groups does not fit the eight records.
        EXPECT_TRUE(jobs[k].status == StatusOk || jobs[k].status == StatusRecordsTruncated) << jobs[k].status;
        if (std::string(cases[k].expected) == "none") {
            EXPECT_EQ(jobs[k].records, "");
        }
    }
}

// The same deep searches (default limit) on separate states from several
// threads at once give what each gives alone in the same stack size.
TEST(StackSafety, SeparateStatesAtOnce)
{
    const std::vector<Deep> cases = deepCases();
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
    runInSmallStacks(first, false);
    runInSmallStacks(second, true);
    for (size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(second[k].status, first[k].status);
        EXPECT_EQ(second[k].records, first[k].records) << cases[k].pattern.substr(0, 40);
    }
}

}  // namespace
