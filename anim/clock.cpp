// The fine clock: the BIOS tick count, refined by counter 0 of the timer read
// through its ports, as the routines on a real PC did.
#include "anim/clock.h"

#include "anim/files.h"
#include "pc/core/machine.h"

namespace {

constexpr uint16_t kTimerControl = 0x43;
constexpr uint16_t kTimerCounter0 = 0x40;

}  // namespace

void clock_init() {}

uint32_t clock_read() {
    RegisterBlock r;
    r.ax = 0x0000;
    sys_interrupt(0x1A, &r, &r);
    const uint32_t ticks = (uint32_t{r.cx} << 16) | r.dx;
    pc::Machine& m = pc::machine();
    // Two counter-latch commands for counter 0; the second is ignored while the
    // first latch waits to be read.
    m.port_out8(kTimerControl, 0x00);
    m.port_out8(kTimerControl, 0x01);
    m.port_in8(kTimerCounter0);  // low byte, dropped
    const uint8_t high = m.port_in8(kTimerCounter0);
    // KEPT: a high byte of 0 gives a low byte of 0, not 256, so the clock steps back
    // in the last 1/256 of a tick (DisplayTest.ClockReadCombinesTicksAndTimer).
    return ((ticks & 0x00FF'FFFFu) << 8) + ((256u - high) & 0xFFu);
}
