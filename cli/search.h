// Compiled patterns as the tool searches with them: the first match of a
// text, and every match of a text as one pass over it.
#ifndef ZYNCH_CLI_SEARCH_H
#define ZYNCH_CLI_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zynch.h"

namespace cli {

class Pattern {
public:
    // Throws zynch::error with the offset of a pattern error.
    Pattern(const std::string& pattern, const std::string& options);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The whole match counts as group 0.
    std::size_t groups() const { return groups_; }
    void setMatchLimit(int32_t limit);
    void setFormat(int32_t format);

    // The first match in text: records[0] the whole match, then the groups.
    bool find(std::string_view text, std::vector<ZynMatchRecord>& records);

    // The matches of a pattern compiled with g from the start of text, as
    // many as `matches` records of groups() each hold: the number found.
    std::size_t findMany(std::string_view text, std::size_t matches, std::vector<ZynMatchRecord>& records);

    // Calls each(records) with groups() records for every match of text, in
    // order: the matches of one pass over the whole text, whatever their
    // number (the pattern is compiled with g). An `each` that returns false
    // ends the search.
    template <class Each>
    void forEach(std::string_view text, Each&& each);

    // Whether a match can depend on more than the few bytes before the
    // position it is tried at (a look-behind).
    bool looksFarBehind() const { return looksFarBehind_; }

private:
    ZynPatternState* state_ = nullptr;
    std::size_t groups_ = 1;
    // Whether a match can depend on the text before the start of a search.
    bool looksBehind_ = false;
    bool looksFarBehind_ = false;
};

// Offset of a record in the text it was found in.
inline std::size_t offsetIn(std::string_view text, const ZynMatchRecord& record)
{
    return static_cast<std::size_t>(reinterpret_cast<const char*>(record.start) - text.data());
}

// A search resumed after the matches a batch held starts a new text. Where
// nothing looks behind a match's start, a new search from the start of the
// first match not yet taken finds the same matches; otherwise the one batch
// grows until it holds every match.
template <class Each>
void Pattern::forEach(std::string_view text, Each&& each)
{
    std::vector<ZynMatchRecord> records;
    std::size_t capacity = 1024;
    std::size_t position = 0;
    std::size_t handed = 0;  // matches of the batch at `position` handed out already
    for (;;) {
        const std::string_view rest = text.substr(position);
        const std::size_t found = findMany(rest, capacity, records);
        const bool complete = found < capacity;
        std::size_t taken = found;
        bool grow = false;
        if (!complete) {
            const ZynMatchRecord* lastMatch = &records[(found - 1) * groups_];
            if (offsetIn(rest, *lastMatch) == rest.size()) {
                taken = found;  // the empty match at the end is the last one
            } else if (looksBehind_) {
                grow = true;
            } else {
                // The last match may be the non-empty one that follows an
                // empty match at the same start: both are searched again.
                taken = found - 1;
                const ZynMatchRecord* before = &records[(taken - 1) * groups_];
                if (before->length == 0 && before->start == lastMatch->start)
                    --taken;
            }
        }
        for (std::size_t k = handed; k < taken; ++k) {
            if constexpr (std::is_same_v<decltype(each(records.data())), bool>) {
                if (!each(&records[k * groups_]))
                    return;
            } else {
                each(&records[k * groups_]);
            }
        }
        if (grow) {
            // A larger batch from the same start repeats these matches first.
            handed = taken;
            capacity *= 2;
            continue;
        }
        if (complete || taken == found)
            return;
        position += offsetIn(rest, records[taken * groups_]);
        handed = 0;
    }
}

}  // namespace cli

#endif
