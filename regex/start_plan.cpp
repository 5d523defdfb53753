#include "regex/start_plan.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "regex/matcher.h"
#include "regex/classes.h"
#include "regex/program.h"
#include "regex/unicode_tables.h"
#include "strings/utf8.h"

namespace zyn::regex {
namespace {

// Groups nested deeper than this are not looked into: the analysis then
// knows nothing about them, which only costs shortcuts.
constexpr int32_t kMaxNesting = 32;
// An anchor further into the match than this would filter little.
constexpr int64_t kMaxAnchorWindow = 4096;
// Beyond this many literals at the start of a match, one pass over their
// first bytes costs less than a search for each.
constexpr int32_t kMaxSeparateLiterals = 4;

class PlanBuilder {
public:
    PlanBuilder(const Block* block, StartPlan* plan, LiteralSet* collector = nullptr)
        : block_(block), nodes_(nodeArray(block)), count_(block->header.nodeCount), plan_(plan),
          collector_(collector)
    {
    }

    void build();
    // The anchor walk alone, which hands every literal at a match start to
    // the collector.
    void collectStartLiterals();

private:
    bool repeated(int32_t at) const { return repeatAt(nodes_, count_, at); }
    void addFirst(int b) { plan_->first[b >> 6] |= uint64_t{1} << (b & 63); }
    void chooseTrailingLiteral();
    void chooseLeadItem(bool topLevelBar);
    bool firstBytes(int32_t i, int32_t stop, int32_t flags, int32_t depth);
    // nested: [from, stop) is an alternative of a leading group, which is
    // not looked into further.
    bool anchorOfSequence(int32_t from, int32_t stop, int32_t flags, bool nested = false);
    bool transparentGroup(int32_t open) const;
    bool lookbehindLiteral(int32_t open, PlanAnchor* anchor, int32_t flags) const;
    bool literalAfterRun(int32_t item, int32_t rep, int32_t stop, int32_t flags, PlanAnchor* anchor) const;
    bool asciiWide(int32_t item) const;
    bool asciiOnly(int32_t item, int32_t flags) const;
    void chooseFirstScan();
    void addNonAsciiFirst(int32_t item, int32_t flags);
    bool addTestFirst(const Node& m, int32_t flags);
    void addValueRange(uint32_t low, uint32_t high);
    void addFoldedRange(uint32_t low, uint32_t high);
    void buildAsciiSets();

    void addPrefix(const PlanAnchor& anchor);

