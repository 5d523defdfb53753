// The free parts of a compiled block's work areas, where a search caches what
// it derives from the program (the search plan, the automaton's states), and
// the check that such a cache belongs to the block's current compile.
//
// Compile identity. The compiler leaves the work areas untouched, so what
// tells a search that the block was compiled again lives in the node array:
//   - a trailer of 16 bytes right after the program and its NodeString bytes:
//     the tag "zpTr", a 64-bit fingerprint of the program and of the header
//     words the compiler writes (options, node count, group count, required
//     literal, literal start), and the highest group serial of the program;
//   - its byte offset from the block start in the unused operand (`d`, `a`
//     for a NodeString) of the first node that has one: every kind but
//     NodeScript, all of whose operands mean something. 0 when the node
//     array had no room for the trailer; a program of NodeScripts alone has
//     no such word. An empty program has no nodes; its trailer always fits
//     right after the header.
// The search cannot know the node array's size, which is why it follows that
// offset instead of probing the tail. Without a trailer compileIdentity()
// walks the program to compute the same values.
//
// Areas. planArea() is the capture entries above the group count,
// automatonArea() the group records above the highest serial (record 0, which
// the pattern sets use, never belongs to it). The matcher writes neither,
// but for the class pages of one search, which it keeps in the plan area
// below the cached plan (planRoomBelowCache()).
// Each area holds at most one cached object, placed at the top of its table
// and ending in a 32-byte stamp at a fixed place (the table's last bytes):
// the kind, the fingerprint, the match limit, the format and the object's
// size. Because every object of an area shares that one stamp place, building
// an object always overwrites the stamp of any earlier one, and a search that
// neither holds nor builds a valid object clears the stamp (openCache() does
// both checks), so an object whose bytes a later compile's search overwrote
// is never taken for valid when the first pattern is compiled again.
//
// Everything in an area is packed and holds offsets, never pointers, so a
// block copied byte for byte, to any address, keeps its caches.
#ifndef ZYNCH_REGEX_WORK_AREA_H
#define ZYNCH_REGEX_WORK_AREA_H

#include <cstdint>

#include "regex/pattern.h"

namespace zyn::regex {

// A range of bytes of the block, from the block start.
struct Span {
    int32_t offset = 0;
    int32_t size = 0;
};

struct CompileIdentity {
    uint64_t fingerprint = 0;
    int32_t highestSerial = 0;  // 0 when the program has no group
};

enum class CacheKind : uint32_t {
    Plan = 0x6e6c7053,       // "Spln"
    Automaton = 0x61666453,  // "Sdfa"
};

inline constexpr int32_t kTrailerSize = 16;
inline constexpr int32_t kStampSize = 32;

// Compiler side: writes the trailer and its offset into node 0 when the node
// array, `blockSize` bytes of block in all, has room. Call it last.
void writeTrailer(Block* block, int64_t blockSize);

// O(1) with a trailer; otherwise one walk over the program.
CompileIdentity compileIdentity(const Block* block);

Span planArea(const Block* block);
Span automatonArea(const Block* block, const CompileIdentity& identity);

// The bytes below an area's stamp that an object of `kind` may fill, ending
// where the stamp begins; size 0 when the area cannot hold a stamp.
Span cacheRoom(const Block* block, CacheKind kind, const CompileIdentity& identity);

// True when the area holds an object of `kind` stamped for the block's
// current compile, match limit and format, with its size in *size (the object
// occupies the `size` bytes below the stamp). Otherwise clears the stamp and
// returns false. Every search calls it for each area before it writes any
// work area.
bool openCache(Block* block, CacheKind kind, const CompileIdentity& identity, int32_t* size);
// The same, with the area's cacheRoom() in *room whatever the answer.
bool openCache(Block* block, CacheKind kind, const CompileIdentity& identity, Span* room, int32_t* size);

// Where an object of `size` bytes lies: the top of the room, below the stamp.
inline Span objectSpan(Span room, int32_t size)
{
    return {room.offset + room.size - size, size};
}

// Stamps the object just written into objectSpan(cacheRoom(), size).
void sealCache(Block* block, CacheKind kind, const CompileIdentity& identity, int32_t size);

// The bytes of the plan area's room below the object its stamp describes,
// or all of the room when the stamp holds no plan: scratch for one search,
// taken after the search's openCache() for the plan area, which clears a
// stamp of another compile.
Span planRoomBelowCache(const Block* block);

}  // namespace zyn::regex

#endif
