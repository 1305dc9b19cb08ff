// The disk voice driver: plays a VOC file from an open DOS handle, streaming it
// through the machine's DOS in reads of its disk buffer while the program runs.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/card/sound_card.h"
#include "pc/core/machine.h"
#include "pc/drivers/driver_abi.h"

namespace pc {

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
