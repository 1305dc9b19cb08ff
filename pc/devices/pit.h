// The 8253 interval timer, counter 0 (ports 40h-43h).
#pragma once

#include <cstdint>

#include "pc/core/device.h"
#include "pc/core/machine.h"

namespace pc {

class Pit : public PortDevice {
public:
    explicit Pit(Machine& machine);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // The count counter 0 holds at time t.
    uint16_t counter0(Cycles t) const;

private:
    Machine& machine_;
    uint32_t reload_ = 65536;  // 0 programmed means 65,536
    uint8_t mode_ = 2;
    uint8_t access_ = 3;       // LSB then MSB
    Cycles loaded_at_ = 0;
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool read_high_next_ = false;
    bool write_high_next_ = false;
    uint8_t low_written_ = 0;
};

}  // namespace pc
