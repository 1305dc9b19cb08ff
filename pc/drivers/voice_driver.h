// The disk voice driver: plays a VOC file from an open DOS handle, streaming it
// through the machine's DOS in reads of its disk buffer while the program runs.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/card/sound_card.h"
#include "pc/core/machine.h"
#include "pc/drivers/driver_abi.h"
#include "pc/drivers/driver_log.h"

namespace pc {

class VoiceDriver {
public:
    // The card's DSP is reached through its ports at the configured base; card is
    // its digital channel, which the driver's transfers feed.
    VoiceDriver(Machine& machine, SoundCard& card, DriverConfig config, DriverLog& log);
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
