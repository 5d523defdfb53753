// The search driver: chooses the start positions, runs one match attempt per
// position and copies the results out; and the find exports around it.
//
// What the driver knows before the first attempt is the pattern's start
// plan (regex/start_plan.h), built on the first search of a compile and
// kept in the block. Every shortcut only saves work: an attempt is skipped
// only where it could not succeed (a position too far from every anchor
// literal, a byte that no match can begin with, a position that is not a
// line start for a line-anchored pattern, a position where the automaton of
// regex/dfa.h shows that no match can begin), so the results are those of
// trying every start position in turn.
#include <cstring>
#include <new>
#include <type_traits>

#include "frame/impls.h"
#include "regex/dfa.h"
#include "regex/matcher.h"
#include "regex/program.h"
#include "regex/search.h"
#include "regex/start_plan.h"
#include "strings/pattern_scan.h"
#include "strings/search.h"
#include "strings/utf8.h"

namespace zyn::regex {

namespace {

// Nested steps of a match of one literal alternative, with room to spare.
constexpr int32_t kLiteralMatchDepth = 8;

// A view that owns nothing: bytes points into the pattern block, at a caller's single byte, or at
// the byte inside an Anchor.
struct Literal {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
};

Literal literalOf(const Block* block, const Node& node, uint8_t* single)
{
    if (node.kind == NodeString)
        return {stringBytes(block, node), stringLength(node)};
    *single = static_cast<uint8_t>(node.a);
    return {single, 1};
}

int32_t findLiteral(const uint8_t* text, int32_t length, Literal literal, bool ignoreCase)
{
    if (ignoreCase)
        return scan::findFolded(text, length, literal.bytes, literal.length);
    if (literal.length == 1)
        return search::findC(text, length, literal.bytes[0]);
    return search::find(text, length, literal.bytes, literal.length);
}

int32_t findLiteralLast(const uint8_t* text, int32_t length, Literal literal, bool ignoreCase)
{
    if (ignoreCase)
        return scan::findRevFolded(text, length, literal.bytes, literal.length);
    if (literal.length == 1)
        return search::findRevC(text, length, literal.bytes[0]);
    return search::findRev(text, length, literal.bytes, literal.length);
}

// No automaton for the compile.
constexpr Automaton::Use kNoAutomaton = static_cast<Automaton::Use>(-1);

static_assert(std::is_trivially_destructible_v<Matcher>);

// The first occurrence of `literal` in [src, src + limit) that begins a
// character of the text [src, end), or -1: in format 1 an occurrence inside
// a multi-byte character is not a start position.
int32_t firstOccurrence(const uint8_t* src, const uint8_t* end, int32_t limit, Literal literal, bool ignoreCase,
                        int32_t format)
{
    for (int32_t from = 0; from < limit;) {
        const int32_t hit = findLiteral(src + from, limit - from, literal, ignoreCase);
        if (hit < 0)
            return -1;
        const int32_t at = from + hit;
        if (format != 1 || Matcher::isCharStart(src + at, src, end))
            return at;
        from = at + 1;
    }
    return -1;
}

// A program of one literal, searched for once, is answered by the substring
// search alone, before any plan or work area is looked at. The matcher would
// spend two levels of the match limit on it (the literal and the program
// end), so a lower limit leaves it to the general search, which fails.
bool loneLiteral(const Block* block, const uint8_t* src, int32_t srcLen, ZynMatchRecord* records, int32_t* ioCount,
                 ZynStatus* status)
{
    const Header& header = block->header;
    const Node& node = nodeArray(block)[0];
    if (header.nodeCount != 1 || (node.kind != NodeChar && node.kind != NodeString) ||
        (header.options & OptionGlobal) != 0 || header.matchLimit < 2)
        return false;
    uint8_t single = 0;
    const Literal literal = literalOf(block, node, &single);
    const int32_t at = firstOccurrence(src, src + srcLen, srcLen, literal, (header.options & OptionIgnoreCase) != 0,
                                       header.format);
    if (at < 0) {
        *ioCount = 0;
        *status = StatusOk;
        return true;
    }
    const int32_t groups = header.groupCount;
    const int32_t n = *ioCount < groups ? *ioCount : groups;
    records[0] = {src + at, literal.length};
    for (int32_t k = 1; k < n; ++k)
        records[k] = {nullptr, -1};
    *ioCount = n;
    *status = n < groups ? StatusRecordsTruncated : StatusOk;
    return true;
}

class Driver {
public:
    Driver(Block* block, const StartPlan& plan, const CompileIdentity& identity, const uint8_t* src,
           int32_t srcLen)
        : block_(block), header_(block->header), nodes_(nodeArray(block)), plan_(plan), identity_(identity),
          src_(src), length_(srcLen)
    {
        for (int32_t k = 0; k < plan.anchorCount; ++k) {
            anchorNext_[k] = -2;
            anchorRunStart_[k] = -1;
        }
    }

