// The FM music driver's own instruments and its velocity law.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// One instrument as a CMF file stores it: 16 bytes, the first 11 of them OPL2
// register values (modulator and carrier of 20h, 40h, 60h, 80h, E0h, then C0h).
using FmInstrument = std::array<uint8_t, 16>;

constexpr std::size_t kFmProgramSlots = 128;
constexpr std::size_t kFmDefaultInstruments = 16;

// The built-in instruments; program slot p holds default p mod 16 after a reset.
const std::array<FmInstrument, kFmDefaultInstruments>& fm_default_instruments();

// Attenuation in carrier TL steps (0.75 dB) for a note velocity 0..127:
// round(20 log10(127 / v) / 0.75), so the amplitude follows the velocity.
// Velocity 0 is a note off and maps to silence.
uint8_t fm_velocity_attenuation(uint8_t velocity);

}  // namespace pc
