/*
 * Models the display adapter as a function of machine time: the beam position is computed from the
 * cycle count whenever it is asked for, so no per-line or per-dot event is needed. The one
 * recurring event is the retrace start, which notifies the host and then schedules its successor.
 * Port writes and mode sets change the DAC, and mode sets also reset video memory and the BIOS
 * data area. snapshot() gathers the resulting state for display.
 */
#include "pc/devices/vga.h"

#include <algorithm>

#include "pc/core/host.h"
#include "pc/core/rate.h"

namespace pc {

namespace {
constexpr uint32_t kDotHz = kVgaDotHz;
constexpr uint64_t kDotsPerLine = 800;
constexpr uint64_t kDotsPerFrame = kVgaDotsPerFrame;
static_assert(kDotsPerFrame == kDotsPerLine * 449);
// In dots the retrace runs from 329,600 up to but not including 331,200 of each frame's 359,200.
constexpr uint64_t kRetraceFirstDot = kDotsPerLine * 412;  // sync on lines 412 and 413
constexpr uint64_t kRetraceEndDot = kDotsPerLine * 414;
constexpr uint64_t kVisibleLines = 400;
constexpr uint64_t kVisibleDotsPerLine = 640;

constexpr SampleRate kDotRate{kDotHz, 1};

// Rounds down, while cycle_of_dot rounds up. Together they agree exactly: t >= cycle_of_dot(d)
// holds just when dots_at(t) >= d. One cycle spans about 21.1 dots, so many dots share a cycle.
uint64_t dots_at(Cycles t) { return sample_at(t, kDotRate); }

// The first cycle at which the dot count has reached dot.
Cycles cycle_of_dot(uint64_t dot) { return duration_of(dot, kDotRate); }

// Components are on the DAC's six-bit scale, 0 to 63, and index must be 0 to 255.
void put(std::array<uint8_t, 768>& dac, int index, int r, int g, int b) {
    dac[static_cast<std::size_t>(index) * 3 + 0] = static_cast<uint8_t>(r);
    dac[static_cast<std::size_t>(index) * 3 + 1] = static_cast<uint8_t>(g);
    dac[static_cast<std::size_t>(index) * 3 + 2] = static_cast<uint8_t>(b);
}
}  // namespace

std::array<uint8_t, 768> default_dac(uint8_t mode) {
    std::array<uint8_t, 768> dac{};
    // The 64-colour EGA set, rgbRGB: the first 64 entries in every mode.
    auto ega = [](int i, int low_bit, int high_bit) {
        // Each colour has a strong bit worth 42 and a weak bit worth 21. Entry 20 (binary 010100)
        // has strong red and weak green, giving 42, 21, 0, which is brown.
        return 42 * ((i >> high_bit) & 1) + 21 * ((i >> low_bit) & 1);
    };
    if (mode != 0x13) {
        // Entries 64 to 255 keep the zeros the array was initialised with.
        for (int i = 0; i < 64; ++i) put(dac, i, ega(i, 5, 2), ega(i, 4, 1), ega(i, 3, 0));
        return dac;
    }
    // The VGA BIOS's 256-colour palette: 16 CGA colours, 16 greys, then nine rings
    // of 24 hues (three intensities, three saturations each), then black.
    static constexpr int kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                        {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i) put(dac, i, kCga[i][0], kCga[i][1], kCga[i][2]);
    static constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) put(dac, 16 + i, kGreys[i], kGreys[i], kGreys[i]);
    // Each row is one ring's ramp of five levels: l[0] is the floor, l[4] the peak, and the gap
    // between them sets the saturation.
    static constexpr int kLevels[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63},
                                          {45, 49, 54, 58, 63}, {0, 7, 14, 21, 28},
                                          {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                          {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},
                                          {11, 12, 13, 15, 16}};
    int index = 32;
    for (const auto& l : kLevels) {
        // Blue to magenta to red to yellow to green to cyan and back towards blue.
        for (int k = 0; k < 24; ++k) {
            // Six phases of four steps go round the ring, and in each phase one component moves
            // while the other two stay at floor or peak. In the first ring k = 5 gives phase 1,
            // step 1: red 63, green 0, blue l[3] = 47, stored as entry 37.
            const int phase = k / 4;
            const int step = k % 4;
            int r = 0, g = 0, b = 0;
            switch (phase) {
                case 0: r = l[step]; g = l[0]; b = l[4]; break;
                case 1: r = l[4]; g = l[0]; b = l[4 - step]; break;
                case 2: r = l[4]; g = l[step]; b = l[0]; break;
                case 3: r = l[4 - step]; g = l[4]; b = l[0]; break;
                case 4: r = l[0]; g = l[4]; b = l[step]; break;
                default: r = l[0]; g = l[4 - step]; b = l[4]; break;
            }
            put(dac, index++, r, g, b);
        }
    }
    return dac;  // 248..255 stay black
}

