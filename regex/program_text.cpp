// Prints a compiled program one node a line. Operands are named only where
// they mean something for the node kind, characters are shown quoted when
// printable, so that compile tests can compare whole programs as text.
#include "regex/program_text.h"

#include <cstdio>

#include "regex/pattern.h"

namespace zyn::regex {
namespace {

// Indexed by kind minus kFirstNodeKind, so the order must follow the NodeKind enum: NodeClass,
// 0x10000003, finds entry 3, "Class".
const char* const kKindNames[] = {
    "Char",        "String",        "BackRef",       "Class",     "CharType",   "Assert",    "Alt",
    "Range",       "RepeatLazy",    "Repeat",        "Lookbehind", "NegLookbehind", "Lookahead", "NegLookahead",
    "OptionGroup", "CondGroup",     "Capture",       "Group",     "OnceGroup",  "GroupEnd",  "SetOptions",
    "AnyByte",     "CodePoint",     "Category",      "CodeRange", "Script",     "ExtSeq",
};
// Checks the number of names only (0x1a + 1 = 27); two swapped names would still compile and
// mislabel nodes.
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == kLastNodeKind - kFirstNodeKind + 1);

// Takes exactly one value, widened to long long, so every format passed here must hold a single ll
// conversion.
void append(std::string* out, const char* format, long long value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    *out += buffer;
}

// 'a' for printable ASCII, else the number (hex below 256).
void appendCharacter(std::string* out, int32_t value)
{
    // The quote and the backslash fall through to hex, so a quoted character never needs an
    // escape: 'a' stays 'a', while a backslash prints as 0x5c.
    if (value >= 0x20 && value < 0x7f && value != '\'' && value != '\\') {
        *out += '\'';
        *out += static_cast<char>(value);
        *out += '\'';
    } else if (value >= 0 && value < 256) {
        append(out, "0x%02llx", value);
    } else {
        // Reached by negative values and by those of 256 and up, which print in signed decimal.
        append(out, "%lld", value);
    }
}

void appendCodePoint(std::string* out, int32_t value)
{
    // The cast to unsigned keeps a negative value at eight hex digits instead of the sixteen that
    // sign extension would give; 0x41 prints as U+0041.
    append(out, "U+%04llX", static_cast<uint32_t>(value));
}

void appendCount(std::string* out, int32_t value)
{
    // Only the exact value kUnbounded is shown as "inf", so a repeat with a = 0 and b = kUnbounded
    // reads " 0..inf".
    if (value == kUnbounded)
        *out += "inf";
    else
        append(out, "%lld", value);
}

void appendString(std::string* out, const unsigned char* bytes, int32_t length)
{
    *out += '"';
    for (int32_t i = 0; i < length; ++i) {
        // Escaping the quote and the backslash too keeps the text unambiguous: a bare quote can
        // only end the string, and a backslash always starts a two-digit hex escape.
        if (bytes[i] >= 0x20 && bytes[i] < 0x7f && bytes[i] != '"' && bytes[i] != '\\')
            *out += static_cast<char>(bytes[i]);
        else
            append(out, "\\x%02llx", bytes[i]);
    }
    *out += '"';
}

// Cases that break go on to the shared print of a nonzero `c` at the end; cases that return skip
// it, because `c` was already printed under its own label or is left out for that kind. Fields are
// handed on by value, as the packed Node requires.
void appendOperands(std::string* out, const Block* block, const Node& node)
{
    auto number = [out](const char* label, int32_t value) {
        *out += label;
        append(out, "%lld", value);
    };
    switch (node.kind) {
    case NodeChar:
        *out += ' ';
        appendCharacter(out, node.a);
        break;
    case NodeString:
        *out += ' ';
        // The offset in `d` counts from the block start, not from the node array, and the length
        // comes from `b`, so a zero byte inside the string is printed like any other.
        appendString(out, blockBytes(block) + node.d, node.b);
        break;
    case NodeBackRef:
    case NodeSetOptions:
        number(" ", node.a);
        break;
    case NodeClass:
        *out += node.a == -1 ? " ^" : "";
        number(" ", node.b);
        return;
    case NodeCharType:
        *out += ' ';
        *out += static_cast<char>(node.a);
        break;
    case NodeAssert:
        // The implicit anchor's value, 128, is no ASCII letter, so it is spelled out in words.
        if (node.a == kImplicitLineStart)
            *out += " line-start";
        else
            *out += std::string(" ") + static_cast<char>(node.a);
        break;
    case NodeAlt:
        number(" ", node.a);
        number(" opts=", node.b);
        break;
    case NodeRange:
        *out += ' ';
        appendCharacter(out, node.a);
        *out += '-';
        appendCharacter(out, node.b);
        break;
    case NodeRepeat:
    case NodeRepeatLazy:
        *out += ' ';
        appendCount(out, node.a);
        *out += "..";
        appendCount(out, node.b);
        break;
    case NodeLookbehind:
    case NodeNegLookbehind:
    case NodeLookahead:
    case NodeNegLookahead:
    case NodeOptionGroup:
    case NodeCondGroup:
    case NodeCapture:
    case NodeGroup:
    case NodeOnceGroup: {
        number(" ", node.a);
        number(" body=", node.b);
        // The meaning of `c` depends on the group kind; a null label means that `c` is not shown.
        const char* label = node.kind == NodeCapture          ? " cap="
                            : node.kind == NodeOptionGroup    ? " opts="
                            : node.kind == NodeLookbehind || node.kind == NodeNegLookbehind ? " len="
                                                                                             : nullptr;
        if (label != nullptr)
            number(label, node.c);
        return;
    }
    case NodeGroupEnd:
        number(" ", node.a);
        number(" opts=", node.b);
        break;
    case NodeCodePoint:
        *out += ' ';
        appendCodePoint(out, node.a);
        break;
    case NodeCategory:
        append(out, " 0x%llx", node.a);
        *out += node.b == -1 ? " neg" : "";
        return;
    case NodeCodeRange:
        *out += ' ';
        appendCodePoint(out, node.a);
        *out += "..";
        appendCodePoint(out, node.b);
        break;
    case NodeScript:
        number(" #", node.d);
        number(" pairs=", node.c);
        *out += node.b == -1 ? " neg" : "";
        return;
    default:
        break;
    }
    // `c`: the required literal's options, a member's negation, a group
    // end's repeated-character mark.
    if (node.c != 0)
        number(" c=", node.c);
}

}  // namespace