    ZynStatus run(ZynMatchRecord* records, int32_t* ioCount, bool allGroups);

private:
    bool boundByTrailingLiteral();
    ZynStatus literalAlternatives(ZynMatchRecord* records, int32_t* ioCount);
    Literal anchorLiteral(const PlanAnchor& anchor) const;
    const uint8_t* nextCandidate(const uint8_t* q, const uint8_t* from, const uint8_t* end);
    const uint8_t* nextLiteral(const uint8_t* q, const uint8_t* end);
    int32_t startInRun(int32_t k, int32_t at, int32_t length);
    bool searchFrom(const uint8_t* from, int32_t left, const uint8_t** matchStart);
    void openAutomaton();
    void prepareAutomaton();
    // At the first start that the filters leave: a search of a short text
    // often has none, and then pays nothing for the automaton.
    void prepareAutomatonOnce()
    {
        if (!automatonPrepared_) {
            automatonPrepared_ = true;
            prepareAutomaton();
        }
    }
    Automaton::Use automatonUse() const;
    const uint8_t* automatonStart(const uint8_t* q, const uint8_t* from, const uint8_t* end, bool* none);
    static const uint8_t* skipToCandidate(void* driver, const uint8_t* q);
    void literalMatch(const uint8_t* at);
    int32_t copyRecords(ZynMatchRecord* records, int32_t first, int32_t count) const;
    bool onlyAssertions();
    int32_t stepAt(const uint8_t* p, const uint8_t* end) const;

    Matcher& matcher();

    Block* block_;
    const Header& header_;
    const Node* nodes_;
    const StartPlan& plan_;
    const CompileIdentity& identity_;
    // The matcher is set up at the first start worth an attempt: many
    // searches of short subjects never reach one.
    Matcher* matcher_ = nullptr;
    alignas(Matcher) unsigned char matcherRoom_[sizeof(Matcher)];
    const uint8_t* wholeTextEnd_ = nullptr;
    int8_t onlyAssertions_ = -1;  // not yet known
    const uint8_t* src_;
    int32_t length_;  // the text searched: shortened by the trailing literal
    // Per anchor: its next occurrence found, -1 none left, -2 not searched;
    // for a literal after a run, where the run before it begins (-1: not
    // yet known).
    int32_t anchorNext_[StartPlan::kMaxAnchors];
    int32_t anchorRunStart_[StartPlan::kMaxAnchors];