Vga::Vga(Machine& machine) : machine_(machine) {
    machine_.map_ports(0x3C0, 0x3DF, *this);
    // The BIOS set mode 3 at boot: the program starts on a blank text screen.
    set_mode(3);
    schedule_retrace();
}

// A chain of single events: each one books the next from the current time, so if it runs late,
// retraces already passed are skipped rather than made up. The callback holds this, so the adapter
// must outlive the pending event.
void Vga::schedule_retrace() {
    const Cycles next = next_retrace_start(machine_.now());
    machine_.scheduler().at(next, [this](Cycles) {
        // A machine may run without a host; the chain goes on regardless.
        if (Host* host = machine_.host()) host->on_retrace(machine_);
        schedule_retrace();
    });
}

bool Vga::in_retrace(Cycles t) const {
    const uint64_t position = dots_at(t) % kDotsPerFrame;
    return position >= kRetraceFirstDot && position < kRetraceEndDot;
}

Cycles Vga::next_retrace_start(Cycles t) const {
    const uint64_t frame = dots_at(t) / kDotsPerFrame;
    // The current frame's retrace may already have begun, but the next frame's always lies after
    // t, so the second pass finds it at the latest. The comparison is strict: called on the very
    // cycle a retrace starts, this gives the following one, which keeps schedule_retrace from
    // booking the same cycle again.
    for (uint64_t f = frame; f < frame + 2; ++f) {
        const Cycles start = cycle_of_dot(f * kDotsPerFrame + kRetraceFirstDot);
        if (start > t) return start;
    }
    return cycle_of_dot((frame + 2) * kDotsPerFrame + kRetraceFirstDot);
}

Cycles Vga::next_retrace_edge(Cycles t) const {
    const uint64_t frame = dots_at(t) / kDotsPerFrame;
    // Start is tested before end within a frame, so the first edge later than t is the nearest
    // one.
    for (uint64_t f = frame; f < frame + 2; ++f) {
        const Cycles start = cycle_of_dot(f * kDotsPerFrame + kRetraceFirstDot);
        if (start > t) return start;
        const Cycles end = cycle_of_dot(f * kDotsPerFrame + kRetraceEndDot);
        if (end > t) return end;
    }
    return cycle_of_dot((frame + 2) * kDotsPerFrame + kRetraceFirstDot);
}

uint8_t Vga::input_status(Cycles t) {
    // Polling loops read this port millions of times: the frame it falls in is
    // worked out once, and the wide division only when a new frame begins.
    if (t < frame_.start || t >= frame_.end) {
        // Rounding up puts the frame's start at or before t and its end after t, so the cached
        // range covers t and the following reads in the same frame.
        const uint64_t frame = dots_at(t) / kDotsPerFrame;
        frame_.start = cycle_of_dot(frame * kDotsPerFrame);
        frame_.end = cycle_of_dot((frame + 1) * kDotsPerFrame);
        frame_.first_dot = frame * kDotsPerFrame;
        // Keeping quotient and remainder lets later reads add only the cycles since the start. A
        // frame lasts under 17,025 cycles, so that product stays near 4.3 x 10^11 and fits 64
        // bits.
        const uint128_t start_product = static_cast<uint128_t>(frame_.start) * kDotHz;
        frame_.start_dots = static_cast<uint64_t>(start_product / kPitHz);
        frame_.start_remainder = static_cast<uint64_t>(start_product % kPitHz);
        frame_.retrace_start = cycle_of_dot(frame_.first_dot + kRetraceFirstDot);
        frame_.retrace_end = cycle_of_dot(frame_.first_dot + kRetraceEndDot);
        frame_.blank_start = cycle_of_dot(frame_.first_dot + kVisibleLines * kDotsPerLine);
    }
    uint8_t status = 0;
    // Bit 3 is vertical retrace; comparing cycles here gives the same answer as in_retrace(t) does
    // from dots.
    if (t >= frame_.retrace_start && t < frame_.retrace_end) status |= 0x08;
    if (t >= frame_.blank_start) {
        status |= 0x01;
    } else {
        // dots_at(t), in 64 bits from the frame's start.
        const uint64_t dots =
            frame_.start_dots + (frame_.start_remainder + (t - frame_.start) * kDotHz) / kPitHz;
        // The start cycle is rounded up, so start_dots may be up to 21 dots past first_dot;
        // subtracting first_dot keeps the position exact.
        const uint64_t position = dots - frame_.first_dot;
        if (position % kDotsPerLine >= kVisibleDotsPerLine) status |= 0x01;
    }
    return status;
}

