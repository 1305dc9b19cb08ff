// Host keys as the BIOS keyboard buffer holds them: scan code in the high byte,
// character in the low byte, as an IBM PC/AT keyboard with the US layout gives them.
#pragma once

#include <cstdint>

namespace host {

// The modifier and lock keys that change what a key gives.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

// The BIOS word for the key at SDL scan code `scancode`, or 0 for keys the BIOS's
// own keyboard service drops (lone modifiers, Ctrl or Alt with keys that have no
// such combination).
uint16_t bios_key(int scancode, const KeyModifiers& modifiers);

// The BIOS shift-state byte (0040:0017) for SDL's modifier mask.
uint8_t bios_shift_state(uint16_t sdl_modifiers);

}  // namespace host
