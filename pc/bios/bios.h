// BIOS services: interrupt 10h (video), 16h (keyboard), 1Ah (time of day), and the
// BIOS data area they keep.
#pragma once

#include <cstdint>

#include "pc/core/device.h"
#include "pc/core/machine.h"

namespace pc {

class Bios : public SyncDevice {
public:
    explicit Bios(Machine& machine);

    // Keeps the tick count and midnight flag in the data area current.
    void catch_up(Cycles now) override;

    // Ticks since midnight at time t, and the number of midnights passed by then.
    uint32_t tick_count(Cycles t) const;
    uint64_t midnights(Cycles t) const;

    // The teletype: one character at the cursor, with CR, LF, BS and BEL, scrolling
    // at the bottom (text mode).
    void teletype(uint8_t ch);
    uint8_t cursor_row() const;
    uint8_t cursor_column() const;
    void set_cursor(uint8_t row, uint8_t column);
    // Scrolls the window up by lines (0 clears it), filling with attribute.
    void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);

private:
    void video(Registers& r);
    void keyboard(Registers& r);
    void time_of_day(Registers& r);

    Machine& machine_;
    uint64_t base_ticks_ = 0;        // ticks since some midnight at power-on
    uint64_t midnights_reported_ = 0;
    uint64_t last_tick_written_ = 0;
    bool rewrite_ = true;
};

}  // namespace pc
