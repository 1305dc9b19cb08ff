// What the VGA shows, copied out for a front end.
#pragma once

#include <array>
#include <cstdint>

#include "pc/core/time.h"

namespace pc {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;

struct DisplaySnapshot {
    uint8_t mode = 3;  // the BIOS video mode
    // Mode 3: 80x25 cells of character and attribute, row after row.
    std::array<uint8_t, kTextColumns * kTextRows * 2> text{};
    uint8_t cursor_row = 0;
    uint8_t cursor_column = 0;
    bool cursor_visible = true;
    // Mode 13h: 320x200 pixels.
    std::array<uint8_t, kGraphicsWidth * kGraphicsHeight> graphics{};
    // The DAC: 256 entries of red, green, blue, 0..63.
    std::array<uint8_t, 768> dac{};
    Cycles time = 0;
};

// 6-bit DAC value to 8 bits, exact at both ends.
constexpr uint8_t dac_to_8bit(uint8_t v) {
    return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

// What the machine asks of its display adapter.
class DisplayAdapter {
public:
    virtual ~DisplayAdapter() = default;
    // When the vertical retrace next starts or ends after t.
    virtual Cycles next_retrace_edge(Cycles t) const = 0;
    virtual DisplaySnapshot snapshot() const = 0;
};

}  // namespace pc
