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

// One compiled pattern serves both the first match and every match: it is
// compiled with the option g, and the first match is a batch of one.
class Pattern {
public:
    // Throws zynch::error with the offset of a pattern error. Options are
    // the letters s, m, i and x.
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

    // The matches from the start of text, as many as `matches` records of
    // groups() each hold: the number found.
    std::size_t findMany(std::string_view text, std::size_t matches, std::vector<ZynMatchRecord>& records);

    // Calls each(records) with groups() records for every match of text, in
    // order: the matches of one pass over the whole text, whatever their
    // number. An `each` that returns false ends the search.
    template <class Each>
    void forEach(std::string_view text, Each&& each);

    // Whether no match, and no attempt at one, reaches past the line feed
    // that ends the line it starts on, nor looks behind more than the few
    // bytes \b and ^ see (judged from the pattern's text, conservatively).
    bool withinLines() const { return withinLines_; }

    // Whether a match can depend on the text before the start of a search
    // (conservatively, from the pattern's text).
    bool looksBehind() const { return looksBehind_; }

private:
    ZynPatternState* state_ = nullptr;
    std::size_t groups_ = 1;
    // Whether a match can depend on the text before the start of a search.
    bool looksBehind_ = false;
    bool looksFarBehind_ = false;
    bool withinLines_ = false;
};

// Offset of a record in the text it was found in.
inline std::size_t offsetIn(std::string_view text, const ZynMatchRecord& record)
{
    return static_cast<std::size_t>(reinterpret_cast<const char*>(record.start) - text.data());
}

// A search resumed after the matches a batch held starts a new text. Where
// nothing looks behind a match's start, a new search from the start of the
// first match not yet taken finds the same matches. Where only the few bytes
// before a position matter (\b, ^), the new search starts a little earlier
// and is taken from where it meets the first match not yet taken. A look-behind, or a search that does not meet, makes the batch of
// one search from the start grow until it holds every match.
template <class Each>
void Pattern::forEach(std::string_view text, Each&& each)
{
    constexpr std::size_t kLeadIn = 4096;
    std::vector<ZynMatchRecord> records;
    std::size_t capacity = 1024;
    std::size_t position = 0;    // where the next search starts
    std::size_t skip = 0;        // matches of that search handed out already
    std::size_t handed = 0;      // matches handed out in all
    std::size_t from = 0;        // a search from a lead-in: its matches before here are not taken
    bool check = false;          // its first match from there must be `expected`
    ZynMatchRecord expected{};
    bool whole = looksFarBehind_;
    for (;;) {
        const std::string_view rest = text.substr(position);
        const std::size_t found = findMany(rest, capacity, records);
        const bool complete = found < capacity;
        std::size_t first = skip;
        while (first < found && offsetIn(text, records[first * groups_]) < from)
            ++first;
        if (check) {
            if (first == found && !complete) {
                capacity *= 2;  // the lead-in alone filled the batch
                continue;
            }
            const ZynMatchRecord* met = first < found ? &records[first * groups_] : nullptr;
            if (met == nullptr || met->start != expected.start || met->length != expected.length) {
                whole = true;
                check = false;
                position = 0;
                from = 0;
                skip = handed;
                while (capacity <= handed)
                    capacity *= 2;
                continue;
            }
            check = false;
        }
        std::size_t taken = found;
        bool grow = false;
        if (!complete) {
            const ZynMatchRecord* lastMatch = &records[(found - 1) * groups_];
            if (offsetIn(rest, *lastMatch) == rest.size()) {
                taken = found;  // the empty match at the end is the last one
            } else if (whole) {
                grow = true;
            } else {
                // The last match may be the non-empty one that follows an
                // empty match at the same start: both are searched again.
                taken = found - 1;
                const ZynMatchRecord* before = &records[(taken - 1) * groups_];
                if (taken > first && before->length == 0 && before->start == lastMatch->start)
                    --taken;
                if (taken <= first) {
                    capacity *= 2;
                    continue;
                }
            }
        }
        for (std::size_t k = first; k < taken; ++k, ++handed) {
            if constexpr (std::is_same_v<decltype(each(records.data())), bool>) {
                if (!each(&records[k * groups_]))
                    return;
            } else {
                each(&records[k * groups_]);
            }
        }
        if (grow) {
            // A larger batch from the same start repeats these matches first.
            skip = taken;
            capacity *= 2;
            continue;
        }
        if (complete || taken == found)
            return;
        const ZynMatchRecord& next = records[taken * groups_];
        const std::size_t at = offsetIn(text, next);
        skip = 0;
        if (!looksBehind_) {
            position = at;
            continue;
        }
        expected = next;
        check = true;
        from = at;
        // Not within a character: every way of stepping through the text
        // passes a byte that is no continuation byte.
        position = at > kLeadIn ? at - kLeadIn : 0;
        while (position > 0 && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
            --position;
    }
}

}  // namespace cli

#endif
