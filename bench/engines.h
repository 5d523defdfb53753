// The pattern engines of the pattern benchmarks behind one shape: compile a
// pattern with options ("i", "m", and "u" for a UTF-8 text), count every
// match over a text (leftmost first, non-overlapping, as the option g of
// zynch defines it), and say why a pattern cannot be used.
//
// The peers are optional: CMake defines ZYNCH_BENCH_PCRE2, ZYNCH_BENCH_RE2
// and ZYNCH_BENCH_HS for the ones it found, and the columns of a missing
// one are skipped.
//
// probe() runs a count in a child process with a time limit, so that a
// case that backtracks for minutes, or an engine that overflows its stack
// on a long text (std::regex), is reported as such instead of blocking or
// ending the run.
#ifndef ZYNCH_BENCH_ENGINES_H
#define ZYNCH_BENCH_ENGINES_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#ifdef ZYNCH_BENCH_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif
#ifdef ZYNCH_BENCH_RE2
#include <re2/re2.h>
#endif
#ifdef ZYNCH_BENCH_HS
#include <hs/hs.h>
#endif

#include "bench/common.h"
#include "zynch.h"

namespace zyn::bench {

inline bool hasOption(const std::string& options, char letter) { return options.find(letter) != std::string::npos; }

// One engine compiled for one pattern. count() returns the number of
// matches, or a negative engine error code that error() explains.
class Engine {
public:
    virtual ~Engine() = default;
    // Empty when the pattern compiled; otherwise why the engine cannot run it.
    const std::string& unsupported() const { return unsupported_; }
    virtual long count(const char* text, size_t length) = 0;
    virtual std::string error(long code) const { return "error " + std::to_string(code); }

protected:
    std::string unsupported_;
};

// Every match of the option g, counted from the records of one call.
class ZynchCounter : public Engine {
public:
    ZynchCounter(const std::string& pattern, const std::string& options, size_t maxLength)
    {
        std::string zynchOptions = "g";
        for (char letter : {'i', 'm'})
            if (hasOption(options, letter))
                zynchOptions += letter;
        int32_t offset = 0;
        const ZynStatus status = zynsRegExpInitAlloc(pattern.c_str(), zynchOptions.c_str(), &state_, &offset);
        if (status != StatusOk) {
            unsupported_ = "compile status " + std::to_string(status);
            return;
        }
        // With groups, the option g reports groups 1..n per match; every
        // match but an empty one at the end takes a byte, so (length + 1)
        // matches' records always fit and a full array means truncation.
        perMatch_ = groupsOf(pattern, zynchOptions);
        capacity_ = (maxLength + 1) * static_cast<size_t>(perMatch_);
        if (records().size() < capacity_)
            records().resize(capacity_);
    }
    ~ZynchCounter() override { zynsRegExpFree(state_); }
    ZynchCounter(const ZynchCounter&) = delete;
    ZynchCounter& operator=(const ZynchCounter&) = delete;

    long count(const char* text, size_t length) override
    {
        int32_t written = static_cast<int32_t>(capacity_);
        const ZynStatus status = zynsRegExpFind_8u(reinterpret_cast<const Zyn8u*>(text), static_cast<int32_t>(length),
                                                   state_, records().data(), &written);
        if (status != StatusOk)
            return status < 0 ? status : -1000 - status;
        return written / perMatch_;
    }

private:
    // Records per match with g: the number of capturing groups, or 1 for
    // none. Without g a find reports the whole match and every group, so a
    // pattern "|(?:...)" compiled without g, searched in "", counts them.
    static int32_t groupsOf(const std::string& pattern, const std::string& options)
    {
        std::string plain;
        for (char letter : options)
            if (letter != 'g')
                plain += letter;
        ZynPatternState* state = nullptr;
        int32_t offset = 0;
        const std::string wrapped = "|(?:" + pattern + ")";
        if (zynsRegExpInitAlloc(wrapped.c_str(), plain.c_str(), &state, &offset) != StatusOk)
            return 1;
        ZynMatchRecord records[1001];
        int32_t written = 1001;
        const Zyn8u empty = 0;
        zynsRegExpFind_8u(&empty, 0, state, records, &written);
        zynsRegExpFree(state);
        return written > 1 ? written - 1 : 1;
    }
    // One array for all counters: the benchmarks run one at a time.
    static std::vector<ZynMatchRecord>& records()
    {
        static std::vector<ZynMatchRecord> shared;
        return shared;
    }

