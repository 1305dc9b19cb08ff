// fli encode OUT.fli IMAGE... [--speed N | --fps F]: images in, an FLI file out. The
// images are read on the host and brought to 320x200; the library's writer runs on
// a headless virtual PC on virtual time, the host placing each image in a memory
// Screen's pixels and colour map. The same way from pictures to frames serves
// convert.
//
// Indexed images keep their palettes. True-colour images are reduced to 256
// colours: exactly, when all the images (or the frame, with --palette per-frame)
// hold at most 256 colours at the display's 6 bits a component; otherwise with
// libimagequant, one palette for the whole sequence built from a histogram of all
// of them unless --palette per-frame asks for one per frame. Dithering is off
// unless asked for, so that images of few colours come back exactly.
#include "apps/fli/encode.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <libimagequant.h>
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
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/pace.h"
#include "apps/fli/sinks.h"
#include "apps/fli/sources.h"
#include "pc/core/machine.h"
#include "pc/dos/dos_host_names.h"

namespace {

using fli::Frame;
using fli::Picture;

constexpr int kWidth = SCREEN_WIDTH;
constexpr int kHeight = SCREEN_HEIGHT;
constexpr size_t kPixels = SCREEN_PIXELS;
constexpr int kDefaultSpeed = 5;

// --- colours

// A colour at the display's precision, 6 bits a component, as one 18-bit key.
uint32_t key6(const uint8_t* rgb) {
    return uint32_t(rgb[0] >> 2) << 12 | uint32_t(rgb[1] >> 2) << 6 | uint32_t(rgb[2] >> 2);
}

// The distinct 6-bit colours of true-colour images, while there are at most 256.
class ExactColours {
public:
    ExactColours() : seen_(1u << 18, 0) {}
    void add(const Picture& picture) {
        if (!fits_) return;
        for (size_t i = 0; i < kPixels; ++i) {
            const uint32_t key = key6(picture.rgba.data() + 4 * i);
            if (seen_[key]) continue;
            seen_[key] = 1;
            keys_.push_back(key);
            if (keys_.size() > 256) {
                fits_ = false;
                return;
            }
        }
    }
    bool fits() const { return fits_; }
    // The palette, colours in key order, and each key's index.
    void palette(ColourMap& map, std::vector<uint8_t>& index) const {
        std::vector<uint32_t> sorted = keys_;
        std::sort(sorted.begin(), sorted.end());
        map.fill(0);
        index.assign(1u << 18, 0);
        for (size_t i = 0; i < sorted.size(); ++i) {
            map[3 * i] = static_cast<uint8_t>(sorted[i] >> 12);
            map[3 * i + 1] = static_cast<uint8_t>(sorted[i] >> 6 & 63);
            map[3 * i + 2] = static_cast<uint8_t>(sorted[i] & 63);
            index[sorted[i]] = static_cast<uint8_t>(i);
        }
    }

private:
    std::vector<uint8_t> seen_;
    std::vector<uint32_t> keys_;
    bool fits_ = true;
};

struct LiqDelete {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
template <class T>
using LiqPtr = std::unique_ptr<T, LiqDelete>;

ColourMap map_from_liq(const liq_palette* palette) {
    ColourMap map{};
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
        map[3 * i] = static_cast<uint8_t>(palette->entries[i].r >> 2);
        map[3 * i + 1] = static_cast<uint8_t>(palette->entries[i].g >> 2);
        map[3 * i + 2] = static_cast<uint8_t>(palette->entries[i].b >> 2);
    }
    return map;
}

// How true-colour images become frames.
class Reducer {
public:
    Reducer(bool per_frame, bool dither) : per_frame_(per_frame), dither_(dither) {
        attr_.reset(liq_attr_create());
        if (attr_) {
            liq_set_max_colors(attr_.get(), 256);
            liq_set_speed(attr_.get(), 5);
        }
    }
    bool ok() const { return attr_ != nullptr; }

