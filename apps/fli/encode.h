// fli encode OUT.fli IMAGE...: images in, an FLI file out, written by the animation
// library's writer on a headless virtual PC; and the way from pictures to frames
// that convert shares.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/fli/pace.h"
#include "apps/fli/picture.h"

namespace CLI {
class App;
}

namespace fli {
class PictureSource;
class FrameSink;
}  // namespace fli

// Adds the encode command to the tool's command line (also declared with the
// other commands).
void add_encode_command(CLI::App& app);

struct EncodeOptions {
    std::string output;  // "-": standard output
    std::vector<std::string> images;  // one of them may be "-", standard input
    std::optional<int> speed;   // in the file's unit, 65 clock units (about 13.95 ms)
    std::optional<double> fps;  // turned into the nearest speed
    bool per_frame_palette = true;  // true colour: one palette per frame, not one for all
    bool dither = false;
    bool quiet = false;    // -q: no progress line, no summary
    bool replace = false;  // -y: an output that is there is replaced
    fli::Fit fit = fli::Fit::fit;
};

int run_encode(const EncodeOptions& options, std::ostream& out, std::ostream& err);
// The same on the virtual PC in use (one without a sound card, as fli::quiet_machine
// makes), which it may leave with memory taken: what a fuzzer runs input after
// input on one machine, reset between them.
int encode_on_machine(const EncodeOptions& options, std::ostream& out, std::ostream& err);

// How pictures become frames.
struct FrameSettings {
    std::string command;  // that messages name: "fli encode"
    fli::Fit fit = fli::Fit::fit;
    bool per_frame_palette = true;
    bool dither = false;
    bool chatty = true;  // a progress line (on a terminal) and the closing summary
    int speed = 0;
    double ms = 0;           // the delay between frames, for a sink that keeps it (FLC)
    bool fit_asked = false;  // --fit, --crop or --stretch given
};
// Every picture of source, brought to 320x200 and 256 colours as settings say, into
// sink (output: what messages name it). The summary line on out (on err when the
// output is standard output); failures on err.
// Returns the exit status. Runs on the virtual PC in use.
int encode_frames(fli::PictureSource& source, fli::FrameSink& sink, const std::string& output,
                  const FrameSettings& settings, std::ostream& out, std::ostream& err);

// How true-colour pictures and pictures of another size become frames, as the
// command line asks: --palette, --dither, --fit, --crop, --stretch.
struct PictureOptions {
    fli::Fit fit = fli::Fit::fit;
    bool fit_asked = false;  // one of them was given
    bool per_frame_palette = true;
    bool dither = false;
};
void add_picture_options(CLI::App& command, PictureOptions& options);
