// The backtracking matcher: decides whether the program of a compiled
// pattern matches at one start position, and where its groups lie.
//
// Every node is matched by a handler at the current position, and the rest
// of the program (the continuation) by a nested call, so the choice points
// are the handlers' own frames on the calling thread's stack; nodes without
// a choice point follow one another in one frame, each charged the level its
// nested call would take. The nesting is bounded twice: by the pattern's
// match limit, as documented, and by the stack left on the stack the search
// runs on (frame/thread_stack.h). A branch that would go deeper than either
// allows fails like a mismatch, so no pattern and subject can overflow the
// stack, whatever the limit.
#ifndef ZYNCH_REGEX_MATCHER_H
#define ZYNCH_REGEX_MATCHER_H

#include <cstdint>
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
#include <atomic>
#endif

#include "regex/classes.h"
#include "regex/pattern.h"

namespace zyn::regex {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz builds only: the nested calls the matcher may still make until the
// fuzz target sets a new amount. A pattern that backtracks exponentially
// takes longer than the fuzzer's timeout over a few bytes; once the amount
// is spent every branch fails, as at the match limit, and the target skips
// the checks that compare such a search with another.
inline std::atomic<int64_t> fuzzWorkLeft{INT64_MAX};
#endif

// The matcher's per-search context.
struct ZynMatchContext {
    int32_t node;     // next node to match
    int32_t endNode;  // where the current program ends
    int32_t flags;    // options word in force
    int32_t notEmpty;  // nonzero: a whole match of length 0 is rejected
    int32_t groupCount;
    int32_t depthLeft;
    int32_t format;
    const uint8_t* textStart;
    const Node* nodes;
    CaptureEntry* captures;
    GroupRecord* groups;
};

// Stack kept free below a frame that passes the stack check, for what runs
// until the next check: the deepest chain of handler frames between two
// nested matches with the leaf calls they make (measured in
// tests/test_stack.cpp), and the capture copies of assertion, condition and
// once-only handlers, which Matcher adds per pattern. Sanitizer builds take
// several times the frames.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr uintptr_t kStepStack = 6 * 1024;
#else
inline constexpr uintptr_t kStepStack = 2 * 1024;
#endif

// Which ASCII bytes the class or character type at node `item` accepts
// under the options word `flags`: bit b of bits[b >> 6].
struct ItemAsciiSet {
    int32_t item;
    int32_t flags;
    uint64_t bits[2];
};

// Whether the ASCII byte b, a one-byte character, is accepted by the
// one-character item at node `item` under `flags` (classes included).
bool itemAcceptsAscii(const Node* nodes, int32_t item, uint8_t b, int32_t flags);
// The same for any one character: its value, its length in bytes and its
// first byte (items other than NodeChar and NodeAnyByte).
bool itemAcceptsCharacter(const Node* nodes, int32_t item, uint32_t value, int length, uint8_t first, int32_t flags);
// Whether the group opened at `open`, entered under `flags`, is a character
// union: a plain or capturing group each of whose alternatives is one
// character item, under those same options. Repeating one is repeating an
// item that accepts what any of them accepts.
bool isCharacterUnion(const Node* nodes, int32_t open, int32_t flags);

class Matcher {
public:
    // A matcher over the whole text [text, text + ...) for one search;
    // firstTopLevelBar is the program's first top-level NodeAlt, or -1
    // (-2: not known, the matcher finds it).
    Matcher(Block* block, const uint8_t* text, int32_t firstTopLevelBar = -2);

    // One match attempt at start with `remaining` bytes of text after it.
    // On success capture entry 0 and the groups describe the match.
    bool attempt(const uint8_t* start, int32_t remaining);

    void setNotEmpty(bool on) { ctx_.notEmpty = on ? 1 : 0; }
    // Where the current search of the driver began (see the implicit
    // line-start anchor).
    void setSearchStart(const uint8_t* start) { searchStart_ = start; }
    // The end of the caller's text when the search looks at a shorter part
    // of it (the text up to the last required literal). Once-only bodies
    // still see the whole text, since they commit to the first way they
    // match, which may reach past that part.
    void setWholeTextEnd(const uint8_t* end) { wholeEnd_ = end; }

