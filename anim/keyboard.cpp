// The keyboard through the BIOS, as the routines on a real PC reached it.
#include "anim/keyboard.h"

#include "anim/files.h"

uint16_t key_wait() {
    RegisterBlock r;
    r.ax = 0x0000;
    sys_interrupt(0x16, &r, &r);
    return r.ax;
}

uint16_t key_peek() {
    RegisterBlock r;
    r.ax = 0x0100;
    const uint16_t flags = sys_interrupt(0x16, &r, &r);
    return (flags & FLAG_ZERO) != 0 ? uint16_t{0} : r.ax;
}

uint16_t key_shift_state() {
    RegisterBlock r;
    r.ax = 0x0200;
    sys_interrupt(0x16, &r, &r);
    return r.ax & 0xFF;
}
