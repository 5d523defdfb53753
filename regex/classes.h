// Bracket classes, Unicode property escapes and the code-point tests.
//
// Positions are byte offsets into the NUL-terminated pattern; the pattern is
// never read past its NUL. The class compiler and the property parser append
// nodes at nodes[*nodeIndex] and advance *nodeIndex.
#ifndef ZYNCH_REGEX_CLASSES_H
#define ZYNCH_REGEX_CLASSES_H

#include <cstdint>
#include <cstring>

#include "regex/pattern.h"
#include "regex/unicode_tables.h"

namespace zyn::regex {

// General-category codes: one major-class bit, and for a specific category
// one minor bit in the low seven bits.
enum Category : int32_t {
    CategoryL = 0x80,
    CategoryLl = 0x81,
    CategoryLu = 0x82,
    CategoryCasedLetter = 0x87,  // "L&": Ll, Lu, Lt
    CategoryLt = 0x84,
    CategoryLm = 0x88,
    CategoryLo = 0x90,
    CategoryM = 0x100,
    CategoryMn = 0x101,
    CategoryMc = 0x102,
    CategoryMe = 0x104,
    CategoryZ = 0x200,
    CategoryZs = 0x201,
    CategoryZl = 0x202,
    CategoryZp = 0x204,
    CategoryS = 0x400,
    CategorySm = 0x401,
    CategorySc = 0x402,
    CategorySk = 0x404,
    CategorySo = 0x408,
    CategoryN = 0x800,
    CategoryNd = 0x801,
    CategoryNl = 0x802,
    CategoryNo = 0x804,
    CategoryP = 0x1000,
    CategoryPd = 0x1001,
    CategoryPs = 0x1002,
    CategoryPe = 0x1004,
    CategoryPi = 0x1008,
    CategoryPf = 0x1010,
    CategoryPc = 0x1020,
    CategoryPo = 0x1040,
    CategoryC = 0x2000,
    CategoryCc = 0x2001,
    CategoryCf = 0x2002,
    CategoryCo = 0x2004,
    CategoryCs = 0x2008,
    CategoryCn = 0x2010,
};

inline constexpr int32_t kCategoryMinorBits = 0x7f;

// Escape values shared by classes and the rest of the pattern.
// Value of a hexadecimal digit, -1 for any other byte.
inline constexpr int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Value of "\c" followed by c: '\cA' and '\ca' are 1, '\c?' is 127.
inline constexpr int32_t controlEscape(int c)
{
    return c >= 96 && c <= 122 ? c - 96 : c >= 32 && c <= 63 ? c + 64 : c - 64;
}

// Compiles the bracket class whose "[" is at pattern[pos]: a NodeClass header
// and its members, or the single node that replaces a one-member class. On
// success returns StatusOk and stores the position after the closing "]" in
// *endPos; on failure returns StatusRegExpBadEscape, StatusRegExpBadClass or
// StatusRegExpBadGroup, stores the error offset in *endPos and leaves
// *nodeIndex as it was. A class never takes more nodes than its bytes.
//
// A character written in UTF-8 (two bytes or more) becomes a NodeCodePoint
// whatever its value, so that it is compared as a character, not as its
// first byte. A negated POSIX name of several members becomes the ranges
// between them (c = 0), so that it matches only outside all of them.
ZynStatus compileClass(const uint8_t* pattern, int32_t patternLength, int32_t pos, Node* nodes,
                       int32_t* nodeIndex, int32_t* endPos);

// Parses "\p" / "\P" with pattern[pos] at the letter p or P and appends one
// NodeCategory, NodeCodeRange or NodeScript node; negate is 0, or -1 for "\P".
// Returns 0 and the position after the property in *endPos, or -1 and the
// position where parsing stopped.
int32_t parseProperty(const uint8_t* pattern, int32_t patternLength, int32_t pos, Node* nodes,
                      int32_t* nodeIndex, int32_t negate, int32_t* endPos);

// Whether code point cp satisfies one NodeCodePoint, NodeCategory,
// NodeCodeRange or NodeScript node, with the options word in force.
bool matchesCodePointNode(const Node& node, uint32_t cp, int32_t options);

// Constant time, from the two-stage table of the Unicode 5.1.0 data.
// General-category code of cp, Cn for unassigned.
inline int32_t categoryOf(uint32_t cp)
{
    return ucd::propertiesOf(cp).category;
}

// Simple lowercase mapping of cp, cp itself when it has none.
inline uint32_t lowerOf(uint32_t cp)
{
    return cp + static_cast<uint32_t>(ucd::propertiesOf(cp).lowerOffset);
}

// Index of cp's script in ucd::kScripts, -1 when it has none.
inline int32_t scriptOf(uint32_t cp)
{
    const uint8_t script = ucd::propertiesOf(cp).script;
    return script == ucd::kNoScript ? -1 : script;
}

// Whether cp's category is in major class M (for NodeExtSeq).
inline bool isMark(uint32_t cp)
{
    return (categoryOf(cp) & ~kCategoryMinorBits) == CategoryM;
}

// Which characters from U+0080 to U+FFFF the classes that a search tests
// most accept, in constant time: a bitmap per page of 256 code points, made
// the first time the search meets the page once the class has been tested
// kUsesBeforeBuilding times. Pages where a class accepts none or all of
// them share two fixed bitmaps, so that few pages take room; a page left
// without room is tested the slow way. Starting a search only sets two
// counts; a set's page table is cleared when the set is taken. The matcher
// keeps them in the block's plan area below the cached plan, not on the
// stack, whose depth the recursion needs.
class WidePages {
public:
    static constexpr int kSets = 2;
    static constexpr int kLeaves = 16;
    static constexpr int32_t kUsesBeforeBuilding = 32;

