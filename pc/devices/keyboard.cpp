/*
 * Queues keys first in, first out in a bounded buffer of its own, while the shift state lives only
 * in the BIOS data area of machine memory.
 */
#include "pc/devices/keyboard.h"

namespace pc {

namespace {
constexpr std::size_t kBufferKeys = 15;  // the BIOS's 16-word ring holds 15
}  // namespace

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}

bool Keyboard::push(uint16_t key) {
    // A full buffer refuses the new key and keeps the older ones.
    if (keys_.size() >= kBufferKeys) return false;
    keys_.push_back(key);
    return true;
}

uint16_t Keyboard::take() {
    // 0 means no key, as in peek().
    if (keys_.empty()) return 0;
    const uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void Keyboard::set_shift_state(uint8_t state) {
    machine_.memory().write8(LinearAddress{kBiosDataSegment * 16u + kBdaShiftState}, state);
}

uint8_t Keyboard::shift_state() const {
    return machine_.memory().read8(LinearAddress{kBiosDataSegment * 16u + kBdaShiftState});
}

}  // namespace pc
