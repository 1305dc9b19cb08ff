/*
 * Converts between frames per second, a file's whole-number speed and the exact rate of display,
 * and gives commands their options for choosing a pace. Parsing fills a PaceOptions, and
 * chosen_speed then reduces it to one speed, using speed_for_fps for a rate. Rates stay as integer
 * fractions so that long animations can be timed without drift; doubles serve for comparisons,
 * rounding to a speed and messages.
 */
#include "apps/fli/pace.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace fli {

namespace {
// The VGA's mode 13h retrace: 25.175 MHz dots, 800 x 449 dots a frame.
constexpr pc::SampleRate kRetraceRate{25'175'000, 800 * 449};
constexpr double kRetraceHz = double(kRetraceRate.numerator) / kRetraceRate.denominator;

double hz(pc::SampleRate rate) { return double(rate.numerator) / rate.denominator; }

// The paces a file keeps, for the messages: 0.14 to 70.09 frames per second.
std::string pace_range() {
    return fmt::format("{:.4g} to {:.4g}", fps_for_speed(kMaxSpeed), kRetraceHz);
}
}  // namespace

int speed_for_fps(double fps) {
    // Written as a negation so that NaN is caught along with zero and negative rates.
    if (!(fps > 0)) return 0;
    // At 30 frames per second a frame lasts 33.3 ms, or 2.39 units, so the speed is 2 and the file
    // really runs at about 35.9.
    const double speed = std::round(1.0 / (fps * kSpeedUnitSeconds));
    // The clamp comes before the cast, since a tiny fps gives a quotient too large for an int.
    return static_cast<int>(std::clamp(speed, 0.0, double{kMaxSpeed}));
}

double fps_for_speed(int speed) { return speed <= 0 ? 0.0 : 1.0 / (speed * kSpeedUnitSeconds); }

pc::SampleRate frame_rate(int speed) {
    // Clamping also keeps a negative speed from wrapping when it becomes unsigned.
    const pc::SampleRate paced{pc::kPitHz, kCyclesPerSpeed * uint32_t(std::clamp(speed, 0, kMaxSpeed))};
    // Speed 1 would be about 71.7 frames per second, above the retrace's 70.09, so it gets the
    // retrace rate. Testing speed <= 0 first avoids dividing by a zero denominator.
    if (speed <= 0 || hz(paced) > kRetraceHz) return kRetraceRate;
    return paced;
}

double speed_ms(int speed) {
    if (speed <= 0) return 0;
    const pc::SampleRate rate = frame_rate(speed);
    return 1000.0 * rate.denominator / rate.numerator;
}

uint64_t centiseconds_before(uint64_t n, pc::SampleRate rate) {
    // n x 100 x den / num, to the nearest.
    const pc::uint128_t twice = pc::uint128_t{n} * 200 * rate.denominator;
    // Numerator and denominator are doubled so that the half added for rounding stays whole. At
    // the retrace rate a frame is 1.427 hundredths: 1, 2 and 3 frames give 1, 3 and 4, hence
    // delays of 1, 2 and 1.
    return static_cast<uint64_t>((twice + rate.numerator) / (pc::uint128_t{2} * rate.numerator));
}

// The callbacks keep a reference to pace, so it must outlive the parsing of command.
void add_pace_options(CLI::App& command, PaceOptions& pace, const std::string& default_text) {
    auto speed_check = [](const std::string& text) -> std::string {
        int value = 0;
        if (CLI::detail::lexical_cast(text, value) && value >= 0 && value <= kMaxSpeed) return {};
        return fmt::format("{} is not a speed: give a whole number from 0 to {} (units of 13.95 ms; "
                           "0 is as fast as frames can be read)",
                           text, kMaxSpeed);
    };
    auto fps_check = [](const std::string& text) -> std::string {
        double value = 0;
        if (CLI::detail::lexical_cast(text, value) && std::isfinite(value) && value > 0) return {};
        return fmt::format("{} is not a rate: give frames per second above 0 (a file keeps {} frames "
                           "per second; a rate beyond that is clamped to it)",
                           text, pace_range());
    };
    CLI::Option* speed =
        command
            .add_option_function<int>(
                "--speed", [&pace](const int& v) { pace.speed = v; },
                fmt::format("Delay between frames in units of about 13.95 ms (0 to {}; default {})",
                            kMaxSpeed, default_text))
            ->check(CLI::Validator(speed_check, "SPEED"));
    CLI::Option* fps = command
                           .add_option_function<double>(
                               "--fps", [&pace](const double& v) { pace.fps = v; },
                               fmt::format("Frames per second ({}), turned into the nearest speed",
                                           pace_range()))
                           ->check(CLI::Validator(fps_check, "FPS"));
    speed->excludes(fps);
}

int chosen_speed(const PaceOptions& pace, int fallback, const std::string& command, std::ostream& err) {
    if (pace.speed) return *pace.speed;
    if (!pace.fps) return fallback;
    const double fps = *pace.fps;
    const int speed = speed_for_fps(fps);
    if (fps > kRetraceHz) {
        err << fmt::format("{}: --fps {:g} is faster than the display shows frames: {:.2f} frames per "
                           "second, one a retrace (speed {})\n",
                           command, fps, kRetraceHz, speed);
    } else if (1.0 / (fps * kSpeedUnitSeconds) > kMaxSpeed + 0.5) {
        // The extra 0.5 matches the rounding in speed_for_fps: a rate that still rounds to
        // kMaxSpeed draws no message.
        err << fmt::format("{}: --fps {:g} is slower than a file can go: {:.4f} frames per second "
                           "(speed {})\n",
                           command, fps, fps_for_speed(kMaxSpeed), kMaxSpeed);
    }
    return speed;
}

}  // namespace fli
