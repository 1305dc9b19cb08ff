// Where frames go: an FLI file through the library's writer (or, for "-", standard
// output), a GIF (gif_writer.h), a folder of PNGs, a video through ffmpeg.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anim/fli_format.h"
#include "anim/screen.h"
#include "host/files/new_file.h"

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

// A picture's shape, width : height.
struct Aspect {
    int width = 0;
    int height = 0;
};

// How an output is chosen and made, besides its name.
struct OutputChoice {
    // The kind of file, where the name does not say it (--to): "fli", "gif", "mp4",
    // "webm", "mkv" or "png" (a folder of PNGs); empty: by the name.
    std::string kind;
    // Whether an output that is there already is replaced (-y) or refused.
    host::NewFile::Existing existing = host::NewFile::Existing::refused;
    // The files the work reads: a folder of frames may not hold one of them.
    std::vector<std::string> inputs;
    std::optional<Aspect> aspect;  // a GIF's shape (--aspect 4:3)
};

// The closing line for a folder of frames: "out/: 97 frames of 320x200 as PNG
// (frame-0001.png to frame-0097.png), 1234567 bytes".
std::string frames_summary(const std::string& folder, uint64_t frames, int width, int height, uint64_t bytes);

// What a summary calls an output: "standard output" for "-".
std::string shown_name(const std::string& output);

// The kinds --to names, for its help and its check.
const std::vector<std::string>& output_kinds();

// The FLI file output (or "-": standard output, written once the file is done),
// through the library's writer on the virtual PC in use.
std::unique_ptr<FrameSink> fli_output(const std::string& output, const OutputChoice& choice);
// The FLC file output, at the pictures' own size (flc_output.cpp).
std::unique_ptr<FrameSink> flc_output(const std::string& output, const OutputChoice& choice);

// The sink an output asks for, by choice.kind or else by its name: .fli (or "-",
// an FLI on standard output), .flc, .gif, .mp4, .webm, .mkv, or a folder (a name that
// ends in '/', has no extension, or is a folder) of PNGs. Null with the reason in
// error.
std::unique_ptr<FrameSink> output_for(const std::string& output, const OutputChoice& choice, std::string& error);

}  // namespace fli
