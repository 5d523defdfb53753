// Character-by-character models of the two UTF converters, written straight
// from the lenient rules and independent of the library's decoder, so that
// a fault in either shows up as a difference.
#ifndef ZYNCH_TESTS_UTF_MODEL_H
#define ZYNCH_TESTS_UTF_MODEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zyn::test {

template <class Unit>
struct Converted {
    std::vector<Unit> units;  // the units written
    int32_t consumed = 0;     // source units consumed
};

inline uint16_t byteSwapped(uint16_t u)
{
    return static_cast<uint16_t>((u >> 8) | (u << 8));
}

// One character at s[0] (n >= 1 bytes available): its length, and its value
// in *value (the lead byte itself when the sequence is invalid).
inline int modelDecodeUtf8(const uint8_t* s, size_t n, uint32_t* value)
{
    const uint8_t lead = s[0];
    int ones = 0;
    while (ones < 8 && (lead & (0x80 >> ones)) != 0)
        ++ones;
    *value = lead;
    if (ones < 2 || ones > 6)
        return 1;  // ASCII, or not a lead byte
    const int length = ones;
    if (static_cast<size_t>(length) > n)
        return 1;
    uint32_t v = lead & (0x7Fu >> ones);
    for (int i = 1; i < length; ++i) {
        if ((s[i] >> 6) != 2)
            return 1;
        v = (v << 6) | (s[i] & 0x3Fu);
    }
    // Shortest form: the value needs more bits than length - 1 bytes hold.
    const int bitsOfShorter = length - 1 == 1 ? 7 : 5 * (length - 1) + 1;
    if ((v >> bitsOfShorter) == 0)
        return 1;
    *value = v;
    return length;
}

inline Converted<uint16_t> modelUtf8To16(const uint8_t* src, int32_t srcLen, int32_t capacity, bool swap)
{
    Converted<uint16_t> out;
    int32_t s = 0;
    while (s < srcLen && static_cast<int32_t>(out.units.size()) < capacity) {
        uint32_t v = 0;
        const int length = modelDecodeUtf8(src + s, static_cast<size_t>(srcLen - s), &v);
        uint16_t units[2] = {static_cast<uint16_t>(v), 0};
        size_t count = 1;
        if (v >= 0x10000) {
            units[0] = static_cast<uint16_t>(0xD800 | (((v - 0x10000) >> 10) & 0x3FF));
            units[1] = static_cast<uint16_t>(0xDC00 | ((v - 0x10000) & 0x3FF));
            count = 2;
        }
        if (out.units.size() + count > static_cast<size_t>(capacity))
            break;
        for (size_t i = 0; i < count; ++i)
            out.units.push_back(swap ? byteSwapped(units[i]) : units[i]);
        s += length;
    }
    out.consumed = s;
    return out;
}

inline Converted<uint8_t> modelUtf16To8(const uint16_t* src, int32_t srcLen, int32_t capacity, bool swap)
{
    Converted<uint8_t> out;
    int32_t s = 0;
    auto unitAt = [&](int32_t i) { return swap ? byteSwapped(src[i]) : src[i]; };
    while (s < srcLen && static_cast<int32_t>(out.units.size()) < capacity) {
        uint32_t v = unitAt(s);
        int used = 1;
        if (v >= 0xD800 && v <= 0xDBFF && s + 1 < srcLen && unitAt(s + 1) >= 0xDC00 && unitAt(s + 1) <= 0xDFFF) {
            v = 0x10000 + (((v & 0x3FF) << 10) | (unitAt(s + 1) & 0x3FFu));
            used = 2;
        }
        // Lead byte marker and length by value, then six bits per byte.
        const size_t count = v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
        static const uint8_t kMarker[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        uint8_t bytes[4];
        bytes[0] = static_cast<uint8_t>(kMarker[count] | (v >> (6 * (count - 1))));
        for (size_t i = 1; i < count; ++i)
            bytes[i] = static_cast<uint8_t>(0x80 | ((v >> (6 * (count - 1 - i))) & 0x3F));
        if (out.units.size() + count > static_cast<size_t>(capacity))
            break;
        out.units.insert(out.units.end(), bytes, bytes + count);
        s += used;
    }
    out.consumed = s;
    return out;
}

}  // namespace zyn::test

#endif