    const Block* block_;
    const Node* nodes_;
    int32_t count_;
    StartPlan* plan_;
    LiteralSet* collector_;
    // Every anchor found, also beyond the plan's room for them, and whether
    // all lie at the very start of the match (their first bytes then make
    // the prefix filter).
    int32_t literals_ = 0;
    bool anchorsOverflow_ = false;
    bool allAtStart_ = true;
    int32_t prefixWidth_ = PrefixMasks::kMaxWidth;
    int32_t shortest_ = LiteralSet::kMaxLength;
    int32_t longest_ = 0;
    bool anyCaseless_ = false;
};

void PlanBuilder::build()
{
    const int32_t options = block_->header.options;
    chooseTrailingLiteral();
    buildAsciiSets();
    plan_->firstTopLevelBar = nextAlternative(nodes_, 0, count_, 0);
    const bool topLevelBar = plan_->firstTopLevelBar >= 0;
    if (count_ > 0 && nodes_[0].kind == NodeAssert && !topLevelBar) {
        const int32_t kind = nodes_[0].a;
        if (kind == 'A' || kind == 'G')
            plan_->mode = FirstPositionOnly;
        else if (kind == '^')
            plan_->mode = (options & OptionMultiLine) != 0 ? LineStarts : FirstPositionOnly;
        if (repeated(1) && repeatMin(nodes_[1]) == 0)
            plan_->mode = EveryPosition;
        // The implicit anchor in front of ".*" holds only at line starts.
        plan_->lineStartsOnly = plan_->mode == LineStarts || (kind == kImplicitLineStart && !repeated(1));
    }
    if (plan_->mode == FirstPositionOnly)
        return;
    chooseLeadItem(topLevelBar);

    const bool anchored = count_ > 0 && forEachAlternative(nodes_, 0, count_, 0, options, [&](int32_t from, int32_t stop, int32_t flags) {
                              return anchorOfSequence(from, stop, flags);
                          });
    // A few long literals, matched exactly, are found faster by a substring
    // search each (whose filters rarely pass); short or caseless ones, or
    // many, by one pass for all.
    const bool together = literals_ > kMaxSeparateLiterals || anyCaseless_ || shortest_ < 4;
    if (anchored && allAtStart_ && literals_ >= 2 && together && longest_ <= LiteralSet::kMaxLength) {
        plan_->literalSetBytes = LiteralSet::bytesFor(literals_, shortest_);
        if (plan_->literalSetBytes > 0) {
            plan_->startLiterals = literals_;
            plan_->shortestStartLiteral = shortest_;
            plan_->caselessStartLiteral = anyCaseless_;
        }
    }
    if (anchored && allAtStart_ && literals_ > kMaxSeparateLiterals) {
        plan_->prefixes.width = prefixWidth_;
        plan_->anchorCount = 0;
        plan_->canBeEmpty = false;
    } else if (!anchored || anchorsOverflow_) {
        plan_->anchorCount = 0;
    } else {
        // A literal inside every match makes every match consume bytes; a
        // look-behind's literal lies before the match.
        bool inside = true;
        for (int32_t k = 0; k < plan_->anchorCount; ++k)
            inside = inside && plan_->anchors[k].offset >= 0;
        plan_->canBeEmpty = !inside;
    }
    const bool nonEmpty = count_ > 0 && forEachAlternative(nodes_, 0, count_, 0, options, [&](int32_t from, int32_t stop, int32_t flags) {
                              return firstBytes(from, stop, flags, 0);
                          });
    if (!nonEmpty) {
        for (uint64_t& word : plan_->first)
            word = 0;
        return;
    }
    plan_->canBeEmpty = false;
    chooseFirstScan();
}

void PlanBuilder::collectStartLiterals()
{
    if (count_ > 0)
        forEachAlternative(nodes_, 0, count_, 0, block_->header.options,
                           [&](int32_t from, int32_t stop, int32_t flags) { return anchorOfSequence(from, stop, flags); });
}

void PlanBuilder::chooseTrailingLiteral()
{
    const int32_t index = block_->header.requiredLiteral;
    if (index < 0 || index >= count_)
        return;
    // Assertions that look at the text after the position would see the
    // shortened text as ending early: the bound would change their answer.
    for (int32_t i = 0; i < count_; ++i) {
        const Node& n = nodes_[i];
        if (n.kind == NodeLookahead || n.kind == NodeNegLookahead)
            return;
        if (n.kind == NodeAssert && (n.a == '$' || n.a == 'Z' || n.a == 'z'))
            return;
        if (n.kind == NodeClass)
            i += classMemberCount(n);
    }
    if (nodes_[index].kind == NodeChar || nodes_[index].kind == NodeString)
        plan_->trailingLiteral = index;
}

void PlanBuilder::chooseLeadItem(bool topLevelBar)
{
    // Captures differ between start positions; only where nothing reads
    // them back are later starts inside the leading run hopeless.
    if (topLevelBar)
        return;
    for (int32_t i = 0; i < count_; ++i)
        if (nodes_[i].kind == NodeBackRef || nodes_[i].kind == NodeCondGroup)
            return;
    // Zero-width tests and the opens of groups matched once as a plain
    // sequence may come first: every start reaches the repeat the same way.
    int32_t i = 0;
    while (i < count_) {
        const Node& n = nodes_[i];
        if (n.kind == NodeAssert && !repeated(i + 1))
            ++i;
        else if (isLookaround(n.kind) && !repeated(groupEndOf(nodes_, i) + 1))
            i = groupEndOf(nodes_, i) + 1;
        else if (isGroupOpen(n.kind) && transparentGroup(i))
            ++i;
        else
            break;
    }
    if (i >= count_ || !isCharacterItem(nodes_[i].kind))
        return;
    const int32_t after = itemEnd(nodes_, i);
    if (after < count_ && nodes_[after].kind == NodeRepeat && repeatMin(nodes_[after]) >= 1 &&
        repeatMax(nodes_[after]) == kUnbounded)
        plan_->leadItem = i;
}

// Adds every byte that can begin a match of nodes [i, stop), and returns
// true when every such match consumes at least one byte. False means
// nothing is known: the set must not be used.
bool PlanBuilder::firstBytes(int32_t i, int32_t stop, int32_t flags, int32_t depth)
{
    while (i < stop) {
        const Node& n = nodes_[i];
        switch (n.kind) {
        case NodeAssert:
            i += repeated(i + 1) ? 2 : 1;
            continue;
        case NodeSetOptions:
            flags = newOptions(n);
            ++i;
            continue;
        case NodeLookahead:
        case NodeNegLookahead:
        case NodeLookbehind:
        case NodeNegLookbehind:
            i = groupEndOf(nodes_, i) + 1;
            continue;
        case NodeString: {
            const uint8_t b = stringBytes(block_, n)[0];
            addFirst(b);
            if ((flags & OptionIgnoreCase) != 0 && isAsciiLetter(b))
                addFirst(b ^ 0x20);
            return true;
        }
        case NodeCapture:
        case NodeGroup:
        case NodeOptionGroup:
        case NodeOnceGroup: {
            const int32_t end = groupEndOf(nodes_, i);
            if (end >= count_ || (repeated(end + 1) && repeatMin(nodes_[end + 1]) == 0) || depth >= kMaxNesting)
                return false;
            const int32_t bodyFlags = n.kind == NodeOptionGroup ? optionGroupOptions(n) : flags;
            return forEachAlternative(nodes_, i + 1, end, groupSerial(n), bodyFlags,
                                      [&](int32_t from, int32_t to, int32_t altFlags) {
                                          return firstBytes(from, to, altFlags, depth + 1);
                                      });
        }
        default: {
            if (!isCharacterItem(n.kind))
                return false;
            if (n.kind == NodeChar) {
                for (int b = 0; b < 256; ++b)
                    if (b == n.a || ((flags & OptionIgnoreCase) != 0 && isAsciiLetter(static_cast<uint8_t>(b)) &&
                                     (b ^ 0x20) == n.a))
                        addFirst(b);
            } else {
                for (int b = 0; b < 128; ++b)
                    if (itemAcceptsAscii(nodes_, i, static_cast<uint8_t>(b), flags))
                        addFirst(b);
                if (!asciiOnly(i, flags))
                    addNonAsciiFirst(i, flags);
            }
            const int32_t after = itemEnd(nodes_, i);
            if (repeated(after) && repeatMin(nodes_[after]) == 0) {
                i = after + 1;
                continue;
            }
            return true;
        }
        }
    }
    return false;
}

// The first bytes of the characters from `low` to `high` at or above 0x80:
// the UTF-8 lead bytes of their encodings, and the bytes that stand for
// their own value when they begin no valid sequence.
void PlanBuilder::addValueRange(uint32_t low, uint32_t high)
{
    const auto lead = [](uint32_t v) {
        int k = 0;
        while (k < 5 && v > utf8::kLargestValue[k])
            ++k;
        return k == 0 ? v : utf8::kLeadMarker[k] | (v >> (6 * k));
    };
    low = low < 0x80 ? 0x80 : low;
    if (high < low)
        return;
    for (uint32_t b = lead(low); b <= lead(high) && b < 256; ++b)
        addFirst(static_cast<int>(b));
    for (uint32_t b = low; b <= high && b < 256; ++b)
        addFirst(static_cast<int>(b));
}

// Under i a character of several bytes matches the values from `low` to
// `high` when its lowercase lies between theirs: those whose lowercase is
// themselves lie in that folded range, the others are listed in the table.
// The values themselves cover the bytes that stand alone.
void PlanBuilder::addFoldedRange(uint32_t low, uint32_t high)
{
    const uint32_t foldedLow = lowerOf(low);
    const uint32_t foldedHigh = lowerOf(high);
    addValueRange(low, high);
    addValueRange(foldedLow, foldedHigh);
    for (const ucd::CharEntry& entry : ucd::kChars)
        if (entry.lower != 0 && entry.lower >= foldedLow && entry.lower <= foldedHigh)
            addValueRange(entry.codePoint, entry.codePoint);
}

// Adds the first bytes 0x80-0xff of the characters that the code-point test
// `m` (an item or a class member) matches; false when they are not known:
// negated tests.
bool PlanBuilder::addTestFirst(const Node& m, int32_t flags)
{
    const bool folded = (flags & OptionIgnoreCase) != 0;
    const auto value = [](int32_t v) { return static_cast<uint32_t>(v); };
    const auto addRange = [&](int32_t low, int32_t high) {
        if (folded)
            addFoldedRange(value(low), value(high));
        else
            addValueRange(value(low), value(high));
    };
    switch (m.kind) {
    case NodeChar:
    case NodeCodePoint:
        if (m.c != 0)
            return false;
        addRange(m.a, m.a);
        return true;
    case NodeRange:
        if (m.c != 0)
            return false;
        addRange(m.a, m.b);
        return true;
    case NodeCharType:
        return m.c == 0 && (m.a == 'd' || m.a == 's' || m.a == 'w');
    case NodeCodeRange:
        if (m.c != 0)
            return false;
        addValueRange(value(m.a), value(m.b));
        return true;
    case NodeScript: {
        if (m.b != 0 || m.d < 0 || m.d >= ucd::kScriptCount)
            return false;
        const ucd::Script& script = ucd::kScripts[m.d];
        for (int32_t k = 0; k < script.pairCount; ++k)
            addValueRange(ucd::kScriptPairs[script.firstPair + k].first, ucd::kScriptPairs[script.firstPair + k].last);
        return true;
    }
    case NodeCategory:
        // Characters the tables do not list are unassigned, like 0x110000.
        if (matchesCodePointNode(m, 0x110000, flags))
            return false;
        for (const ucd::CharEntry& entry : ucd::kChars)
            if (entry.codePoint >= 0x80 && matchesCodePointNode(m, entry.codePoint, flags))
                addValueRange(entry.codePoint, entry.codePoint);
        for (const ucd::CharRange& range : ucd::kCharRanges)
            if (matchesCodePointNode(m, range.first, flags))
                addValueRange(range.first, range.last);
        return true;
    default:
        return false;
    }
}

// The bytes 0x80-0xff that can begin a character the item at `item`
// matches: the lead bytes of exactly those characters where the item's
// tests tell them, else every one.
void PlanBuilder::addNonAsciiFirst(int32_t item, int32_t flags)
{
    const Node& n = nodes_[item];
    bool known = n.kind != NodeClass ? addTestFirst(n, flags) : n.a == 0;
    for (int32_t k = 1; known && n.kind == NodeClass && k <= classMemberCount(n); ++k)
        known = addTestFirst(nodes_[item + k], flags);
    if (!known)
        for (int b = 128; b < 256; ++b)
            addFirst(b);
}

// Items of one ASCII byte whatever they match.
bool PlanBuilder::asciiWide(int32_t item) const
{
    const Node& n = nodes_[item];
    if (n.kind == NodeCharType)
        return n.a == 'd' || n.a == 's' || n.a == 'w';
    if (n.kind != NodeClass || n.a != 0)
        return false;
    for (int32_t k = 1; k <= classMemberCount(n); ++k) {
        const Node& m = nodes_[item + k];
        const bool ascii = m.c == 0 && ((m.kind == NodeChar && m.a < 0x80) ||
                                        (m.kind == NodeRange && m.b >= 0 && m.b < 0x80) ||
                                        (m.kind == NodeCharType && (m.a == 'd' || m.a == 's' || m.a == 'w')));
        if (!ascii)
            return false;
    }
    return true;
}

// A group the analysis may read as the plain sequence of its body: one
// alternative, matched once.
bool PlanBuilder::transparentGroup(int32_t open) const
{
    const Node& g = nodes_[open];
    if (g.kind != NodeCapture && g.kind != NodeGroup)
        return false;
    const int32_t end = groupEndOf(nodes_, open);
    return end < count_ && !repeated(end + 1) && nextAlternative(nodes_, open + 1, end, groupSerial(g)) < 0;
}

// A one-character item that matches ASCII bytes only, whatever the text.
bool PlanBuilder::asciiOnly(int32_t item, int32_t flags) const
{
    // Under i a class member may also match a non-ASCII character of the
    // same folded value.
    return asciiWide(item) && (nodes_[item].kind == NodeCharType || (flags & OptionIgnoreCase) == 0);
}

// The literal of `(?<=literal)`, read as bytes before the start: ASCII only,
// so that its length in characters is its length in bytes.
bool PlanBuilder::lookbehindLiteral(int32_t open, PlanAnchor* anchor, int32_t flags) const
{
    const Node& g = nodes_[open];
    if (g.kind != NodeLookbehind || g.b != 1 || repeated(groupEndOf(nodes_, open) + 1))
        return false;
    const Node& n = nodes_[open + 1];
    const uint8_t* bytes = n.kind == NodeString ? stringBytes(block_, n) : nullptr;
    const int32_t length = n.kind == NodeString ? stringLength(n) : 1;
    if (n.kind == NodeChar ? n.a >= 0x80 : n.kind != NodeString)
        return false;
    for (int32_t k = 0; bytes != nullptr && k < length; ++k)
        if (bytes[k] >= 0x80)
            return false;
    if (lookbehindLength(g) != length)
        return false;
    *anchor = {n.kind == NodeString ? n.d : -1, length, -length, -length,
               static_cast<uint8_t>(n.kind == NodeChar ? n.a : 0), (flags & OptionIgnoreCase) != 0, false, {0, 0}};
    return true;
}

// The literal right after the unbounded repeat of `item` at `rep`, which
// begins the sequence, past the ends of transparent groups.
bool PlanBuilder::literalAfterRun(int32_t item, int32_t rep, int32_t stop, int32_t flags, PlanAnchor* anchor) const
{
    if (!asciiOnly(item, flags))
        return false;
    int32_t i = rep + 1;
    int32_t literalFlags = flags;
    for (; i < stop && (nodes_[i].kind == NodeGroupEnd || (isGroupOpen(nodes_[i].kind) && transparentGroup(i))); ++i)
        if (nodes_[i].kind == NodeGroupEnd)
            literalFlags = optionsAfterGroup(nodes_[i]);
    if (i >= stop || repeated(i + 1))
        return false;
    const Node& n = nodes_[i];
    if (!(n.kind == NodeString || (n.kind == NodeChar && n.a < 256)))
        return false;
    *anchor = {n.kind == NodeString ? n.d : -1, n.kind == NodeString ? stringLength(n) : 1, repeatMin(nodes_[rep]),
               kUnbounded, static_cast<uint8_t>(n.kind == NodeChar ? n.a : 0), (literalFlags & OptionIgnoreCase) != 0,
               true, {0, 0}};
    for (int b = 0; b < 128; ++b)
        if (itemAcceptsAscii(nodes_, item, static_cast<uint8_t>(b), flags))
            anchor->run[b >> 6] |= uint64_t{1} << (b & 63);
    return true;
}

// The longest literal at a fixed offset in the sequence [from, stop), found
// before the first item whose width may vary, or a literal right after a
// leading run. A group with alternatives that begins the sequence (after
// zero-width tests) contributes one anchor per alternative instead; groups
// of one alternative are read through.
bool PlanBuilder::anchorOfSequence(int32_t from, int32_t stop, int32_t flags, bool nested)
{
    int32_t lead = from;
    while (lead < stop && nodes_[lead].kind == NodeAssert && !repeated(lead + 1))
        ++lead;
    if (!nested && lead < stop && (nodes_[lead].kind == NodeCapture || nodes_[lead].kind == NodeGroup) &&
        !transparentGroup(lead)) {
        const Node& g = nodes_[lead];
        const int32_t end = groupEndOf(nodes_, lead);
        if (repeated(end + 1) && repeatMin(nodes_[end + 1]) < 1)
            return false;
        return forEachAlternative(nodes_, lead + 1, end, groupSerial(g), flags,
                                  [&](int32_t first, int32_t to, int32_t altFlags) {
                                      return anchorOfSequence(first, to, altFlags, true);
                                  });
    }
    // Offsets are counted as a range: items of one ASCII byte add 1, other
    // characters 1 to 6 bytes, bounded repeats their counts times that.
    PlanAnchor best = {-1, 0, 0, 0, 0, false, false, {0, 0}};
    int64_t low = 0;
    int64_t high = 0;
    const auto consider = [&](const PlanAnchor& candidate) {
        const bool better = candidate.length > best.length ||
                            (candidate.length == best.length &&
                             candidate.maxOffset - candidate.offset < best.maxOffset - best.offset);
        if (better && candidate.maxOffset <= kMaxAnchorWindow)
            best = candidate;
    };
    const auto literalHere = [&](int32_t bytes, int32_t length, uint8_t single) {
        consider({bytes, length, static_cast<int32_t>(low), static_cast<int32_t>(high), single,
                  (flags & OptionIgnoreCase) != 0, false, {0, 0}});
    };
    for (int32_t i = from; i < stop && high <= kMaxAnchorWindow;) {
        const Node& n = nodes_[i];
        if (n.kind == NodeString) {
            literalHere(n.d, stringLength(n), 0);
            low += stringLength(n);
            high += stringLength(n);
            ++i;
            continue;
        }
        if (n.kind == NodeSetOptions) {
            flags = newOptions(n);
            ++i;
            continue;
        }
        if (n.kind == NodeAssert && !repeated(i + 1)) {
            ++i;
            continue;
        }
        // Only groups entered here end inside the sequence.
        if (n.kind == NodeGroupEnd || (isGroupOpen(n.kind) && transparentGroup(i))) {
            if (n.kind == NodeGroupEnd)
                flags = optionsAfterGroup(n);
            ++i;
            continue;
        }
        if (isLookaround(n.kind) && !repeated(groupEndOf(nodes_, i) + 1)) {
            PlanAnchor behind;
            if (low == 0 && high == 0 && lookbehindLiteral(i, &behind, flags))
                consider(behind);
            i = groupEndOf(nodes_, i) + 1;
            continue;
        }
        int32_t width = 0;  // most bytes of one unit
        switch (n.kind) {
        case NodeChar:
        case NodeAnyByte:
            width = 1;
            break;
        case NodeCharType:
        case NodeClass:
            width = asciiWide(i) ? 1 : 6;
            break;
        case NodeCodePoint:
        case NodeCategory:
        case NodeCodeRange:
        case NodeScript:
            width = 6;
            break;
        default:
            break;
        }
        if (width == 0)
            break;
        const int32_t after = itemEnd(nodes_, i);
        int64_t minimum = 1;
        int64_t maximum = 1;
        if (repeated(after)) {
            minimum = repeatMin(nodes_[after]);
            maximum = repeatMax(nodes_[after]);
            if (maximum >= kUnbounded) {
                PlanAnchor run;
                if (low == 0 && high == 0 && best.length == 0 && nodes_[after].kind == NodeRepeat &&
                    literalAfterRun(i, after, stop, flags, &run))
                    best = run;
                break;
            }
        } else if (n.kind == NodeChar && n.a < 256) {
            literalHere(-1, 1, static_cast<uint8_t>(n.a));
        }
        low += minimum;
        high += maximum * width;
        i = repeated(after) ? after + 1 : after;
    }
    if (best.length == 0)
        return false;
    ++literals_;
    allAtStart_ = allAtStart_ && !best.afterRun && best.offset == 0 && best.maxOffset == 0;
    if (allAtStart_)
        addPrefix(best);
    if (plan_->anchorCount == StartPlan::kMaxAnchors)
        anchorsOverflow_ = true;
    else
        plan_->anchors[plan_->anchorCount++] = best;
    return true;
}

void PlanBuilder::addPrefix(const PlanAnchor& anchor)
{
    const uint8_t* bytes = anchor.bytes < 0 ? &anchor.single : blockBytes(block_) + anchor.bytes;
    shortest_ = anchor.length < shortest_ ? anchor.length : shortest_;
    longest_ = anchor.length > longest_ ? anchor.length : longest_;
    anyCaseless_ = anyCaseless_ || anchor.ignoreCase;
    if (collector_ != nullptr && literals_ <= plan_->startLiterals)
        collector_->add(bytes, anchor.bytes < 0 ? LiteralSet::kInlineByte : static_cast<uint32_t>(anchor.bytes),
                        anchor.length, anchor.ignoreCase);
    const int32_t width = anchor.length < PrefixMasks::kMaxWidth ? anchor.length : PrefixMasks::kMaxWidth;
    prefixWidth_ = width < prefixWidth_ ? width : prefixWidth_;
    for (int32_t k = 0; k < width; ++k) {
        plan_->prefixes.add(k, bytes[k], literals_);
        if (anchor.ignoreCase && isAsciiLetter(bytes[k]))
            plan_->prefixes.add(k, bytes[k] ^ 0x20, literals_);
    }
}

// The options in force at each node follow from the program alone: option
// changes hold to the end of their group, and group ends and bars carry the
// options word they restore.
void PlanBuilder::buildAsciiSets()
{
    int32_t flags = block_->header.options;
    for (int32_t i = 0; i < count_ && plan_->asciiSetCount < Matcher::kAsciiSets; ++i) {
        const Node& n = nodes_[i];
        switch (n.kind) {
        case NodeSetOptions:
            flags = newOptions(n);
            break;
        case NodeOptionGroup:
            flags = optionGroupOptions(n);
            break;
        case NodeGroupEnd:
            flags = optionsAfterGroup(n);
            break;
        case NodeAlt:
            flags = barOptions(n);
            break;
        case NodeClass:
        case NodeCharType: {
            ItemAsciiSet& set = plan_->asciiSets[plan_->asciiSetCount++];
            set = {i, flags, {0, 0}};
            for (int b = 0; b < 128; ++b)
                if (itemAcceptsAscii(nodes_, i, static_cast<uint8_t>(b), flags))
                    set.bits[b >> 6] |= uint64_t{1} << (b & 63);
            if (n.kind == NodeClass)
                i += classMemberCount(n);
            break;
        }
        default:
            break;
        }
    }
}

void PlanBuilder::chooseFirstScan()
{
    int32_t members = 0;
    for (int b = 0; b < 256; ++b) {
        if (plan_->firstHas(static_cast<uint8_t>(b))) {
            if (members < 3)
                plan_->firstList[members] = static_cast<uint8_t>(b);
            ++members;
        }
    }
    plan_->useFirst = members < 256;
    plan_->firstCount = members <= 3 ? members : 0;
    if (plan_->useFirst && plan_->firstCount == 0)
        for (int b = 0; b < 256; ++b)
            if (plan_->firstHas(static_cast<uint8_t>(b)))
                plan_->firstSet.add(static_cast<uint8_t>(b));
}

void appendf(std::string* out, const char* format, long long a, long long b = 0)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    *out += buffer;
}

void appendByte(std::string* out, uint8_t b)
{
    if (b > 0x20 && b < 0x7f && b != '\'' && b != '\\') {
        *out += '\'';
        *out += static_cast<char>(b);
        *out += '\'';
    } else {
        appendf(out, "0x%02llx", b);
    }
}

}  // namespace

