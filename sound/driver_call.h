// A far call into a resident driver through the entry point in its vector.
#pragma once

#include <cstdint>

#include "pc/core/machine.h"

namespace sound_detail {

// Calls function number (BX) with regs; false, with AX = DRIVER_ABSENT, when no
// driver resides at the vector.
bool driver_call(uint8_t vector, int16_t function, pc::Registers& regs);

}  // namespace sound_detail
