// The pattern find's own scans at every level: the caseless literal search,
// the byte-set search, the prefix filter and the literal-set search, against
// plain loops, on texts that end at an inaccessible page.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "strings/pattern_scan.h"
#include "support/guard.h"

namespace {

using zyn::ByteSet;
using zyn::test::GuardedBuffer;

// Folds 'a' to 'z' alone. '`' (0x60) stays apart from '@' (0x40), and 0xe1 from 0xc1, although
// both pairs differ only in bit 0x20, so a search that merely masks that bit disagrees with the
// model.
uint8_t upper(uint8_t b)
{
    return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
}

// Reads literal.size() bytes at text, so the caller must know that many are left. Both sides are
// folded, so the literal may come in mixed case.
bool foldedAt(const uint8_t* text, const std::string& literal)
{
    for (size_t k = 0; k < literal.size(); ++k)
        if (upper(text[k]) != upper(static_cast<uint8_t>(literal[k])))
            return false;
    return true;
}

int32_t modelFolded(const uint8_t* text, int32_t len, const std::string& literal, bool last)
{
    // An empty literal and one longer than the text give -1 before a byte is read. The backward
    // loop starts at the last offset where the literal fits: with len 10 and n 3 that is 7,
    // covering bytes 7 to 9.
    const int32_t n = static_cast<int32_t>(literal.size());
    if (n == 0 || n > len)
        return -1;
    if (last) {
        for (int32_t i = len - n; i >= 0; --i)
            if (foldedAt(text + i, literal))
                return i;
        return -1;
    }
    for (int32_t i = 0; i + n <= len; ++i)
        if (foldedAt(text + i, literal))
            return i;
    return -1;
}

TEST(PatternScan, FoldedSearchMatchesTheModel)
{
    std::mt19937 rng(7);
    // Letters near the fold boundaries ('@' '[' '`' '{' differ from letters
    // by bit 0x20 too) and bytes above 0x7f.
    const uint8_t alphabet[] = {'a', 'A', 'b', 'B', 'z', 'Z', '@', '`', '[', '{', '0', 0xc1, 0xe1, ' '};
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 299, so some texts are shorter than the literal of 1 to 5 bytes.
        const int32_t len = static_cast<int32_t>(rng() % 300);
        GuardedBuffer text(static_cast<size_t>(len));
        for (int32_t i = 0; i < len; ++i)
            text.data()[i] = alphabet[rng() % sizeof alphabet];
        // The literal comes from the same 14 bytes as the text, so short ones are often found. It
        // is passed on in mixed case, which leaves the folding to the search.
        std::string literal;
        const int32_t n = 1 + static_cast<int32_t>(rng() % 5);
        for (int32_t k = 0; k < n; ++k)
            literal += static_cast<char>(alphabet[rng() % sizeof alphabet]);
        const auto* bytes = reinterpret_cast<const uint8_t*>(literal.data());
        ASSERT_EQ(zyn::scan::findFolded(text.data(), len, bytes, n), modelFolded(text.data(), len, literal, false))
            << literal << " in " << len;
        ASSERT_EQ(zyn::scan::findRevFolded(text.data(), len, bytes, n), modelFolded(text.data(), len, literal, true))
            << literal << " in " << len;
    }
    // A text without a readable byte: the answer has to come from the length alone.
    GuardedBuffer empty(0);
    EXPECT_EQ(zyn::scan::findFolded(empty.data(), 0, reinterpret_cast<const uint8_t*>("a"), 1), -1);
}

TEST(PatternScan, SetSearchMatchesTheModel)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        ByteSet set;
        // Holds the same members as the set in plain form. A count of 0 leaves both empty, and the
        // search must then give -1.
        std::vector<bool> member(256, false);
        const int count = static_cast<int>(rng() % 12);
        // Members from all of 0..255 or from ASCII only (the one-shuffle form).
        const unsigned range = rng() % 2 ? 128 : 256;
        for (int k = 0; k < count; ++k) {
            const auto b = static_cast<uint8_t>(rng() % range);
            set.add(b);
            member[b] = true;
        }
        const int32_t len = static_cast<int32_t>(rng() % 200);
        GuardedBuffer text(static_cast<size_t>(len));
        // About two bytes in three are 'x', so unless 'x' itself was drawn as a member, the search
        // has to pass over stretches without a hit.
        for (int32_t i = 0; i < len; ++i)
            text.data()[i] = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 256 : 'x');
        int32_t expected = -1;
        for (int32_t i = 0; i < len && expected < 0; ++i)
            if (member[text.data()[i]])
                expected = i;
        // The set is compared with the model for the 256 byte values first, so a wrong set shows
        // here and not as a wrong search result.
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(set.contains(static_cast<uint8_t>(b)), member[static_cast<size_t>(b)]);
        ASSERT_EQ(zyn::scan::findInSet(text.data(), len, set), expected) << "length " << len;
    }
}

