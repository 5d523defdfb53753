/*
 * Keeps data derived by a search inside the compiled block and decides whether it still belongs to
 * the current program. The compile side hashes the program once, stores the result behind the
 * string bytes and notes its place in a node operand; the search side follows that note, or walks
 * and hashes the program itself when it finds none. The identity so obtained is compared with a
 * stamp at the end of the capture or group table. A search opens an area first, writes a new
 * object below the stamp if that failed, and seals it last. All state lies in the block, so
 * nothing is kept between calls.
 */
#include "regex/work_area.h"

#include <cstddef>
#include <cstring>

namespace zyn::regex {
namespace {

constexpr char kTrailerTag[4] = {'z', 'p', 'T', 'r'};
constexpr int32_t kGroupTableEnd = static_cast<int32_t>(offsetof(Block, captures));
constexpr int32_t kCaptureTableEnd = static_cast<int32_t>(sizeof(Block));

// Packed, because natural alignment would pad the 64-bit fingerprint and grow the record from 16
// to 24 bytes; the assertion below holds it to the reserved size.
struct __attribute__((packed)) Trailer {
    char tag[4];
    uint64_t fingerprint;
    int32_t highestSerial;
};
static_assert(sizeof(Trailer) == kTrailerSize);

// Packed to 32 bytes for the same reason, so it may lie unaligned and is moved in and out with
// memcpy.
struct __attribute__((packed)) Stamp {
    uint32_t kind;
    uint64_t fingerprint;
    int32_t matchLimit;
    int32_t format;
    int32_t size;
    int32_t roomOffset;
    int32_t zero;
};
static_assert(sizeof(Stamp) == kStampSize);

unsigned char* bytesOf(Block* block)
{
    return reinterpret_cast<unsigned char*>(block);
}

// Byte offset of the operand that carries the trailer offset, 0 when there
// is none: the unused word of the first node that has one, which every kind
// but NodeScript has.
int32_t trailerWord(const Block* block)
{
    const Node* nodes = nodeArray(block);
    const int32_t count = block->header.nodeCount;
    int32_t i = 0;
    while (i < count && nodes[i].kind == NodeScript)
        ++i;
    // Zero can mean "none" because a real operand offset is at least sizeof(Block).
    if (i == count)
        return 0;
    const size_t operand = nodes[i].kind == NodeString ? offsetof(Node, a) : offsetof(Node, d);
    return static_cast<int32_t>(sizeof(Block) + static_cast<size_t>(kNodeSize) * static_cast<size_t>(i) + operand);
}

// End of the program's NodeString bytes.
int64_t programEnd(const Block* block)
{
    const Node* nodes = nodeArray(block);
    const int32_t count = block->header.nodeCount;
    int64_t end = static_cast<int64_t>(sizeof(Block)) + static_cast<int64_t>(kNodeSize) * count;
    for (int32_t i = 0; i < count; ++i)
        if (nodes[i].kind == NodeString)
            end += nodes[i].b;
    return end;
}

// Signs are dropped, so serials 3 and -5 give 5. The cap at kMaxGroups - 1 keeps the first free
// record, one above it, within the group table.
int32_t highestSerialOf(const Block* block)
{
    const Node* nodes = nodeArray(block);
    int32_t highest = 0;
    for (int32_t i = 0; i < block->header.nodeCount; ++i) {
        if (isGroupOpen(nodes[i].kind)) {
            const int32_t serial = nodes[i].a < 0 ? -nodes[i].a : nodes[i].a;
            highest = serial > highest ? serial : highest;
        }
    }
    return highest < kMaxGroups ? highest : kMaxGroups - 1;
}

inline uint64_t rotateLeft(uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

inline uint64_t mixWord(uint64_t hash, uint64_t word)
{
    hash ^= rotateLeft(word * 0x87c37b91114253d5ULL, 31) * 0x4cf5ad432745937fULL;
    return rotateLeft(hash, 27) * 5 + 0x52dce729;
}

// Fingerprint of the header words the compiler writes and of the program
// with its string bytes, as they stand in the block.
uint64_t fingerprintOf(const Block* block, int64_t end)
{
    const Header& h = block->header;
    uint64_t hash = 0x9e3779b97f4a7c15ULL;
    // The casts through uint32_t stop a negative field from sign-extending over the other half of
    // the word.
    hash = mixWord(hash, static_cast<uint32_t>(h.options) | static_cast<uint64_t>(static_cast<uint32_t>(h.nodeCount)) << 32);
    hash = mixWord(hash, static_cast<uint32_t>(h.groupCount) |
                             static_cast<uint64_t>(static_cast<uint32_t>(h.requiredLiteral)) << 32);
    hash = mixWord(hash, static_cast<uint32_t>(h.literalStart));
    const unsigned char* p = blockBytes(block) + sizeof(Block);
    const unsigned char* stop = blockBytes(block) + end;
    for (; stop - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        hash = mixWord(hash, word);
    }
    // At most seven bytes remain, so the top byte is free for the low byte of the length. Without
    // it, a tail of 41 and one of 41 00 would hash alike.
    uint64_t tail = 0;
    std::memcpy(&tail, p, static_cast<size_t>(stop - p));
    hash = mixWord(hash, tail ^ static_cast<uint64_t>(end) << 56);
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
}

Span areaOf(const Block* block, CacheKind kind, const CompileIdentity& identity)
{
    return kind == CacheKind::Plan ? planArea(block) : automatonArea(block, identity);
}

int32_t stampOffset(CacheKind kind)
{
    return (kind == CacheKind::Plan ? kCaptureTableEnd : kGroupTableEnd) - kStampSize;
}

}  // namespace

void writeTrailer(Block* block, int64_t blockSize)
{
    const int64_t end = programEnd(block);
    const int32_t word = trailerWord(block);
    // An empty program has no operand to hold the offset but needs none, as its trailer place is
    // fixed. A program of NodeScripts alone gets no trailer, since no search could find it.
    const bool room = end + kTrailerSize <= blockSize && (word != 0 || block->header.nodeCount == 0);
    if (word != 0) {
        // Zero is stored when there is no room, so that a search does not follow a leftover value.
        // This comes before the hashing below, which covers the word as it will stand in the
        // block.
        const int32_t offset = room ? static_cast<int32_t>(end) : 0;
        std::memcpy(bytesOf(block) + word, &offset, sizeof offset);
    }
    if (!room)
        return;
    Trailer trailer;
    std::memcpy(trailer.tag, kTrailerTag, 4);
    trailer.fingerprint = fingerprintOf(block, end);
    trailer.highestSerial = highestSerialOf(block);
    std::memcpy(bytesOf(block) + end, &trailer, sizeof trailer);
}

CompileIdentity compileIdentity(const Block* block)
{
    const int32_t count = block->header.nodeCount;
    int64_t offset = 0;
    if (count == 0) {
        offset = sizeof(Block);
    } else if (const int32_t word = trailerWord(block)) {
        int32_t stored;
        std::memcpy(&stored, blockBytes(block) + word, sizeof stored);
        const int64_t nodesEnd = static_cast<int64_t>(sizeof(Block)) + static_cast<int64_t>(kNodeSize) * count;
        // An offset inside the nodes cannot be a trailer; this also turns the stored 0 into the
        // fallback walk.
        offset = stored >= nodesEnd ? stored : 0;
    }
    if (offset > 0) {
        Trailer trailer;
        std::memcpy(&trailer, blockBytes(block) + offset, sizeof trailer);
        if (std::memcmp(trailer.tag, kTrailerTag, 4) == 0)
            return {trailer.fingerprint, trailer.highestSerial};
    }
    return {fingerprintOf(block, programEnd(block)), highestSerialOf(block)};
}

Span planArea(const Block* block)
{
    int32_t groups = block->header.groupCount;
    // At least one entry stays outside the area even for a count of 0; a count of 3 starts it at
    // entry 3.
    groups = groups < 1 ? 1 : groups > kMaxGroups ? kMaxGroups : groups;
    const int32_t offset = kGroupTableEnd + static_cast<int32_t>(sizeof(CaptureEntry)) * groups;
    return {offset, kCaptureTableEnd - offset};
}

Span automatonArea(const Block*, const CompileIdentity& identity)
{
    // A program without groups has highest serial 0 and starts at record 1, leaving record 0
    // alone; highest serial 4 starts at record 5.
    int32_t first = identity.highestSerial + 1;
    first = first < 1 ? 1 : first > kMaxGroups ? kMaxGroups : first;
    const int32_t offset = static_cast<int32_t>(offsetof(Block, groups)) + static_cast<int32_t>(sizeof(GroupRecord)) * first;
    return {offset, kGroupTableEnd - offset};
}

Span cacheRoom(const Block* block, CacheKind kind, const CompileIdentity& identity)
{
    const Span area = areaOf(block, kind, identity);
    if (area.size < kStampSize)
        return {};
    return {area.offset, area.size - kStampSize};
}

bool openCache(Block* block, CacheKind kind, const CompileIdentity& identity, int32_t* size)
{
    Span room;
    return openCache(block, kind, identity, &room, size);
}

bool openCache(Block* block, CacheKind kind, const CompileIdentity& identity, Span* roomOut, int32_t* size)
{
    const Span room = cacheRoom(block, kind, identity);
    *roomOut = room;
    unsigned char* place = bytesOf(block) + stampOffset(kind);
    Stamp stamp;
    std::memcpy(&stamp, place, sizeof stamp);
    // Match limit and format are compared too, so the same program searched under another setting
    // rebuilds its object. A stored size of 0 is accepted.
    if (room.size > 0 && stamp.kind == static_cast<uint32_t>(kind) && stamp.fingerprint == identity.fingerprint &&
        stamp.matchLimit == block->header.matchLimit && stamp.format == block->header.format &&
        stamp.roomOffset == room.offset && stamp.size >= 0 && stamp.size <= room.size && stamp.zero == 0) {
        *size = stamp.size;
        return true;
    }
    // Before a search the work areas hold nothing the search needs, even
    // where this compile's matcher uses the stamp's place.
    std::memset(place, 0, sizeof stamp);
    *size = 0;
    return false;
}

Span planRoomBelowCache(const Block* block)
{
    const Span area = planArea(block);
    if (area.size < kStampSize)
        return {};
    const Span room = {area.offset, area.size - kStampSize};
    Stamp stamp;
    std::memcpy(&stamp, blockBytes(block) + stampOffset(CacheKind::Plan), sizeof stamp);
    // Just the kind is checked here, not the fingerprint, which is why openCache() has to run
    // first for this block.
    if (stamp.kind != static_cast<uint32_t>(CacheKind::Plan))
        return room;
    if (stamp.size < 0 || stamp.size > room.size)
        return {};
    // Objects sit at the top, so the low part is free: a room of 1000 bytes with a 300-byte plan
    // leaves the first 700.
    return {room.offset, room.size - stamp.size};
}

void sealCache(Block* block, CacheKind kind, const CompileIdentity& identity, int32_t size)
{
    const Span room = cacheRoom(block, kind, identity);
    // An object that does not fit is left unstamped, so the stamp place stays as openCache() left
    // it.
    if (room.size <= 0 || size < 0 || size > room.size)
        return;
    // The object's bytes must be complete by now, because this stamp is what makes later searches
    // accept them.
    const Stamp stamp = {static_cast<uint32_t>(kind), identity.fingerprint, block->header.matchLimit,
                         block->header.format, size, room.offset, 0};
    std::memcpy(bytesOf(block) + stampOffset(kind), &stamp, sizeof stamp);
}

}  // namespace zyn::regex
