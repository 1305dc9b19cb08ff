// Machine time: cycles of the 1,193,182 Hz timer input. Every rate in the machine
// is an exact ratio of this counter.
#pragma once

#include <cstdint>
#include <limits>

namespace pc {

using Cycles = uint64_t;

// Wide enough for products of machine times and clock rates.
__extension__ typedef unsigned __int128 uint128_t;

constexpr uint32_t kPitHz = 1'193'182;
constexpr uint32_t kOplHz = 49'716;
constexpr Cycles kCyclesPerOplSample = 24;   // kPitHz / kOplHz, exactly enough
constexpr Cycles kCyclesPerBiosTick = 65'536;
constexpr uint32_t kBiosTicksPerDay = 0x1800B0;  // the BIOS's own day: 1,573,040 ticks
constexpr Cycles kNever = std::numeric_limits<Cycles>::max();

// What one action of the program costs on the virtual time base. The values are
// of the order of a 386's; they only need to be fixed for runs to repeat exactly.
constexpr Cycles kPortAccessCost = 1;         // an ISA I/O cycle, about 1 us
constexpr Cycles kInterruptCost = 24;         // INT, a BIOS handler, IRET: about 20 us
constexpr Cycles kDosCallCost = 120;          // a DOS call: about 100 us
constexpr uint32_t kDosBytesPerCycle = 8;     // transfers from the disk cache: ~10 MB/s
constexpr Cycles kModeSetCycles = 11'932;     // a VGA BIOS mode set: about 10 ms
constexpr Cycles kFarCallCost = 6;            // a far call into a resident driver

constexpr Cycles cycles_from_ms(uint64_t ms) { return ms * kPitHz / 1000; }
constexpr Cycles cycles_from_us(uint64_t us) { return us * kPitHz / 1'000'000; }
constexpr double ms_from_cycles(Cycles c) { return static_cast<double>(c) * 1000.0 / kPitHz; }
constexpr int64_t ns_from_cycles(Cycles c) {
    return static_cast<int64_t>(static_cast<uint128_t>(c) * 1'000'000'000u / kPitHz);
}
constexpr Cycles cycles_from_ns(int64_t ns) {
    return ns <= 0 ? 0
                   : static_cast<Cycles>(static_cast<uint128_t>(ns) * kPitHz /
                                         1'000'000'000u);
}

enum class TimeBase {
    Real,     // follows the host's steady clock; polling loops sleep
    Virtual,  // advances by fixed costs; runs repeat bit for bit
};

}  // namespace pc
