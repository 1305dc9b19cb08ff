// The disk voice driver: plays a VOC file from an open DOS handle, streaming it
// through the machine's DOS in reads of its disk buffer while the program runs.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/core/machine.h"
#include "pc/card/sound_card.h"

namespace pc {

// The function numbers, in BX. Arguments in AX (DX:AX for a far address), results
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

class VoiceDriver {
public:
    VoiceDriver(Machine& machine, SoundCard& card);
    ~VoiceDriver();
    VoiceDriver(const VoiceDriver&) = delete;
    VoiceDriver& operator=(const VoiceDriver&) = delete;
    // The driver's far entry point: function number in BX.
    void call(Registers& regs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
