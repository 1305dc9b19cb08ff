/*
 * Reads a text log of timed register writes and plays it into the chip. parse_register_log checks
 * each line as it reads and stops at the first error, so a log without an error has its writes in
 * sample order and all below its length. LogPlayer::render builds on that order: it moves one
 * index forward through the writes and generates the samples between them.
 */
#include "opl2/register_log.h"

#include <algorithm>
#include <charconv>

#include "opl2/ym3812.h"

namespace opl2 {

namespace {

constexpr std::string_view kHeader = "# opl2 register log v1, rate 49716";
// The closing blank is part of the prefix: "# length:5" is passed over as an ordinary comment.
constexpr std::string_view kLengthComment = "# length: ";
constexpr std::string_view kNameComment = "# name: ";

// The whole text must be digits: from_chars takes no leading blank or sign for an unsigned value,
// the end test refuses "12x", and a number beyond 64 bits comes back as an error.
bool parse_decimal(std::string_view s, uint64_t& v) {
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    return ec == std::errc{} && end == s.data() + s.size();
}

// Exactly two digits, so "5" and "0x20" are refused and the value cannot exceed 0xFF.
bool parse_hex_byte(std::string_view s, uint8_t& v) {
    if (s.size() != 2) return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (ec != std::errc{} || end != s.data() + s.size()) return false;
    v = static_cast<uint8_t>(value);
    return true;
}

std::string at_line(std::size_t line, std::string_view why) {
    return "line " + std::to_string(line) + ": " + std::string(why);
}

}  // namespace

// After an error the log still holds what was read before it, so look at the error first.
ParsedLog parse_register_log(std::string_view text, uint64_t max_length) {
    ParsedLog parsed;
    RegisterLog& log = parsed.log;
    bool have_length = false;
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        // Without a newline eol is npos and substr takes the rest, so the last line needs no line
        // end.
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // Blank and comment lines count too, so the numbers in errors match the file.
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line_no == 1) {
            if (line != kHeader) {
                parsed.error = at_line(1, "not an opl2 register log (the first line must be \"" +
                                              std::string(kHeader) + "\")");
                return parsed;
            }
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (line.starts_with(kLengthComment)) {
                // One length: a second could leave the writes already read past it.
                if (have_length) {
                    parsed.error = at_line(line_no, "a second length");
                    return parsed;
                }
                if (!parse_decimal(line.substr(kLengthComment.size()), log.length)) {
                    parsed.error = at_line(line_no, "the length is not a number");
                    return parsed;
                }
                if (log.length > max_length) {
                    parsed.error = at_line(line_no, "a length of " + std::to_string(log.length) +
                                                        " samples is more than " + std::to_string(max_length));
                    return parsed;
                }
                have_length = true;
            } else if (line.starts_with(kNameComment)) {
                log.name = std::string(line.substr(kNameComment.size()));
            }
            continue;
        }
        const std::size_t a = line.find(' ');
        // A missing first blank makes b npos as well, so one test below covers both. In "100 20
        // 01", a is 3 and b is 6.
        const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        RegisterLog::Write w;
        // The test of b must come first, as the cuts after it need both positions. A further field
        // stays in the value's text and fails the two-digit check.
        if (b == std::string_view::npos || !parse_decimal(line.substr(0, a), w.sample) ||
            !parse_hex_byte(line.substr(a + 1, b - a - 1), w.reg) || !parse_hex_byte(line.substr(b + 1), w.value)) {
            parsed.error = at_line(line_no, "not a write (SAMPLE REG VALUE: decimal, two hex digits, two hex digits)");
            return parsed;
        }
        if (!have_length) {
            parsed.error = at_line(line_no, "a write before the length");
            return parsed;
        }
        if (w.sample >= log.length) {
            parsed.error = at_line(line_no, "a write at or after the length");
            return parsed;
        }
        // Equal samples are allowed and keep their order in the file.
        if (!log.writes.empty() && w.sample < log.writes.back().sample) {
            parsed.error = at_line(line_no, "the writes are not in order of their samples");
            return parsed;
        }
        log.writes.push_back(w);
    }
    if (line_no == 0) {
        parsed.error = at_line(1, "an empty file");
    } else if (!have_length) {
        parsed.error = "the log has no \"# length: N\" line";
    }
    return parsed;
}

// position_ and next_ carry over between calls, so successive buffers continue the same log. After
// the last write the chip keeps generating to the end of the buffer.
void LogPlayer::render(std::span<int16_t> out) {
    const uint64_t end = position_ + out.size();
    while (position_ < end) {
        // Applies all writes that are due before generating, so the next one lies beyond position_
        // and each pass moves forward.
        while (next_ < log_.writes.size() && log_.writes[next_].sample <= position_) {
            chip_.write(log_.writes[next_].reg, log_.writes[next_].value);
            ++next_;
        }
        const uint64_t until = next_ < log_.writes.size() ? std::min(log_.writes[next_].sample, end) : end;
        // With 100 samples from position 0 and a write at 40, the first pass fills 0 to 39 and the
        // second, after the write, 40 to 99.
        chip_.generate(out.subspan(static_cast<std::size_t>(out.size() - (end - position_)),
                                   static_cast<std::size_t>(until - position_)));
        position_ = until;
    }
}

}  // namespace opl2
