// The start analysis: what the search driver may know about every match of
// a program before it tries a single start position, kept in one plain
// record so that it can be derived once per compiled pattern.
//
// Each field only ever lets the driver skip a start where no match of any
// depth can begin: a position outside the first-byte set, one too far from
// every occurrence of an anchor literal, one that is not a line start for a
// line-anchored program, or the text behind the last occurrence of the
// required trailing literal. The record holds offsets and node indexes,
// never pointers, so it stays valid in a copy of the block.
#ifndef ZYNCH_REGEX_START_PLAN_H
#define ZYNCH_REGEX_START_PLAN_H

#include <cstdint>
#include <new>
#include <string>

#include "regex/matcher.h"
#include "regex/pattern.h"
#include "regex/work_area.h"
#include "strings/byte_set.h"
#include "strings/literal_set.h"

namespace zyn::regex {

enum StartMode : int32_t {
    EveryPosition = 0,
    LineStarts = 1,
    FirstPositionOnly = 2,
};

// A literal that every match taking one path of the pattern holds between
// `offset` and `maxOffset` bytes after its start (both negative for the
// literal of a look-behind in front of the match). With `afterRun` the
// literal follows a run of at least `offset` bytes of the ASCII set `run`
// that begins the match: a start lies in the run that ends at an
// occurrence.
struct PlanAnchor {
    int32_t bytes;  // block offset of the literal, -1 for `single`
    int32_t length;
    int32_t offset;
    int32_t maxOffset;
    uint8_t single;
    bool ignoreCase;
    bool afterRun;
    uint64_t run[2];

    bool inRun(uint8_t b) const { return b < 0x80 && ((run[b >> 6] >> (b & 63)) & 1) != 0; }
};

struct StartPlan {
    static constexpr int32_t kMaxAnchors = 16;

    StartMode mode = EveryPosition;
    bool lineStartsOnly = false;  // starts only at line starts (or the search start)
    bool canBeEmpty = true;       // a match may be empty: the text end is a start too
    // The greedy unbounded repeat that begins every match, whose run the
    // driver may skip after a failed attempt (Matcher::setLeadItem); -1.
    int32_t leadItem = -1;
    // The required trailing literal that bounds the text (header word 5,
    // when nothing in the program looks at the text after it); -1.
    int32_t trailingLiteral = -1;
    int32_t firstTopLevelBar = -1;
    // The bytes a match can begin with, when every match consumes one.
    bool useFirst = false;
    int32_t firstCount = 0;  // 1..3: firstList holds them; 0: scan with firstSet
    uint8_t firstList[3] = {};
    uint64_t first[4] = {};
    ByteSet firstSet;
    // Many alternatives that each begin with a literal: their first bytes
    // filter the starts together (width 0: not used; anchors then are).
    PrefixMasks prefixes;
    // The same literals (every one begins a match at its first byte, two or
    // more of them), searched for together and compared in full
    // (strings/literal_set.h): their count, the shortest length, whether
    // one is caseless, the set's size, and where the cached plan keeps the
    // set in the block (-1: nowhere, the anchors or the prefix filter then
    // serve alone).
    int32_t startLiterals = 0;
    int32_t shortestStartLiteral = 0;
    bool caselessStartLiteral = false;
    int32_t literalSetBytes = 0;
    int32_t literalSetAt = -1;
    // One anchor per top-level alternative, or none; and the ASCII sets of
    // the program's first classes and character types, under the options
    // in force where each stands. Last, so that a cached plan holds only
    // the entries in use.
    int32_t anchorCount = 0;
    int32_t asciiSetCount = 0;
    PlanAnchor anchors[kMaxAnchors];  // the first anchorCount are set
    ItemAsciiSet asciiSets[Matcher::kAsciiSets];  // the first asciiSetCount

    bool firstHas(uint8_t b) const { return ((first[b >> 6] >> (b & 63)) & 1) != 0; }
};

// The plan of the compiled program in `block`. Bounded in time and stack for
// every program the compiler makes: nested groups are looked into only to a
// fixed depth, beyond which nothing is assumed.
void buildStartPlan(const Block* block, StartPlan* plan);

// Writes the plan's literal set (plan.literalSetBytes bytes) to dest.
void writeLiteralSet(const Block* block, const StartPlan& plan, unsigned char* dest);

// Room for a plan that is not used where it lies in the block, left
// uninitialized until one is made in it: a search whose plan is cached in
// place does not pay for clearing a record.
class PlanScratch {
public:
    StartPlan& make() { return *::new (static_cast<void*>(bytes_)) StartPlan(); }

private:
    alignas(StartPlan) unsigned char bytes_[sizeof(StartPlan)];
};

// The plan of the block's current compile: the one cached in its plan area
// when that is valid (in place, or copied into *scratch when the area holds
// only its compact form), else built in *scratch and, where the area has
// room, cached for the next search. Valid until the block changes.
const StartPlan& startPlanOf(Block* block, const CompileIdentity& identity, PlanScratch* scratch);

// Readable text of a plan, one fact a line, for tests.
std::string startPlanText(const Block* block, const StartPlan& plan);

}  // namespace zyn::regex

#endif
