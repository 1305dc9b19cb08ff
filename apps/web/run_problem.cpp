/*
 * Finds the first failure a run reports by gluing the console's pieces into lines and comparing
 * each finished line with known wordings, first those that are fixed, then those with a name or a
 * number inside. A match sets problem_, for some kinds with code_, and ends the watching for good:
 * nothing resets it, so a watch serves one run.
 */
#include "apps/web/run_problem.h"

#include <charconv>

#include "anim/files.h"

namespace web {

namespace {

// A line no longer than this holds no line of the intro's: the rest is dropped.
constexpr std::size_t kLongestLine = 256;

bool starts_with(std::string_view line, std::string_view start) { return line.substr(0, start.size()) == start; }

}  // namespace

const char* problem_name(Problem problem) {
    switch (problem) {
    case Problem::None: return "";
    case Problem::AnimationFailed: return "animation-failed";
    case Problem::MusicNotOpened: return "music-not-opened";
    case Problem::MusicNotLoaded: return "music-not-loaded";
    case Problem::VoiceNotOpened: return "voice-not-opened";
    case Problem::VoiceFailed: return "voice-failed";
    case Problem::NoCard: return "no-card";
    case Problem::NoInterrupt: return "no-interrupt";
    case Problem::NoVga: return "no-vga";
    }
    // Reached only by a value outside the enum, which gets the same empty name as None.
    return "";
}

void ConsoleWatch::take(std::string_view bytes) {
    if (problem_ != Problem::None) return;
    for (const char c : bytes) {
        if (c == '\n') {
            // An unfinished line waits in line_ for the next call: "Interrupt er" and then "ror"
            // with a line end still match. Text after the last line end is not judged until
            // another one comes.
            take_line(line_);
            line_.clear();
            if (problem_ != Problem::None) return;
        } else if (line_.size() < kLongestLine) {
            line_.push_back(c);
        }
    }
}

void ConsoleWatch::take_line(std::string_view line) {
    // The intro's failure lines (intro/intro.cpp), by their fixed words: the music's
    // "Error in openning NAME." has no line end of its own, and the closing lines
    // follow it on the same line.
    struct Fixed {
        std::string_view words;
        Problem problem;
    };
    static constexpr Fixed kFixed[] = {
        {"Sound Blaster card not found", Problem::NoCard},
        {"Interrupt error", Problem::NoInterrupt},
        {"Not a vga/mcga display", Problem::NoVga},
        {"Load file error.", Problem::MusicNotLoaded},
    };
    for (const Fixed& fixed : kFixed) {
        if (line == fixed.words) {
            problem_ = fixed.problem;
            return;
        }
    }
    if (starts_with(line, "Error in openning ")) {
        problem_ = Problem::MusicNotOpened;
        return;
    }
    if (starts_with(line, "Open ") && line.ends_with(" file error")) {
        problem_ = Problem::VoiceNotOpened;
        return;
    }
    constexpr std::string_view kDriverError = "Driver error = ";
    if (starts_with(line, kDriverError)) {
        std::string_view number = line.substr(kDriverError.size());
        while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
        int code = 0;
        // from_chars takes a minus sign but no leading blanks, hence the loop above. "Driver error
        // =   12" gives 12; where no number follows, code stays 0 and the problem is still
        // reported.
        std::from_chars(number.data(), number.data() + number.size(), code);
        problem_ = Problem::VoiceFailed;
        code_ = code;
        return;
    }
    // The codes run downwards from ANIM_ERR_UNKNOWN to ANIM_ERR_SEEK, so a code added beyond
    // either end would go unnoticed here.
    for (int16_t code = ANIM_ERR_UNKNOWN; code >= ANIM_ERR_SEEK; --code) {
        if (line == anim_error_text(code)) {
            problem_ = Problem::AnimationFailed;
            code_ = code;
            return;
        }
    }
}

}  // namespace web
