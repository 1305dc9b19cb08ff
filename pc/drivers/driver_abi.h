// What the program and the resident drivers agree on: where each driver's far entry
// point is, its function numbers, its error codes and its status values.
#pragma once

#include <cstdint>

namespace pc {

// The interrupt vectors that hold the drivers' far entry points.
constexpr uint8_t kFmDriverVector = 0x80;
constexpr uint8_t kVoiceDriverVector = 0x81;

// --- the disk voice driver

// Its function numbers, in BX. Arguments in AX (DX:AX for a far address), results
// in AX and DX.
enum class VoiceFunction : uint16_t {
    SetBasePort = 1,       // AX = base port
    SetIrq = 2,            // AX = interrupt line
    Initialise = 3,        // AX = disk buffer in KB (1..64) -> AX 0 = ready, else the error
    Speaker = 4,           // AX = 1 on, 0 off
    SetStatusAddress = 5,  // DX:AX = the status word
    PlayHandle = 6,        // AX = DOS handle -> AX 0 = output started, else the error
    Stop = 8,              // output ends, status 0
    Close = 9,             // output ends, driver released
    Pause = 10,
    Resume = 11,
    LastError = 14,        // -> AX = last driver error (VoiceError), DX = DOS error behind it
};

// The voice driver's error codes, one table for the driver and its decoder. The
// driver keeps the last one for function 14, with the DOS error behind it in DX.
enum class VoiceError : uint16_t {
    None = 0,
    // Initialise: the disk buffer size is 0 or more than 64 KB (DOS error 8).
    BufferSize = 1,
    // No DSP answered at the base port and interrupt line given, or the driver has
    // not been initialised. No DOS error behind it.
    NotReady = 2,
    // A read or seek of the voice file failed: the DOS error behind it.
    ReadFailed = 3,
    // The file has no voice file header. DOS error 0: the read itself worked.
    NotVoiceFile = 4,
    // Damaged voice data: a block that runs past the end of the file, a packing or
    // format the card cannot play, a rate of 0. DOS error 0.
    BadData = 5,
    // Voice output is already active. No DOS error behind it.
    Active = 6,
};

// --- the FM music driver

// Its function numbers, in BX as a signed word. Arguments in AX, CX or DX:AX (a far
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

}  // namespace pc