    // The first pass: every true-colour image, for the sequence's palette.
    std::string survey(Picture& picture) {
        if (per_frame_) return {};
        exact_.add(picture);
        if (!histogram_) histogram_.reset(liq_histogram_create(attr_.get()));
        LiqPtr<liq_image> image(liq_image_create_rgba(attr_.get(), picture.rgba.data(), kWidth, kHeight, 0));
        if (!histogram_ || !image || liq_histogram_add_image(histogram_.get(), attr_.get(), image.get()) != LIQ_OK)
            return "the colour reduction failed";
        return {};
    }

    // After the first pass: the sequence's palette.
    std::string settle() {
        if (per_frame_ || !histogram_) return {};
        if (exact_.fits()) {
            exact_.palette(global_map_, exact_index_);
            return {};
        }
        liq_result* result = nullptr;
        if (liq_histogram_quantize(histogram_.get(), attr_.get(), &result) != LIQ_OK)
            return "the colour reduction failed";
        result_.reset(result);
        liq_set_dithering_level(result, dither_ ? 1.0f : 0.0f);
        // Taken before any remapping, so that every frame's indices mean the same.
        global_map_ = map_from_liq(liq_get_palette(result));
        return {};
    }

    std::string reduce(Picture& picture, Frame& frame) {
        if (!per_frame_ && exact_.fits()) return exact(picture, frame, exact_index_, global_map_);
        if (per_frame_) {
            ExactColours own;
            own.add(picture);
            if (own.fits()) {
                ColourMap map;
                std::vector<uint8_t> index;
                own.palette(map, index);
                return exact(picture, frame, index, map);
            }
        }
        LiqPtr<liq_image> image(liq_image_create_rgba(attr_.get(), picture.rgba.data(), kWidth, kHeight, 0));
        if (!image) return "the colour reduction failed";
        liq_result* result = result_.get();
        LiqPtr<liq_result> own_result;
        if (per_frame_) {
            liq_result* r = nullptr;
            if (liq_image_quantize(image.get(), attr_.get(), &r) != LIQ_OK) return "the colour reduction failed";
            own_result.reset(r);
            result = r;
            liq_set_dithering_level(result, dither_ ? 1.0f : 0.0f);
        }
        if (liq_write_remapped_image(result, image.get(), frame.pixels.data(), kPixels) != LIQ_OK)
            return "the colour reduction failed";
        // A frame's own palette is final after its remapping.
        frame.colours = per_frame_ ? map_from_liq(liq_get_palette(result)) : global_map_;
        return {};
    }

private:
    static std::string exact(const Picture& picture, Frame& frame, const std::vector<uint8_t>& index,
                             const ColourMap& map) {
        for (size_t i = 0; i < kPixels; ++i) frame.pixels[i] = index[key6(picture.rgba.data() + 4 * i)];
        frame.colours = map;
        return {};
    }

