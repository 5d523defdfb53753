// Compile-and-find helpers for the pattern tests: results as text such as
// "0,3 1,1 -" (offset,length per record, "-" for a group that took no part).
#ifndef ZYNCH_TESTS_REGEX_RUN_H
#define ZYNCH_TESTS_REGEX_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "zynch.h"

namespace zyn::test {

// Compiles a pattern into memory it owns and runs searches whose results compare as plain strings.
// The constructor asks for the block size, allocates, then initializes the block in place, keeping
// only the status of that last step. A test checks status(), passes state() to findIn, and gets
// back text made by describe. The state points into the object's own block, so the object must
// outlive its use.
class CompiledPattern {
public:
    CompiledPattern(const std::string& pattern, const char* options = "")
    {
        int32_t size = 0;
        zynsRegExpGetSize(pattern.c_str(), &size);
        block_.resize(static_cast<size_t>(size));
        int32_t errOffset = 0;
        status_ = zynsRegExpInit(pattern.c_str(), options, state(), &errOffset);
    }

    ZynPatternState* state() { return reinterpret_cast<ZynPatternState*>(block_.data()); }
    ZynStatus status() const { return status_; }

private:
    std::vector<unsigned char> block_;
    ZynStatus status_ = StatusOk;
};

struct FindResult {
    ZynStatus status = 0;
    std::string records;  // "start,length" per record, "-" for {null, -1}
};

// Offsets are taken from text, which must be the pointer the search was given: a record starting
// at text + 1 with length 1 becomes "1,1".
inline std::string describe(const Zyn8u* text, const ZynMatchRecord* records, int32_t count)
{
    std::string out;
    for (int32_t k = 0; k < count; ++k) {
        if (!out.empty())
            out += ' ';
        if (records[k].start == nullptr && records[k].length == -1)
            out += '-';
        else
            out += std::to_string(records[k].start - text) + ',' + std::to_string(records[k].length);
    }
    return out;
}

inline FindResult findIn(ZynPatternState* state, const std::string& subject, int32_t capacity = 32)
{
    // At least one record is allocated so that data() has storage behind it, while count still
    // passes a zero or negative capacity to the call unchanged.
    std::vector<ZynMatchRecord> records(static_cast<size_t>(capacity > 0 ? capacity : 1));
    int32_t count = capacity;
    const Zyn8u* text = reinterpret_cast<const Zyn8u*>(subject.data());
    FindResult result;
    result.status = zynsRegExpFind_8u(text, static_cast<int32_t>(subject.size()), state, records.data(), &count);
    // On a negative status, records stays empty.
    if (result.status >= 0)
        result.records = describe(text, records.data(), count);
    return result;
}

}  // namespace zyn::test

#endif
