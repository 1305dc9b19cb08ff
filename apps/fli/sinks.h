// Where frames go: an FLI file through the library's writer (or, for "-", standard
// output), a GIF through giflib, a folder of PNGs, a video through ffmpeg.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "anim/fli_format.h"
#include "anim/screen.h"

namespace fli {

// One frame as the writers take it: indices and the display's 6-bit colours.
struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(SCREEN_PIXELS, 0);
    ColourMap colours{};
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Before the first frame, at speed: empty, or why it cannot start. Nothing is
    // made before.
    virtual std::string start(int speed) = 0;
    virtual std::string put(const Frame& frame) = 0;
    // After the last frame: empty when all is written.
    virtual std::string finish() = 0;
    // A line for standard output saying what was made; empty for none.
    virtual std::string summary() const { return {}; }
};

// The FLI file output (or "-": standard output, written once the file is done),
// through the library's writer on the virtual PC in use.
std::unique_ptr<FrameSink> fli_output(const std::string& output);

// The sink an output's name asks for: .fli (or "-", an FLI on standard output),
// .gif, .mp4, .webm, .mkv, or a folder (a name that ends in '/', has no extension,
// or is a folder) of PNGs. Null with the reason in error.
std::unique_ptr<FrameSink> output_for(const std::string& output, std::string& error);

}  // namespace fli
