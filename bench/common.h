// Shared pieces of the benchmark programs.
//
// Naming: every benchmark is "<export>/<case>/<implementation>", where the
// implementation is "zynch" or the peer's name, e.g. "FindC_8u/4096/end/zynch"
// and "FindC_8u/4096/end/memchr". bench/run.py pairs the entries of a case
// and reports peer time / zynch time, so above 1 means zynch is faster.
#ifndef ZYNCH_BENCH_COMMON_H
#define ZYNCH_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace zyn::bench {

// The contents of a file in bench/data, loaded once. A deque, so that the
// references handed out stay valid when more files are loaded.
inline const std::string& dataFile(const char* name)
{
    static std::deque<std::pair<std::string, std::string>> cache;
    for (const auto& [cachedName, contents] : cache)
        if (cachedName == name)
            return contents;
    const std::string path = std::string(ZYNCH_BENCH_DATA) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    std::string contents;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.append(buffer, got);
    std::fclose(file);
    cache.emplace_back(name, std::move(contents));
    return cache.back().second;
}

// English text of exactly `size` bytes, repeating the sherlock text as needed.
inline std::string englishText(size_t size)
{
    const std::string& text = dataFile("sherlock.txt");
    std::string out;
    out.reserve(size);
    while (out.size() < size)
        out.append(text, 0, std::min(text.size(), size - out.size()));
    return out;
}

// Registers one case: `body` runs once per iteration; bytes processed per
// iteration feed the throughput column.
inline void add(const std::string& name, size_t bytesPerIteration, std::function<void()> body)
{
    benchmark::RegisterBenchmark(name.c_str(), [bytesPerIteration, body](benchmark::State& state) {
        for (auto _ : state)
            body();
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
    });
}

inline const std::vector<size_t>& standardSizes()
{
    static const std::vector<size_t> sizes = {16, 256, 4096, 65536, 1048576};
    return sizes;
}

// The body of a program's main(): registers its cases, then runs those that
// Google Benchmark's command line selects.
inline int runBenchmarks(int argc, char** argv, void (*registerCases)())
{
    registerCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zyn::bench

#endif