    // The set of `item` under `flags`, counting one use: its index, or -1
    // while it is tested too rarely or when every set is taken.
    int setOf(int32_t item, int32_t flags)
    {
        for (int k = 0; k < setCount_; ++k) {
            Set& set = sets_[k];
            if (set.item != item || set.flags != flags)
                continue;
            if (set.uses >= kUsesBeforeBuilding)
                return k;
            ++set.uses;
            return -1;
        }
        if (setCount_ < kSets) {
            Set& set = sets_[setCount_++];
            set.item = item;
            set.flags = flags;
            set.uses = 1;
            std::memset(set.page, kUnknown, sizeof set.page);
        }
        return -1;
    }

    // 1 when the set's item accepts cp (0x80..0xFFFF), 0 when it does not,
    // -1 when cp's page has no room. accepts(v) tells it for one value.
    template <typename Accepts>
    int test(int set, uint32_t cp, const Accepts& accepts)
    {
        uint8_t& code = sets_[set].page[cp >> 8];
        if (code == kUnknown)
            code = buildPage(cp >> 8, accepts);
        if (code == kNoRoom)
            return -1;
        const uint64_t* bits = code == kNone ? kNoBits : code == kAll ? kAllBits : leaves_[code - kFirstLeaf];
        return static_cast<int>((bits[(cp >> 6) & 3] >> (cp & 63)) & 1);
    }

private:
    static constexpr uint8_t kUnknown = 0;
    static constexpr uint8_t kNone = 1;
    static constexpr uint8_t kAll = 2;
    static constexpr uint8_t kFirstLeaf = 3;
    static constexpr uint8_t kNoRoom = 0xFF;
    static constexpr uint64_t kNoBits[4] = {0, 0, 0, 0};
    static constexpr uint64_t kAllBits[4] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};

    template <typename Accepts>
    uint8_t buildPage(uint32_t page, const Accepts& accepts)
    {
        uint64_t bits[4] = {};
        bool none = true;
        bool all = true;
        // Page 0 holds ASCII, which never comes here.
        for (uint32_t cp = page == 0 ? 0x80 : page << 8; cp <= (page << 8 | 0xFF); ++cp) {
            const bool in = accepts(cp);
            bits[(cp >> 6) & 3] |= static_cast<uint64_t>(in) << (cp & 63);
            none = none && !in;
            all = all && in;
        }
        if (none)
            return kNone;
        if (all)
            return kAll;
        if (leafCount_ == kLeaves)
            return kNoRoom;
        std::memcpy(leaves_[leafCount_], bits, sizeof bits);
        return static_cast<uint8_t>(kFirstLeaf + leafCount_++);
    }

    struct Set {
        int32_t item;
        int32_t flags;
        int32_t uses;
        uint8_t page[256];
    };
    // Only the first setCount_ sets and leafCount_ leaves are in use.
    Set sets_[kSets];
    uint64_t leaves_[kLeaves][4];
    int setCount_ = 0;
    int leafCount_ = 0;
};

}  // namespace zyn::regex

#endif
