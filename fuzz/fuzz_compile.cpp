// The pattern compiler with any bytes as pattern and options, under both
// variants: the status is a documented one, an error offset lies in the
// pattern (0 for a bad option letter), a failed compilation leaves no tag, a successful block satisfies
// the program invariants, leaves the work areas alone and fits the size that
// zynsRegExpGetSize reports exactly (the block ends at inaccessible memory),
// and the allocating form compiles the same program.
#include "fuzz/support.h"
#include "tests/support/program_check.h"

namespace {

using namespace zyn::fuzz;
using namespace zyn::regex;

constexpr unsigned char kFill = 0xA5;
constexpr int32_t kPreset = 0x5EED;

bool syntaxError(ZynStatus status)
{
    return status == StatusRegExpBadEscape || status == StatusRegExpBadClass || status == StatusRegExpBadReference ||
           status == StatusRegExpBadGroup || status == StatusRegExpBadQuantifier;
}

int32_t optionBits(const std::string& options)
{
    int32_t bits = 0;
    for (char c : options)
        bits |= c == 's' ? 1 : c == 'm' ? 2 : c == 'i' ? 4 : c == 'x' ? 8 : 16;
    return bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Options: null, or a short string that is mostly option letters.
    const uint8_t optionMode = in.ConsumeIntegral<uint8_t>();
    std::string options;
    for (int k = optionMode & 7; k > 0; --k) {
        const uint8_t b = in.ConsumeIntegral<uint8_t>();
        options += b < 0xF0 ? "smixg"[b % 5] : static_cast<char>(b & 0x7F ? b : 1);
    }
    const bool nullOptions = (optionMode & 0x38) == 0x38;
    const bool validOptions = nullOptions || options.find_first_not_of("smixg") == std::string::npos;
    const Placement patternAt = takePlacement(in), optionsAt = takePlacement(in), blockAt = takePlacement(in);
    // The pattern: the rest of the input up to its first zero byte.
    std::string pattern = in.ConsumeRemainingBytesAsString();
    pattern = pattern.substr(0, pattern.find('\0'));
    const int32_t length = static_cast<int32_t>(pattern.size());

    Arena& arena = Arena::get();
    const char* p = arena.copyCString(0, pattern, patternAt);
    const char* o = nullOptions ? nullptr : arena.copyCString(1, options, optionsAt);

    forEachVariant([&](int32_t) {
        int32_t size = kPreset;
        FUZZ_EQ(zynsRegExpGetSize(p, &size), StatusOk);
        FUZZ_EQ(size, blockSize(length));

        unsigned char* block = arena.place<unsigned char>(2, static_cast<size_t>(size), blockAt);
        std::memset(block, kFill, static_cast<size_t>(size));
        auto* state = reinterpret_cast<ZynPatternState*>(block);
        int32_t offset = kPreset;
        const ZynStatus status = zynsRegExpInit(p, o, state, &offset);
        const Block* compiled = asBlock(state);
        // The compiler writes the header and the program, never the work areas.
        FUZZ_CHECK(allBytes(block + sizeof(Header), sizeof(Block) - sizeof(Header), kFill));
        if (!validOptions) {
            // Like every failed compilation, it takes the tag away.
            FUZZ_EQ(status, StatusRegExpBadOption);
            FUZZ_EQ(offset, 0);
            FUZZ_CHECK(!hasTag(compiled));
        } else if (status == StatusOk) {
            FUZZ_EQ(offset, kPreset);
            const std::string violation =
                zyn::test::invariantViolation(compiled, length, nullOptions ? 0 : optionBits(options));
            if (!violation.empty()) {
                std::fprintf(stderr, "invariant: %s\n", violation.c_str());
                std::abort();
            }
        } else {
            FUZZ_CHECK(syntaxError(status));
            FUZZ_CHECK(offset >= 0 && offset <= length);
            FUZZ_CHECK(!hasTag(compiled));
        }

        // The allocating form: the same status, offset and program.
        ZynPatternState* allocated = reinterpret_cast<ZynPatternState*>(block);
        int32_t allocatedOffset = kPreset;
        FUZZ_EQ(zynsRegExpInitAlloc(p, o, &allocated, &allocatedOffset), status);
        FUZZ_EQ(allocatedOffset, offset);
        if (status == StatusOk) {
            FUZZ_CHECK(allocated != nullptr);
            // The header, the nodes and the string bytes after them.
            const Node* nodes = nodeArray(compiled);
            size_t program = static_cast<size_t>(compiled->header.nodeCount) * kNodeSize;
            for (int32_t i = 0; i < compiled->header.nodeCount; ++i)
                program += nodes[i].kind == NodeString ? static_cast<size_t>(nodes[i].b) : 0;
            const unsigned char* other = reinterpret_cast<const unsigned char*>(allocated);
            FUZZ_CHECK(std::memcmp(other, block, sizeof(Header)) == 0);
            FUZZ_CHECK(std::memcmp(other + sizeof(Block), block + sizeof(Block), program) == 0);
            zynsRegExpFree(allocated);
        } else {
            FUZZ_CHECK(allocated == nullptr);
        }
    });
    return 0;
}
