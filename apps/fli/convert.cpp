// fli convert IN OUT: an animation from one kind of file to another. IN is an FLI
// (through the library's reader), an animated GIF (through giflib, its palettes
// exact) or, with ffmpeg, any video; "-" reads it from standard input. OUT is named
// by its extension, or by --to: .fli through the library's writer, .flc, .gif, .mp4,
// .webm or .mkv, or a folder of PNGs; "-" writes it to standard output. Pictures of
// another size come to 320x200 as encode brings them; an FLC keeps their size
// unless --fit, --crop or --stretch asks for the screen.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "apps/cli_outputs.h"
#include "apps/fli/commands.h"
#include "apps/fli/encode.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/flic_file.h"
#include "apps/fli/pace.h"
#include "apps/fli/sinks.h"
#include "apps/fli/sources.h"
#include "host/files/input_file.h"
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
    const auto fail = [&](const std::string& what, const std::string& why) {
        err << fmt::format("fli convert: {}: {}\n", what, why);
        return 1;
    };
    if (const std::string problem = fli::input_problem(o.input); !problem.empty()) return fail(o.input, problem);
    // The input is read twice, the second time while the output is written.
    if (o.output != "-" && host::same_file(o.output, o.input)) {
        return fail(o.output, "the output would overwrite the input");
    }
    std::string error;
    host::KeptInput kept;
    const std::string input = fli::readable_input(o.input, kept, error);
    if (input.empty()) return fail(o.input, error);
    const auto source = fli::animation_file(input, o.input, error);
    if (!source) return fail(o.input, error);
    const fli::OutputChoice choice{o.to, existing_outputs(o.replace), {input}, o.aspect};
    const auto sink = fli::output_for(o.output, choice, error);
    if (!sink) return fail(o.output, error);
    const int speed = fli::chosen_speed(o.pace, source->speed().value_or(kDefaultSpeed), "fli convert", err);
    // A file that keeps milliseconds (FLC) takes the pace asked for, or the source's
    // own, without the FLI's steps.
    const double ms = o.pace.fps                       ? 1000.0 / *o.pace.fps
                      : o.pace.speed || !source->frame_ms() ? fli::speed_ms(speed)
                                                          : *source->frame_ms();
    const FrameSettings settings{"fli convert", o.pictures.fit, o.pictures.per_frame_palette, o.pictures.dither,
                                 !o.quiet, speed, ms, o.pictures.fit_asked};
    return encode_frames(*source, *sink, o.output == "-" ? "standard output" : o.output, settings, out, err);
}

void add_convert_command(CLI::App& app) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand(
        "convert", "Convert an animation: FLI, FLC, GIF or (with ffmpeg) any video in; FLI, FLC, GIF, MP4, WebM, MKV or PNGs out");
    sub->add_option("IN", o->input, "An FLI or FLC file, an animated GIF, or any video that ffmpeg reads (- for standard input)")
        ->required();
    sub->add_option("OUT", o->output,
                    "By its extension: .fli, .flc (at the pictures' own size unless --fit, --crop or --stretch "
                    "asks for the screen), .gif, .mp4, .webm, .mkv; or a folder (a name ending in /, or "
                    "without extension) for frame-0001.png and on; - for standard output (an FLI unless --to says)")
        ->required();
    sub->add_option("--to", o->to, "The kind of OUT, whatever its name (png: a folder of PNGs)")
        ->type_name("KIND")
        ->check(CLI::IsMember(fli::output_kinds()));
    fli::add_pace_options(*sub, o->pace, "the input's own pace");
    add_picture_options(*sub, o->pictures);
    add_yes_flag(*sub, o->replace);
    add_quiet_flag(*sub, o->quiet);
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