    // Whether the character at q is a start of a character when the text is
    // read character by character from `from`, with the text ending at end.
    static bool isCharStart(const uint8_t* q, const uint8_t* from, const uint8_t* end);

    // The search may skip start positions after a failed attempt: when the
    // program begins (after zero-width anchors) with a greedy unbounded
    // repeat of `item`, set here, no attempt inside the run that repeat
    // covered can succeed either. leadRunEnd() is where that run ended in
    // the last attempt, or null when it is not known.
    void setLeadItem(int32_t item) { leadItem_ = item; }
    const uint8_t* leadRunEnd() const { return leadRunEnd_; }

    // Sets built before the search (the search plan keeps them), so that
    // short searches need not first test each item kUsesBeforeBuilding
    // times the slow way. At most kAsciiSets are taken.
    void seedAsciiSets(const ItemAsciiSet* sets, int32_t count);
    static constexpr int kAsciiSets = 8;

    const Node* nodes() const { return ctx_.nodes; }
    int32_t nodeCount() const { return nodeCount_; }

    // Whether the stack left below the caller is too little for another
    // level: recursive analyses of the program give up there too.
    bool stackLow() const;
    // Whether a start inside the last run of the lead item sees the same
    // run end: when the starts step by characters, or the run was made of
    // one-byte units. Stepping by bytes, a start inside a multi-byte
    // character reads its continuation bytes as characters of their own.
    bool runEndHoldsForLaterStarts(bool singleBytes) const { return singleBytes || ctx_.format == 1; }
    // Bytes kept free below the last frame that passes stackLow().
    uintptr_t stackReserve() const { return stackReserve_; }

private:
    bool match(const uint8_t* t, int32_t left);
    bool step(const uint8_t* t, int32_t left);
    // One level of the depth limit for a node that step() matches in its
    // own frame: false where the nested call would have failed.
    bool chargeLevel()
    {
        if (ctx_.depthLeft == 0)
            return false;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        if (fuzzWorkLeft.fetch_sub(1, std::memory_order_relaxed) <= 0)
            return false;
#endif
        --ctx_.depthLeft;
        return true;
    }
    bool restoreDepth(int32_t depth, bool matched)
    {
        ctx_.depthLeft = depth;
        return matched;
    }
    bool complete(const uint8_t* t);

    int32_t unitLength(int32_t item, const uint8_t* t, int32_t left) const;
    bool repeatItem(int32_t item, int32_t rep, const uint8_t* t, int32_t left, int32_t wholeCapture = -1);
    const uint8_t* giveBack(int32_t item, const uint8_t* from, const uint8_t* p, const uint8_t* end,
                            bool singleBytes, int32_t count) const;

    bool enterGroup(int32_t open, const uint8_t* t, int32_t left);
    // A capturing group, not repeated, whose body is one item with or
    // without a quantifier, under the options in force: matched without its
    // group record, the capture set to each extent the item tries.
    bool isOneItemBody(int32_t open, int32_t end) const;
    bool oneItemCapture(int32_t open, int32_t end, const uint8_t* t, int32_t left);
    bool groupEnd(int32_t end, const uint8_t* t, int32_t left);
    bool bodyLoop(int32_t open, int32_t end, int32_t serial, const uint8_t* t, int32_t left, int32_t bodyFlags);
    bool condBranch(int32_t open, int32_t end, int32_t serial, const uint8_t* t, int32_t left, int32_t bodyFlags);
    bool leaveGroup(int32_t end, const uint8_t* t, int32_t left);

    bool lookaround(int32_t open, const uint8_t* t, int32_t left);
    bool runBody(int32_t open, int32_t end, const uint8_t* t, int32_t left);
    bool onceGroup(int32_t open, const uint8_t* t, int32_t left);
    bool onceGreedy(int32_t open, int32_t end, const uint8_t* t, int32_t left, int32_t minLeft, int32_t maxLeft);
    bool onceLazy(int32_t open, int32_t end, const uint8_t* t, int32_t left, int32_t minimum, int32_t maximum);
    bool onceRepetition(int32_t open, int32_t end, const uint8_t* t, int32_t left, int32_t* consumed);

