// A fresh machine on virtual time whose console's bytes are kept, for the tests of
// the machine and its devices, and the video service as the program calls it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "pc/core/machine.h"

namespace pc::testing {

struct Fixture {
    explicit Fixture(MachineConfig config = {}) : machine(with_sink(std::move(config), out)),
                                                   scope(machine) {}
    static MachineConfig with_sink(MachineConfig config, std::string& out) {
        config.console_out = [&out](std::string_view bytes) { out.append(bytes); };
        return config;
    }
    std::string out;
    Machine machine;
    MachineScope scope;
};

// Interrupt 10h with AX and BX; the AX it returns.
inline uint16_t int10(Machine& m, uint16_t ax, uint16_t bx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    m.interrupt(0x10, r);
    return r.ax;
}

}  // namespace pc::testing
