/*
 * Turns indexed or RGB pixels into a PNG in memory and, on request, writes it to a file. Sizes are
 * checked first, then a row table is built over the caller's pixels, and libpng appends its output
 * to a vector through callbacks. libpng reports errors by a long jump, which ends as an empty
 * vector and a message for the caller's error. The writing functions take that empty vector as the
 * sign to stop before a file is opened.
 */
#include "host/files/png_writer.h"

#include <png.h>

#include <memory>

#include "host/files/output_file.h"
#include "pc/core/display_snapshot.h"

namespace host {

namespace {

struct Sink {
    std::vector<uint8_t>* bytes = nullptr;
    const char* error = nullptr;  // libpng's message, which lives as long as its struct
};

// libpng hands over its output in pieces of varying length; appending keeps them in order.
extern "C" void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// There is nothing to flush, yet the function must exist: given a null one, libpng falls back on
// its own, which takes the io pointer for a FILE*.
extern "C" void on_png_flush(png_structp) {}

// libpng requires that an error handler does not return, hence the jump back to the setjmp in
// encode.
extern "C" void on_png_error(png_structp png, png_const_charp message) {
    static_cast<Sink*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to standard error.
extern "C" void on_png_warning(png_structp, png_const_charp) {}

struct Layout {
    int width = 0;
    int height = 0;
    int colour_type = PNG_COLOR_TYPE_PALETTE;
    const png_bytep* rows = nullptr;
    const png_color* palette = nullptr;  // for palette images
    int entries = 0;
};

// Everything that lives across setjmp is set up by the caller and has no destructor
// that a longjmp could skip; this frame changes nothing after setjmp that it reads
// after one.
bool encode(const Layout& layout, Sink& sink) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Covers both failures, as info stays null when png is null.
    if (info == nullptr) {
        if (png != nullptr) png_destroy_write_struct(&png, nullptr);
        sink.error = "libpng could not start";
        return false;
    }
    // Has to be set before the calls below, which report errors by jumping; it returns a second
    // time, with 1, when one of them does.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        if (sink.error == nullptr) sink.error = "libpng failed";
        return false;
    }
    png_set_write_fn(png, &sink, on_png_write, on_png_flush);
    // zlib's fastest level: these pictures are written by the hundred while a run
    // goes on, and its flat areas and repeated rows compress well at any level.
    png_set_compression_level(png, 1);
    if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
        // Palette images gain nothing from filters.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), 8,
                 layout.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // PLTE needs the colour type from IHDR and has to be set before png_write_info emits the
    // chunks.
    if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, layout.palette, layout.entries);
    }
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(layout.rows));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The byte count must match exactly: 320 by 200 takes 64,000 bytes indexed and 192,000 as RGB. The
// range check runs first, so a negative size does not reach the conversion to size_t.
bool check_size(int width, int height, size_t bytes, int channels, Error* error) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        if (error != nullptr) *error = {{}, "the image has no pixels or is too large"};
        return false;
    }
    if (bytes != size_t(width) * size_t(height) * size_t(channels)) {
        if (error != nullptr) *error = {{}, "the pixels do not fill the image"};
        return false;
    }
    return true;
}

std::vector<uint8_t> run(Layout& layout, const uint8_t* pixels, int channels, Error* error) {
    std::vector<png_bytep> rows(size_t(layout.height));
    const size_t stride = size_t(layout.width) * size_t(channels);
    // The rows point into the caller's pixels without a copy, so these must stay alive until
    // encode returns.
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(pixels + y * stride);
    layout.rows = rows.data();
    std::vector<uint8_t> out;
    // A starting guess of half the raw size plus 1 KiB, 33,024 bytes for 320 by 200 indexed; the
    // vector can still grow beyond it.
    out.reserve(stride * rows.size() / 2 + 1024);
    Sink sink{&out, nullptr};
    if (!encode(layout, sink)) {
        if (error != nullptr) *error = {{}, sink.error};
        return {};
    }
    return out;
}

}  // namespace

bool write_png(const std::filesystem::path& path, std::span<const uint8_t> bytes,
               Error* error) {
    // From the write functions below, empty means that encoding failed and has already filled
    // error, which is left as it is.
    if (bytes.empty()) return false;
    OutputFile file;
    if (file.open(path)) {
        file.write(bytes);
        if (file.close()) return true;
        // A picture cut short is no picture: nothing is left that looks like one.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    if (error != nullptr) *error = file.error();
    return false;
}

std::vector<uint8_t> encode_indexed_png(int width, int height, std::span<const uint8_t> pixels,
                                        std::span<const uint8_t> palette, Error* error) {
    if (!check_size(width, height, pixels.size(), 1, error)) return {};
    const size_t entries = palette.size() / 3;
    if (entries < 1 || entries > 256 || palette.size() % 3 != 0) {
        if (error != nullptr) *error = {{}, "the palette must hold 1 to 256 colours"};
        return {};
    }
    // layout only points at these colours, so they have to stay in this frame until run returns.
    std::array<png_color, 256> colours{};
    for (size_t i = 0; i < entries; ++i) {
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    }
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.colour_type = PNG_COLOR_TYPE_PALETTE;
    layout.palette = colours.data();
    layout.entries = int(entries);
    return run(layout, pixels.data(), 1, error);
}

std::vector<uint8_t> encode_rgb_png(int width, int height, std::span<const uint8_t> rgb,
                                    Error* error) {
    if (!check_size(width, height, rgb.size(), 3, error)) return {};
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.colour_type = PNG_COLOR_TYPE_RGB;
    return run(layout, rgb.data(), 3, error);
}

bool write_indexed_png(const std::filesystem::path& path, int width, int height,
                       std::span<const uint8_t> pixels, std::span<const uint8_t> palette,
                       Error* error) {
    return write_png(path, encode_indexed_png(width, height, pixels, palette, error), error);
}

bool write_rgb_png(const std::filesystem::path& path, int width, int height,
                   std::span<const uint8_t> rgb, Error* error) {
    return write_png(path, encode_rgb_png(width, height, rgb, error), error);
}

// 256 colours of three components each, converted one by one with their order kept.
std::array<uint8_t, 768> palette_from_dac(std::span<const uint8_t, 768> dac) {
    std::array<uint8_t, 768> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = pc::dac_to_8bit(dac[i]);
    return out;
}

}  // namespace host
