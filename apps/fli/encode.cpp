// fli encode OUT.fli IMAGE... [--speed N | --fps F]: PNG images of 320x200 in, an
// FLI file out. The images are read on the host; the library's writer runs on a
// headless virtual PC on virtual time, the host placing each image in a memory
// Screen's pixels and colour map.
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
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/screen.h"
#include "animwrite/memory_screen.h"
#include "animwrite/writer.h"
#include "apps/fli/commands.h"
#include "apps/fli/fli_file.h"
#include "apps/fli/quantise.h"
#include "pc/core/machine.h"
#include "pc/dos/dos_host_names.h"

namespace fli {

int speed_for_fps(double fps) {
    if (!(fps > 0)) return 0;
    const double speed = std::round(1.0 / (fps * kSpeedUnitSeconds));
    return static_cast<int>(std::clamp(speed, 0.0, double{kMaxSpeed}));
}

double fps_for_speed(int speed) { return speed <= 0 ? 0.0 : 1.0 / (speed * kSpeedUnitSeconds); }

}  // namespace fli

namespace {

constexpr int kWidth = SCREEN_WIDTH;
constexpr int kHeight = SCREEN_HEIGHT;
constexpr size_t kPixels = SCREEN_PIXELS;
constexpr int kDefaultSpeed = 5;

// An image as read: indices and an 8-bit palette, or RGB with any alpha laid on
// black (the display has no transparency).
struct Picture {
    bool indexed = false;
    std::vector<uint8_t> pixels;         // kPixels indices, when indexed
    std::array<uint8_t, 768> palette{};  // 8-bit components, when indexed
    std::vector<uint8_t> rgba;           // kPixels x 4, alpha 255, when true colour
};

// --- PNG in, through libpng; errors come back by longjmp to the reader.

struct PngRead {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void png_failed(png_structp png, png_const_charp message) {
    static_cast<PngRead*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// The reason, or an empty string when picture holds the image.
std::string read_png(const std::string& path, Picture& picture) {
    PngRead r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) return std::strerror(errno);
    png_byte signature[8];
    if (std::fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return "not a PNG image";
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_failed, png_warned);
    if (!r.png) return "out of memory";
    r.info = png_create_info_struct(r.png);
    if (!r.info) return "out of memory";

    // Everything the reader writes into is made before the jump point.
    picture.pixels.assign(kPixels, 0);
    picture.rgba.assign(kPixels * 4, 0);
    picture.palette.fill(0);
    std::array<png_bytep, kHeight> rows{};
    std::string size_error;
    bool indexed = false;

    if (setjmp(png_jmpbuf(r.png))) return "damaged PNG image (" + r.message + ")";
    png_init_io(r.png, r.file);
    png_set_sig_bytes(r.png, 8);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    if (width != png_uint_32{kWidth} || height != png_uint_32{kHeight}) {
        size_error = fmt::format("the image is {}x{}; frames must be {}x{}", width, height, kWidth,
                                 kHeight);
        return size_error;
    }
    const int colour_type = png_get_color_type(r.png, r.info);
    indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_set_packing(r.png);  // 1, 2 and 4 bits to a byte a pixel
    } else {
        png_set_expand(r.png);  // low-depth grey to 8 bits, transparency to alpha
        png_set_strip_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const size_t row_bytes = png_get_rowbytes(r.png, r.info);
    if (row_bytes != (indexed ? size_t{kWidth} : size_t{kWidth} * 4)) return "unsupported PNG layout";
    for (int y = 0; y < kHeight; ++y)
        rows[y] = indexed ? picture.pixels.data() + size_t(y) * kWidth
                          : picture.rgba.data() + size_t(y) * kWidth * 4;
    png_read_image(r.png, rows.data());

    if (indexed) {
        png_colorp plte = nullptr;
        int entries = 0;
        if (png_get_PLTE(r.png, r.info, &plte, &entries) == PNG_INFO_PLTE) {
            for (int i = 0; i < std::min(entries, 256); ++i) {
                picture.palette[3 * i] = plte[i].red;
                picture.palette[3 * i + 1] = plte[i].green;
                picture.palette[3 * i + 2] = plte[i].blue;
            }
        }
    }
    picture.indexed = indexed;
    if (indexed) {
        picture.rgba.clear();
    } else {
        picture.pixels.clear();
        for (size_t i = 0; i < kPixels; ++i) {
            uint8_t* p = picture.rgba.data() + 4 * i;
            if (p[3] != 255)
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
            p[3] = 255;
        }
    }
    return {};
}

// One frame as the writer takes it.
struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kPixels, 0);
    ColourMap colours{};
};

