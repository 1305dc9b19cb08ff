// The player's fine clock, built on the BIOS tick count and counter 0 of the
// interval timer. None of these allocates or fails.
#pragma once

#include <cstdint>

// --- the fine clock: 256 units per BIOS tick, restarting at midnight
void clock_init();
uint32_t clock_read();
constexpr uint32_t CLOCK_UNITS_PER_TICK = 256;
// Cycles of the timer's input in one clock unit: a BIOS tick is 65,536 of them.
constexpr uint32_t CYCLES_PER_CLOCK_UNIT = 65'536 / CLOCK_UNITS_PER_TICK;
// Clock units in one BIOS day (0x1800B0 ticks).
constexpr uint32_t CLOCK_UNITS_PER_DAY = 0x1800B0u * 256u;
