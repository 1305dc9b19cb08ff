/*
 * Draws one status line over itself on a stream, with its figures worked out afresh from the
 * amounts the caller passes. show decides whether to draw and supplies the elapsed time; text only
 * formats, touching neither clock nor stream. Both show and clear keep shown_ true exactly while a
 * line stands.
 */
#include "host/system/progress_line.h"

#include <unistd.h>

#include <cmath>

#include <fmt/format.h>

namespace host {

namespace {

// m:ss of a time in seconds.
std::string minutes(double seconds) {
    // Negative times count as zero, since converting them to unsigned is undefined.
    const auto s = static_cast<uint64_t>(std::max(0.0, seconds));
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string time_left(double seconds) {
    // Rounded up, so 0.2 s left reads 1, not 0.
    if (seconds < 60) return fmt::format("{:.0f} s left", std::ceil(seconds));
    return minutes(seconds) + " left";
}

}  // namespace

bool error_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

ProgressLine::ProgressLine(std::string label, Unit unit, bool wanted, std::ostream& err)
    : label_(std::move(label)), unit_(unit), on_(wanted && error_is_terminal()), err_(err) {}

std::string ProgressLine::text(double done, double total, const std::string& what, double elapsed) const {
    const bool frames = unit_ == Unit::frames;
    const auto amount = [&](double v) { return frames ? fmt::format("{:.0f}", v) : minutes(v); };
    std::string line = fmt::format("{}:{}{} {}", label_, what.empty() ? "" : " ", what, amount(done));
    if (total > 0) line += fmt::format("/{}", amount(total));
    // done > 0 also keeps the rate from being zero as a divisor below. 120 of 480 frames after 4
    // s: 30.0 frames/s, 12 s left.
    if (elapsed >= 0.5 && done > 0) {
        const double rate = done / elapsed;
        line += frames ? fmt::format(", {:.1f} frames/s", rate) : fmt::format(", {:.1f}x real time", rate);
        if (total > done) line += fmt::format(", {}", time_left((total - done) / rate));
    }
    if (!about_.empty()) line += fmt::format("  {}", about_);
    return line;
}

void ProgressLine::show(double done, double total, const std::string& what) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw after a clear, and the one reaching total, skip the wait.
    if (shown_ && done < total && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Erasing first leaves no tail of a longer line.
    err_ << "\r\033[K" << text(done, total, what, elapsed) << std::flush;
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_) return;
    err_ << "\r\033[K" << std::flush;
    shown_ = false;
}

}  // namespace host
