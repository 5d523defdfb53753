// Joining and splitting against the std::string idioms that do the same
// work. Peer "std::string" reuses its containers, so it measures copying
// alone: appending to (and pushing a delimiter onto) a reserved std::string,
// and finding delimiters in a std::string_view and assigning each piece to a
// reused std::string. Peer "std::string-fresh" is the everyday form that
// builds a new std::string or std::vector<std::string> per call. Inputs are
// the words and the lines of the English text; the unit replacement is
// compared with std::replace_copy.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common.h"
#include "zynch.h"

namespace {

struct Pieces {
    std::string text;                 // the pieces joined by `delim`
    std::vector<const Zyn8u*> starts;  // into text
    std::vector<int32_t> lens;
    char delim;
};

// The first `bytes` of the English text cut at `delim` (a space for words,
// a line feed for lines).
Pieces piecesOf(size_t bytes, char delim)
{
    Pieces p;
    p.delim = delim;
    p.text = zyn::bench::englishText(bytes);
    size_t pos = 0;
    while (pos < p.text.size()) {
        const size_t end = std::min(p.text.find(delim, pos), p.text.size());
        p.starts.push_back(reinterpret_cast<const Zyn8u*>(p.text.data()) + pos);
        p.lens.push_back(static_cast<int32_t>(end - pos));
        pos = end + 1;
    }
    return p;
}

void registerCase(const std::string& name, size_t bytes, char delim)
{
    const Pieces* p = new Pieces(piecesOf(bytes, delim));
    const int32_t count = static_cast<int32_t>(p->lens.size());
    auto* out = new std::vector<Zyn8u>(p->text.size() + 16);
    auto* joined = new std::string();
    joined->reserve(p->text.size() + 16);

    zyn::bench::add("Concat_8u_D2L/" + name + "/zynch", bytes, [=] {
        zynsConcat_8u_D2L(p->starts.data(), p->lens.data(), count, out->data());
        benchmark::DoNotOptimize(out->data());
    });
    zyn::bench::add("Concat_8u_D2L/" + name + "/std::string", bytes, [=] {
        joined->clear();
        for (int32_t i = 0; i < count; ++i)
            joined->append(reinterpret_cast<const char*>(p->starts[i]), static_cast<size_t>(p->lens[i]));
        benchmark::DoNotOptimize(joined->data());
    });
    zyn::bench::add("Concat_8u_D2L/" + name + "/std::string-fresh", bytes, [=] {
        std::string fresh;
        for (int32_t i = 0; i < count; ++i)
            fresh.append(reinterpret_cast<const char*>(p->starts[i]), static_cast<size_t>(p->lens[i]));
        benchmark::DoNotOptimize(fresh.data());
    });
    zyn::bench::add("ConcatC_8u_D2L/" + name + "/zynch", bytes, [=] {
        zynsConcatC_8u_D2L(p->starts.data(), p->lens.data(), count, static_cast<Zyn8u>(p->delim), out->data());
        benchmark::DoNotOptimize(out->data());
    });
    zyn::bench::add("ConcatC_8u_D2L/" + name + "/std::string", bytes, [=] {
        joined->clear();
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                joined->push_back(p->delim);
            joined->append(reinterpret_cast<const char*>(p->starts[i]), static_cast<size_t>(p->lens[i]));
        }
        benchmark::DoNotOptimize(joined->data());
    });
    zyn::bench::add("ConcatC_8u_D2L/" + name + "/std::string-fresh", bytes, [=] {
        std::string fresh;
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                fresh.push_back(p->delim);
            fresh.append(reinterpret_cast<const char*>(p->starts[i]), static_cast<size_t>(p->lens[i]));
        }
        benchmark::DoNotOptimize(fresh.data());
    });

    // Split into buffers just long enough for the longest piece.
    const int32_t kCapacity = (*std::max_element(p->lens.begin(), p->lens.end()) + 16) & ~15;
    auto* storage = new std::vector<Zyn8u>(static_cast<size_t>(count) * kCapacity);
    auto* buffers = new std::vector<Zyn8u*>();
    for (int32_t i = 0; i < count; ++i)
        buffers->push_back(storage->data() + static_cast<size_t>(i) * kCapacity);
    auto* lens = new std::vector<int32_t>(static_cast<size_t>(count));
    auto* strings = new std::vector<std::string>(static_cast<size_t>(count), std::string(kCapacity, ' '));
    const int32_t srcLen = static_cast<int32_t>(p->text.size());
    zyn::bench::add("SplitC_8u_D2L/" + name + "/zynch", bytes, [=] {
        std::fill(lens->begin(), lens->end(), kCapacity);
        int32_t pieces = count;
        zynsSplitC_8u_D2L(reinterpret_cast<const Zyn8u*>(p->text.data()), srcLen, static_cast<Zyn8u>(p->delim),
                          buffers->data(), lens->data(), &pieces);
        benchmark::DoNotOptimize(pieces);
    });
    zyn::bench::add("SplitC_8u_D2L/" + name + "/std::string", bytes, [=] {
        const std::string_view text(p->text);
        size_t pos = 0, i = 0;
        while (pos < text.size() && i < strings->size()) {
            const size_t end = std::min(text.find(p->delim, pos), text.size());
            (*strings)[i++].assign(text.data() + pos, end - pos);
            pos = end + 1;
        }
        benchmark::DoNotOptimize(i);
    });
    zyn::bench::add("SplitC_8u_D2L/" + name + "/std::string-fresh", bytes, [=] {
        const std::string_view text(p->text);
        std::vector<std::string> fresh;
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = std::min(text.find(p->delim, pos), text.size());
            fresh.emplace_back(text.substr(pos, end - pos));
            pos = end + 1;
        }
        benchmark::DoNotOptimize(fresh.data());
    });

    zyn::bench::add("ReplaceC_8u/" + name + "/zynch", bytes, [=] {
        zynsReplaceC_8u(reinterpret_cast<const Zyn8u*>(p->text.data()), out->data(), srcLen,
                        static_cast<Zyn8u>(p->delim), '_');
        benchmark::DoNotOptimize(out->data());
    });
    zyn::bench::add("ReplaceC_8u/" + name + "/std::replace_copy", bytes, [=] {
        std::replace_copy(p->text.begin(), p->text.end(), out->begin(), p->delim, '_');
        benchmark::DoNotOptimize(out->data());
    });
}

}  // namespace

int main(int argc, char** argv)
{
    registerCase("words", 65536, ' ');
    registerCase("lines", 65536, '\n');
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
