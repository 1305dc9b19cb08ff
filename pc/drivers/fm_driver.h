// The FM music driver: sequences CMF music from emulated memory on the OPL2.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/core/machine.h"
#include "pc/card/sound_card.h"

namespace pc {

// The function numbers, in BX as a signed word. Arguments in AX, CX or DX:AX (a far
// address), results in AX (and DX:AX for an address).
enum class FmFunction : int16_t {
    SetBasePort = -3,       // AX = base port
    Detach = -2,            // music stopped, the status byte no longer written
    Initialise = -1,        // chip reset, default instruments -> AX 0, 1 = no chip at the base port
    SetStatusAddress = 1,   // DX:AX = status byte (0 written there) -> DX:AX = the previous one
    SetInstruments = 2,     // DX:AX = table of 16-byte records, CL = count
    SetClock = 4,           // AX = timer divisor: a tick every AX cycles of the 8253's clock
    Transpose = 5,          // AX = semitones, signed, for the notes that follow
    Play = 6,               // DX:AX = music data -> AX 0 = playing, 1 = already playing
    Stop = 7,               // music stopped
    Reset = 8,              // music stopped, chip silent, default instruments back -> AX 0
};

// The status byte: FFh when play starts, a marker's value, 0 when the music stops or ends.
constexpr uint8_t kMusicStatusPlaying = 0xFF;
constexpr uint16_t kDefaultMusicDivisor = 1'193'180 / 96;

class FmDriver {
public:
    FmDriver(Machine& machine, SoundCard& card);
    ~FmDriver();
    FmDriver(const FmDriver&) = delete;
    FmDriver& operator=(const FmDriver&) = delete;
    // The driver's far entry point: function number in BX.
    void call(Registers& regs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