TEST(PatternScan, PrefixFilterMatchesTheModel)
{
    std::mt19937 rng(13);
    for (int round = 0; round < 2000; ++round) {
        zyn::PrefixMasks masks;
        masks.width = 1 + static_cast<int32_t>(rng() % 3);
        // Up to 20 literals add one byte for each of the 1 to 3 positions, with j as the literal's
        // number.
        const int literals = 1 + static_cast<int>(rng() % 20);
        for (int j = 0; j < literals; ++j)
            for (int32_t k = 0; k < masks.width; ++k)
                masks.add(k, static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 256 : 'a' + rng() % 4), j);
        const int32_t len = static_cast<int32_t>(rng() % 150);
        GuardedBuffer text(static_cast<size_t>(len));
        for (int32_t i = 0; i < len; ++i)
            text.data()[i] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 8);
        // The expected offset comes from the filter's own one-position test, so this checks that
        // the fast scan agrees with it, not that a literal really begins there. The bound keeps
        // the test inside the text: width 3 with len 2 leaves no position and gives -1.
        int32_t expected = -1;
        for (int32_t i = 0; i + masks.width <= len && expected < 0; ++i)
            if (masks.mayBeginAt(text.data() + i))
                expected = i;
        ASSERT_EQ(zyn::scan::findPrefixes(text.data(), len, masks), expected) << "length " << len;
    }
}

struct ModelLiteral {
    std::string bytes;
    bool caseless;
};

bool literalAtModel(const uint8_t* text, int32_t left, const ModelLiteral& literal)
{
    // left counts the bytes up to the end of the text. It is checked first because the comparisons
    // below read the literal's full length.
    if (static_cast<int32_t>(literal.bytes.size()) > left)
        return false;
    if (literal.caseless)
        return foldedAt(text, literal.bytes);
    return std::memcmp(text, literal.bytes.data(), literal.bytes.size()) == 0;
}

TEST(PatternScan, LiteralSetSearchMatchesTheModel)
{
    std::mt19937 rng(17);
    const uint8_t alphabet[] = {'a', 'A', 'b', 'B', 'z', 'Z', '@', '`', '[', '{', '0', 0xc1, 0xe1, ' '};
    for (int round = 0; round < 3000; ++round) {
        // Up to eight literals take the nibble filter, more the bitmap.
        const int count = 1 + static_cast<int>(rng() % 3 == 0 ? rng() % 300 : rng() % 12);
        const int32_t longest = 1 + static_cast<int32_t>(rng() % 6);
        std::vector<ModelLiteral> literals;
        std::vector<uint8_t> base(1, 0xee);  // offset 0 is not a literal's
        // Falls to the smallest length drawn. Sizing and constructing the set both need it, so the
        // literals are complete before the set is made.
        int32_t shortest = zyn::LiteralSet::kMaxLength;
        bool anyCaseless = false;
        for (int j = 0; j < count; ++j) {
            ModelLiteral literal{"", rng() % 3 == 0};
            const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(longest));
            for (int32_t k = 0; k < n; ++k)
                literal.bytes += static_cast<char>(alphabet[rng() % (rng() % 2 ? 4 : sizeof alphabet)]);
            shortest = n < shortest ? n : shortest;
            anyCaseless = anyCaseless || literal.caseless;
            literals.push_back(literal);
        }
        // The set at an odd address, as in a block that lies anywhere.
        // Now and then a smaller bitmap than the literals would like.
        int32_t bytes = zyn::LiteralSet::bytesFor(count, shortest, rng() % 4 == 0 ? 1500 : 0x7fffffff);
        // The limit of 1500 may be too small for this many literals; the size is then asked for
        // again without it.
        if (bytes == 0)
            bytes = zyn::LiteralSet::bytesFor(count, shortest);
        ASSERT_GT(bytes, 0);
        std::vector<uint8_t> storage(static_cast<size_t>(bytes) + 1);
        zyn::LiteralSet set(storage.data() + 1, bytes, count, shortest, anyCaseless);
        for (const ModelLiteral& literal : literals) {
            const auto* data = reinterpret_cast<const uint8_t*>(literal.bytes.data());
            const auto length = static_cast<int32_t>(literal.bytes.size());
            // A one-byte literal is added either with this marker or with its place in base, at
            // random, so both forms occur. Longer ones are appended to base and added by offset: a
            // first stored literal of 3 bytes gets offset 1, the next one 4.
            uint32_t offset = zyn::LiteralSet::kInlineByte;
            if (length > 1 || rng() % 2 == 0) {
                offset = static_cast<uint32_t>(base.size());
                base.insert(base.end(), data, data + length);
            }
            set.add(data, offset, length, literal.caseless);
        }
        set.finish();
        const int32_t len = static_cast<int32_t>(rng() % 300);
        GuardedBuffer text(static_cast<size_t>(len));
        for (int32_t i = 0; i < len; ++i)
            text.data()[i] = alphabet[rng() % (rng() % 2 ? 4 : sizeof alphabet)];
        // The leftmost position wins, and at one position the literal added first, whatever the
        // lengths: "ab" as number 0 and "a" as number 1 on the text "ab" give number 0. The
        // literals must therefore be added in vector order.
        int32_t expected = -1;
        int32_t expectedWhich = -1;
        for (int32_t i = 0; i < len && expected < 0; ++i)
            for (int j = 0; j < count && expected < 0; ++j)
                if (literalAtModel(text.data() + i, len - i, literals[static_cast<size_t>(j)])) {
                    expected = i;
                    expectedWhich = j;
                }
        int32_t which = -1;
        ASSERT_EQ(zyn::scan::findLiterals(text.data(), len, storage.data() + 1, base.data(), &which), expected)
            << count << " literals, length " << len;
        // The number is compared on a hit only; what it holds after a miss is left open.
        if (expected >= 0) {
            ASSERT_EQ(which, expectedWhich) << count << " literals, length " << len;
        }
    }
}

}  // namespace
