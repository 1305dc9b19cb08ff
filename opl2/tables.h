// The chip's fixed tables: its quarter-wave log-sine and exponent, the four
// waveforms built from the first, and the multiplier and key-scale-level tables
// of its manual.
#pragma once

#include <array>
#include <cstdint>

namespace opl2 {

// A waveform sample: the log-sine attenuation in the low 13 bits (4096 or more:
// silent), bit 15 set in a negative half.
inline constexpr uint16_t kNegative = 0x8000;
inline constexpr uint16_t kSilent = 0x1000;

struct Tables {
    // -log2(sin) over a quarter wave, in 1/256 steps.
    std::array<uint16_t, 256> log_sine{};
    // (2^(i/256) - 1) * 1024: the fraction of the exponent.
    std::array<uint16_t, 256> exponent{};
    // Sine, half sine, absolute sine and pulse sine over the 10-bit phase.
    std::array<std::array<uint16_t, 1024>, 4> waveform{};
};

// Built once, on first use.
const Tables& tables();

// The frequency multiplier, doubled (MULT 0 is one half). 11, 13 and 14 fall back
// to their neighbours, as on the chip.
inline constexpr std::array<uint8_t, 16> kMultiplierTimesTwo = {1,  2,  4,  6,  8,  10, 12, 14,
                                                                16, 18, 20, 20, 24, 24, 30, 30};

// The key-scale level's attenuation in 0.75 dB by the top four bits of the F-number,
// before the 6 dB that each block below 8 takes off it.
inline constexpr std::array<uint8_t, 16> kKeyScaleLevel = {0,  32, 40, 45, 48, 51, 53, 55,
                                                           56, 58, 59, 60, 61, 62, 63, 64};

}  // namespace opl2
