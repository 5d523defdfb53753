// The automaton prefilter of the search: a lazy DFA over a language that
// contains every match of the pattern, which tells the search where no match
// can begin, so that the backtracker runs only where one may.
#ifndef ZYNCH_REGEX_DFA_H
#define ZYNCH_REGEX_DFA_H

#include <atomic>
#include <cstdint>

#include "regex/matcher.h"
#include "regex/pattern.h"

namespace zyn::regex {

// Tests only: how the search uses the automaton. Not part of any export.
enum class AutomatonTestMode : int32_t {
    Normal = 0,
    Off = 1,          // the search never builds or uses the automaton
    TinyCache = 2,    // a cache of a few states: resets all the time
    GiveUp = 3,       // every scan gives up at once
    Always = 4,       // used wherever it can be built, whether it pays or not
};
inline std::atomic<int32_t> automatonTestMode{0};

// Whether the backtracker may take exponential or high polynomial time on
// the program: a repeated group whose body repeats or branches, or two
// unbounded repeats in a row. Elsewhere a failed attempt costs little.
bool backtracksHard(const Node* nodes, int32_t count);

// The automaton of one compiled program in `size` bytes of the block at
// `storage`, as offsets from there (no alignment needed, nothing else refers
// to it). The bytes hold the automaton across searches: build() writes it,
// and a later search that knows the storage still belongs to the same
// compile (regex/work_area.h) uses it as it is.
class Automaton {
public:
    Automaton(uint8_t* storage, int32_t size) : base_(storage), size_(size) {}

    // Writes the automaton of the program. False: the program cannot be
    // modelled in the storage (or at all); the storage is then unused.
    bool build(const Block* block, const Matcher& matcher);
    // True when the storage holds an automaton that build() completed.
    bool built() const;
    // Marks the storage as holding no automaton because it would not pay,
    // so that later searches of the same compile do not ask again.
    void markUnused();
    bool markedUnused() const;
    // True when a match may be empty whatever the text around it: every
    // position may then begin one, and the automaton rules out nothing.
    bool emptyEverywhere() const;
    // True when one byte may complete a match (assertions aside).
    bool matchesOneByte() const;
    // True when every word of the language ends with a literal or one of a
    // few bytes: a search for those, then a backward scan, finds the starts
    // without a forward scan.
    bool hasTrailing() const;
    // How the search uses the automaton, kept with it: in full; only while
    // the trailing search pays (after that a scan gives up); or held back
    // until failed attempts show that it pays.
    enum class Use : int32_t { Full = 0, OnlyTrailing = 1, Standby = 2 };
    void setUse(Use use);
    Use use() const;

    // True when the search's filter, asked where no match is in progress,
    // proposed starts every few bytes, so that the scans stopped asking it.
    bool filterDense() const { return skipUseless_; }

    enum class Scan {
        NoMatch,   // no match begins in [from, end]
        Start,     // *start is the leftmost position where one may begin
        GaveUp,    // the cache ran out: nothing is known
    };
    // The search's own filter: the first position at or after q where a
    // match may begin, or null when there is none before the end.
    using Skip = const uint8_t* (*)(void* context, const uint8_t* q);

    // The leftmost position in [from, end] where a match may begin; text is
    // the start of the caller's text, end the end that the matcher sees.
    // skip (may be null) is asked where no match is in progress.
    Scan leftmostStart(const uint8_t* text, const uint8_t* from, const uint8_t* end, Skip skip, void* skipContext,
                       const uint8_t** start);

private:
    int32_t forward(const uint8_t* text, const uint8_t* from, const uint8_t* end, Skip skip, void* skipContext,
                    bool* gaveUp);
    int32_t backward(const uint8_t* text, const uint8_t* from, const uint8_t* at, const uint8_t* end,
                     bool* gaveUp);
    int32_t startState(bool reverse, int32_t context, bool* gaveUp);
    int32_t step(int32_t state, int32_t byteClass, bool* gaveUp);
    int32_t addState(int32_t ids, int32_t count, int32_t flags, bool* gaveUp);
    void resetCache();
    const uint8_t* nextTrailing(const uint8_t* from, const uint8_t* end) const;
    bool bind();
    bool startClean();
    void findTrailing();

    uint8_t* base_;
    int32_t size_;
    int32_t resets_ = 0;
    int64_t skipCalls_ = 0;
    int64_t skipDistance_ = 0;
    bool skipUseless_ = false;
    bool bound_ = false;
    bool unlimitedResets_ = false;
    // The trailing search, while it moves far enough per backward scan.
    int32_t trailKind_ = 0;
    int32_t trailCount_ = 0;
    bool trailOnly_ = false;
    bool trailConfirm_ = false;
    bool trailUseless_ = false;
    int64_t trailRounds_ = 0;
    int64_t trailDistance_ = 0;
    // Copies of the header words the scans use.
    int32_t classes_ = 0;
    int32_t nfa_ = 0;
    int32_t nfaCount_ = 0;
    int32_t classMap_ = 0;
    int32_t limit_ = 0;
    // Candidate starts the last backward scan found, as distances before
    // `windowEnd_` (bits in the storage): the next start after a failed
    // attempt comes from there without a new scan.
    static constexpr int32_t kWindow = 512;
    const uint8_t* windowFrom_ = nullptr;
    const uint8_t* windowEnd_ = nullptr;
    const uint8_t* windowTextEnd_ = nullptr;
};

}  // namespace zyn::regex

#endif
