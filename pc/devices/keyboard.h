// The BIOS keyboard buffer and shift state, fed by the front end.
#pragma once

#include <cstdint>
#include <deque>

#include "pc/core/machine.h"

namespace pc {

class Keyboard {
public:
    explicit Keyboard(Machine& machine);

    // A key as the BIOS stores it: scan code in the high byte, character in the low.
    // False when the buffer (15 keys) is full.
    bool push(uint16_t key);
    bool empty() const { return keys_.empty(); }
    uint16_t peek() const { return keys_.empty() ? uint16_t{0} : keys_.front(); }
    uint16_t take();
    void set_shift_state(uint8_t state);
    uint8_t shift_state() const;

private:
    Machine& machine_;
    std::deque<uint16_t> keys_;
};

}  // namespace pc
