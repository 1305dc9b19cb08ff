// The window's keys: SDL's scan codes are the USB HID usages that bios_key takes,
// and its modifier mask becomes the BIOS's shift state here.
#pragma once

#include <cstdint>

#include "host/keys/key_table.h"

namespace host {

// The BIOS shift-state byte (0040:0017) for SDL's modifier mask.
uint8_t bios_shift_state(uint16_t sdl_modifiers);

}  // namespace host
