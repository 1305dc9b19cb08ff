// fli convert IN OUT: an animation from one kind of file to another. IN is an FLI
// (through the library's reader), an animated GIF (through giflib, its palettes
// exact) or, with ffmpeg, any video; "-" reads it from standard input. OUT is named
// by its extension, or by --to: .fli through the library's writer, .gif, .mp4,
// .webm or .mkv, or a folder of PNGs; "-" writes it to standard output. Pictures of
// another size come to 320x200 as encode brings them.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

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
    const fli::OutputChoice choice{o.to, existing_outputs(o.replace), {input}};
    const auto sink = fli::output_for(o.output, choice, error);
    if (!sink) return fail(o.output, error);
    const int speed = fli::chosen_speed(o.pace, source->speed().value_or(kDefaultSpeed), "fli convert", err);
    const FrameSettings settings{"fli convert", o.pictures.fit, o.pictures.per_frame_palette, o.pictures.dither,
                                 !o.quiet, speed};
    return encode_frames(*source, *sink, o.output == "-" ? "standard output" : o.output, settings, out, err);
}

void add_convert_command(CLI::App& app) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand(
        "convert", "Convert an animation: FLI, GIF or (with ffmpeg) any video in; FLI, GIF, MP4, WebM, MKV or PNGs out");
    sub->add_option("IN", o->input, "An FLI file, an animated GIF, or any video that ffmpeg reads (- for standard input)")
        ->required();
    sub->add_option("OUT", o->output,
                    "By its extension: .fli, .gif, .mp4, .webm, .mkv; or a folder (a name ending in /, or "
                    "without extension) for frame-0001.png and on; - for standard output (an FLI unless --to says)")
        ->required();
    sub->add_option("--to", o->to, "The kind of OUT, whatever its name: fli, gif, mp4, webm, mkv or png (a folder)")
        ->type_name("KIND")
        ->check(CLI::IsMember(fli::output_kinds()));
    fli::add_pace_options(*sub, o->pace, "the input's own pace");
    add_picture_options(*sub, o->pictures);
    add_yes_flag(*sub, o->replace);
    add_quiet_flag(*sub, o->quiet);
    sub->callback([o] {
        if (const int status = run_convert(*o, std::cout, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
