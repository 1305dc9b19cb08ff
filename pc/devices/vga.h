// The VGA: modes 3 and 13h, the DAC, input status 1 with its vertical retrace.
#pragma once

#include <array>
#include <cstdint>

#include "pc/core/device.h"
#include "pc/core/display_snapshot.h"
#include "pc/core/machine.h"
#include "pc/core/rate.h"

namespace pc {

// Mode 13h uses the 70 Hz 400-line timing: 800 dots a line, 449 lines a frame, at a
// dot clock of its own crystal. Frame times are exact ratios of the timer's cycles.
constexpr uint32_t kVgaDotHz = 25'175'000;
constexpr uint32_t kVgaDotsPerFrame = 800 * 449;
// The frames: 25,175,000 / 359,200 = 70.086 a second, frame n from dot n x 359,200.
constexpr SampleRate kVgaFrameRate{kVgaDotHz, kVgaDotsPerFrame};

class Vga : public PortDevice, public DisplayAdapter {
public:
    explicit Vga(Machine& machine);

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // What the BIOS mode set does: clears the mode's memory and loads its default
    // DAC palette. False, with the mode unchanged, for a mode the adapter lacks.
    bool set_mode(uint8_t mode);
    uint8_t mode() const { return mode_; }

    std::array<uint8_t, 768>& dac() { return dac_; }
    const std::array<uint8_t, 768>& dac() const { return dac_; }

    // Vertical retrace at 70.086 Hz: whether it is on at t, and when it next
    // starts or ends after t.
    bool in_retrace(Cycles t) const;
    Cycles next_retrace_edge(Cycles t) const override;
    Cycles next_retrace_start(Cycles t) const;

    DisplaySnapshot snapshot() const override;
    void set_cursor_visible(bool visible) { cursor_visible_ = visible; }

private:
    void schedule_retrace();
    uint8_t input_status(Cycles t);

    Machine& machine_;
    uint8_t mode_ = 3;
    std::array<uint8_t, 768> dac_{};
    uint8_t write_index_ = 0;
    uint8_t read_index_ = 0;
    uint8_t write_component_ = 0;
    uint8_t read_component_ = 0;
    uint8_t pending_[3]{};
    bool read_mode_ = false;
    struct FrameTimes {
        Cycles start = 1;  // empty until the first read
        Cycles end = 0;
        uint64_t first_dot = 0;
        uint64_t start_dots = 0;       // dots_at(start)
        uint64_t start_remainder = 0;  // what that division left
        Cycles retrace_start = 0;
        Cycles retrace_end = 0;
        Cycles blank_start = 0;
    } frame_;
    bool cursor_visible_ = true;
};

// The default DAC of a mode: the VGA BIOS's 256-colour palette for 13h, the
// 64-colour EGA set for text.
std::array<uint8_t, 768> default_dac(uint8_t mode);

}  // namespace pc
