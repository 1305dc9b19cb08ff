// An FLI file's pace: its speed, in units of 65 clock units (about 13.95 ms), and
// the rate at which the library's player shows frames at that speed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "anim/clock.h"
#include "anim/player.h"
#include "pc/core/rate.h"
#include "pc/core/time.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace fli {

// The machine cycles of one unit of the file's speed: 65 clock units of 1/256 BIOS
// tick, and the same in seconds.
constexpr uint32_t kCyclesPerSpeed = CLOCK_UNITS_PER_SPEED * CYCLES_PER_CLOCK_UNIT;
constexpr double kSpeedUnitSeconds = double(kCyclesPerSpeed) / pc::kPitHz;
// The player's delay is a 16-bit product (anim_frame_delay): larger speeds would wrap.
constexpr int kMaxSpeed = ANIM_LARGEST_SPEED;

// The speed nearest to fps frames per second, within 0..kMaxSpeed.
int speed_for_fps(double fps);
// Frames per second at speed; 0 for speed 0 (as fast as frames can be read).
double fps_for_speed(int speed);

// The rate at which the player shows frames at speed, exactly: one frame a delay
// of speed x 65 clock units, but never more than one a vertical retrace, which
// the decoder waits for (so speed 0 and 1 both show one frame a retrace).
pc::SampleRate frame_rate(int speed);

// The delay between frames at speed as the player keeps it, in milliseconds; 0 for
// speed 0 (as fast as frames can be read).
double speed_ms(int speed);

// How long frames 0..n-1 last at rate, in whole hundredths of a second, rounded to
// the nearest: frame n's delay in a GIF is centiseconds_before(n + 1) -
// centiseconds_before(n), so that the rounding never adds up.
uint64_t centiseconds_before(uint64_t n, pc::SampleRate rate);

// The pace options of a command (--speed N | --fps F) and what they came to.
struct PaceOptions {
    std::optional<int> speed;
    std::optional<double> fps;
};
// Adds --speed and --fps to command; their values land in pace when parsed.
// default_text says what is used when neither is given.
void add_pace_options(CLI::App& command, PaceOptions& pace, const std::string& default_text);
// The speed the options ask for, or fallback when they ask for none. An --fps
// that lies beyond the paces a file can keep is clamped, and one line on err says
// so, naming the command.
int chosen_speed(const PaceOptions& pace, int fallback, const std::string& command, std::ostream& err);

}  // namespace fli