void buildStartPlan(const Block* block, StartPlan* plan)
{
    *plan = StartPlan();
    PlanBuilder(block, plan).build();
}

void writeLiteralSet(const Block* block, const StartPlan& plan, unsigned char* dest)
{
    LiteralSet set(dest, plan.literalSetBytes, plan.startLiterals, plan.shortestStartLiteral,
                   plan.caselessStartLiteral);
    StartPlan scratch;
    scratch.startLiterals = plan.startLiterals;
    PlanBuilder(block, &scratch, &set).collectStartLiterals();
    set.finish();
}

// A cached plan is the whole record at the top of the plan area, with the
// literal set below it, where the area has room for the record: the search
// uses it where it lies. With less room (a pattern of many groups) it is
// the record's bytes up to its anchors, then the anchors and the ASCII sets
// in use, then the literal set. Which form an area holds follows from its
// size, which the stamp ties to the compile.
static_assert(std::is_trivially_copyable_v<StartPlan> && std::is_standard_layout_v<StartPlan>);
constexpr int32_t kPlanFixedBytes = static_cast<int32_t>(offsetof(StartPlan, anchors));
constexpr int32_t kPlanBytes = static_cast<int32_t>(sizeof(StartPlan));
static_assert(kPlanBytes % alignof(StartPlan) == 0);

