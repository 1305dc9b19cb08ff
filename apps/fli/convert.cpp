// fli convert IN OUT: an animation from one kind of file to another. IN is an FLI
// (through the library's reader), an animated GIF (through giflib, its palettes
// exact) or, with ffmpeg, any video; OUT is named by its extension: .fli through
// the library's writer, .gif, .mp4, .webm or .mkv, or a folder of PNGs. Pictures
// of another size come to 320x200 as encode brings them.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "apps/fli/commands.h"
#include "apps/fli/encode.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/pace.h"
#include "apps/fli/sinks.h"
#include "apps/fli/sources.h"
#include "host/files/paths.h"
#include "pc/core/machine.h"

namespace {

constexpr int kDefaultSpeed = 5;  // for a source that has no pace of its own

}  // namespace

int run_convert(const ConvertOptions& o, std::ostream& out, std::ostream& err) {
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    return convert_on_machine(o, out, err);
}

int convert_on_machine(const ConvertOptions& o, std::ostream& out, std::ostream& err) {
    if (const std::string problem = fli::input_problem(o.input); !problem.empty()) {
        err << fmt::format("fli convert: {}: {}\n", o.input, problem);
        return 1;
    }
    // The input is read twice, the second time while the output is written.
    if (o.output != "-" && host::same_file(o.output, o.input)) {
        err << fmt::format("fli convert: {}: the output would overwrite the input\n", o.output);
        return 1;
    }
    std::string error;
    const auto source = fli::animation_file(o.input, error);
    if (!source) {
        err << fmt::format("fli convert: {}: {}\n", o.input, error);
        return 1;
    }
    const auto sink = fli::output_for(o.output, error, {o.aspect});
    if (!sink) {
        err << fmt::format("fli convert: {}: {}\n", o.output, error);
        return 1;
    }
    // A folder's frames are fresh files, but the input is read while they are made:
    // none of its names may be it.
    if (sink->is_folder()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(o.output, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("frame-") && name.ends_with(".png") && host::same_file(entry.path(), o.input)) {
                err << fmt::format("fli convert: {}: the output would overwrite the input\n", entry.path().string());
                return 1;
            }
        }
    }
    const int speed = fli::chosen_speed(o.pace, source->speed().value_or(kDefaultSpeed), "fli convert", err);
    // A file that keeps milliseconds (FLC) takes the pace asked for, or the source's
    // own, without the FLI's steps.
    const double ms = o.pace.fps                       ? 1000.0 / *o.pace.fps
                      : o.pace.speed || !source->frame_ms() ? fli::speed_ms(speed)
                                                          : *source->frame_ms();
    const FrameSettings settings{"fli convert", o.pictures.fit, o.pictures.per_frame_palette, o.pictures.dither,
                                 o.progress, speed, ms, o.pictures.fit_asked};
    return encode_frames(*source, *sink, o.output == "-" ? "standard output" : o.output, settings, out, err);
}

void add_convert_command(CLI::App& app) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand(
        "convert", "Convert an animation: FLI, FLC, GIF or (with ffmpeg) any video in; FLI, FLC, GIF, MP4, WebM, MKV or PNGs out");
    sub->add_option("IN", o->input, "An FLI file, an animated GIF, or any video that ffmpeg reads")->required();
    sub->add_option("OUT", o->output,
                    "By its extension: .fli, .flc (at the pictures' own size unless --fit, --crop or --stretch "
                    "asks for the screen), .gif, .mp4, .webm, .mkv; or a folder (a name ending in /, or "
                    "without extension) for frame-0001.png and on")
        ->required();
    fli::add_pace_options(*sub, o->pace, "the input's own pace");
    add_picture_options(*sub, o->pictures);
    sub->add_option_function<std::string>(
           "--aspect",
           [o](const std::string& v) {
               const auto colon = v.find(':');
               o->aspect = fli::Aspect{std::stoi(v.substr(0, colon)), std::stoi(v.substr(colon + 1))};
           },
           "A GIF of this shape, W:H (4:3: the screen's), its rows or columns repeated; without it, the "
           "frames' own pixels")
        ->type_name("W:H")
        ->check(CLI::Validator(
            [](const std::string& v) -> std::string {
                unsigned w = 0, h = 0;
                char end = 0;
                if (std::sscanf(v.c_str(), "%u:%u%c", &w, &h, &end) == 2 && w >= 1 && h >= 1 && w <= 100 && h <= 100)
                    return {};
                return v + " is not a shape: give W:H, two whole numbers from 1 to 100 (4:3)";
            },
            "W:H"));
    sub->callback([o] {
        if (const int status = run_convert(*o, std::cout, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
