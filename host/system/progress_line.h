// A progress line for long work, on standard error while it is a terminal: how far
// the work is of how much, its rate and the time left, drawn again in place at most
// ten times a second. It is cleared before any other line goes to the terminal, and
// at the end. Used by one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace host {

class ProgressLine {
public:
    // What is counted.
    enum class Unit {
        frames,   // pictures: "frame 12/480, 41.0 frames/s, 8.7 s left"
        seconds,  // seconds of machine time: "1:23/3:45, 31.2x real time, 4 s left"
    };

    // Shown on err only when wanted (no -q) and standard error is a terminal.
    ProgressLine(std::string label, Unit unit, bool wanted, std::ostream& err);
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool on() const { return on_; }
    // Said after the figures: what the work is on ("A Tune - Some One").
    void set_about(std::string about) { about_ = std::move(about); }
    // done of total (0: not known), with what it says before them ("frame",
    // "reading"); drawn when a tenth of a second has passed since the last, or at the end.
    void show(double done, double total, const std::string& what = {});
    // The line as show would draw it at elapsed seconds of the host's clock.
    std::string text(double done, double total, const std::string& what, double elapsed) const;
    // Takes it off the terminal (until the next show).
    void clear();
    // The rate and the time left are counted from now on: a new stage of the work.
    void restart() { start_ = std::chrono::steady_clock::now(); }

private:
    std::string label_;
    std::string about_;
    Unit unit_;
    bool on_ = false;
    std::ostream& err_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Whether standard error is a terminal.
bool error_is_terminal();

}  // namespace host
