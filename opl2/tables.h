// The chip's fixed tables: the quarter-wave log-sine and the exponent, as the
// YM3812 holds them, with the multiplier and key-scale-level tables of its manual.
#pragma once

#include <array>
#include <cstdint>

namespace opl2 {

struct Tables {
    // -log2(sin) over a quarter wave, in 1/256 steps: 256 entries.
    std::array<uint16_t, 256> log_sine{};
    // (2^(i/256) - 1) * 1024: the fraction of the exponent, 256 entries.
    std::array<uint16_t, 256> exponent{};
};

// Built once, on first use.
const Tables& tables();

// The frequency multiplier, doubled (MULT 0 is one half). 11, 13 and 14 fall back
// to their neighbours, as on the chip.
inline constexpr std::array<uint8_t, 16> kMultiplierTimesTwo = {1,  2,  4,  6,  8,  10, 12, 14,
                                                                16, 18, 20, 20, 24, 24, 30, 30};

// The attenuation of the key-scale level at block 7, in 0.75 dB, by the top four
// bits of the F-number.
inline constexpr std::array<uint8_t, 16> kKeyScaleLevel = {0,  32, 40, 45, 48, 51, 53, 55,
                                                           56, 58, 59, 60, 61, 62, 63, 64};

}  // namespace opl2
