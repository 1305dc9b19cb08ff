// The DOS console: what the program writes to standard output goes unchanged to the
// host's standard output and is drawn on the text screen through the teletype.
#pragma once

#include <cstdint>
#include <span>

#include "pc/core/machine.h"

namespace pc {

class Console {
public:
    explicit Console(Machine& machine);

    void write(std::span<const uint8_t> bytes);

private:
    Machine& machine_;
};

}  // namespace pc
