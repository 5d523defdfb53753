// The one-character UTF-8 rule shared by the converters and the pattern
// engine: a lead byte with 2 to 6 leading one bits needs that many - 1
// continuation bytes (10xxxxxx) inside the available bytes and the shortest
// form; anything else is a single byte standing for its own value.
#ifndef ZYNCH_STRINGS_UTF8_H
#define ZYNCH_STRINGS_UTF8_H

#ifdef ZYN_LEVEL_REGION
#error "include strings/utf8.h before frame/level.h"
#endif

#include <cstddef>
#include <cstdint>

namespace zyn::utf8 {

// Indexed by the number of continuation bytes k (0..5).
inline constexpr uint32_t kLargestValue[6] = {0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};
inline constexpr uint8_t kLeadPayloadMask[6] = {0xFF, 0x1F, 0x0F, 0x07, 0x03, 0x01};
inline constexpr uint8_t kLeadMarker[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Number of continuation bytes a lead byte announces: 0 for ASCII, 1..5 for
// 0xC0..0xFD, -1 for a continuation byte or 0xFE/0xFF.
inline constexpr int continuationCount(uint8_t lead)
{
    if (lead < 0x80)
        return 0;
    if (lead < 0xC0 || lead >= 0xFE)
        return -1;
    return __builtin_clz(static_cast<uint32_t>(static_cast<uint8_t>(~lead)) << 24) - 1;
}

// Decodes the character at text[0]; `available` >= 1 bytes may be read.
// Returns its length in bytes (1 for an invalid sequence, whose value is the
// lead byte itself) and stores the value.
inline int decode(const uint8_t* text, size_t available, uint32_t* value)
{
    const uint8_t lead = text[0];
    const int k = continuationCount(lead);
    if (k <= 0 || static_cast<size_t>(k) >= available) {
        *value = lead;
        return 1;
    }
    uint32_t v = lead & kLeadPayloadMask[k];
    for (int i = 1; i <= k; ++i) {
        const uint8_t next = text[i];
        if ((next & 0xC0) != 0x80) {
            *value = lead;
            return 1;
        }
        v = (v << 6) | (next & 0x3F);
    }
    if (v <= kLargestValue[k - 1]) {
        *value = lead;
        return 1;
    }
    *value = v;
    return k + 1;
}

}  // namespace zyn::utf8

#endif