void indexed_frame(const Picture& picture, Frame& frame) {
    frame.pixels = picture.pixels;
    for (size_t i = 0; i < 768; ++i) frame.colours[i] = static_cast<uint8_t>(picture.palette[i] >> 2);
}

// A progress line on a terminal, at most ten times a second.
class Progress {
public:
    Progress(bool on, std::ostream& err) : on_(on), err_(err) {}
    void show(const char* what, size_t done, size_t total) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        err_ << fmt::format("\rfli encode: {} {}/{}", what, done, total) << std::flush;
    }
    void clear() {
        if (on_) err_ << "\r\033[K" << std::flush;
    }

private:
    bool on_;
    std::ostream& err_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int run_encode(const EncodeOptions& options, std::ostream& out, std::ostream& err) {
    const int speed = options.speed ? *options.speed
                      : options.fps ? fli::speed_for_fps(*options.fps)
                                    : kDefaultSpeed;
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
        if (pc::same_host_file(options.output, image)) {
            err << fmt::format("fli encode: {}: the output would overwrite an input image\n",
                               options.output);
            return 1;
        }
    }
    pc::Machine machine(fli::quiet_machine(pc::TimeBase::Virtual));
    pc::MachineScope scope(machine);
    const fli::DosName name = fli::dos_name(options.output);
    if (!name.problem.empty()) {
        err << fmt::format("fli encode: {}: {}\n", options.output, name.problem);
        return 1;
    }
    Progress progress(options.progress && count >= 20 && ::isatty(STDERR_FILENO), err);

    // First pass: every image is read and checked before the file is made.
    fli::Quantiser quantiser({.per_frame_palette = options.per_frame_palette, .dither = options.dither});
    if (!quantiser.ok()) {
        err << "fli encode: out of memory\n";
        return 1;
    }
    Picture picture;
    for (size_t i = 0; i < count; ++i) {
        progress.show("reading", i + 1, count);
        std::string error = read_png(options.images[i], picture);
        if (error.empty() && !picture.indexed) error = quantiser.survey(picture.rgba);
        if (!error.empty()) {
            progress.clear();
            err << fmt::format("fli encode: {}: {}\n", options.images[i], error);
            return 1;
        }
    }
    if (const std::string error = quantiser.settle(); !error.empty()) {
        progress.clear();
        err << "fli encode: " << error << '\n';
        return 1;
    }

    const pc::FarPtr header = machine.static_block("encode.header", ANIM_HEADER_SIZE);
    pc::FarPtr current = screen_alloc_320x200();
    pc::FarPtr previous = screen_alloc_320x200();
    const pc::FarPtr work = screen_alloc_320x200();
    auto release = [&] {
        screen_free(work);
        screen_free(previous);
        screen_free(current);
    };
    if (current.is_null() || previous.is_null() || work.is_null()) {
        release();
        progress.clear();
        err << "fli encode: " << fli::error_text(ANIM_ERR_NO_MEMORY) << '\n';
        return 1;
    }
    const int16_t created = anim_create(name.name, header, static_cast<int16_t>(speed));
    if (created < 0) {
        release();
        progress.clear();
        err << fmt::format("fli encode: {}: {}\n", options.output, fli::error_text(created));
        return 1;
    }
    const uint16_t handle = static_cast<uint16_t>(created);
    auto fail = [&](const std::string& what) {
        file_close(handle);
        release();
        progress.clear();
        err << fmt::format("fli encode: {}: {}\n", options.output, what);
        return 1;
    };

    // Second pass: each image into the current Screen, then one frame.
    Frame frame;
    for (size_t i = 0; i < count; ++i) {
        progress.show("frame", i + 1, count);
        std::string error = read_png(options.images[i], picture);
        if (!error.empty()) return fail(fmt::format("{}: {}", options.images[i], error));
        if (picture.indexed) {
            indexed_frame(picture, frame);
        } else if (error = quantiser.reduce(picture.rgba, frame.pixels, frame.colours); !error.empty()) {
            return fail(fmt::format("{}: {}", options.images[i], error));
        }
        // PORT: the host places the image in the Screen, as a program would draw it.
        auto pixels = machine.memory().bytes(screen_pixels(current), kPixels);
        std::copy(frame.pixels.begin(), frame.pixels.end(), pixels.begin());
        colour_map_store(screen_colour_map(current), frame.colours);
        const int16_t result =
            anim_write_next_frame(handle, header, current, i == 0 ? pc::FarPtr{} : previous);
        if (result < 0) return fail(fli::error_text(result));
        std::swap(current, previous);
    }
    const int16_t finished = anim_finish(handle, header, previous, work);
    if (finished < 0) return fail(fli::error_text(finished));
    file_close(handle);
    release();
    progress.clear();

    const AnimHeader h = anim_header_load(header);
    const double raw = double(count) * (kPixels + COLOUR_MAP_SIZE);
    const std::string pace =
        speed == 0 ? "as fast as it can be read" : fmt::format("{:.2f} frames per second", fli::fps_for_speed(speed));
    out << fmt::format("{}: {} frame{}, speed {} ({}), {} bytes, {:.1f}% of the raw images\n",
                       options.output, h.frames, h.frames == 1 ? "" : "s", speed, pace, h.size,
                       100.0 * h.size / raw);
    return 0;
}

