/*
 * Calls a resident driver through its interrupt vector, and puts DRIVER_ABSENT in AX when the
 * vector is null or the far call fails.
 */
#include "sound/driver_call.h"

#include "sound/sound.h"

namespace sound_detail {

bool driver_call(uint8_t vector, int16_t function, pc::Registers& regs) {
    pc::Machine& m = pc::machine();
    // Vectors take four bytes each, so 80h is read at 200h.
    const pc::FarPtr entry = m.memory().read_far(pc::LinearAddress{4u * vector});
    regs.bx = static_cast<uint16_t>(function);
    if (entry.is_null() || !m.far_call(entry, regs)) {
        regs.ax = DRIVER_ABSENT;
        return false;
    }
    return true;
}

}  // namespace sound_detail
