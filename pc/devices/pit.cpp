#include "pc/devices/pit.h"

namespace pc {

// PORT: counter 0 starts in mode 2 (rate generator) with the BIOS's count of 65,536,
// so a latched count runs down once per BIOS tick and the fine clock that programs
// build from it advances 256 units a tick. Mode 3, which counts down twice a period,
// is there for programs that ask for it.
Pit::Pit(Machine& machine) : machine_(machine) { machine_.map_ports(0x40, 0x43, *this); }

uint16_t Pit::counter0(Cycles t) const {
    const uint64_t elapsed = t >= loaded_at_ ? t - loaded_at_ : 0;
    const uint64_t n = reload_;
    if (mode_ == 3) {
        // Down by two each cycle, through the count twice a period.
        const uint64_t half = (n + 1) / 2;
        const uint64_t into = elapsed % n;
        const uint64_t phase = into < half ? into : into - half;
        return static_cast<uint16_t>((n - 2 * phase) & 0xFFFF);
    }
    return static_cast<uint16_t>((n - elapsed % n) & 0xFFFF);
}

uint8_t Pit::in8(uint16_t port) {
    if (port != 0x40) return 0xFF;  // counters 1 and 2 are not wired to anything we model
    const uint16_t value = latched_ ? latch_ : counter0(machine_.now());
    uint8_t byte = 0;
    switch (access_) {
        case 1:
            byte = static_cast<uint8_t>(value);
            latched_ = false;
            break;
        case 2:
            byte = static_cast<uint8_t>(value >> 8);
            latched_ = false;
            break;
        default:
            if (!read_high_next_) {
                byte = static_cast<uint8_t>(value);
                read_high_next_ = true;
            } else {
                byte = static_cast<uint8_t>(value >> 8);
                read_high_next_ = false;
                latched_ = false;
            }
            break;
    }
    return byte;
}

void Pit::out8(uint16_t port, uint8_t value) {
    if (port == 0x43) {
        if ((value >> 6) != 0) return;  // only counter 0
        const uint8_t access = (value >> 4) & 3;
        if (access == 0) {
            // Counter latch. A second latch before the first is read is ignored.
            if (!latched_) {
                latch_ = counter0(machine_.now());
                latched_ = true;
            }
            return;
        }
        access_ = access;
        mode_ = (value >> 1) & 7;
        if (mode_ > 5) mode_ &= 3;  // modes 6 and 7 are 2 and 3
        latched_ = false;
        read_high_next_ = false;
        write_high_next_ = false;
        return;
    }
    if (port != 0x40) return;
    auto load = [this](uint16_t count) {
        reload_ = count == 0 ? 65536u : count;
        loaded_at_ = machine_.now();
    };
    switch (access_) {
        case 1: load(value); break;
        case 2: load(static_cast<uint16_t>(value << 8)); break;
        default:
            if (!write_high_next_) {
                low_written_ = value;
                write_high_next_ = true;
            } else {
                write_high_next_ = false;
                load(static_cast<uint16_t>(low_written_ | (value << 8)));
            }
            break;
    }
}

}  // namespace pc
