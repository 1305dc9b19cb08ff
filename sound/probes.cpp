// The probes talk to the card through its ports only, as they would on any PC:
// a DSP reset at the base, the AdLib timer test on each OPL port pair, and a
// forced DSP interrupt watched in the 8259's request register.
#include "pc/card/sb_ports.h"
#include "pc/machine.h"
#include "sound/sound.h"

namespace {

using pc::sb::kDspReadData;
using pc::sb::kDspReadStatus;
using pc::sb::kDspReset;
using pc::sb::kDspResetAnswer;
using pc::sb::kDspWrite;
constexpr uint8_t kDspForceInterrupt = 0xF2;
using pc::sb::kAdlibAddress;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kPicReadRequests = 0x0A;  // OCW3: reads of 20h give the IRR
constexpr uint8_t kCardLines = 0xAC;        // 2, 3, 5 and 7

// How long the probes poll before they give up on a card: about a millisecond.
constexpr int kPolls = 1000;

uint8_t in(uint16_t port) { return pc::machine().port_in8(port); }
void out(uint16_t port, uint8_t value) { pc::machine().port_out8(port, value); }

bool dsp_answers(uint16_t base) {
    out(base + kDspReset, 1);
    for (int i = 0; i < 4; ++i) in(base + kDspReset);  // at least 3 us
    out(base + kDspReset, 0);
    for (int i = 0; i < kPolls; ++i) {
        if (in(base + kDspReadStatus) & 0x80) return in(base + kDspReadData) == kDspResetAnswer;
    }
    return false;
}

bool dsp_write(uint16_t base, uint8_t value) {
    for (int i = 0; i < kPolls; ++i) {
        if ((in(base + kDspWrite) & 0x80) == 0) {
            out(base + kDspWrite, value);
            return true;
        }
    }
    return false;
}

// A register write with the waits the chip wants: 3.3 us after the address, 23 us
// after the data, spent reading the status port.
void opl_write(uint16_t address_port, uint8_t reg, uint8_t value) {
    out(address_port, reg);
    for (int i = 0; i < 6; ++i) in(address_port);
    out(address_port + 1, value);
    for (int i = 0; i < 35; ++i) in(address_port);
}

// The timer test: with the flags cleared the status shows none; with timer 1
// started at FFh it shows timer 1 and IRQ once the timer has stepped.
bool opl_answers(uint16_t address_port) {
    opl_write(address_port, 0x04, 0x60);
    opl_write(address_port, 0x04, 0x80);
    const uint8_t before = in(address_port);
    opl_write(address_port, 0x02, 0xFF);
    opl_write(address_port, 0x04, 0x21);
    for (int i = 0; i < 200; ++i) in(address_port);  // well over the 80 us of one step
    const uint8_t after = in(address_port);
    opl_write(address_port, 0x04, 0x60);
    opl_write(address_port, 0x04, 0x80);
    return (before & 0xE0) == 0x00 && (after & 0xE0) == 0xC0;
}

}  // namespace

uint16_t probe_card() {
    const uint16_t base = pc::machine().memory().read16(sb_base_port());
    uint16_t found = 0;
    if (dsp_answers(base)) found |= PROBE_DSP;
    if (opl_answers(kAdlibAddress)) found |= PROBE_OPL_ADLIB;
    if (opl_answers(pc::sb::port(base, pc::sb::kOplAddress))) found |= PROBE_OPL_CARD;
    return found;
}

uint16_t probe_irq() {
    const uint16_t base = pc::machine().memory().read16(sb_base_port());
    out(kPicCommand, kPicReadRequests);
    const uint8_t before = in(kPicCommand);
    uint8_t raised = 0;
    if (dsp_write(base, kDspForceInterrupt)) {
        // The request takes a moment to reach the controller.
        for (int i = 0; i < 64 && raised == 0; ++i) {
            raised = static_cast<uint8_t>(in(kPicCommand) & ~before & kCardLines);
        }
    }
    in(base + kDspReadStatus);  // the DSP drops its request
    uint16_t line = 0;
    for (uint16_t candidate : {2, 3, 5, 7}) {
        if (raised & (1u << candidate)) {
            line = candidate;
            break;
        }
    }
    pc::machine().memory().write16(sb_irq(), line);
    return line;
}