namespace {

int32_t anchorBytes(int32_t count)
{
    return count * static_cast<int32_t>(sizeof(PlanAnchor));
}

int32_t asciiSetBytes(int32_t count)
{
    return count * static_cast<int32_t>(sizeof(ItemAsciiSet));
}

int32_t literalSetSize(const StartPlan& plan)
{
    return plan.literalSetAt >= 0 ? plan.literalSetBytes : 0;
}

// Writes the literal set of a plan just built into the room that `planBytes`
// of plan leave, ending `gap` bytes below the room's top, where it fits, and
// returns its size.
int32_t placeLiteralSet(Block* block, StartPlan* plan, Span room, int32_t planBytes, int32_t gap)
{
    const int32_t setBytes =
        plan->literalSetBytes > 0
            ? LiteralSet::bytesFor(plan->startLiterals, plan->shortestStartLiteral, room.size - planBytes)
            : 0;
    if (setBytes <= 0)
        return 0;
    plan->literalSetBytes = setBytes;
    plan->literalSetAt = room.offset + room.size - gap - setBytes;
    writeLiteralSet(block, *plan, reinterpret_cast<unsigned char*>(block) + plan->literalSetAt);
    return setBytes;
}

}  // namespace

const StartPlan& startPlanOf(Block* block, const CompileIdentity& identity, PlanScratch* scratch)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block);
    int32_t size = 0;
    Span room;
    const bool held = openCache(block, CacheKind::Plan, identity, &room, &size);
    const bool whole = room.size >= kPlanBytes;
    if (held && whole && size >= kPlanBytes) {
        const unsigned char* record = bytes + room.offset + room.size - kPlanBytes;
        // Used where it lies, unless a copy of the block at an odd address
        // misaligned it.
        if (reinterpret_cast<uintptr_t>(record) % alignof(StartPlan) == 0) {
            const StartPlan& plan = *std::launder(reinterpret_cast<const StartPlan*>(record));
            if (size == kPlanBytes + literalSetSize(plan))
                return plan;
        } else {
            StartPlan& plan = scratch->make();
            std::memcpy(static_cast<void*>(&plan), record, sizeof plan);
            if (size == kPlanBytes + literalSetSize(plan))
                return plan;
        }
    } else if (held && !whole && size >= kPlanFixedBytes) {
        const unsigned char* object = bytes + objectSpan(room, size).offset;
        StartPlan& plan = scratch->make();
        std::memcpy(static_cast<void*>(&plan), object, kPlanFixedBytes);
        const int32_t anchors = plan.anchorCount;
        const int32_t sets = plan.asciiSetCount;
        const int32_t literalSet = literalSetSize(plan);
        if (anchors >= 0 && anchors <= StartPlan::kMaxAnchors && sets >= 0 && sets <= Matcher::kAsciiSets &&
            literalSet >= 0 && size == kPlanFixedBytes + anchorBytes(anchors) + asciiSetBytes(sets) + literalSet) {
            std::memcpy(static_cast<void*>(plan.anchors), object + kPlanFixedBytes, static_cast<size_t>(anchorBytes(anchors)));
            std::memcpy(static_cast<void*>(plan.asciiSets), object + kPlanFixedBytes + anchorBytes(anchors),
                        static_cast<size_t>(asciiSetBytes(sets)));
            return plan;
        }
    }
    StartPlan& plan = scratch->make();
    buildStartPlan(block, &plan);
    if (whole) {
        const int32_t setBytes = placeLiteralSet(block, &plan, room, kPlanBytes, kPlanBytes);
        std::memcpy(bytes + room.offset + room.size - kPlanBytes, static_cast<const void*>(&plan), sizeof plan);
        sealCache(block, CacheKind::Plan, identity, kPlanBytes + setBytes);
        return plan;
    }
    const int32_t anchors = anchorBytes(plan.anchorCount);
    const int32_t planBytes = kPlanFixedBytes + anchors + asciiSetBytes(plan.asciiSetCount);
    if (room.size < planBytes)
        return plan;
    const int32_t objectBytes = planBytes + placeLiteralSet(block, &plan, room, planBytes, 0);
    unsigned char* object = bytes + objectSpan(room, objectBytes).offset;
    std::memcpy(object, static_cast<const void*>(&plan), kPlanFixedBytes);
    std::memcpy(object + kPlanFixedBytes, static_cast<const void*>(plan.anchors), static_cast<size_t>(anchors));
    std::memcpy(object + kPlanFixedBytes + anchors, static_cast<const void*>(plan.asciiSets),
                static_cast<size_t>(asciiSetBytes(plan.asciiSetCount)));
    sealCache(block, CacheKind::Plan, identity, objectBytes);
    return plan;
}

