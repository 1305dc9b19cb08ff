// fli encode OUT.fli IMAGE... [--speed N | --fps F]: images in, an FLI file out. The
// images are read on the host and brought to 320x200; the library's writer runs on
// a headless virtual PC on virtual time, the host placing each image in a memory
// Screen's pixels and colour map. The same way from pictures to frames serves
// convert.
//
// Indexed images keep their palettes. True-colour images are reduced to 256
// colours (quantise.h): exactly, when the frame (or, with --palette global, all the
// images) holds at most 256 colours at the display's 6 bits a component; otherwise
// with libimagequant, one palette per frame unless --palette global asks for one for
// the whole sequence, built from a histogram of all of them. Dithering is off unless
// asked for, so that images of few colours come back exactly.
#include "apps/fli/encode.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/screen.h"
#include "apps/cli_outputs.h"
#include "apps/fli/commands.h"
#include "apps/fli/flic_file.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/frames_ahead.h"
#include "apps/fli/pace.h"
#include "apps/fli/quantise.h"
#include "apps/fli/sinks.h"
#include "apps/fli/sources.h"
#include "pc/core/display_snapshot.h"
#include "pc/core/machine.h"
#include "host/files/input_file.h"
#include "host/files/paths.h"
#include "host/system/progress_line.h"

namespace {

using fli::Frame;
using fli::Picture;

constexpr int kDefaultSpeed = 5;

// The pictures of a sequence kept between its two passes: a thousand screens of
// true colour, four thousand of indices.
constexpr size_t kKeptBytes = size_t{256} << 20;

struct KeptPicture {
    Picture picture;
    std::string where;  // what a message names for it
};

void indexed_frame(const Picture& picture, Frame& frame) {
    frame.pixels = picture.pixels;
    frame.palette = picture.palette;
}

}  // namespace

int encode_frames(fli::PictureSource& source, fli::FrameSink& sink, const std::string& output,
                  const FrameSettings& settings, std::ostream& out, std::ostream& err) {
    const std::string& command = settings.command;
    host::ProgressLine progress(command, host::ProgressLine::Unit::frames, settings.chatty, err);
    const double expected = double(source.expected().value_or(0));
    auto fail = [&](const std::string& where, const std::string& what) {
        progress.clear();
        err << fmt::format("{}: {}: {}\n", command, where, what);
        return 1;
    };
    // The output first, so that one that cannot be made is said before any work.
    std::string error = sink.open();
    if (!error.empty()) return fail(output, error);
    fli::Quantiser quantiser({.per_frame_palette = settings.per_frame_palette, .dither = settings.dither});
    // A sink that keeps the pictures' size has them brought onto the screen only
    // when asked.
    const bool to_screen = !sink.keeps_size() || settings.fit_asked;
    if (!quantiser.ok()) return fail(output, "out of memory");
    source.pace(fli::frame_rate(settings.speed));
    if (error = source.cost_problem(); !error.empty()) return fail(source.where(), error);

    // First pass: every picture is read and checked before anything is made. A
    // palette for the sequence takes every picture's colours on the screen; the
    // pictures as they come to the screen are kept for the second pass, as long as
    // they fit in kKeptBytes, so that a source is read and sized once (ffmpeg
    // decodes a video once); a longer one is read again. A source that is cheap to
    // read again keeps nothing, and with a palette for each frame its pictures are
    // only read through: memory holds a few pictures, whatever their number.
    const bool read_again = source.cheap_to_read_again();
    const bool sized_first = !settings.per_frame_palette || !read_again;
    Picture picture;
    error = source.rewind();
    if (!error.empty()) return fail(source.where(), error);
    size_t count = 0;
    std::vector<KeptPicture> kept;
    size_t kept_bytes = 0;
    bool keeping = !read_again;
    while (source.next(picture, error)) {
        progress.show(double(++count), expected, "reading");
        if (count > 0xFFFF) return fail(source.where(), "an FLI file holds at most 65,535 frames");
        if (!sized_first) continue;
        if (to_screen) fli::fit_to_screen(picture, settings.fit);
        if (!picture.indexed) error = quantiser.survey(picture.rgba, picture.width);
        if (!error.empty()) break;
        kept_bytes += picture.pixels.size() + picture.rgba.size();
        keeping = keeping && kept_bytes <= kKeptBytes;
        if (keeping) {
            kept.push_back({std::move(picture), source.where()});
            picture = Picture{};
        } else {
            kept.clear();
        }
    }
    if (!error.empty()) return fail(source.where(), error);
    if (count == 0) return fail(source.where(), "no picture in it");
    if (error = quantiser.settle(); !error.empty()) return fail(output, error);

    // Second pass: each picture one frame, made ready ahead on worker threads.
    progress.restart();
    if (error = sink.start({settings.speed, settings.ms}); !error.empty()) return fail(output, error);
    if (!keeping && (error = source.rewind(), !error.empty())) return fail(source.where(), error);
    fli::FramesAhead ahead(quantiser, settings.fit, fli::FramesAhead::workers_for(count));
    size_t given = 0;
    Frame frame;
    for (size_t i = 0; i < count; ++i) {
        for (; given < count && !ahead.full(); ++given) {
            if (keeping) {
                ahead.push(std::move(kept[given].picture), std::move(kept[given].where), true);
                continue;
            }
            if (!source.next(picture, error)) {
                return fail(source.where(),
                            error.empty() ? fmt::format("it ended before its {} pictures", count) : error);
            }
            ahead.push(std::move(picture), source.where(), !to_screen);
            picture = Picture{};
        }
        progress.show(double(i + 1), double(count), "frame");
        fli::FramesAhead::Ready ready = ahead.take();
        const Picture& shown = ready.picture;
        frame.width = shown.width;
        frame.height = shown.height;
        frame.pixel_aspect = shown.pixel_aspect;
        if (shown.indexed) {
            indexed_frame(shown, frame);
        } else {
            frame.pixels.resize(size_t(shown.width) * size_t(shown.height));
            ColourMap colours{};
            if (error = quantiser.reduce(shown.rgba, shown.width, std::move(ready.palette), frame.pixels, colours);
                !error.empty())
                return fail(ready.where, error);
            for (size_t k = 0; k < colours.size(); ++k) frame.palette[k] = pc::dac_to_8bit(colours[k]);
        }
        if (error = sink.put(frame); !error.empty()) return fail(output, error);
    }
    if (error = sink.finish(); !error.empty()) return fail(output, error);
    progress.clear();
    // Standard output may be carrying the file.
    std::ostream& said = output == "standard output" ? err : out;
    if (const std::string line = sink.summary(); settings.chatty && !line.empty()) said << line << '\n';
    return 0;
}

