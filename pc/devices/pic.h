// The 8259 interrupt controller (ports 20h/21h): request, in-service and mask
// registers, end of interrupt.
#pragma once

#include <cstdint>

#include "pc/core/device.h"
#include "pc/core/machine.h"

namespace pc {

class Pic : public PortDevice {
public:
    explicit Pic(Machine& machine);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // A device drives its request line high or low (lines 0..7).
    void raise(uint8_t line);
    void lower(uint8_t line);
    uint8_t request_register() const { return irr_; }
    uint8_t in_service_register() const { return isr_; }
    uint8_t mask_register() const { return imr_; }

private:
    Machine& machine_;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0xB8;
    bool read_isr_ = false;
    int init_words_left_ = 0;
};

}  // namespace pc
