// The FM music driver: sequences CMF music from emulated memory on the OPL2.
#pragma once

#include <memory>

#include "pc/machine.h"
#include "pc/sound_card.h"

namespace pc {

class FmDriver {
public:
    FmDriver(Machine& machine, SoundCard& card);
    ~FmDriver();
    // The driver's far entry point: function number in BX.
    void call(Registers& regs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