std::string startPlanText(const Block* block, const StartPlan& plan)
{
    static const char* const kModes[] = {"every position", "line starts", "first position"};
    std::string out = "starts: ";
    out += kModes[plan.mode];
    out += plan.lineStartsOnly ? ", line starts only" : "";
    out += plan.canBeEmpty ? ", may be empty" : "";
    out += '\n';
    if (plan.leadItem >= 0)
        appendf(&out, "lead item: node %lld\n", plan.leadItem);
    if (plan.trailingLiteral >= 0)
        appendf(&out, "trailing literal: node %lld\n", plan.trailingLiteral);
    for (int32_t k = 0; k < plan.anchorCount; ++k) {
        const PlanAnchor& anchor = plan.anchors[k];
        out += "anchor: \"";
        const uint8_t* bytes = anchor.bytes < 0 ? &anchor.single : blockBytes(block) + anchor.bytes;
        for (int32_t i = 0; i < anchor.length; ++i) {
            if (bytes[i] >= 0x20 && bytes[i] < 0x7f && bytes[i] != '"' && bytes[i] != '\\')
                out += static_cast<char>(bytes[i]);
            else
                appendf(&out, "\\x%02llx", bytes[i]);
        }
        if (anchor.afterRun)
            appendf(&out, "\" after a run of %lld or more", anchor.offset);
        else
            appendf(&out, "\" at %lld..%lld", anchor.offset, anchor.maxOffset);
        out += anchor.ignoreCase ? " caseless\n" : "\n";
    }
    if (plan.prefixes.width > 0)
        appendf(&out, "prefix filter: width %lld\n", plan.prefixes.width);
    if (plan.literalSetBytes > 0)
        appendf(&out, "literal set: %lld literals, %lld bytes\n", plan.startLiterals, plan.literalSetBytes);
    if (plan.useFirst) {
        out += "first bytes:";
        // Runs of members as ranges.
        for (int b = 0; b < 256;) {
            if (!plan.firstHas(static_cast<uint8_t>(b))) {
                ++b;
                continue;
            }
            int last = b;
            while (last + 1 < 256 && plan.firstHas(static_cast<uint8_t>(last + 1)))
                ++last;
            out += ' ';
            appendByte(&out, static_cast<uint8_t>(b));
            if (last > b) {
                out += '-';
                appendByte(&out, static_cast<uint8_t>(last));
            }
            b = last + 1;
        }
        out += '\n';
    }
    return out;
}

}  // namespace zyn::regex
