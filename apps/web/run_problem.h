// What stopped a run short, read from the intro's own lines on the console as they
// come, so that the page can say it beside the picture in the visitor's words
// (apps/web/page.js) and name the visitor's file rather than its DOS path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

enum class Problem {
    None,
    AnimationFailed,  // code: the library's error (ANIM_ERR_*)
    MusicNotOpened,
    MusicNotLoaded,
    VoiceNotOpened,
    VoiceFailed,      // code: the voice driver's error (VoiceError)
    NoCard,
    NoInterrupt,
    NoVga,
};

// The page's name of a problem (page.js words each one).
const char* problem_name(Problem problem);

class ConsoleWatch {
public:
    // The program's standard output, in pieces of any size.
    void take(std::string_view bytes);
    // The first problem the intro reported, if any.
    Problem problem() const { return problem_; }
    int code() const { return code_; }

private:
    void take_line(std::string_view line);

    std::string line_;
    Problem problem_ = Problem::None;
    int code_ = 0;
};

}  // namespace web