    // Which ASCII bytes a class or character type accepts, built once the
    // item has been tested often enough in this search to pay for it, and
    // the same set in the forms the run scans take, built on first use.
    struct AsciiSet {
        int32_t item;
        int32_t flags;
        int32_t uses;
        bool built;
        bool rowsBuilt;
        uint64_t bits[2];
        alignas(16) uint8_t rows[16];  // bit h of rows[l]: byte 0xhl is a member (h < 8)
    };
    // What the continuation of a repeat must begin with, when its first
    // node says so: positions where it cannot begin need no nested call.
    struct ContinuationGuard {
        int32_t byte = -1;                // a literal byte under the repeat's options
        int32_t item = -1;                // or a one-character item that must accept the next character
        const uint64_t* ascii = nullptr;  // that item's ASCII set, once built
        AsciiSet* set = nullptr;          // and its entry
    };
    // What a repeat works out once per search: its item's ASCII set and the
    // first node of its continuation that rules out positions (-1: none).
    struct RepeatPlan {
        int32_t rep = -1;
        int32_t flags = 0;
        int32_t endNode = 0;
        int32_t guardNode = -1;
        AsciiSet* itemSet = nullptr;
        AsciiSet* guardSet = nullptr;
        bool complete = true;  // every set it needs is built, so it may be kept
    };
    RepeatPlan planRepeat(int32_t item, int32_t rep, int32_t flags) const;
    RepeatPlan repeatPlan(int32_t item, int32_t rep, int32_t flags) const;
    ContinuationGuard continuationGuard(const RepeatPlan& plan, int32_t heldCapture) const;
    static bool guardRejectsByte(const ContinuationGuard& guard, uint8_t b, int32_t flags);
    // The last q in (floor, from] where the guard's byte test lets the
    // continuation begin, or floor; the text before floor is readable.
    const uint8_t* lastAllowed(const ContinuationGuard& guard, const uint8_t* floor, const uint8_t* from,
                               int32_t flags) const;
    bool guardAllows(const ContinuationGuard& guard, const uint8_t* p, const uint8_t* end, int32_t flags) const;

    // The repeat after a group's end node: once, greedy, when there is none.
    struct GroupRepeat {
        int32_t minimum = 1;
        int32_t maximum = 1;
        bool lazy = false;
    };
    GroupRepeat groupRepeat(int32_t end) const;
    int32_t groupExit(int32_t end) const;
    const uint8_t* charsBefore(const uint8_t* t, int32_t count, const uint8_t* end) const;
    bool assertHolds(int32_t kind, const uint8_t* t, int32_t left) const;
    AsciiSet* asciiEntry(int32_t item) const;
    const uint64_t* asciiSet(int32_t item) const
    {
        const AsciiSet* set = asciiEntry(item);
        return set != nullptr ? set->bits : nullptr;
    }
    // The set as ByteSet::low lays it out, for the 16-byte tests.
    static const uint8_t* rowsOf(AsciiSet& set);
    // How far from p, up to `most` bytes, a run of the set's ASCII bytes goes.
    static int32_t asciiRunLength(AsciiSet& set, const uint8_t* p, int32_t most);
    int32_t widePageLength(int set, int32_t item, const uint8_t* t, int32_t left) const;

    ZynMatchContext ctx_;
    int32_t nodeCount_;
    int32_t options_;
    const uint8_t* blockStart_;
    const uint8_t* attemptStart_ = nullptr;
    const uint8_t* searchStart_ = nullptr;
    const uint8_t* wholeEnd_ = nullptr;
    const uint8_t* matchEnd_ = nullptr;  // where the last completed program ended
    uintptr_t stackFloor_;
    uintptr_t stackReserve_;
    int32_t firstTopLevelBar_ = -1;
    int32_t leadItem_ = -1;
    const uint8_t* leadRunEnd_ = nullptr;

    static constexpr int32_t kUsesBeforeBuilding = 64;
    // Only the first asciiSetCount_ are in use (and initialised).
    mutable AsciiSet asciiSets_[kAsciiSets];
    mutable int32_t asciiSetCount_ = 0;
    // Plans kept by repeat node (a power of two of them).
    static constexpr int32_t kRepeatPlans = 4;
    mutable RepeatPlan repeatPlans_[kRepeatPlans];
    // In the block, below the room of the cached search plan; null where
    // the pattern's groups leave too little (see the constructor).
    WidePages* widePages_ = nullptr;
};

}  // namespace zyn::regex

#endif
