// What a device is to the machine: a device behind I/O ports, and one that
// produces output continuously and is brought up to the present on every service.
#pragma once

#include <cstdint>

#include "pc/core/time.h"

namespace pc {

// A device behind I/O ports.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
};

// A device that produces output continuously (sound) and is brought up to the
// present on every service.
class SyncDevice {
public:
    virtual ~SyncDevice() = default;
    // May leave the last moments for later, to work in larger pieces.
    virtual void catch_up(Cycles now) = 0;
    // Exactly up to now.
    virtual void flush(Cycles now) { catch_up(now); }
};

}  // namespace pc
