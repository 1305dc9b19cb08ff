// The disk voice driver: plays a VOC file from an open DOS handle, streaming it
// through the machine's DOS in reads of its disk buffer while the program runs.
#pragma once

#include <memory>

#include "pc/machine.h"
#include "pc/sound_card.h"

namespace pc {

class VoiceDriver {
public:
    VoiceDriver(Machine& machine, SoundCard& card);
    ~VoiceDriver();
    // The driver's far entry point: function number in BX.
    void call(Registers& regs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
