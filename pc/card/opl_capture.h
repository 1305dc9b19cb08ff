// Every register write the OPL2 received, with its machine time: written out as a
// VGM file for players and as a text log of "sample reg val" lines for tests.
#pragma once

#include <cstdint>
#include <filesystem>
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

    // A VGM 1.51 file for a YM3812 at 3,579,545 Hz, from the capture's start to
    // machine time end, waits in 44,100 Hz samples.
    std::vector<uint8_t> vgm(Cycles end) const;
    // False when the file cannot be written.
    bool write_vgm(const std::filesystem::path& path, Cycles end) const;

    static constexpr uint32_t kVgmRate = 44'100;
    static constexpr uint32_t kYm3812Clock = 3'579'545;

private:
    Cycles start_ = 0;
    std::vector<Write> writes_;
};

}  // namespace pc