int run_encode(const EncodeOptions& options, std::ostream& out, std::ostream& err) {
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    return encode_on_machine(options, out, err);
}

int encode_on_machine(const EncodeOptions& options, std::ostream& out, std::ostream& err) {
    const int speed = fli::chosen_speed({options.speed, options.fps}, kDefaultSpeed, "fli encode", err);
    if (speed < 0 || speed > fli::kMaxSpeed) {
        err << fmt::format("fli encode: speed {} is outside 0..{}\n", speed, fli::kMaxSpeed);
        return 1;
    }
    const size_t count = options.images.size();
    if (count == 0) {
        err << "fli encode: no image given\n";
        return 1;
    }
    if (count > 0xFFFF) {
        err << "fli encode: an FLI file holds at most 65,535 frames\n";
        return 1;
    }
    if (std::count(options.images.begin(), options.images.end(), "-") > 1) {
        err << "fli encode: -: standard input is one image, and it is named more than once\n";
        return 1;
    }
    // The images are read again once the file is made: it must not be one of them,
    // by any name.
    std::vector<std::string> paths;
    host::KeptInput kept;
    for (const std::string& image : options.images) {
        if (const std::string problem = fli::input_problem(image); !problem.empty()) {
            err << fmt::format("fli encode: {}: {}\n", image, problem);
            return 1;
        }
        if (options.output != "-" && host::same_file(options.output, image)) {
            err << fmt::format("fli encode: {}: the output would overwrite an input image\n",
                               options.output);
            return 1;
        }
        std::string error;
        paths.push_back(fli::readable_input(image, kept, error));
        if (paths.back().empty()) {
            err << fmt::format("fli encode: {}: {}\n", image, error);
            return 1;
        }
    }
    const auto images = fli::image_files(paths, options.images);
    const auto sink = fli::fli_output(options.output, {{}, existing_outputs(options.replace), {}, {}});
    const FrameSettings settings{"fli encode", options.fit, options.per_frame_palette, options.dither,
                                 !options.quiet, speed, fli::speed_ms(speed)};
    return encode_frames(*images, *sink, options.output == "-" ? "standard output" : options.output, settings,
                         out, err);
}

void add_picture_options(CLI::App& command, PictureOptions& options) {
    command
        .add_option_function<std::string>(
            "--palette", [&options](const std::string& v) { options.per_frame_palette = v == "per-frame"; },
            "True-colour pictures: one palette per frame (per-frame, the default: the closest colours) or one for "
            "the whole sequence (global: files a half to three quarters the size, 0.5 to 5 dB further from the "
            "pictures)")
        ->check(CLI::IsMember({"global", "per-frame"}));
    command.add_flag("--dither", options.dither,
                     "Dither true-colour pictures reduced to 256 colours (no bands, but files about 3 times larger)");
    auto set = [&options](fli::Fit f) {
        return [&options, f](std::int64_t) {
            options.fit = f;
            options.fit_asked = true;
        };
    };
    CLI::Option* whole = command.add_flag_function(
        "--fit", set(fli::Fit::fit),
        "Pictures of another size than 320x200: whole, with black bars (the default); they are shown at 4:3");
    CLI::Option* crop = command.add_flag_function("--crop", set(fli::Fit::crop),
                                                  "Pictures of another size: filling the screen, the overhang cut");
    CLI::Option* stretch = command.add_flag_function("--stretch", set(fli::Fit::stretch),
                                                     "Pictures of another size: filling the screen out of shape");
    whole->excludes(crop)->excludes(stretch);
    crop->excludes(stretch);
}

void add_encode_command(CLI::App& app) {
    auto o = std::make_shared<EncodeOptions>();
    auto pace = std::make_shared<fli::PaceOptions>();
    auto pictures = std::make_shared<PictureOptions>();
    CLI::App* sub = app.add_subcommand("encode", "Write images as an FLI animation");
    sub->add_option("OUT", o->output, "The FLI file to write (- for standard output)")->required();
    sub->add_option("IMAGE", o->images,
                    "Images, one per frame, in order: PNG, or any other that ffmpeg reads when it is installed "
                    "(- for one from standard input)")
        ->required();
    fli::add_pace_options(*sub, *pace, std::to_string(kDefaultSpeed));
    add_picture_options(*sub, *pictures);
    add_yes_flag(*sub, o->replace);
    add_quiet_flag(*sub, o->quiet);
    sub->callback([o, pace, pictures] {
        o->speed = pace->speed;
        o->fps = pace->fps;
        o->per_frame_palette = pictures->per_frame_palette;
        o->dither = pictures->dither;
        o->fit = pictures->fit;
        if (const int status = run_encode(*o, std::cout, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
