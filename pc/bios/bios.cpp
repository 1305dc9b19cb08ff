/*
 * Answers the program's video, keyboard and time-of-day interrupts (10h, 16h, 1Ah) by handlers
 * that read their arguments from the registers and leave their results there. The cursor lives in
 * the BIOS data area of emulated memory, not in the object, so each call starts from what memory
 * holds. Time is never counted up: it is worked out from a base tick count plus the machine's
 * cycles, and catch_up copies it to the data area. Code that changes the base or the reported
 * midnights must set rewrite_ before calling catch_up, or the copy stays stale until the next
 * tick.
 */
#include "pc/bios/bios.h"

#include <ctime>

#include "pc/devices/keyboard.h"
#include "pc/devices/vga.h"

namespace pc {

namespace {
constexpr uint32_t kBda = kBiosDataSegment * 16u;
constexpr uint8_t kBlankAttribute = 0x07;

// The host's local time of day as BIOS ticks (18.2065 a second).
uint64_t host_ticks_since_midnight() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const uint64_t seconds =
        static_cast<uint64_t>(local.tm_hour) * 3600 + static_cast<uint64_t>(local.tm_min) * 60 +
        static_cast<uint64_t>(local.tm_sec);
    // Multiplying before dividing keeps the fraction of a tick per second: noon gives about
    // 786,500 ticks, where a whole 18 a second would give 777,600.
    return seconds * kPitHz / kCyclesPerBiosTick % kBiosTicksPerDay;
}
}  // namespace

Bios::Bios(Machine& machine) : machine_(machine) {
    // An explicit start count wins over the host's clock, which is read only on the real time
    // base; otherwise the base keeps its initial value.
    const auto& config = machine_.config();
    if (config.start_ticks) {
        base_ticks_ = *config.start_ticks % kBiosTicksPerDay;
    } else if (config.time_base == TimeBase::Real) {
        base_ticks_ = host_ticks_since_midnight();
    }
    // The handlers capture this object, so it must stay at its address for as long as the machine
    // can call them.
    machine_.set_interrupt_handler(0x10, [this](Registers& r) { video(r); });
    machine_.set_interrupt_handler(0x16, [this](Registers& r) { keyboard(r); });
    machine_.set_interrupt_handler(0x1A, [this](Registers& r) { time_of_day(r); });
    machine_.add_sync_device(*this);
    Memory& memory = machine_.memory();
    memory.write8(LinearAddress{kBda + kBdaVideoMode}, 3);
    memory.write16(LinearAddress{kBda + kBdaColumns}, 80);
    // Forces the first write, which catch_up could otherwise skip because tick 0 may equal the
    // last tick written.
    rewrite_ = true;
    catch_up(0);
}

uint32_t Bios::tick_count(Cycles t) const {
    return static_cast<uint32_t>((base_ticks_ + t / kCyclesPerBiosTick) % kBiosTicksPerDay);
}

// Counts the day's ends passed since the base was set. With a base one tick short of a day, the
// next tick makes this 1 and tick_count 0.
uint64_t Bios::midnights(Cycles t) const {
    return (base_ticks_ + t / kCyclesPerBiosTick) / kBiosTicksPerDay;
}

void Bios::catch_up(Cycles now) {
    // The data area changes once a tick, or when the count is set.
    const uint64_t tick = now / kCyclesPerBiosTick;
    if (tick == last_tick_written_ && !rewrite_) return;
    last_tick_written_ = tick;
    rewrite_ = false;
    Memory& memory = machine_.memory();
    memory.write32(LinearAddress{kBda + kBdaTickCount}, tick_count(now));
    // The flag says only that some midnight is unreported, not how many, and stays 1 on later
    // ticks until midnights_reported_ catches up.
    memory.write8(LinearAddress{kBda + kBdaMidnightFlag}, midnights(now) > midnights_reported_ ? 1 : 0);
}

uint8_t Bios::cursor_column() const { return machine_.memory().read8(LinearAddress{kBda + kBdaCursor}); }
uint8_t Bios::cursor_row() const { return machine_.memory().read8(LinearAddress{kBda + kBdaCursor + 1}); }

