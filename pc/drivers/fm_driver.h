// The FM music driver: sequences CMF music from emulated memory on the OPL2.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/card/sound_card.h"
#include "pc/core/machine.h"
#include "pc/drivers/driver_abi.h"

namespace pc {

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
