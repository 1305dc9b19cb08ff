// The fli tool's commands. Each adds itself to the tool's command line; its run_
// procedure does the work and returns the exit status (0 done, 1 failed).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/fli/encode.h"
#include "apps/fli/pace.h"
#include "apps/fli/sinks.h"

namespace CLI {
class App;
}

void add_info_command(CLI::App& app);
void add_frames_command(CLI::App& app);
void add_play_command(CLI::App& app);
void add_encode_command(CLI::App& app);
void add_convert_command(CLI::App& app);

// One file (an FLI for the library, an FLC or an FLI of another size for the FLIC
// reader); several, each listing after a blank line, with "-" for standard input,
// or all as one JSON document.
int run_info(const std::string& file, std::ostream& out, std::ostream& err);
int run_info_files(const std::vector<std::string>& files, std::ostream& out, std::ostream& err, bool json = false);

struct FramesOptions {
    std::string file;       // "-": standard input
    std::string directory;  // one PNG per frame, or
    std::string raw;        // RGB24 frames back to back ("-": standard output), or
    std::string sheet;      // a contact sheet, a PNG
    uint32_t every = 0;     // on the sheet, every Nth frame (0: as many as fill it)
    uint32_t columns = 6;
    bool ring = false;      // the ring frame too, after the others
    bool replace = false;   // -y: outputs that are there are replaced
    bool quiet = false;     // -q: no progress line, no summary
};
int run_frames(const FramesOptions& options, std::ostream& err);

struct PlayOptions {
    std::string file;
    bool once = false;
    int speed = -1;  // negative: the file's own
    int scale = 4;
    bool headless = false;
    bool fullscreen = false;
};
int run_play(const PlayOptions& options, std::ostream& err);

struct ConvertOptions {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
    std::string to;      // --to KIND; empty: by the output's name
    fli::PaceOptions pace;
    PictureOptions pictures;
    std::optional<fli::Aspect> aspect;  // a GIF's shape
    bool replace = false;  // -y: an output that is there is replaced
    bool quiet = false;    // -q: no progress line, no summary
};
int run_convert(const ConvertOptions& options, std::ostream& out, std::ostream& err);
// The same on the virtual PC in use (see encode_on_machine).
int convert_on_machine(const ConvertOptions& options, std::ostream& out, std::ostream& err);