    // The automaton prefilter, when the pattern has one and it pays. It
    // lives in the free group records, kept from one search to the next.
    Automaton automatonStore_{nullptr, 0};
    Automaton* automaton_ = nullptr;
    bool automatonHeld_ = false;
    bool forced_ = false;  // tests: no check of whether it pays
    bool automatonPrepared_ = false;
    int32_t automatonRoom_ = 0;
    const uint8_t* skipFrom_ = nullptr;
    const uint8_t* skipEnd_ = nullptr;
    // Attempts at starts the automaton allowed that failed, and the starts
    // it ruled out: an automaton that rules out few starts costs more than
    // it saves, and is dropped for the rest of the search.
    int64_t automatonFailures_ = 0;
    int64_t automatonSkipped_ = 0;
    int64_t automatonCalls_ = 0;
    bool hard_ = false;  // the backtracker may take very long where it fails
    // A failed attempt costs a few steps: no hard backtracking, look-arounds
    // or back-references, and a match begins with an ASCII byte.
    bool cheapAttempts_ = false;
    // An automaton held back, and the attempts without it that failed and
    // succeeded: when most fail, it is taken up.
    Automaton* standby_ = nullptr;
    int64_t plainFailures_ = 0;
    int64_t matches_ = 0;

    // The last occurrence the literal set found, and which literal of the
    // set it is: the first, in the pattern's order, of those that occur
    // there.
    const uint8_t* literalHit_ = nullptr;
    int32_t literalWhich_ = -1;
    // The program is the set's literals in alternation, in that order, and
    // the match limit leaves room for the two steps of such a match (or
    // does not apply): an occurrence is the match the backtracker would
    // find.
    bool literalsAreAlternatives_ = false;
};

Matcher& Driver::matcher()
{
    if (matcher_ != nullptr)
        return *matcher_;
    matcher_ = ::new (static_cast<void*>(matcherRoom_)) Matcher(block_, src_, plan_.firstTopLevelBar);
    matcher_->setLeadItem(plan_.leadItem);
    matcher_->seedAsciiSets(plan_.asciiSets, plan_.asciiSetCount);
    if (wholeTextEnd_ != nullptr)
        matcher_->setWholeTextEnd(wholeTextEnd_);
    return *matcher_;
}

bool Driver::boundByTrailingLiteral()
{
    if (plan_.trailingLiteral < 0)
        return true;
    const Node& node = nodes_[plan_.trailingLiteral];
    uint8_t single = 0;
    const Literal literal = literalOf(block_, node, &single);
    const int32_t at = findLiteralLast(src_, length_, literal, (requiredLiteralOptions(node) & OptionIgnoreCase) != 0);
    wholeTextEnd_ = src_ + length_;
    length_ = at < 0 ? 0 : at + literal.length;
    // Every match holds the literal: without it there is none.
    return at >= 0;
}

ZynStatus Driver::literalAlternatives(ZynMatchRecord* records, int32_t* ioCount)
{
    const bool ignoreCase = (header_.options & OptionIgnoreCase) != 0;
    const uint8_t* end = src_ + length_;
    int32_t best = -1;
    int32_t bestLength = 0;
    for (int32_t i = 0; i < header_.nodeCount; i += 2) {
        uint8_t single = 0;
        const Literal literal = literalOf(block_, nodes_[i], &single);
        // Only an occurrence before the best so far can win.
        const int32_t span = best < 0 ? length_ : best - 1 + literal.length;
        const int32_t at = firstOccurrence(src_, end, span < length_ ? span : length_, literal, ignoreCase, header_.format);
        if (at >= 0) {
            best = at;
            bestLength = literal.length;
        }
    }
    if (best < 0) {
        *ioCount = 0;
        return StatusOk;
    }
    // Groups can remain from an optional assertion the compiler dropped
    // ("(?=(a))?b|c"): they never take part, as in the general search.
    const int32_t groups = header_.groupCount;
    const int32_t n = *ioCount < groups ? *ioCount : groups;
    records[0] = {src_ + best, bestLength};
    for (int32_t k = 1; k < n; ++k)
        records[k] = {nullptr, -1};
    *ioCount = n;
    return n < groups ? StatusRecordsTruncated : StatusOk;
}

// Bytes from one start to the next: a whole character in format 1, otherwise 1. At the end of the
// text it also gives 1, which lets run drive left below zero and stop.
int32_t Driver::stepAt(const uint8_t* p, const uint8_t* end) const
{
    if (header_.format != 1 || p >= end || *p < 0x80)
        return 1;
    uint32_t value = 0;
    return utf8::decode(p, static_cast<size_t>(end - p), &value);
}

Literal Driver::anchorLiteral(const PlanAnchor& anchor) const
{
    return {anchor.bytes < 0 ? &anchor.single : blockBytes(block_) + anchor.bytes, anchor.length};
}

// The first start at or after `at` for anchor k, a literal after a leading
// run: in the run of the anchor's set that ends at an occurrence, at least
// the run's minimum before it; -1 when none is left. Starts only grow
// during a search, so the run found for an occurrence stays valid.
int32_t Driver::startInRun(int32_t k, int32_t at, int32_t length)
{
    const PlanAnchor& anchor = plan_.anchors[k];
    int32_t& next = anchorNext_[k];
    int32_t& runStart = anchorRunStart_[k];
    for (;;) {
        if (next == -1)
            return -1;
        if (next - anchor.offset < at) {
            const int32_t from = at + anchor.offset;
            const int32_t hit =
                from > length ? -1 : findLiteral(src_ + from, length - from, anchorLiteral(anchor), anchor.ignoreCase);
            next = hit < 0 ? -1 : from + hit;
            runStart = -1;
            continue;
        }
        if (runStart < 0) {
            int32_t r = next;
            while (r > at && anchor.inRun(src_[r - 1]))
                --r;
            runStart = r;
        }
        const int32_t start = runStart > at ? runStart : at;
        if (next - start >= anchor.offset)
            return start;
        // No start up to here reaches this occurrence with a long enough run.
        at = next - anchor.offset + 1;
    }
}

const uint8_t* Driver::nextLiteral(const uint8_t* q, const uint8_t* end)
{
    const int32_t at = static_cast<int32_t>(q - src_);
    const int32_t length = static_cast<int32_t>(end - src_);
    int32_t best = -1;
    for (int32_t k = 0; k < plan_.anchorCount; ++k) {
        const PlanAnchor& anchor = plan_.anchors[k];
        if (anchor.afterRun) {
            const int32_t start = startInRun(k, at, length);
            if (start >= 0 && (best < 0 || start < best))
                best = start;
            continue;
        }
        int32_t& next = anchorNext_[k];
        if (next == -1)
            continue;
        if (next - anchor.offset < at) {
            // A look-behind's literal lies before the start.
            const int32_t from = at + anchor.offset > 0 ? at + anchor.offset : 0;
            const int32_t hit =
                from > length ? -1 : findLiteral(src_ + from, length - from, anchorLiteral(anchor), anchor.ignoreCase);
            next = hit < 0 ? -1 : from + hit;
            if (hit < 0)
                continue;
        }
        const int32_t earliest = next - anchor.maxOffset > at ? next - anchor.maxOffset : at;
        if (best < 0 || earliest < best)
            best = earliest;
    }
    return best < 0 ? nullptr : src_ + best;
}

const uint8_t* Driver::nextCandidate(const uint8_t* q, const uint8_t* from, const uint8_t* end)
{
    for (;;) {
        if (plan_.lineStartsOnly && q != from && q[-1] != '\n') {
            const int32_t lf = search::findC(q, static_cast<int32_t>(end - q), '\n');
            if (lf < 0)
                return nullptr;
            q += lf + 1;
        }
        if (q >= end)
            return q == end && plan_.canBeEmpty ? q : nullptr;
        if (plan_.literalSetAt >= 0) {
            // Where a literal of the set occurs, the prefix filter and the
            // anchors (the same literals) pass too.
            if (q != literalHit_) {
                const int32_t hit = scan::findLiterals(q, static_cast<int32_t>(end - q),
                                                       blockBytes(block_) + plan_.literalSetAt, blockBytes(block_),
                                                       &literalWhich_);
                if (hit < 0)
                    return nullptr;
                literalHit_ = q + hit;
                if (hit > 0) {
                    q += hit;
                    continue;
                }
            }
        } else if (plan_.prefixes.width > 0) {
            const int32_t hit = scan::findPrefixes(q, static_cast<int32_t>(end - q), plan_.prefixes);
            if (hit < 0)
                return nullptr;
            if (hit > 0) {
                q += hit;
                continue;
            }
        }
        if (plan_.anchorCount > 0 && plan_.literalSetAt < 0) {
            const uint8_t* hit = nextLiteral(q, end);
            if (hit == nullptr)
                return nullptr;
            if (hit != q) {
                q = hit;
                continue;
            }
        }
        if (plan_.useFirst && !plan_.firstHas(*q)) {
            int32_t hit = -1;
            const int32_t left = static_cast<int32_t>(end - q);
            if (plan_.firstCount == 1) {
                hit = search::findC(q, left, plan_.firstList[0]);
            } else if (plan_.firstCount > 1) {
                hit = search::findCAny(q, left, plan_.firstList, plan_.firstCount);
            } else {
                const int32_t after = scan::findInSet(q + 1, left - 1, plan_.firstSet);
                hit = after < 0 ? -1 : after + 1;
            }
            if (hit < 0)
                return nullptr;
            q += hit;
            continue;
        }
        if (header_.format == 1 && !Matcher::isCharStart(q, from, end)) {
            ++q;
            continue;
        }
        return q;
    }
}

bool Driver::searchFrom(const uint8_t* from, int32_t left, const uint8_t** matchStart)
{
    const uint8_t* end = from + left;
    if (plan_.mode == FirstPositionOnly) {
        *matchStart = from;
        bool none = false;
        prepareAutomatonOnce();
        if (automaton_ != nullptr && automatonStart(from, from, end, &none) != from)
            return false;
        matcher().setSearchStart(from);
        return matcher_->attempt(from, left);
    }
    for (const uint8_t* q = from;;) {
        q = nextCandidate(q, from, end);
        if (q == nullptr)
            return false;
        prepareAutomatonOnce();
        const bool allowed = automaton_ != nullptr;
        if (allowed) {
            bool none = false;
            const uint8_t* start = automatonStart(q, from, end, &none);
            if (none)
                return false;
            if (start > q) {
                q = start;
                continue;
            }
        }
        if (q == literalHit_ && literalsAreAlternatives_) {
            literalMatch(q);
            *matchStart = q;
            return true;
        }
        matcher().setSearchStart(from);
        if (matcher_->attempt(q, static_cast<int32_t>(end - q))) {
            *matchStart = q;
            ++matches_;
            return true;
        }
        if (allowed && ++automatonFailures_ > 64 && automatonSkipped_ < automatonFailures_ && !forced_) {
            automaton_ = nullptr;
        } else if (!allowed && standby_ != nullptr && ++plainFailures_ > 64 && plainFailures_ > 4 * matches_) {
            automaton_ = standby_;
            standby_ = nullptr;
        }
        if (q >= end)
            return false;
        const uint8_t* next = q + stepAt(q, end);
        const uint8_t* runEnd = matcher_->leadRunEnd();
        q = runEnd != nullptr && runEnd > next ? runEnd : next;
    }
}

void Driver::openAutomaton()
{
    int32_t size = 0;
    Span room;
    automatonHeld_ = openCache(block_, CacheKind::Automaton, identity_, &room, &size);
    if (room.size <= 0 || (automatonHeld_ && size != room.size))
        return;
    automatonRoom_ = room.size;
    automatonStore_ = Automaton(reinterpret_cast<uint8_t*>(block_) + room.offset, room.size);
}

void Driver::prepareAutomaton()
{
    const auto mode = static_cast<AutomatonTestMode>(automatonTestMode.load(std::memory_order_relaxed));
    if (automatonRoom_ == 0 || mode == AutomatonTestMode::Off)
        return;
    forced_ = mode == AutomatonTestMode::Always || mode == AutomatonTestMode::TinyCache;
    // What is decided once per compile is stamped with it: an automaton, a
    // program that has none, or one for which it would not pay.
    if (automatonHeld_ && automatonStore_.markedUnused() && !forced_)
        return;
    if (!automatonHeld_ || (forced_ && automatonStore_.markedUnused())) {
        const Automaton::Use use = forced_ ? Automaton::Use::Full : automatonUse();
        // Exact three-byte characters cost a sweep of the code points that
        // only a long text repays (tests force the automaton to check them).
        // The automaton is kept for the compile, so a first search of a
        // short text leaves the coarser form to later ones too.
        constexpr int32_t kExactLongCharactersText = 64 * 1024;
        const bool exact = forced_ || length_ >= kExactLongCharactersText;
        if (use == kNoAutomaton || !automatonStore_.build(block_, matcher(), exact) ||
            (use == Automaton::Use::OnlyTrailing && !automatonStore_.hasTrailing()))
            automatonStore_.markUnused();
        else
            automatonStore_.setUse(use);
        sealCache(block_, CacheKind::Automaton, identity_, automatonRoom_);
    }
    if (!automatonStore_.built())
        return;
    hard_ = backtracksHard(nodes_, header_.nodeCount);
    cheapAttempts_ = !hard_ && plan_.first[2] == 0 && plan_.first[3] == 0;
    for (int32_t i = 0; i < header_.nodeCount && cheapAttempts_; ++i)
        cheapAttempts_ = !isLookaround(nodes_[i].kind) && nodes_[i].kind != NodeBackRef;
    // A language that one byte may complete rules out little more than the
    // first-byte filter, which costs less, unless attempts may be slow.
    if (!forced_ && (automatonStore_.emptyEverywhere() || (automatonStore_.matchesOneByte() && !hard_))) {
        automatonStore_.markUnused();
        return;
    }
    if (forced_)
        automatonStore_.setUse(Automaton::Use::Full);
    if (automatonStore_.use() == Automaton::Use::Standby)
        standby_ = &automatonStore_;
    else
        automaton_ = &automatonStore_;
}

Automaton::Use Driver::automatonUse() const
{
    // A literal (with its options), or literals in alternation, are found
    // faster by the literal searches than any automaton would.
    const int32_t count = header_.nodeCount;
    const bool literalFilter = plan_.anchorCount > 0 || plan_.prefixes.width > 0;
    if (count == 0 || (header_.literalStart == LiteralStartAlternatives && literalFilter))
        return kNoAutomaton;
    bool literal = true;
    for (int32_t i = 0; i < count && literal; ++i)
        literal = nodes_[i].kind == NodeChar || nodes_[i].kind == NodeString || nodes_[i].kind == NodeSetOptions;
    if (literal)
        return kNoAutomaton;
    // Where the filters leave few starts (anchor literals or the prefix
    // filter of many, line starts, up to three first bytes) and a failed
    // attempt costs little, the attempts are cheaper than the scans that
    // would rule them out, unless most of them fail: behind a literal
    // filter the automaton waits for that. Elsewhere the search for what
    // every match ends with may still pay, as each attempt may run far.
    const bool fewStarts = literalFilter || plan_.lineStartsOnly || (plan_.useFirst && plan_.firstCount > 0);
    if (!fewStarts || backtracksHard(nodes_, count))
        return Automaton::Use::Full;
    if (literalFilter)
        return Automaton::Use::Standby;
    return header_.literalStart == LiteralStartAlternatives ? kNoAutomaton : Automaton::Use::OnlyTrailing;
}

const uint8_t* Driver::skipToCandidate(void* driver, const uint8_t* q)
{
    Driver* d = static_cast<Driver*>(driver);
    return d->nextCandidate(q, d->skipFrom_, d->skipEnd_);
}

// The leftmost start at or after q where the automaton allows a match, or
// q itself when it does not know; *none when no match can begin in [q, end].
const uint8_t* Driver::automatonStart(const uint8_t* q, const uint8_t* from, const uint8_t* end, bool* none)
{
    skipFrom_ = from;
    skipEnd_ = end;
    // Filters that skip far (an anchor literal, line starts, a few ASCII
    // first bytes) are asked where to go on whenever no match is in
    // progress; a wide first-byte set skips less than the automaton steps.
    const bool selective = plan_.anchorCount > 0 || plan_.lineStartsOnly ||
                           (plan_.useFirst && __builtin_popcountll(plan_.first[0]) +
                                                      __builtin_popcountll(plan_.first[1]) <=
                                                  32);
    const uint8_t* start = q;
    switch (automaton_->leftmostStart(src_, q, end, selective ? &Driver::skipToCandidate : nullptr, this, &start)) {
    case Automaton::Scan::NoMatch:
        *none = true;
        return nullptr;
    case Automaton::Scan::Start:
        automatonSkipped_ += start - q;
        // Where failed attempts cost little, an automaton that keeps
        // proposing the start it was given only adds its scans, and one that
        // steps over every byte where the filter finds a start every few
        // bytes costs more than the attempts there.
        if (((++automatonCalls_ > 64 && automatonSkipped_ < 2 * automatonCalls_ && !hard_) ||
             (cheapAttempts_ && automaton_->filterDense())) &&
            !forced_)
            automaton_ = nullptr;
        return start;
    case Automaton::Scan::GaveUp:
        automaton_ = nullptr;
        return q;
    }
    return q;
}

// The match of the program's alternative literalWhich_ at `at`, recorded as
// Matcher::attempt() records it.
void Driver::literalMatch(const uint8_t* at)
{
    uint8_t single = 0;
    const Literal literal = literalOf(block_, nodes_[2 * literalWhich_], &single);
    CaptureEntry* captures = block_->captures;
    for (int32_t k = 1; k < header_.groupCount; ++k)
        captures[k] = {-1, -1};
    captures[0] = {static_cast<int32_t>(at - src_), literal.length};
}

bool Driver::onlyAssertions()
{
    if (onlyAssertions_ < 0) {
        int32_t i = 0;
        while (i < header_.nodeCount && (nodes_[i].kind == NodeAssert || nodes_[i].kind == NodeSetOptions))
            ++i;
        onlyAssertions_ = i == header_.nodeCount ? 1 : 0;
    }
    return onlyAssertions_ != 0;
}

int32_t Driver::copyRecords(ZynMatchRecord* records, int32_t first, int32_t count) const
{
    const CaptureEntry* captures = block_->captures;
    for (int32_t k = 0; k < count; ++k) {
        // Captures are offsets from src_, even when the search began later in the text. A negative
        // length marks a group that took no part and becomes {nullptr, -1}.
        const CaptureEntry entry = captures[first + k];
        records[k] = entry.length < 0 ? ZynMatchRecord{nullptr, -1} : ZynMatchRecord{src_ + entry.start, entry.length};
    }
    return count;
}

ZynStatus Driver::run(ZynMatchRecord* records, int32_t* ioCount, bool allGroups)
{
    openAutomaton();
    if (!boundByTrailingLiteral()) {
        *ioCount = 0;
        return StatusOk;
    }
    const bool global = (header_.options & OptionGlobal) != 0;
    // Many alternatives are found faster together, by the literal set or
    // the prefix filter.
    if (header_.literalStart == LiteralStartAlternatives && !global && plan_.prefixes.width == 0 &&
        plan_.literalSetAt < 0) {
        return literalAlternatives(records, ioCount);
    }
    // Without g, literal alternatives are answered without the matcher, so
    // without its limit, as literalAlternatives() does.
    literalsAreAlternatives_ = header_.literalStart == LiteralStartAlternatives && plan_.literalSetAt >= 0 &&
                               (!global || header_.matchLimit >= kLiteralMatchDepth);
    const int32_t groups = header_.groupCount;
    const uint8_t* matchStart = nullptr;
    if (!global) {
        const int32_t n = *ioCount < groups ? *ioCount : groups;
        if (!searchFrom(src_, length_, &matchStart)) {
            *ioCount = 0;
            return StatusOk;
        }
        *ioCount = copyRecords(records, 0, n);
        return n < groups ? StatusRecordsTruncated : StatusOk;
    }

    const int32_t capacity = *ioCount;
    const int32_t skip = !allGroups && groups > 1 ? 1 : 0;
    const int32_t perMatch = groups - skip;
    int32_t written = 0;
    const uint8_t* p = src_;
    int32_t left = length_;
    const auto copyMatch = [&]() {
        const int32_t room = capacity - written;
        written += copyRecords(records + written, skip, perMatch < room ? perMatch : room);
    };
    while (left >= 0 && written < capacity) {
        if (!searchFrom(p, left, &matchStart))
            break;
        copyMatch();
        const int32_t length = block_->captures[0].length;
        left -= static_cast<int32_t>(matchStart - p);
        if (length > 0) {
            p = matchStart + length;
            left -= length;
            continue;
        }
        // After an empty match, the same position is tried once more for a
        // match that is not empty before the search moves on, unless the
        // program is assertions alone, whose every match is empty.
        if (written < capacity && left > 0 && !onlyAssertions()) {
            matcher().setNotEmpty(true);
            const bool again = matcher().attempt(matchStart, left);
            matcher().setNotEmpty(false);
            if (again) {
                copyMatch();
                const int32_t more = block_->captures[0].length;
                p = matchStart + more;
                left -= more;
                continue;
            }
        }
        const int32_t step = stepAt(matchStart, matchStart + left);
        p = matchStart + step;
        left -= step;
    }
    *ioCount = written;
    return written > 0 && written < perMatch ? StatusRecordsTruncated : StatusOk;
}

}  // namespace

ZynStatus search(const Zyn8u* src, int32_t srcLen, ZynPatternState* state, ZynMatchRecord* records,
                 int32_t* ioCount, bool allGroups)
{
    if (src == nullptr || state == nullptr || records == nullptr || ioCount == nullptr)
        return StatusNullPointer;
    if (srcLen < 0)
        return StatusBadLength;
    if (*ioCount < 1)
        return StatusBadSize;
    Block* block = asBlock(state);
    if (!hasTag(block))
        return StatusRegExpBadState;
    ZynStatus status = StatusOk;
    if (loneLiteral(block, src, srcLen, records, ioCount, &status))
        return status;
    const CompileIdentity identity = compileIdentity(block);
    PlanScratch scratch;
    const StartPlan& plan = startPlanOf(block, identity, &scratch);
    Driver driver(block, plan, identity, src, srcLen);
    return driver.run(records, ioCount, allGroups);
}

}  // namespace zyn::regex

