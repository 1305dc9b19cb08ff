// The YM3014B, the DAC that the YM3812 sends its samples to: a floating-point
// converter, a 10-bit mantissa scaled by a 3-bit exponent. A sample keeps every
// bit within -512..511; each further power of two of magnitude costs it its
// lowest bit, down to six bits lost from 16,384 on.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace opl2 {

// The 13-bit word on the serial line: the mantissa in bits 0-9, its sign bit
// inverted, and the exponent (1-7) in bits 10-12.
constexpr uint16_t ym3014b_word(int32_t sample) {
    const int32_t value = std::clamp<int32_t>(sample, INT16_MIN, INT16_MAX);
    // The leading sign bits below bit 15 set the exponent.
    const auto magnitude = static_cast<uint32_t>(value < 0 ? ~value : value);
    const int exponent = std::clamp(static_cast<int>(std::bit_width(magnitude)) - 8, 1, 7);
    const int32_t mantissa = value >> (exponent - 1);
    return static_cast<uint16_t>(exponent << 10 | ((mantissa & 0x3FF) ^ 0x200));
}

// The value a word stands for.
constexpr int16_t ym3014b_value(uint16_t word) {
    const int exponent = (word >> 10) & 7;
    // The inverted sign bit makes the field an offset binary: 200h is 0.
    const int32_t mantissa = static_cast<int32_t>(word & 0x3FF) - 0x200;
    return static_cast<int16_t>(mantissa * (1 << std::max(exponent - 1, 0)));
}

// What the DAC plays of a sample: saturated to 16 bits, the bits the exponent
// drops cleared (truncated toward minus infinity).
constexpr int16_t ym3014b(int32_t sample) { return ym3014b_value(ym3014b_word(sample)); }

inline void ym3014b(std::span<int16_t> samples) {
    for (int16_t& s : samples) s = ym3014b(s);
}

}  // namespace opl2
