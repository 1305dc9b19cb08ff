// The "opl2 register log v1" text format: a header line, comments (name, what,
// length) and one "SAMPLE REG VALUE" line per write, sorted by sample; and the
// render of such a log, a write stamped n applied before sample n is generated.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace opl2 {

struct RegisterLog {
    struct Write {
        uint64_t sample = 0;
        uint8_t reg = 0;
        uint8_t value = 0;
    };
    std::string name;
    uint64_t length = 0;  // samples to render
    std::vector<Write> writes;
};

struct ParsedLog {
    RegisterLog log;
    std::string error;  // empty when the text is a valid log; else "line N: why"
    bool ok() const { return error.empty(); }
};

// Reads a log from its text. A log longer than max_length samples is refused.
ParsedLog parse_register_log(std::string_view text, uint64_t max_length);

class Ym3812;

// Plays a log into a chip while it renders, a write stamped n applied before
// sample n (the chip fresh from reset at sample 0).
class LogPlayer {
public:
    LogPlayer(const RegisterLog& log, Ym3812& chip) : log_(log), chip_(chip) {}

    // The next out.size() samples, saturated to 16 bits.
    void render(std::span<int16_t> out);
    uint64_t position() const { return position_; }

private:
    const RegisterLog& log_;
    Ym3812& chip_;
    std::size_t next_ = 0;  // the first write not yet made
    uint64_t position_ = 0;
};

}  // namespace opl2