void add_encode_command(CLI::App& app) {
    auto o = std::make_shared<EncodeOptions>();
    auto speed = std::make_shared<int>(kDefaultSpeed);
    auto fps = std::make_shared<double>(0.0);
    auto palette = std::make_shared<std::string>("per-frame");
    CLI::App* sub = app.add_subcommand("encode", "Write PNG images of 320x200 as an FLI animation");
    sub->add_option("OUT", o->output, "The FLI file to write")->required();
    sub->add_option("IMAGE", o->images, "PNG images, one per frame, in order")->required();
    CLI::Option* speed_option =
        sub->add_option("--speed", *speed,
                        fmt::format("Delay between frames in units of about 13.95 ms (0 to {}; "
                                    "default {})",
                                    fli::kMaxSpeed, kDefaultSpeed))
            ->check(CLI::Range(0, fli::kMaxSpeed));
    CLI::Option* fps_option =
        sub->add_option("--fps", *fps, "Frames per second, turned into the nearest speed")
            ->check(CLI::PositiveNumber);
    speed_option->excludes(fps_option);
    sub->add_option("--palette", *palette,
                    "True-colour images: one palette per frame (per-frame, the default: the "
                    "closest colours) or one for the whole sequence (global: files a half to "
                    "three quarters the size, 0.5 to 5 dB further from the images)")
        ->check(CLI::IsMember({"global", "per-frame"}));
    sub->add_flag("--dither", o->dither,
                  "Dither true-colour images reduced to 256 colours (no bands, but files "
                  "about 3 times larger)");
    sub->callback([o, speed, fps, palette, speed_option, fps_option] {
        if (speed_option->count() > 0) o->speed = *speed;
        if (fps_option->count() > 0) o->fps = *fps;
        o->per_frame_palette = *palette == "per-frame";
        if (const int status = run_encode(*o, std::cout, std::cerr); status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}
