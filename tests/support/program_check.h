// The structural invariants of a compiled program, shared by the compiler's
// tests and its fuzz target.
#ifndef ZYNCH_TESTS_PROGRAM_CHECK_H
#define ZYNCH_TESTS_PROGRAM_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "regex/pattern.h"

namespace zyn::test {

using namespace zyn::regex;

// Checks a compiled block in one forward walk over its nodes and reports the first broken rule as
// text. The header counts are tested first because the walk is bounded by them. A stack of open
// groups ties ends and alternatives to their group, and running totals follow the string bytes;
// the literal fields of the header are compared with the nodes last. The predicate here limits
// what may stand inside a class, so a nested class is refused.
inline bool isClassMember(int32_t kind)
{
    switch (kind) {
    case NodeChar:
    case NodeCodePoint:
    case NodeRange:
    case NodeCharType:
    case NodeCategory:
    case NodeCodeRange:
    case NodeScript:
        return true;
    default:
        return false;
    }
}

// The first violated invariant, or "" when the program is sound.
inline std::string invariantViolation(const Block* block, int32_t patternLength, int32_t options)
{
    const Header& h = block->header;
    const Node* nodes = nodeArray(block);
    const int32_t count = h.nodeCount;
    if (!hasTag(block))
        return "no tag";
    if (h.options != options || h.matchLimit != kDefaultMatchLimit || h.format != 1)
        return "header words 2, 6 or 7";
    if (h.groupCount < 1 || h.groupCount > kMaxGroups)
        return "group count";
    if (count < 0 || count > patternLength + 1)
        return "node count";

    struct Open {
        int32_t index;
        int32_t serial;
    };
    std::vector<Open> open;
    int64_t stringBytes = 0;
    // String bytes follow the node array in node order without gaps. With 3 nodes and a first
    // string of 4 bytes, the second string's d must be sizeof(Block) + 3 * kNodeSize + 4.
    int32_t expectedOffset = static_cast<int32_t>(sizeof(Block)) + kNodeSize * count;
    bool topLevelAlt = false;
    for (int32_t i = 0; i < count; ++i) {
        const Node& node = nodes[i];
        const std::string at = " at node " + std::to_string(i);
        if (node.kind < kFirstNodeKind || node.kind > kLastNodeKind)
            return "kind" + at;
        if (node.kind == NodeAssert && node.a == kImplicitLineStart && i != 0)
            return "line-start anchor" + at;
        if (node.kind == NodeString) {
            if (node.b < 2 || node.d != expectedOffset)
                return "string bytes" + at;
            expectedOffset += node.b;
            stringBytes += node.b;
        }
        if (node.kind == NodeClass) {
            if (node.b < 1 || i + node.b >= count || (node.a != 0 && node.a != -1))
                return "class size" + at;
            for (int32_t m = i + 1; m <= i + node.b; ++m)
                if (!isClassMember(nodes[m].kind))
                    return "class member" + at;
            // Members are not walked as nodes of their own: a class at 3 with b = 2 owns nodes 4
            // and 5, and the walk resumes at 6.
            i += node.b;
            continue;
        }
        if (isRepeat(node.kind)) {
            if (i == 0 || node.a < 0 || node.a > node.b || node.b > kUnbounded)
                return "repeat counts" + at;
            // A repeat applies to what ends just before it, so the last member of a class or a
            // group's end is accepted here.
            const int32_t before = nodes[i - 1].kind;
            if (before == NodeAlt || before == NodeSetOptions || before == NodeString || isRepeat(before) ||
                (isGroupOpen(before) && before != NodeCondGroup))
                return "repeat placement" + at;
        }
        if (node.kind == NodeCapture && (node.c < 1 || node.c >= h.groupCount))
            return "capture index" + at;
        if (isGroupOpen(node.kind)) {
            // Some kinds hold their serial negated. The range test uses the magnitude, while the
            // stack keeps the signed value that the end node must match.
            const int32_t serial = hasNegatedSerial(node.kind) ? -node.a : node.a;
            if (serial < 1 || serial > 999 || node.b < 0 || i + node.b + 1 >= count)
                return "open node" + at;
            open.push_back({i, node.a});
        }
        if (node.kind == NodeGroupEnd) {
            // b counts the nodes between the opening and its end: an opening at 2 with b = 3 must
            // end at 6.
            if (open.empty() || open.back().serial != node.a || open.back().index + nodes[open.back().index].b + 1 != i)
                return "group end" + at;
            open.pop_back();
        }
        if (node.kind == NodeAlt) {
            if (node.a != (open.empty() ? 0 : open.back().serial))
                return "alternative's group" + at;
            topLevelAlt = topLevelAlt || open.empty();
        }
    }
    if (!open.empty())
        return "unclosed group";
    // Nodes and string bytes together must fit the space of patternLength + 1 nodes; 64-bit
    // arithmetic keeps the products from overflowing.
    if (kNodeSize * static_cast<int64_t>(count) + stringBytes > kNodeSize * (static_cast<int64_t>(patternLength) + 1))
        return "program exceeds the node array";
    const int32_t required = h.requiredLiteral;
    if ((required == kTopLevelAlternation) != topLevelAlt)
        return "required literal -2";
    if (required >= 0) {
        if (required >= count || (nodes[required].kind != NodeChar && nodes[required].kind != NodeString))
            return "required literal kind";
        // A group end after the literal fails here, so a literal inside a group cannot be the
        // required one. At most one repeat can follow, as two in a row were refused above.
        for (int32_t i = required + 1; i < count; ++i)
            if (!isRepeat(nodes[i].kind))
                return "required literal not last";
    }
    if (h.literalStart == LiteralStartLiteral &&
        (topLevelAlt || (nodes[0].kind != NodeChar && nodes[0].kind != NodeString)))
        return "literal-start kind 1";
    if (h.literalStart == LiteralStartAlternatives && count % 2 == 0)
        return "literal-start kind 2";
    return "";
}

}  // namespace zyn::test

#endif