    ZynPatternState* state_ = nullptr;
    int32_t perMatch_ = 1;
    size_t capacity_ = 0;
};

#ifdef ZYNCH_BENCH_PCRE2
class Pcre2Counter : public Engine {
public:
    Pcre2Counter(const std::string& pattern, const std::string& options, bool jit)
    {
        uint32_t flags = 0;
        flags |= hasOption(options, 'i') ? PCRE2_CASELESS : 0;
        flags |= hasOption(options, 'm') ? PCRE2_MULTILINE : 0;
        flags |= hasOption(options, 'u') ? PCRE2_UTF : 0;
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED, flags, &error,
                              &offset, nullptr);
        if (code_ == nullptr) {
            unsupported_ = message(error);
            return;
        }
        if (jit && (error = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE)) != 0) {
            unsupported_ = "JIT: " + message(error);
            return;
        }
        data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
        // The text is checked as UTF-8 once, before the timing, as a caller
        // that searches one text many times would.
        options_ = (jit ? 0 : PCRE2_NO_JIT) | ((flags & PCRE2_UTF) ? PCRE2_NO_UTF_CHECK : 0);
    }
    ~Pcre2Counter() override
    {
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }
    Pcre2Counter(const Pcre2Counter&) = delete;
    Pcre2Counter& operator=(const Pcre2Counter&) = delete;

    long count(const char* text, size_t length) override
    {
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
        long matches = 0;
        for (PCRE2_SIZE at = 0; at <= length;) {
            const int rc = pcre2_match(code_, subject, length, at, options_, data_, nullptr);
            if (rc == PCRE2_ERROR_NOMATCH)
                break;
            if (rc < 0)
                return rc;
            ++matches;
            at = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
        }
        return matches;
    }
    std::string error(long code) const override { return message(static_cast<int>(code)); }

private:
    static std::string message(int code)
    {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(code, text, sizeof text);
        return reinterpret_cast<const char*>(text);
    }

    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
    uint32_t options_ = 0;
};
#endif

#ifdef ZYNCH_BENCH_RE2
inline RE2::Options re2Options(const std::string& options)
{
    // Bytes, as PCRE2 without its UTF mode sees them, unless the text is UTF-8.
    RE2::Options o(hasOption(options, 'u') ? RE2::DefaultOptions : RE2::Latin1);
    o.set_case_sensitive(!hasOption(options, 'i'));
    o.set_log_errors(false);
    return o;
}

// RE2 has no multi-line option outside the pattern.
inline std::string re2Pattern(const std::string& pattern, const std::string& options)
{
    return hasOption(options, 'm') ? "(?m)" + pattern : pattern;
}

class Re2Counter : public Engine {
public:
    Re2Counter(const std::string& pattern, const std::string& options)
        : regex_(re2Pattern(pattern, options), re2Options(options))
    {
        if (!regex_.ok())
            unsupported_ = regex_.error();
    }

    long count(const char* text, size_t length) override
    {
        const re2::StringPiece subject(text, length);
        re2::StringPiece match;
        long matches = 0;
        for (size_t at = 0; at <= length;) {
            if (!regex_.Match(subject, at, length, RE2::UNANCHORED, &match, 1))
                break;
            ++matches;
            const size_t end = static_cast<size_t>(match.data() - text) + match.size();
            at = match.empty() ? end + 1 : end;
        }
        return matches;
    }

private:
    RE2 regex_;
};
#endif

