// The node program's vocabulary: what each operand of each node kind means,
// and the walks over the program that the matcher and the start analysis
// share.
//
// Operands (a, b, c, d of each node; "-" unused, and the compiler keeps the
// offset of its trailer in the unused word of the first node that has one,
// regex/work_area.h):
//
//   kind               a                      b                    c                       d
//   NodeChar           character value        0                    options if required     -
//                                                                  literal; in a class
//                                                                  0 or -1 (negated)
//   NodeString         -                      byte count (>= 2)    options if required     block offset
//                                                                  literal                 of the bytes
//   NodeBackRef        group number           0                    -                       -
//   NodeClass          0, -1 negated          member count         -                       -
//   NodeCharType       '.' d D s S w W        -                    in a class 0 or -1      -
//   NodeAssert         ^ $ A B G Z b z, 128   -                    -                       -
//   NodeAlt            signed serial of the   options at the bar   -                       -
//                      group, 0 top level
//   NodeRange          low end                high end             0 or -1 (negated)       -
//   NodeRepeat(Lazy)   minimum                maximum (kUnbounded) -                       -
//   Node(Neg)Lookbehind  -serial              body node count      body length in chars    -
//   Node(Neg)Lookahead   -serial              body node count      -                       -
//   NodeOptionGroup    serial                 body node count      options inside          -
//   NodeCondGroup      serial                 body node count      -                       -
//   NodeCapture        serial                 body node count      capture index           -
//   NodeGroup          serial                 body node count      -                       -
//   NodeOnceGroup      -serial                body node count      -                       -
//   NodeGroupEnd       signed serial          options after group  1, -1 or 0 (advisory)   -
//   NodeSetOptions     new options word       -                    -                       -
//   NodeAnyByte        -                      -                    -                       -
//   NodeCodePoint      code point             -                    -                       -
//   NodeCategory       category code          0, -1 negated        -                       -
//   NodeCodeRange      lowest code point      highest code point   0, -1 negated           -
//   NodeScript         1                      0, -1 negated        range count             script index
//   NodeExtSeq         -                      -                    -                       -
//
// A quantifier follows what it repeats: the node of a one-character item,
// the last member of a class, or the NodeGroupEnd of a group. The body of a
// group open node at i is nodes i + 1 .. i + b, its NodeGroupEnd at i + b + 1.
#ifndef ZYNCH_REGEX_PROGRAM_H
#define ZYNCH_REGEX_PROGRAM_H

#include <cstdint>

#include "regex/pattern.h"

namespace zyn::regex {

// The byte tests of case folding and of \b, shared by the matcher, the start
// plan and the automaton, which must agree on them exactly.
inline constexpr bool isAsciiLetter(uint32_t b)
{
    return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

inline constexpr bool isWordByte(uint32_t b)
{
    return isAsciiLetter(b) || (b >= '0' && b <= '9') || b == '_';
}

// One-character items.
inline int32_t itemEnd(const Node* nodes, int32_t item)
{
    return nodes[item].kind == NodeClass ? item + 1 + nodes[item].b : item + 1;
}
inline int32_t classMemberCount(const Node& n)
{
    return n.b;
}

// Literals.
inline int32_t stringLength(const Node& n)
{
    return n.b;
}
inline const uint8_t* stringBytes(const Block* block, const Node& n)
{
    return blockBytes(block) + n.d;
}
// Options in force for the required literal (header word 5).
inline int32_t requiredLiteralOptions(const Node& n)
{
    return n.c;
}

// Quantifiers.
inline int32_t repeatMin(const Node& n)
{
    return n.a;
}
inline int32_t repeatMax(const Node& n)
{
    return n.b;
}
// The quantifier at `at`, when there is one.
inline bool repeatAt(const Node* nodes, int32_t count, int32_t at)
{
    return at < count && isRepeat(nodes[at].kind);
}

// Alternation bars and option changes.
inline int32_t barOptions(const Node& n)
{
    return n.b;
}
inline int32_t newOptions(const Node& n)
{
    return n.a;
}

// Groups.
inline int32_t groupSerial(const Node& open)
{
    return open.a;
}
inline int32_t groupEndOf(const Node* nodes, int32_t open)
{
    return open + nodes[open].b + 1;
}
inline int32_t captureIndexOf(const Node& open)
{
    return open.c;
}
inline int32_t optionGroupOptions(const Node& open)
{
    return open.c;
}
inline int32_t lookbehindLength(const Node& open)
{
    return open.c;
}
inline int32_t optionsAfterGroup(const Node& end)
{
    return end.b;
}

// The first NodeAlt of group `serial` (0: top level) in [from, end), or -1;
// nested groups and class members are passed over.
inline int32_t nextAlternative(const Node* nodes, int32_t from, int32_t end, int32_t serial)
{
    for (int32_t i = from; i < end;) {
        const Node& n = nodes[i];
        if (n.kind == NodeAlt && n.a == serial)
            return i;
        if (isGroupOpen(n.kind))
            i += n.b + 2;
        else if (n.kind == NodeClass)
            i += n.b + 1;
        else
            ++i;
    }
    return -1;
}

// Calls visit(first, stop, flags) for each alternative [first, stop) of the
// body [from, end) of group `serial` (0: the whole program), with the
// options in force at its start, `flags` for the first one. Stops at the
// first visit that returns false and returns false then. `firstBar`, when
// the caller knows it, is nextAlternative(nodes, from, end, serial).
template <class Visit>
bool forEachAlternative(const Node* nodes, int32_t from, int32_t end, int32_t serial, int32_t flags, Visit&& visit,
                        int32_t firstBar = -2)
{
    for (int32_t first = from;;) {
        const int32_t bar = first == from && firstBar != -2 ? firstBar : nextAlternative(nodes, first, end, serial);
        if (!visit(first, bar < 0 ? end : bar, flags))
            return false;
        if (bar < 0)
            return true;
        first = bar + 1;
        flags = barOptions(nodes[bar]);
    }
}

// Group-record bookkeeping around one iteration of a group body: a body
// that failed after its group end counted the iteration gives it back.
inline void beginIteration(GroupRecord& record)
{
    record.entered = 1;
    record.undo = 0;
}
inline void abandonIteration(GroupRecord& record, int32_t left)
{
    record.entered = 0;
    if (record.undo == 1) {
        record.undo = 0;
        ++record.minRemaining;
        ++record.maxRemaining;
    }
    record.textLeftAtIteration = left;
}

}  // namespace zyn::regex

#endif
