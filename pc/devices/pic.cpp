#include "pc/devices/pic.h"

namespace pc {

Pic::Pic(Machine& machine) : machine_(machine) { machine_.map_ports(0x20, 0x21, *this); }

void Pic::raise(uint8_t line) { irr_ = static_cast<uint8_t>(irr_ | (1u << (line & 7))); }

void Pic::lower(uint8_t line) { irr_ = static_cast<uint8_t>(irr_ & ~(1u << (line & 7))); }

uint8_t Pic::in8(uint16_t port) {
    if (port == 0x21) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::out8(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        if (init_words_left_ > 0) {
            --init_words_left_;
            return;
        }
        imr_ = value;
        return;
    }
    if (value & 0x10) {
        // ICW1: initialisation; ICW2 and ICW3 follow, and ICW4 when bit 0 asks for it.
        init_words_left_ = (value & 1) ? 3 : 2;
        imr_ = 0;
        isr_ = 0;
        read_isr_ = false;
        return;
    }
    if ((value & 0x18) == 0x08) {
        // OCW3: which register a read of port 20h gives.
        if (value & 0x02) read_isr_ = (value & 0x01) != 0;
        return;
    }
    // OCW2: end of interrupt.
    const uint8_t command = value >> 5;
    if (command == 1) {  // non-specific: the highest-priority line in service
        for (int line = 0; line < 8; ++line) {
            if (isr_ & (1u << line)) {
                isr_ = static_cast<uint8_t>(isr_ & ~(1u << line));
                break;
            }
        }
    } else if (command == 3) {  // specific
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
    }
}

}  // namespace pc
