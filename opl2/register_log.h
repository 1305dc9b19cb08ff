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

// Renders the log on chip (fresh from reset) into out, out.size() == log.length,
// each sample saturated to 16 bits.
void render(const RegisterLog& log, Ym3812& chip, std::span<int16_t> out);

}  // namespace opl2
