// A set of literals laid out for the multi-literal search
// (zyn::scan::findLiterals): plain bytes without pointers, so that the
// pattern find can keep one in a compiled block, at any alignment.
//
// Layout, every field read with memcpy:
//   LiteralSetHeader
//   hashed sets only: a bitmap of 2^hashBits bits over the key of each
//     literal's first `width` bytes, then 256 chain heads (uint16, by the
//     key's low byte, kNoLiteral for none)
//   count LiteralEntry records, in the order the literals were added.
// Up to eight literals, each has a bucket of its own in nibble masks over
// its first three bytes or fewer (a vector filter that is exact on those
// bytes); more are filtered by the bitmap, one position at a time. Every
// position either filter passes is compared in full with the literals it
// may hold, in the order they were added, so the search reports the first
// literal, in that order, of those that occur at the leftmost position.
#ifndef ZYNCH_STRINGS_LITERAL_SET_H
#define ZYNCH_STRINGS_LITERAL_SET_H

#ifdef ZYN_LEVEL_REGION
#error "include strings/literal_set.h before frame/level.h"
#endif

#include <cstdint>
#include <cstring>

#include "strings/byte_set.h"
#include "zynch.h"

namespace zyn {

struct LiteralSetHeader {
    int32_t count;
    int32_t width;     // bytes of each literal the filter reads: 1..3 with nibbles, 1..4 hashed
    int32_t hashBits;  // 0: nibble masks; else log2 of the bitmap's bits
    int32_t folded;    // hashed: 1 when bit 0x20 of every byte is set before the key is taken
    Zyn8u low[PrefixMasks::kMaxWidth][16];   // nibble masks, bucket j for literal j
    Zyn8u high[PrefixMasks::kMaxWidth][16];
};

struct LiteralEntry {
    uint32_t bytes;   // offset of the literal from the search's base, or kInlineByte | its byte
    uint16_t length;  // with kCaseless: ASCII letters match in either case
    uint16_t next;    // the next literal of the same chain, kNoLiteral at the end
};

class LiteralSet {
public:
    static constexpr int32_t kNibbleLiterals = 8;
    static constexpr int32_t kMaxLiterals = 0xfffe;
    static constexpr int32_t kMaxLength = 0x7fff;
    static constexpr uint32_t kInlineByte = 0x80000000u;
    static constexpr uint16_t kCaseless = 0x8000;
    static constexpr uint16_t kNoLiteral = 0xffff;
    static constexpr int32_t kHeads = 256;
    static constexpr uint32_t kMultiplier = 0x9e3779b1u;

    // Bytes of a set of `count` literals, the shortest `minLength` bytes
    // long, in at most `room` bytes (a smaller bitmap where the full one
    // does not fit); 0 when no set fits.
    static int32_t bytesFor(int32_t count, int32_t minLength, int32_t room = 0x7fffffff)
    {
        if (count < 1 || count > kMaxLiterals || minLength < 1)
            return 0;
        if (count <= kNibbleLiterals)
            return sizeWith(count, 0) <= room ? sizeWith(count, 0) : 0;
        for (int32_t bits = idealHashBits(count); bits >= kFewestHashBits; --bits)
            if (sizeWith(count, bits) <= room)
                return sizeWith(count, bits);
        return 0;
    }

    // Starts a set of `count` literals in dest, `bytes` bytes as bytesFor()
    // gave them; anyCaseless: some literal added will be caseless.
    LiteralSet(Zyn8u* dest, int32_t bytes, int32_t count, int32_t minLength, bool anyCaseless) : dest_(dest)
    {
        std::memset(&header_, 0, sizeof header_);
        header_.count = count;
        for (int32_t b = 0; b < kHeads; ++b)
            heads_[b] = tails_[b] = kNoLiteral;
        if (count <= kNibbleLiterals) {
            header_.width = minLength < PrefixMasks::kMaxWidth ? minLength : PrefixMasks::kMaxWidth;
        } else {
            header_.width = minLength < 4 ? minLength : 4;
            header_.hashBits = idealHashBits(count);
            while (header_.hashBits > kFewestHashBits && sizeWith(count, header_.hashBits) > bytes)
                --header_.hashBits;
            header_.folded = anyCaseless ? 1 : 0;
            std::memset(dest_ + sizeof(LiteralSetHeader), 0, static_cast<size_t>((1 << header_.hashBits) / 8));
        }
    }