#ifdef ZYNCH_BENCH_HS
// Vectorscan reports every end of a match rather than leftmost-first
// matches, so its count equals the others only for some patterns; the
// benchmarks time it only where it does.
class VectorscanCounter : public Engine {
public:
    VectorscanCounter(const std::string& pattern, const std::string& options)
    {
        unsigned flags = HS_FLAG_ALLOWEMPTY;
        flags |= hasOption(options, 'i') ? HS_FLAG_CASELESS : 0;
        flags |= hasOption(options, 'm') ? HS_FLAG_MULTILINE : 0;
        flags |= hasOption(options, 'u') ? HS_FLAG_UTF8 : 0;
        hs_compile_error_t* error = nullptr;
        if (hs_compile(pattern.c_str(), flags, HS_MODE_BLOCK, nullptr, &database_, &error) != HS_SUCCESS) {
            unsupported_ = error != nullptr ? error->message : "compile error";
            hs_free_compile_error(error);
            return;
        }
        hs_alloc_scratch(database_, &scratch_);
    }
    ~VectorscanCounter() override
    {
        hs_free_scratch(scratch_);
        hs_free_database(database_);
    }
    VectorscanCounter(const VectorscanCounter&) = delete;
    VectorscanCounter& operator=(const VectorscanCounter&) = delete;

    long count(const char* text, size_t length) override
    {
        long matches = 0;
        const auto onMatch = [](unsigned, unsigned long long, unsigned long long, unsigned, void* context) {
            ++*static_cast<long*>(context);
            return 0;
        };
        if (hs_scan(database_, text, static_cast<unsigned>(length), 0, scratch_, onMatch, &matches) != HS_SUCCESS)
            return -1;
        return matches;
    }

private:
    hs_database_t* database_ = nullptr;
    hs_scratch_t* scratch_ = nullptr;
};
#endif

class StdRegexCounter : public Engine {
public:
    StdRegexCounter(const std::string& pattern, const std::string& options)
    {
        if (hasOption(options, 'u')) {
            unsupported_ = "no UTF-8 mode";
            return;
        }
        auto flags = std::regex::ECMAScript;
        flags |= hasOption(options, 'i') ? std::regex::icase : std::regex::ECMAScript;
        flags |= hasOption(options, 'm') ? std::regex::multiline : std::regex::ECMAScript;
        try {
            regex_ = std::make_unique<std::regex>(pattern, flags);
        } catch (const std::regex_error& e) {
            unsupported_ = e.what();
        }
    }

    long count(const char* text, size_t length) override
    {
        return static_cast<long>(
            std::distance(std::cregex_iterator(text, text + length, *regex_), std::cregex_iterator()));
    }

private:
    std::unique_ptr<std::regex> regex_;
};

// The outcome of one count run in a child process.
struct Probe {
    enum Kind { Done, Timeout, Crashed } kind = Crashed;
    long count = 0;
    double seconds = 0;
    int signal = 0;
};

template <typename Body>
Probe probe(Body&& body, double timeoutSeconds)
{
    struct Report {
        long count;
        double seconds;
    };
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        Report report{body(), 0};
        report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const ssize_t written = write(fds[1], &report, sizeof report);
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    Probe result;
    pollfd wait{fds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(timeoutSeconds * 1000));
    Report report{};
    if (ready > 0 && read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
        result.kind = Probe::Done;
        result.count = report.count;
        result.seconds = report.seconds;
    } else if (ready == 0) {
        result.kind = Probe::Timeout;
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    if (result.kind == Probe::Crashed && WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// A case that is reported rather than timed: it shows up in the JSON output
// with its reason, so that bench/run.py lists it instead of dropping it.
inline void addFailure(const std::string& name, const std::string& reason)
{
    benchmark::RegisterBenchmark(name.c_str(), [reason](benchmark::State& state) {
        state.SkipWithError(reason.c_str());
        for (auto _ : state) {
        }
    });
}

}  // namespace zyn::bench

#endif
