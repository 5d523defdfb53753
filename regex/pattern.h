// The compiled-pattern block shared by the compiler and the matcher.
//
// One caller-provided block of 40052 + 20 x L bytes for a pattern of L bytes:
// an eight-word header, the matcher's 1000 group records and 1000 capture
// entries, then room for L + 1 five-word nodes, the program, followed by the
// bytes of its NodeString nodes. References inside the block are 32-bit
// offsets, never pointers, so the layout and the size are the same on every
// platform:
//   - NodeString `d`: byte offset of the string's bytes from the block start;
//   - NodeScript `d`: index of the script in the script list;
//   - capture entry `start`: byte offset from the subject's first byte, -1
//     for a capture that took no part (length -1).
// Every structure is packed to byte alignment because callers may place the
// block at any address; read and write the fields by value, never through a
// pointer to a field.
#ifndef ZYNCH_REGEX_PATTERN_H
#define ZYNCH_REGEX_PATTERN_H

#include <cstddef>
#include <cstdint>

#include "zynch.h"

namespace zyn::regex {

enum NodeKind : int32_t {
    NodeChar = 0x10000000,
    NodeString = 0x10000001,
    NodeBackRef = 0x10000002,
    NodeClass = 0x10000003,
    NodeCharType = 0x10000004,
    NodeAssert = 0x10000005,
    NodeAlt = 0x10000006,
    NodeRange = 0x10000007,
    NodeRepeatLazy = 0x10000008,
    NodeRepeat = 0x10000009,
    NodeLookbehind = 0x1000000a,
    NodeNegLookbehind = 0x1000000b,
    NodeLookahead = 0x1000000c,
    NodeNegLookahead = 0x1000000d,
    NodeOptionGroup = 0x1000000e,
    NodeCondGroup = 0x1000000f,
    NodeCapture = 0x10000010,
    NodeGroup = 0x10000011,
    NodeOnceGroup = 0x10000012,
    NodeGroupEnd = 0x10000013,
    NodeSetOptions = 0x10000014,
    NodeAnyByte = 0x10000015,
    NodeCodePoint = 0x10000016,
    NodeCategory = 0x10000017,
    NodeCodeRange = 0x10000018,
    NodeScript = 0x10000019,
    NodeExtSeq = 0x1000001a,
};

inline constexpr int32_t kFirstNodeKind = NodeChar;
inline constexpr int32_t kLastNodeKind = NodeExtSeq;

inline constexpr bool isRepeat(int32_t kind)
{
    return kind == NodeRepeat || kind == NodeRepeatLazy;
}

// Items that consume one character (one byte for \C) and that a repeat node
// right after them (after the member nodes of a class) repeats as a unit.
inline constexpr bool isCharacterItem(int32_t kind)
{
    switch (kind) {
    case NodeChar:
    case NodeAnyByte:
    case NodeCharType:
    case NodeCodePoint:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript:
    case NodeExtSeq:
    case NodeClass:
        return true;
    default:
        return false;
    }
}

// Open nodes of groups: the body is the `b` nodes after them, then their
// NodeGroupEnd.
inline constexpr bool isGroupOpen(int32_t kind)
{
    return kind >= NodeLookbehind && kind <= NodeOnceGroup;
}

inline constexpr bool isLookaround(int32_t kind)
{
    return kind >= NodeLookbehind && kind <= NodeNegLookahead;
}

// Groups whose serial is stored negated: lookarounds and once-only groups.
inline constexpr bool hasNegatedSerial(int32_t kind)
{
    return isLookaround(kind) || kind == NodeOnceGroup;
}

// Options word bits, from the option letters s, m, i, x, g (zynch.h
// documents them for callers).
enum Option : int32_t {
    OptionDotAll = PatternOptionDotAll,
    OptionMultiLine = PatternOptionMultiLine,
    OptionIgnoreCase = PatternOptionIgnoreCase,
    OptionExtended = PatternOptionExtended,
    OptionGlobal = PatternOptionGlobal,
};

// NodeAssert `a` of the implicit line-start anchor (only ever node 0).
inline constexpr int32_t kImplicitLineStart = 128;
// A repeat maximum of this value is unbounded; folded counts are capped here.
inline constexpr int32_t kUnbounded = 0x3fffffff;
inline constexpr int32_t kMaxGroups = PatternMaxGroups;
inline constexpr int32_t kDefaultMatchLimit = 10000;

// Literal-start kinds (header word 8).
enum LiteralStart : int32_t {
    LiteralStartGeneral = 0,
    LiteralStartLiteral = 1,
    LiteralStartAlternatives = 2,
};
// Required-literal index values that are not node indices (header word 5).
inline constexpr int32_t kNoRequiredLiteral = -1;
inline constexpr int32_t kTopLevelAlternation = -2;

struct __attribute__((packed)) Node {
    int32_t kind;
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t d;
};

struct __attribute__((packed)) Header {
    char tag[4];  // "rgEx" once compiled
    int32_t options;
    int32_t nodeCount;
    int32_t groupCount;  // 1 + capturing groups
    int32_t requiredLiteral;
    int32_t matchLimit;
    int32_t format;  // 1: start positions step by UTF-8 characters, 0: by bytes
    int32_t literalStart;
};

struct __attribute__((packed)) GroupRecord {
    int32_t minRemaining;
    int32_t maxRemaining;
    int32_t openNode;
    int32_t textLeftAtIteration;
    int32_t captureIndex;
    int32_t entered;
    int32_t undo;
    int32_t iterationLength;
};

struct __attribute__((packed)) CaptureEntry {
    int32_t start;  // offset into the subject, -1 when the capture took no part
    int32_t length;  // -1 when the capture took no part
};

struct __attribute__((packed)) Block {
    Header header;
    GroupRecord groups[kMaxGroups];
    CaptureEntry captures[kMaxGroups];
    // L + 1 nodes follow, then the NodeString bytes: reach them through
    // nodeArray() and blockBytes().
};

inline constexpr int32_t kBlockFixedSize = PatternFixedSize;
inline constexpr int32_t kNodeSize = PatternNodeSize;

// The layout that zynch.h publishes.
static_assert(sizeof(Node) == kNodeSize);
static_assert(sizeof(GroupRecord) == 32);
static_assert(sizeof(CaptureEntry) == 8);
static_assert(offsetof(Block, groups) == sizeof(Header));
static_assert(offsetof(Block, captures) == sizeof(Header) + kMaxGroups * sizeof(GroupRecord));
static_assert(sizeof(Block) == PatternProgramOffset);
static_assert(sizeof(Block) + kNodeSize == kBlockFixedSize);
static_assert(sizeof(Header) == 4 * PatternHeaderWords);
static_assert(offsetof(Header, tag) == 4 * PatternWordTag);
static_assert(offsetof(Header, options) == 4 * PatternWordOptions);
static_assert(offsetof(Header, nodeCount) == 4 * PatternWordNodeCount);
static_assert(offsetof(Header, groupCount) == 4 * PatternWordGroupCount);
static_assert(offsetof(Header, requiredLiteral) == 4 * PatternWordRequiredLiteral);
static_assert(offsetof(Header, matchLimit) == 4 * PatternWordMatchLimit);
static_assert(offsetof(Header, format) == 4 * PatternWordFormat);
static_assert(offsetof(Header, literalStart) == 4 * PatternWordLiteralStart);

inline Block* asBlock(ZynPatternState* state)
{
    return reinterpret_cast<Block*>(state);
}

inline const Block* asBlock(const ZynPatternState* state)
{
    return reinterpret_cast<const Block*>(state);
}

inline Node* nodeArray(Block* block)
{
    return reinterpret_cast<Node*>(reinterpret_cast<unsigned char*>(block) + sizeof(Block));
}

inline const Node* nodeArray(const Block* block)
{
    return reinterpret_cast<const Node*>(reinterpret_cast<const unsigned char*>(block) + sizeof(Block));
}

// Bytes of the block from its start: NodeString `d` offsets index this.
inline const unsigned char* blockBytes(const Block* block)
{
    return reinterpret_cast<const unsigned char*>(block);
}

inline bool hasTag(const Block* block)
{
    return block->header.tag[0] == 'r' && block->header.tag[1] == 'g' && block->header.tag[2] == 'E' &&
           block->header.tag[3] == 'x';
}

// Block size for a pattern of `patternLength` bytes.
inline constexpr int64_t blockSize(int64_t patternLength)
{
    return kBlockFixedSize + kNodeSize * patternLength;
}

}  // namespace zyn::regex

#endif
