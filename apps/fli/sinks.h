// Where frames go: an FLI file through the library's writer (or, for "-", standard
// output), a GIF through giflib, a folder of PNGs, a video through ffmpeg.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anim/fli_format.h"
#include "anim/screen.h"

namespace fli {

// One frame as the writers take it: width x height indices (320x200 but for a
// sink that keeps the pictures' size) and 256 colours of 8 bits a component.
struct Frame {
    int width = SCREEN_WIDTH;
    int height = SCREEN_HEIGHT;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(SCREEN_PIXELS, 0);
    std::array<uint8_t, 768> palette{};
    // The pixels' shape, width over height, as they are to be shown.
    double pixel_aspect = 5.0 / 6.0;

    // The colours as the display holds them, 6 bits a component.
    ColourMap colours() const;
};

// The pace frames are to be shown at: the FLI's speed, and the delay between them
// in milliseconds for a file that keeps that (FLC).
struct Pace {
    int speed = 0;
    double ms = 0;
};

// An output is made fresh under a name of its own beside the one it is for, and
// takes that name only once it is whole (host/new_file.h): a failure or an
// interruption leaves the file that was there, or none.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Before any work: the output made ready (its file, its folder), so that one
    // that cannot be written is said at once. Empty, or why not (the host's reason).
    virtual std::string open() = 0;
    // Before the first frame: empty, or why it cannot start.
    virtual std::string start(const Pace& pace) = 0;
    virtual std::string put(const Frame& frame) = 0;
    // After the last frame: empty when all is written and the output has its name.
    virtual std::string finish() = 0;
    // A folder of files, whose inputs are checked against every file in it.
    virtual bool is_folder() const { return false; }
    // Takes the pictures at their own size, not brought onto the 320x200 screen.
    virtual bool keeps_size() const { return false; }
    // A line for standard output saying what was made; empty for none.
    virtual std::string summary() const { return {}; }
};

// The FLI file output (or "-": standard output, written once the file is done),
// through the library's writer on the virtual PC in use.
std::unique_ptr<FrameSink> fli_output(const std::string& output);
// The FLC file output, at the pictures' own size (flc_output.cpp).
std::unique_ptr<FrameSink> flc_output(const std::string& output);

// A picture's shape, width : height.
struct Aspect {
    int width = 0;
    int height = 0;
};
struct OutputOptions {
    std::optional<Aspect> aspect;  // a GIF's shape (--aspect 4:3)
};

// The sink an output's name asks for: .fli (or "-", an FLI on standard output),
// .flc, .gif, .mp4, .webm, .mkv, or a folder (a name that ends in '/', has no extension,
// or is a folder) of PNGs. Null with the reason in error.
std::unique_ptr<FrameSink> output_for(const std::string& output, std::string& error,
                                      const OutputOptions& options = {});

}  // namespace fli