void Bios::set_cursor(uint8_t row, uint8_t column) {
    machine_.memory().write8(LinearAddress{kBda + kBdaCursor}, column);
    machine_.memory().write8(LinearAddress{kBda + kBdaCursor + 1}, row);
}

// Moves a window of the text screen up in place, with its corners inclusive. Corners past the
// screen are cut to its edge, and an inverted window does nothing.
void Bios::scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right) {
    if (bottom >= kTextRows) bottom = kTextRows - 1;
    if (right >= kTextColumns) right = kTextColumns - 1;
    if (top > bottom || left > right) return;
    auto cells = machine_.memory().bytes(FarPtr{0, kTextSegment}, kTextColumns * kTextRows * 2);
    const int height = bottom - top + 1;
    // A count of 0, or one as large as the window, blanks it all. For rows 5 to 9 and 2 lines,
    // rows 5 to 7 take 7 to 9, and 8 and 9 are blanked.
    const int shift = (lines == 0 || lines >= height) ? height : lines;
    // Top to bottom, so that each source row is read before it is overwritten.
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            const std::size_t to = (static_cast<std::size_t>(row) * kTextColumns + column) * 2;
            const int from_row = row + shift;
            if (from_row <= bottom) {
                const std::size_t from =
                    (static_cast<std::size_t>(from_row) * kTextColumns + column) * 2;
                cells[to] = cells[from];
                cells[to + 1] = cells[from + 1];
            } else {
                cells[to] = ' ';
                cells[to + 1] = attribute;
            }
        }
    }
}

// Prints one character at the cursor and moves it. Backspace moves left without erasing and stops
// at column 0; a line feed keeps the column.
void Bios::teletype(uint8_t ch) {
    uint8_t row = cursor_row();
    uint8_t column = cursor_column();
    const bool text = machine_.vga().mode() <= 3;
    switch (ch) {
        case 0x07: return;  // the bell
        case 0x08:
            if (column > 0) --column;
            break;
        case 0x0D: column = 0; break;
        case 0x0A: ++row; break;
        default:
            // PORT: in graphics modes the cursor moves but no glyph is drawn; the
            // program never prints there.
            if (text && row < kTextRows && column < kTextColumns) {
                // Only the character byte is written, so the cell keeps its colour.
                machine_.memory().write8(
                    FarPtr{static_cast<uint16_t>((row * kTextColumns + column) * 2), kTextSegment},
                    ch);
            }
            if (++column >= kTextColumns) {
                column = 0;
                ++row;
            }
            break;
    }
    // Reached by a line feed or by wrapping off the last column. The cursor is held on the bottom
    // row in graphics modes too, though only text scrolls.
    if (row >= kTextRows) {
        if (text) scroll_up(1, kBlankAttribute, 0, 0, kTextRows - 1, kTextColumns - 1);
        row = kTextRows - 1;
    }
    set_cursor(row, column);
}

