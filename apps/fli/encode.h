// fli encode OUT.fli IMAGE...: PNG images of 320x200 in, an FLI file out, written
// by the animation library's writer on a headless virtual PC.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// Adds the encode command to the tool's command line (also declared with the
// other commands).
void add_encode_command(CLI::App& app);

struct EncodeOptions {
    std::string output;
    std::vector<std::string> images;
    std::optional<int> speed;   // in the file's unit, 65 clock units (about 13.95 ms)
    std::optional<double> fps;  // turned into the nearest speed
    bool per_frame_palette = true;  // true colour: one palette per frame, not one for all
    bool dither = false;
    bool progress = true;  // a progress line on standard error when it is a terminal
};

int run_encode(const EncodeOptions& options, std::ostream& out, std::ostream& err);

namespace fli {

// One unit of the file's speed in seconds: 65 clock units of 1/256 BIOS tick.
constexpr double kSpeedUnitSeconds = 65.0 * 65'536.0 / 256.0 / 1'193'182.0;
// The player's delay is speed x 65 in 16 bits: larger speeds would wrap.
constexpr int kMaxSpeed = 504;

// The speed nearest to fps frames per second, within 0..kMaxSpeed.
int speed_for_fps(double fps);
// Frames per second at speed; 0 for speed 0 (as fast as frames can be read).
double fps_for_speed(int speed);

}  // namespace fli
