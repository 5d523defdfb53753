// The three-stage Unicode case table shared by the 16-bit case conversions
// and the case-insensitive 16-bit comparison. The table itself is generated
// (strings/case_table.cpp, by tools/gen_case_table.py); this header only
// reads it, so both users apply exactly the same mapping.
#ifndef ZYNCH_STRINGS_CASE_TABLE_H
#define ZYNCH_STRINGS_CASE_TABLE_H

#ifdef ZYN_LEVEL_REGION
#error "include strings/case_table.h before frame/level.h"
#endif

#include <cstdint>

// Bits 22..31: signed delta; bit 21: lowercase is unit + delta; bit 20:
// uppercase is unit - delta. Bits 0..19 are not used.
using ZynCaseRecord = uint32_t;

struct ZynCaseTable {
    const uint16_t* blockIndex;  // 1024 entries, unit >> 6 -> start of a 64-entry block
    const uint8_t* blockMap;     // block start + (unit & 63) -> record number
    const ZynCaseRecord* records;
};

extern const ZynCaseTable ownCaseTable;

namespace zyn::casemap {

inline constexpr uint32_t kLowerFlag = 1u << 21;
inline constexpr uint32_t kUpperFlag = 1u << 20;

inline ZynCaseRecord record(const ZynCaseTable& table, uint16_t unit)
{
    return table.records[table.blockMap[table.blockIndex[unit >> 6] | (unit & 63)]];
}

inline int32_t delta(ZynCaseRecord r)
{
    return static_cast<int32_t>(r) >> 22;
}

// The flag selects the whole delta or nothing, so the mapping needs no branch.
inline uint16_t toLower(const ZynCaseTable& table, uint16_t unit)
{
    const ZynCaseRecord r = record(table, unit);
    const int32_t mask = -static_cast<int32_t>((r >> 21) & 1);
    return static_cast<uint16_t>(unit + (delta(r) & mask));
}

inline uint16_t toUpper(const ZynCaseTable& table, uint16_t unit)
{
    const ZynCaseRecord r = record(table, unit);
    const int32_t mask = -static_cast<int32_t>((r >> 20) & 1);
    return static_cast<uint16_t>(unit - (delta(r) & mask));
}

}  // namespace zyn::casemap

#endif