// Passes allGroups as false, so a global pattern with captures yields its groups without the whole
// match.
ZynStatus ZYN_CALL ownsRegExpFind_8u(const Zyn8u* src, int32_t srcLen, ZynPatternState* pState,
                                     ZynMatchRecord* pRecords, int32_t* ioCount)
{
    return zyn::regex::search(src, srcLen, pState, pRecords, ioCount, false);
}

ZynStatus ZYN_CALL ownsRegExpSetMatchLimit(int32_t limit, ZynPatternState* pState)
{
    if (pState == nullptr)
        return StatusNullPointer;
    // Zero is accepted and stored as given; only negative limits are refused.
    if (limit < 0)
        return StatusBadLength;
    zyn::regex::asBlock(pState)->header.matchLimit = limit;
    return StatusOk;
}

ZynStatus ZYN_CALL ownsRegExpSetFormat(int32_t format, ZynPatternState* pState)
{
    if (pState == nullptr)
        return StatusNullPointer;
    if (format != 0 && format != 1)
        return StatusBadFormat;
    // The search code reads this from the block, so a change applies from the next search. Format
    // 1 makes starts and steps follow whole UTF-8 characters, format 0 single bytes.
    zyn::regex::asBlock(pState)->header.format = format;
    return StatusOk;
}