void Bios::video(Registers& r) {
    Memory& memory = machine_.memory();
    switch (r.ah()) {
        case 0x00:
            // A mode set is not instant on a real BIOS, even one that refuses the
            // mode, so loops that switch modes keep the original's pace.
            machine_.vga().set_mode(r.al());
            machine_.wait(kModeSetCycles);
            break;
        case 0x01: machine_.vga().set_cursor_visible((r.ch() & 0x20) == 0); break;
        case 0x02: set_cursor(r.dh(), r.dl()); break;
        case 0x03:
            r.set_dh(cursor_row());
            r.set_dl(cursor_column());
            r.cx = 0x0607;
            break;
        case 0x06:
            // AL holds the lines, BH the attribute for blanked rows, CH and CL the top left
            // corner, DH and DL the bottom right.
            scroll_up(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            break;
        case 0x08: {
            const uint16_t offset = static_cast<uint16_t>((cursor_row() * kTextColumns + cursor_column()) * 2);
            // The cell's low byte, the character, lands in AL and its attribute in AH.
            r.ax = memory.read16(FarPtr{offset, kTextSegment});
            break;
        }
        case 0x09:
        case 0x0A: {
            uint32_t cell = (uint32_t{cursor_row()} * kTextColumns + cursor_column()) * 2;
            // The run flows on into following rows and stops at the end of the screen, however
            // large CX is. The cursor does not move, and a CX of 0 writes nothing.
            for (uint16_t i = 0; i < r.cx && cell < kTextColumns * kTextRows * 2; ++i, cell += 2) {
                memory.write8(FarPtr{static_cast<uint16_t>(cell), kTextSegment}, r.al());
                if (r.ah() == 0x09) {
                    memory.write8(FarPtr{static_cast<uint16_t>(cell + 1), kTextSegment}, r.bl());
                }
            }
            break;
        }
        case 0x0E: teletype(r.al()); break;
        case 0x0F:
            r.set_al(machine_.vga().mode());
            r.set_ah(static_cast<uint8_t>(memory.read16(LinearAddress{kBda + kBdaColumns})));
            r.set_bh(0);
            break;
        case 0x1A:
            // Display combination: VGA with colour display, or EGA.
            if (r.al() == 0x00) {
                // AL repeating the function number tells the caller that the call is supported;
                // the write to BX also clears BH, for no second display.
                r.set_al(0x1A);
                r.bx = machine_.config().mode13h ? 0x0008 : 0x0004;
            }
            break;
        default: break;
    }
}

void Bios::keyboard(Registers& r) {
    Keyboard& keys = machine_.keyboard();
    switch (r.ah()) {
        case 0x00:
        case 0x10:
            // Blocks until a key arrives. Each pass spends machine time and services the machine,
            // since nothing else in the loop could bring a key in.
            while (keys.empty()) {
                machine_.note_poll();
                machine_.spend(kInterruptCost);
                machine_.service();
            }
            r.ax = keys.take();
            break;
        case 0x01:
        case 0x11:
            machine_.note_poll();
            if (keys.empty()) {
                r.flags = static_cast<uint16_t>(r.flags | Registers::kZeroFlag);
            } else {
                r.flags = static_cast<uint16_t>(r.flags & ~Registers::kZeroFlag);
                // The key is peeked, not taken, so that a later function 00h still gets it. With
                // no key waiting, AX is left as it was.
                r.ax = keys.peek();
            }
            break;
        case 0x02:
        case 0x12: r.set_al(keys.shift_state()); break;
        default: break;
    }
}

void Bios::time_of_day(Registers& r) {
    const Cycles now = machine_.now();
    switch (r.ah()) {
        case 0x00: {
            machine_.note_poll();
            const uint32_t ticks = tick_count(now);
            r.cx = static_cast<uint16_t>(ticks >> 16);
            r.dx = static_cast<uint16_t>(ticks);
            const uint64_t passed = midnights(now);
            // Compared before midnights_reported_ moves on, or the caller would never see the
            // flag.
            r.set_al(passed > midnights_reported_ ? 1 : 0);
            midnights_reported_ = passed;
            // Within the same tick catch_up would return early and leave the midnight flag just
            // reported set in memory.
            rewrite_ = true;
            catch_up(now);
            break;
        }
        case 0x01: {
            // Set the count: from now on the day runs from the value given.
            const uint64_t wanted = ((uint32_t{r.cx} << 16) | r.dx) % kBiosTicksPerDay;
            const uint64_t elapsed = (now / kCyclesPerBiosTick) % kBiosTicksPerDay;
            // Chooses the base that makes tick_count give the wanted value now; the added day
            // keeps the unsigned difference from going below zero. Wanted 100 with 300 elapsed
            // gives a day less 200, and 300 ticks on from there is 100.
            base_ticks_ = (wanted + kBiosTicksPerDay - elapsed) % kBiosTicksPerDay;
            // Must follow the new base: in that example the sum has already passed a day's end,
            // which would otherwise show up as a midnight.
            midnights_reported_ = midnights(now);
            rewrite_ = true;
            catch_up(now);
            break;
        }
        default: break;
    }
}

}  // namespace pc