uint8_t Vga::in8(uint16_t port) {
    switch (port) {
        case 0x3DA: return input_status(machine_.now());
        case 0x3C6: return 0xFF;
        case 0x3C7: return read_mode_ ? 0x03 : 0x00;
        case 0x3C8: return write_index_;
        case 0x3C9: {
            const uint8_t v = dac_[std::size_t{read_index_} * 3 + read_component_];
            if (++read_component_ == 3) {
                read_component_ = 0;
                // After the third component the index steps on by itself, wrapping from 255 to 0,
                // so a program can read the whole palette from one index write.
                ++read_index_;
            }
            return v;
        }
        case 0x3CC: return 0x67;  // miscellaneous output: colour, 25 MHz clock
        default: return 0xFF;
    }
}

void Vga::out8(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3C7:
            read_index_ = value;
            read_component_ = 0;
            read_mode_ = true;
            break;
        case 0x3C8:
            write_index_ = value;
            // Choosing an index restarts at red, so components of an unfinished triple are never
            // stored.
            write_component_ = 0;
            read_mode_ = false;
            break;
        case 0x3C9:
            // Six bits a component; the upper two read back as 0.
            pending_[write_component_] = value & 0x3F;
            if (++write_component_ == 3) {
                write_component_ = 0;
                // The entry changes only when its third component arrives, so no half-written
                // colour is visible. With index 5, writing 10, 20, 30 fills bytes 15 to 17 and
                // moves on to index 6.
                std::copy(pending_, pending_ + 3, dac_.begin() + std::size_t{write_index_} * 3);
                ++write_index_;
            }
            break;
        default: break;
    }
}

bool Vga::set_mode(uint8_t mode) {
    // Bit 7 of the mode number asks for memory to be left as it is; it is stripped before the mode
    // is checked or stored.
    const bool keep_memory = (mode & 0x80) != 0;
    mode &= 0x7F;
    const bool text = mode <= 3;
    // Refused before anything is changed. Modes 0 to 3 are accepted, and 13h only when the
    // configuration has it.
    if (!text && !(mode == 0x13 && machine_.config().mode13h)) return false;
    mode_ = mode;
    Memory& memory = machine_.memory();
    if (!keep_memory) {
        if (text) {
            // Blanks, grey on black, made once: a machine sets this mode at every reset.
            static const std::array<uint8_t, 0x8000> blank = [] {
                std::array<uint8_t, 0x8000> cells{};
                for (std::size_t i = 0; i < cells.size(); i += 2) {
                    cells[i] = 0x20;
                    cells[i + 1] = 0x07;
                }
                return cells;
            }();
            auto cells = memory.bytes(FarPtr{0, kTextSegment}, 0x8000);
            std::copy(blank.begin(), blank.end(), cells.begin());
        } else {
            memory.fill(linear(FarPtr{0, kVgaGraphicsSegment}), 0, 0x10000);
        }
    }
    // The two palettes a mode set loads, made once.
    static const std::array<uint8_t, 768> text_dac = default_dac(3), graphics_dac = default_dac(0x13);
    dac_ = mode == 0x13 ? graphics_dac : text_dac;
    // Also drops a DAC triple left half read or half written.
    write_index_ = read_index_ = write_component_ = read_component_ = 0;
    const LinearAddress bda{kBiosDataSegment * 16u};
    memory.write8(LinearAddress{bda.value + kBdaVideoMode}, mode);
    // Modes 0 and 1 have 40 columns, 2 and 3 have 80, and 13h has 40 character cells of 8 pixels.
    memory.write16(LinearAddress{bda.value + kBdaColumns}, mode <= 1 ? 40 : (text ? 80 : 40));
    memory.write16(LinearAddress{bda.value + kBdaCursor}, 0);
    return true;
}

// Copies both text and graphics memory whatever the mode, so the reader must pick by s.mode.
DisplaySnapshot Vga::snapshot() const {
    DisplaySnapshot s;
    const Memory& memory = machine_.memory();
    s.mode = mode_;
    auto text = memory.bytes(FarPtr{0, kTextSegment}, static_cast<uint32_t>(s.text.size()));
    std::copy(text.begin(), text.end(), s.text.begin());
    const LinearAddress bda{kBiosDataSegment * 16u};
    // The cursor word holds the column in its low byte and the row in its high byte.
    s.cursor_column = memory.read8(LinearAddress{bda.value + kBdaCursor});
    s.cursor_row = memory.read8(LinearAddress{bda.value + kBdaCursor + 1});
    s.cursor_visible = cursor_visible_;
    auto pixels =
        memory.bytes(FarPtr{0, kVgaGraphicsSegment}, static_cast<uint32_t>(s.graphics.size()));
    std::copy(pixels.begin(), pixels.end(), s.graphics.begin());
    s.dac = dac_;
    s.time = machine_.now();
    return s;
}

}  // namespace pc