// Reads the header at once without testing the tag, so the state must be non-null and already
// compiled. The result is one header line followed by one line per node.
std::string programText(const ZynPatternState* state)
{
    const Block* block = asBlock(state);
    const Header& header = block->header;
    std::string out;
    append(&out, "groups %lld", header.groupCount);
    append(&out, " required %lld", header.requiredLiteral);
    append(&out, " start %lld\n", header.literalStart);
    const Node* nodes = nodeArray(block);
    int32_t depth = 0;
    int32_t members = 0;  // class members still to come
    for (int32_t i = 0; i < header.nodeCount; ++i) {
        const Node& node = nodes[i];
        // Stepping out before the indent is written puts the end node under its open node. The
        // depth test keeps an unmatched end from making the depth negative, which would become a
        // huge size_t below.
        if (node.kind == NodeGroupEnd && depth > 0)
            --depth;
        out.append(2 * static_cast<size_t>(depth + (members > 0 ? 1 : 0)), ' ');
        // The range test guards the table index; an unknown kind prints as "?" and its hex value.
        if (node.kind >= kFirstNodeKind && node.kind <= kLastNodeKind)
            out += kKindNames[node.kind - kFirstNodeKind];
        else
            append(&out, "?%llx", static_cast<uint32_t>(node.kind));
        appendOperands(&out, block, node);
        out += '\n';
        // Counts down before a class sets the count, so the class line does not use up one of its
        // own members: with b = 2, exactly the next two lines are indented one level more.
        if (members > 0)
            --members;
        if (node.kind == NodeClass)
            members = node.b;
        // Raised only after the open node is printed, so a group around one character gives
        // indents of 0, 2 and 0 spaces.
        if (isGroupOpen(node.kind))
            ++depth;
    }
    return out;
}

}  // namespace zyn::regex