    // The next literal: its bytes (to read now), where the search finds
    // them (an offset from its base, or kInlineByte for one byte), at least
    // minLength of them.
    void add(const Zyn8u* literal, uint32_t offset, int32_t length, bool caseless)
    {
        const LiteralEntry entry = {offset == kInlineByte ? kInlineByte | literal[0] : offset,
                                    static_cast<uint16_t>(length | (caseless ? kCaseless : 0)), kNoLiteral};
        if (header_.hashBits == 0) {
            PrefixMasks masks;
            for (int32_t k = 0; k < header_.width; ++k) {
                masks.add(k, literal[k], added_);
                const Zyn8u other = static_cast<Zyn8u>(literal[k] ^ 0x20);
                if (caseless && (other | 0x20) >= 'a' && (other | 0x20) <= 'z')
                    masks.add(k, other, added_);
                for (int32_t b = 0; b < 16; ++b) {
                    header_.low[k][b] |= masks.low[k][b];
                    header_.high[k][b] |= masks.high[k][b];
                }
            }
        } else {
            // Chains in the order of addition: each literal goes to the end
            // of its chain.
            const uint32_t key = keyOf(wordOf(literal, header_.width), header_);
            Zyn8u* bitmap = dest_ + sizeof(LiteralSetHeader);
            bitmap[key >> 3] = static_cast<Zyn8u>(bitmap[key >> 3] | (1u << (key & 7)));
            const uint32_t chain = key & (kHeads - 1);
            if (tails_[chain] == kNoLiteral) {
                heads_[chain] = static_cast<uint16_t>(added_);
            } else {
                LiteralEntry last;
                std::memcpy(&last, entryAt(tails_[chain]), sizeof last);
                last.next = static_cast<uint16_t>(added_);
                std::memcpy(entryAt(tails_[chain]), &last, sizeof last);
            }
            tails_[chain] = static_cast<uint16_t>(added_);
        }
        std::memcpy(entryAt(added_), &entry, sizeof entry);
        ++added_;
    }

    // Writes the header and the chain heads; after the last add.
    void finish()
    {
        std::memcpy(dest_, &header_, sizeof header_);
        if (header_.hashBits != 0)
            std::memcpy(dest_ + sizeof(LiteralSetHeader) + (1 << header_.hashBits) / 8, heads_, sizeof heads_);
    }

    // The first `width` bytes at p as a little-endian word, zero above.
    static uint32_t wordOf(const Zyn8u* p, int32_t width)
    {
        uint32_t word = 0;
        for (int32_t k = 0; k < width; ++k)
            word |= static_cast<uint32_t>(p[k]) << (8 * k);
        return word;
    }
    // The key of such a word under the header's folding.
    static uint32_t keyOf(uint32_t word, const LiteralSetHeader& header)
    {
        const uint32_t keep = header.width >= 4 ? 0xffffffffu : (1u << (8 * header.width)) - 1;
        const uint32_t fold = header.folded != 0 ? 0x20202020u & keep : 0;
        return ((word & keep) | fold) * kMultiplier >> (32 - header.hashBits);
    }

private:
    static constexpr int32_t kFewestHashBits = 10;

    // About 64 bitmap bits per literal, so that few positions pass the
    // bitmap by a collision alone.
    static int32_t idealHashBits(int32_t count)
    {
        int32_t bits = kFewestHashBits;
        while (bits < 15 && (1 << bits) < 64 * count)
            ++bits;
        return bits;
    }
    static int32_t sizeWith(int32_t count, int32_t hashBits)
    {
        const int32_t tables = hashBits == 0 ? 0 : (1 << hashBits) / 8 + kHeads * 2;
        return static_cast<int32_t>(sizeof(LiteralSetHeader)) + tables +
               count * static_cast<int32_t>(sizeof(LiteralEntry));
    }
    Zyn8u* entryAt(int32_t j) const
    {
        const int32_t tables = header_.hashBits == 0 ? 0 : (1 << header_.hashBits) / 8 + kHeads * 2;
        return dest_ + sizeof(LiteralSetHeader) + tables + static_cast<size_t>(j) * sizeof(LiteralEntry);
    }

    Zyn8u* dest_;
    LiteralSetHeader header_;
    int32_t added_ = 0;
    uint16_t heads_[kHeads];
    uint16_t tails_[kHeads];
};

}  // namespace zyn

#endif