    bool per_frame_;
    bool dither_;
    LiqPtr<liq_attr> attr_;
    LiqPtr<liq_histogram> histogram_;
    LiqPtr<liq_result> result_;
    ExactColours exact_;
    ColourMap global_map_{};
    std::vector<uint8_t> exact_index_;
};

void indexed_frame(const Picture& picture, Frame& frame) {
    frame.pixels = picture.pixels;
    for (size_t i = 0; i < 768; ++i) frame.colours[i] = static_cast<uint8_t>(picture.palette[i] >> 2);
}

// A progress line on a terminal, at most ten times a second.
class Progress {
public:
    Progress(bool on, std::string command, std::ostream& err) : on_(on), command_(std::move(command)), err_(err) {}
    // total 0: not known.
    void show(const char* what, size_t done, size_t total) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        err_ << fmt::format("\r{}: {} {}", command_, what, done) << (total ? fmt::format("/{}", total) : "")
             << std::flush;
    }
    void clear() {
        if (on_) err_ << "\r\033[K" << std::flush;
    }

private:
    bool on_;
    std::string command_;
    std::ostream& err_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int encode_frames(fli::PictureSource& source, fli::FrameSink& sink, const std::string& output,
                  const FrameSettings& settings, std::ostream& out, std::ostream& err) {
    const std::string& command = settings.command;
    const std::optional<size_t> known = source.count();
    Progress progress(settings.progress && known.value_or(20) >= 20 && ::isatty(STDERR_FILENO), command, err);
    auto fail = [&](const std::string& where, const std::string& what) {
        progress.clear();
        err << fmt::format("{}: {}: {}\n", command, where, what);
        return 1;
    };
    Reducer reducer(settings.per_frame_palette, settings.dither);
    if (!reducer.ok()) return fail(output, "out of memory");
    source.pace(fli::frame_rate(settings.speed));

    // First pass: every picture is read and checked before anything is made.
    Picture picture;
    std::string error = source.rewind();
    if (!error.empty()) return fail(source.where(), error);
    size_t count = 0;
    while (source.next(picture, error)) {
        progress.show("reading", ++count, known.value_or(0));
        if (count > 0xFFFF) return fail(source.where(), "an FLI file holds at most 65,535 frames");
        fli::fit_to_screen(picture, settings.fit);
        if (!picture.indexed) error = reducer.survey(picture);
        if (!error.empty()) break;
    }
    if (!error.empty()) return fail(source.where(), error);
    if (count == 0) return fail(source.where(), "no picture in it");
    if (error = reducer.settle(); !error.empty()) return fail(output, error);

    // Second pass: each picture one frame.
    if (error = sink.start(settings.speed); !error.empty()) return fail(output, error);
    if (error = source.rewind(); !error.empty()) return fail(source.where(), error);
    Frame frame;
    for (size_t i = 0; i < count; ++i) {
        progress.show("frame", i + 1, count);
        if (!source.next(picture, error))
            return fail(source.where(), error.empty() ? fmt::format("it ended before its {} pictures", count) : error);
        fli::fit_to_screen(picture, settings.fit);
        if (picture.indexed) {
            indexed_frame(picture, frame);
        } else if (error = reducer.reduce(picture, frame); !error.empty()) {
            return fail(source.where(), error);
        }
        if (error = sink.put(frame); !error.empty()) return fail(output, error);
    }
    if (error = sink.finish(); !error.empty()) return fail(output, error);
    progress.clear();
    if (const std::string line = sink.summary(); !line.empty()) out << line << '\n';
    return 0;
}

int run_encode(const EncodeOptions& options, std::ostream& out, std::ostream& err) {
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
    // The images are read again once the file is made: it must not be one of them,
    // by any name.
    for (const std::string& image : options.images) {
        if (options.output != "-" && pc::same_host_file(options.output, image)) {
            err << fmt::format("fli encode: {}: the output would overwrite an input image\n",
                               options.output);
            return 1;
        }
    }
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    if (options.output != "-") {
        const fli::DosName name = fli::dos_name(options.output);
        if (!name.problem.empty()) {
            err << fmt::format("fli encode: {}: {}\n", options.output, name.problem);
            return 1;
        }
    }
    const auto images = fli::image_files(options.images);
    const auto sink = fli::fli_output(options.output);
    const FrameSettings settings{"fli encode", options.fit, options.per_frame_palette, options.dither,
                                 options.progress, speed};
    return encode_frames(*images, *sink, options.output == "-" ? "standard output" : options.output, settings,
                         out, err);
}

void add_picture_options(CLI::App& command, PictureOptions& options) {
    command
        .add_option_function<std::string>(
            "--palette", [&options](const std::string& v) { options.per_frame_palette = v == "per-frame"; },
            "True-colour pictures: one palette for the whole sequence (global, the default) or one per frame "
            "(per-frame)")
        ->check(CLI::IsMember({"global", "per-frame"}));
    command.add_flag("--dither", options.dither, "Dither true-colour pictures reduced to 256 colours");
    auto set = [&options](fli::Fit f) { return [&options, f](std::int64_t) { options.fit = f; }; };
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
                    "Images, one per frame, in order: PNG, or any other that ffmpeg reads when it is installed")
        ->required();
    fli::add_pace_options(*sub, *pace, std::to_string(kDefaultSpeed));
    add_picture_options(*sub, *pictures);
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
