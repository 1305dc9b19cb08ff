// Every register write the OPL2 received, with its machine time, and a text log of
// them as "sample reg val" lines for tests. host/files/vgm_writer.h writes them as a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/core/time.h"

namespace pc {

class OplCapture {
public:
    struct Write {
        Cycles time = 0;
        uint8_t reg = 0;
        uint8_t value = 0;
    };

    // Writes are captured from machine time start on.
    explicit OplCapture(Cycles start = 0) : start_(start) {}

    void record(Cycles time, uint8_t reg, uint8_t value) { writes_.push_back({time, reg, value}); }
    const std::vector<Write>& writes() const { return writes_; }
    Cycles start() const { return start_; }

    // One line per write: the OPL sample it landed on (decimal, counted from machine
    // time 0) and the register and value in hex, as "1234 B0 2A".
    std::string text_log() const;

private:
    Cycles start_ = 0;
    std::vector<Write> writes_;
};

}  // namespace pc
