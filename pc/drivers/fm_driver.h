// The FM music driver: sequences CMF music from emulated memory on the OPL2, which
// it reaches through the card's ports at the base it was configured with.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/core/machine.h"
#include "pc/drivers/driver_abi.h"
#include "pc/drivers/driver_log.h"

namespace pc {

class FmDriver {
public:
    FmDriver(Machine& machine, DriverConfig config, DriverLog& log);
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
