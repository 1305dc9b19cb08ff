// fli encode: PNG images in, an FLI file out; the library's reader gives the images
// back, after the reduction of their colours to the display's 6 bits.
#include "apps/fli/encode.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "animwrite/memory_screen.h"
#include "pc/core/machine.h"
#include "tests/support/colour_clip.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A PNG of any type, written with libpng: rows of packed samples as the type has them.
void write_png(const fs::path& path, int width, int height, int colour_type, int bit_depth,
               const Bytes& samples, const Bytes& palette = {}, const Bytes& alphas = {}) {
    // A failed ASSERT leaves only this function, and the caller runs on; it also requires the void
    // return type.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bit_depth, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    // Groups the palette bytes in threes; an incomplete group at the end is dropped.
    for (size_t i = 0; i + 2 < palette.size(); i += 3) plte.push_back({palette[i], palette[i + 1], palette[i + 2]});
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), int(plte.size()));
    // There may be fewer alphas than palette entries; PNG takes the remaining entries as opaque.
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    png_write_info(png, info);
    // Derives the row length from the sample count, which suits every bit depth: 320 pixels at 4
    // bits give 32,000 / 200 = 160 bytes, RGB at 16 bits gives 1,920.
    const size_t row_bytes = samples.size() / size_t(height);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(samples.data() + size_t(y) * row_bytes));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// One frame as the reader leaves it on the screen: 64,000 palette indices and the 256 colours,
// three 6-bit bytes each.
struct Decoded {
    Bytes pixels;
    ColourMap colours{};
    // The colour of pixel i at the display's 6 bits.
    std::array<uint8_t, 3> rgb6(size_t i) const {
        // 3 * p is worked out in int, so index 255 reaches byte 765 without wrapping.
        const uint8_t p = pixels[i];
        return {colours[3 * p], colours[3 * p + 1], colours[3 * p + 2]};
    }
};

// Every frame of the file, the ring frame last, through the library's reader.
std::vector<Decoded> decode(const fs::path& file, AnimHeader* header_out = nullptr) {
    static constexpr pc::StaticBlock kName{"test.name", 1024};
    static constexpr pc::StaticBlock kHeader{"test.header", 128};
    pc::Machine machine;
    // Set up before the library calls below, which take no machine as an argument.
    pc::MachineScope scope(machine);
    const pc::FarPtr name = machine.static_block(kName);
    const std::string text = file.string();
    // The extra byte is the terminating zero. The path has to fit the 1,024-byte block with it.
    auto bytes = machine.memory().bytes(name, uint32_t(text.size() + 1));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, bytes.begin());
    const pc::FarPtr header = machine.static_block(kHeader);
    const int16_t handle = anim_open(name, header);
    EXPECT_GT(handle, 0);
    // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned. The
    // empty result makes the callers' checks of the frame count fail.
    if (handle <= 0) return {};
    const AnimHeader h = anim_header_load(header);
    if (header_out) *header_out = h;
    const pc::FarPtr screen = screen_alloc_320x200();
    std::vector<Decoded> frames;
    // The header does not count the ring frame, hence the extra read. Widening first keeps the sum
    // from being cut to 16 bits.
    for (uint32_t i = 0; i < uint32_t{h.frames} + 1; ++i) {
        EXPECT_EQ(anim_read_frame(uint16_t(handle), screen, 0), ANIM_OK) << "frame " << i + 1;
        // All frames are read into the same screen, as a frame may hold only what changed since
        // the one before. The copy has to be taken before the next read alters it.
        Decoded d;
        auto px = std::as_const(machine.memory()).bytes(screen_pixels(screen), 64'000);
        d.pixels.assign(px.begin(), px.end());
        d.colours = colour_map_load(screen_colour_map(screen));
        frames.push_back(std::move(d));
    }
    file_close(uint16_t(handle));
    screen_free(screen);
    return frames;
}

// Gives each test a directory of its own and an encoder run whose output and error texts are kept
// apart for checking.
class Encode : public ::testing::Test {
protected:
    int run(EncodeOptions options) {
        options.replace = true;  // cases write the same file in turn
        // Emptied before every run, so that a check of the texts sees the last run alone.
        out_.str("");
        err_.str("");
        return run_encode(options, out_, err_);
    }
    const test_support::TempDir temp_{"kb_fli_encode"};
    // Initialized from temp_, so it has to be declared after it.
    const fs::path dir_ = temp_.path();
    std::ostringstream out_, err_;
};

// Uses all 8 bits of each byte; a frame read back holds them shifted right by 2.
Bytes random_palette(std::mt19937& rng) {
    Bytes palette(768);
    for (auto& v : palette) v = static_cast<uint8_t>(rng());
    return palette;
}

TEST_F(Encode, IndexedImagesComeBackExactly) {
    std::mt19937 rng(1);
    std::vector<Bytes> pixels, palettes;
    EncodeOptions options;
    options.output = (dir_ / "out.fli").string();
    for (int n = 0; n < 4; ++n) {
        Bytes px(64'000);
        // The third image is noise, which has hardly any runs to shorten; the others are slanted
        // bands that differ in slope from frame to frame.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<uint8_t>(n == 2 ? rng() : (i / 320 + i % 320 / (n + 1)) % 256);
        // Frame 3 keeps frame 2's palette: only pixels change.
        palettes.push_back(n == 2 ? palettes.back() : random_palette(rng));
        pixels.push_back(px);
        const fs::path png = dir_ / ("frame" + std::to_string(n) + ".png");
        write_png(png, 320, 200, PNG_COLOR_TYPE_PALETTE, 8, px, palettes.back());
        options.images.push_back(png.string());
    }
    ASSERT_EQ(run(options), 0) << err_.str();
    EXPECT_NE(out_.str().find("4 frames"), std::string::npos) << out_.str();

    AnimHeader h;
    const auto frames = decode(options.output, &h);
    // Four images and the ring frame; the header below counts only the four.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(h.frames, 4);
    EXPECT_EQ(h.flags, ANIM_FLAGS_FINISHED);
    // No speed was asked for, so this is the default.
    EXPECT_EQ(h.speed, 5);
    EXPECT_EQ(h.size, fs::file_size(options.output));
    for (size_t n = 0; n < 5; ++n) {
        // Showing the first image again is what lets playback go round without a jump.
        const size_t k = n < 4 ? n : 0;  // the ring frame gives back the first
        EXPECT_EQ(frames[n].pixels, pixels[k]) << "frame " << n + 1;
        // The lower two bits of each palette byte are lost on the way to 6 bits.
        for (size_t i = 0; i < 768; ++i)
            ASSERT_EQ(frames[n].colours[i], palettes[k][i] >> 2) << "frame " << n + 1 << " byte " << i;
    }
}

TEST_F(Encode, AnyPngTypeIsRead) {
    EncodeOptions options;
    options.output = (dir_ / "types.fli").string();
    // 4-bit indexed with 16 colours and transparency (ignored), grey at 8 bits,
    // RGBA with alpha laid on black, and RGB at 16 bits.
    Bytes packed(160 * 200);
    // Two pixels per byte, the left one in the high half. The two halves follow different
    // sequences, so swapping them would show.
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>((i % 16) << 4 | (i * 7 % 16));
    Bytes palette16(48);
    for (size_t i = 0; i < 48; ++i) palette16[i] = static_cast<uint8_t>(i * 5);
    // Entries 0 and 1 get alphas of 0 and 128. Indices and colours are still expected unchanged,
    // unlike the RGBA image, where alpha counts.
    write_png(dir_ / "a.png", 320, 200, PNG_COLOR_TYPE_PALETTE, 4, packed, palette16, Bytes{0, 128});
    Bytes grey(64'000);
    // x * 4 / 5 runs from 0 to 255 across the row, so all 256 grey levels occur.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 320 * 4 / 5);
    write_png(dir_ / "b.png", 320, 200, PNG_COLOR_TYPE_GRAY, 8, grey);
    Bytes rgba(64'000 * 4);
    for (size_t i = 0; i < 64'000; ++i) {
        rgba[4 * i] = 200, rgba[4 * i + 1] = 100, rgba[4 * i + 2] = 40;
        // Odd pixels are opaque and even ones fully transparent, so the even ones must come out
        // black although their colour bytes are the same.
        rgba[4 * i + 3] = i % 2 ? 255 : 0;
    }
    write_png(dir_ / "c.png", 320, 200, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
    Bytes rgb16(64'000 * 6);
    for (size_t i = 0; i < 64'000; ++i) {
        const uint8_t v = static_cast<uint8_t>(i / 320);
        // PNG stores 16-bit samples high byte first. The expected colours below depend on the high
        // byte v + c alone, so the 0x99 in the low byte must not change the result.
        for (int c = 0; c < 3; ++c) rgb16[6 * i + 2 * c] = static_cast<uint8_t>(v + c), rgb16[6 * i + 2 * c + 1] = 0x99;
    }
    write_png(dir_ / "d.png", 320, 200, PNG_COLOR_TYPE_RGB, 16, rgb16);
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) options.images.push_back((dir_ / name).string());
    ASSERT_EQ(run(options), 0) << err_.str();

    const auto frames = decode(options.output);
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < 64'000; ++i) {
        // Undoes the packing: even pixels sit in the high half of their byte, odd ones in the low
        // half.
        const uint8_t index = static_cast<uint8_t>(i % 2 == 0 ? packed[i / 2] >> 4 : packed[i / 2] & 15);
        ASSERT_EQ(frames[0].pixels[i], index);
        const uint8_t g = static_cast<uint8_t>(grey[i] >> 2);
        ASSERT_EQ(frames[1].rgb6(i), (std::array<uint8_t, 3>{g, g, g}));
        // 200, 100 and 40 shifted right by 2 are 50, 25 and 10.
        const std::array<uint8_t, 3> c = i % 2 ? std::array<uint8_t, 3>{50, 25, 10} : std::array<uint8_t, 3>{0, 0, 0};
        ASSERT_EQ(frames[2].rgb6(i), c);
        const uint8_t v = static_cast<uint8_t>(i / 320);
        ASSERT_EQ(frames[3].rgb6(i), (std::array<uint8_t, 3>{uint8_t(v >> 2), uint8_t((v + 1) >> 2), uint8_t((v + 2) >> 2)}));
    }
    // Only the 16 entries the PNG defines are compared.
    for (size_t i = 0; i < 48; ++i) EXPECT_EQ(frames[0].colours[i], palette16[i] >> 2);
}

// RGB images with at most 256 colours between them come back exactly, in either
// palette mode; with --palette global, in one palette for all.
TEST_F(Encode, TrueColourOfFewColoursComesBackExactly) {
    std::mt19937 rng(2);
    // 200 colours across all images fit one palette of 256, so neither palette mode has to
    // approximate.
    std::vector<std::array<uint8_t, 3>> colours(200);
    for (auto& c : colours) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    std::vector<std::string> pngs;
    std::vector<Bytes> images;
    for (int n = 0; n < 3; ++n) {
        Bytes rgb(64'000 * 3);
        for (size_t i = 0; i < 64'000; ++i) {
            // Images 0 and 2 draw on the first 120 colours and image 1 on all 200. A shared
            // palette therefore has to hold colours that the first image lacks.
            const auto& c = colours[(i / 320 * 3 + i % 320 / 8 + size_t(n) * 50) % (n == 1 ? 200 : 120)];
            std::copy(c.begin(), c.end(), rgb.begin() + 3 * i);
        }
        images.push_back(rgb);
        write_png(dir_ / ("rgb" + std::to_string(n) + ".png"), 320, 200, PNG_COLOR_TYPE_RGB, 8, rgb);
        pngs.push_back((dir_ / ("rgb" + std::to_string(n) + ".png")).string());
    }
    for (const bool per_frame : {false, true}) {
        EncodeOptions options;
        options.output = (dir_ / "rgb.fli").string();
        options.images = pngs;
        options.per_frame_palette = per_frame;
        ASSERT_EQ(run(options), 0) << err_.str();
        const auto frames = decode(options.output);
        ASSERT_EQ(frames.size(), 4u);
        for (size_t n = 0; n < 4; ++n) {
            // Frame 3 is the ring frame and is compared with image 0.
            const Bytes& rgb = images[n < 3 ? n : 0];
            // Compares colours, not indices: the encoder may order its palette as it likes.
            for (size_t i = 0; i < 64'000; ++i)
                ASSERT_EQ(frames[n].rgb6(i), (std::array<uint8_t, 3>{uint8_t(rgb[3 * i] >> 2),
                                                                      uint8_t(rgb[3 * i + 1] >> 2),
                                                                      uint8_t(rgb[3 * i + 2] >> 2)}))
                    << "per frame " << per_frame << ", frame " << n + 1 << " pixel " << i;
            if (!per_frame) {
                EXPECT_EQ(frames[n].colours, frames[0].colours) << "one palette for the sequence";
            }
        }
    }
}

// An RGB image with far more than 256 colours. Red runs across, mirrored when flip is set, green
// runs down, and blue is a sawtooth along the diagonal that falls back to 0 every 128 steps,
// giving sharp edges as well.
Bytes gradient(int flip) {
    Bytes rgb(64'000 * 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t* p = rgb.data() + 3 * (y * 320 + x);
            p[0] = static_cast<uint8_t>(flip ? 255 - x * 255 / 319 : x * 255 / 319);
            p[1] = static_cast<uint8_t>(y * 255 / 199);
            p[2] = static_cast<uint8_t>((x + y) * 2 % 256);
        }
    return rgb;
}

// Mean difference per channel in 6-bit steps, so on a scale of 0 to 63. The source is cut to 6
// bits first, so the unavoidable loss of the display does not count.
double mean_error(const Decoded& d, const Bytes& rgb) {
    double total = 0;
    for (size_t i = 0; i < 64'000; ++i) {
        const auto c = d.rgb6(i);
        for (int k = 0; k < 3; ++k) total += std::abs(int(c[k]) - int(rgb[3 * i + k] >> 2));
    }
    return total / (64'000 * 3);
}

TEST_F(Encode, TrueColourOfManyColoursIsReducedWithOneOrManyPalettes) {
    const Bytes a = gradient(0), b = gradient(1);
    write_png(dir_ / "a.png", 320, 200, PNG_COLOR_TYPE_RGB, 8, a);
    write_png(dir_ / "b.png", 320, 200, PNG_COLOR_TYPE_RGB, 8, b);
    // Two of the four combinations: one palette without dithering, and a palette per frame with
    // it.
    for (const auto& [per_frame, dither] : {std::pair{false, false}, std::pair{true, true}}) {
        {
            EncodeOptions options;
            options.output = (dir_ / "many.fli").string();
            options.images = {(dir_ / "a.png").string(), (dir_ / "b.png").string()};
            options.per_frame_palette = per_frame;
            options.dither = dither;
            ASSERT_EQ(run(options), 0) << err_.str();
            const auto frames = decode(options.output);
            ASSERT_EQ(frames.size(), 3u);
            EXPECT_LT(mean_error(frames[0], a), 2.5) << per_frame << dither;
            EXPECT_LT(mean_error(frames[1], b), 2.5) << per_frame << dither;
            // The ring frame has to give the same indices as the first, not merely similar
            // colours.
            EXPECT_EQ(frames[2].pixels, frames[0].pixels);
            // Works in both directions: tables must match with a global palette and must differ
            // with one per frame, since the two images have opposite reds.
            EXPECT_EQ(frames[0].colours == frames[1].colours, !per_frame);
        }
    }
}

// A decoded frame as the display shows it, RGB24.
Bytes shown_rgb(const Decoded& d) {
    // Compared with the 8-bit source, so the 6-bit colours have to be spread over the full range
    // first.
    Bytes rgb(64'000 * 3);
    for (size_t i = 0; i < 64'000; ++i) {
        const auto c = d.rgb6(i);
        // Repeats the top two bits at the bottom, so that 63 becomes 252 + 3 = 255 and 0 stays 0;
        // a plain shift would end at 252 and darken white.
        for (int k = 0; k < 3; ++k) rgb[3 * i + k] = static_cast<uint8_t>(c[k] << 2 | c[k] >> 4);
    }
    return rgb;
}

// Gradients with moving shaded discs, the clip of bench_fli_colour, where ffmpeg's
// palettegen and paletteuse reach 35.5 to 36.3 dB with a palette per frame (worst
// 8x8 block 16.3) and 29.8 to 31.3 dB with one for all (24.3); this encoder 35.9 to
// 36.5 (13.3) and 30.0 to 31.9 (20.2). The bounds leave half a decibel.
TEST_F(Encode, TrueColourComesAsCloseAsTheReferenceAndTheSameEveryTime) {
    constexpr int kFrames = 3;
    std::vector<Bytes> source;
    std::vector<std::string> pngs;
    for (int n = 0; n < kFrames; ++n) {
        source.push_back(test_support::colour_frame(n));
        pngs.push_back((dir_ / ("clip" + std::to_string(n) + ".png")).string());
        write_png(pngs.back(), 320, 200, PNG_COLOR_TYPE_RGB, 8, source.back());
    }
    struct Case {
        bool per_frame;
        double psnr;         // at least, every frame
        double worst_block;  // at most
    };
    // The first bound is a minimum, as a higher ratio is better, and the second a maximum on the
    // error of the worst block, which catches a local flaw that the average hides.
    for (const Case c : {Case{true, 35.4, 14.0}, Case{false, 29.5, 21.0}}) {
        EncodeOptions options;
        options.output = (dir_ / "clip.fli").string();
        options.images = pngs;
        // The per-frame case leaves the option untouched, so its bounds apply to the default
        // setting.
        if (!c.per_frame) options.per_frame_palette = false;
        ASSERT_EQ(run(options), 0) << err_.str();
        const auto frames = decode(options.output);
        ASSERT_EQ(frames.size(), size_t{kFrames} + 1);
        // The ring frame is left out, as it has no source image of its own.
        for (int n = 0; n < kFrames; ++n) {
            const Bytes rgb = shown_rgb(frames[size_t(n)]);
            EXPECT_GE(test_support::psnr(source[size_t(n)].data(), rgb.data(), rgb.size()), c.psnr)
                << "per frame " << c.per_frame << ", frame " << n + 1;
            EXPECT_LE(test_support::worst_block(source[size_t(n)].data(), rgb.data()), c.worst_block)
                << "per frame " << c.per_frame << ", frame " << n + 1;
        }
        const std::string first = test_support::read_text(options.output);
        ASSERT_EQ(run(options), 0) << err_.str();
        // The second run replaces the same file and must match it byte for byte, so nothing that
        // varies between runs may enter the palette search or the header.
        EXPECT_EQ(test_support::read_text(options.output), first) << "per frame " << c.per_frame;
    }
}

// Where only the discs move, a frame takes the previous palette, refined on it, when
// that comes as close as a fresh one: then the pixels that did not change keep their
// indices. Fresh palettes alone moved 40% of them; with the previous one taken in
// half the frames, 22%.
TEST_F(Encode, APalettePerFrameKeepsWhatStays) {
    constexpr size_t kFrames = 12;
    std::vector<Bytes> source;
    EncodeOptions options;
    options.output = (dir_ / "still.fli").string();
    options.per_frame_palette = true;
    for (size_t n = 0; n < kFrames; ++n) {
        // The second argument asks for the variant in which only the discs move.
        source.push_back(test_support::colour_frame(int(n), true));
        options.images.push_back((dir_ / ("still" + std::to_string(n) + ".png")).string());
        write_png(options.images.back(), 320, 200, PNG_COLOR_TYPE_RGB, 8, source.back());
    }
    ASSERT_EQ(run(options), 0) << err_.str();
    const auto frames = decode(options.output);
    ASSERT_EQ(frames.size(), kFrames + 1);
    size_t same = 0, moved = 0;
    for (size_t n = 1; n < kFrames; ++n) {
        for (size_t i = 0; i < 64'000; ++i) {
            // Skips pixels whose source colour changed since the previous frame; for those a new
            // index is no loss.
            if (!std::equal(&source[n][3 * i], &source[n][3 * i + 3], &source[n - 1][3 * i])) continue;
            ++same;
            // Adds 1 when the index differs although the source did not. A new index for an old
            // colour makes the pixel count as changed.
            moved += frames[n].pixels[i] != frames[n - 1].pixels[i];
        }
    }
    // Makes sure the ratio below rests on enough pixels: 11 pairs of frames give 704,000, of which
    // more than 500,000 must be unchanged.
    EXPECT_GT(same, 500'000u);
    // The bound lies between the 22% and the 40% named above, so a return to fresh palettes alone
    // would fail here.
    EXPECT_LT(double(moved) / double(same), 0.3) << moved << " of " << same;
}

// Images of another size are brought to 320x200 (tests/apps/fli_test.cpp shows how).
TEST_F(Encode, ImagesThatCannotBeReadAreRefusedBeforeAnythingIsWritten) {
    write_png(dir_ / "good.png", 320, 200, PNG_COLOR_TYPE_GRAY, 8, Bytes(64'000, 9));
    std::ofstream(dir_ / "text.png") << "not a picture";
    struct Case {
        const char* file;
        const char* says;
    };
    for (const Case& c : {Case{"text.png", "not a PNG"}, Case{"gone.png", "No such file"}}) {
        EncodeOptions options;
        options.output = (dir_ / "refused.fli").string();
        // The good image comes first, so the refusal must come from checking every image before
        // the output is made.
        options.images = {(dir_ / "good.png").string(), (dir_ / c.file).string()};
        EXPECT_EQ(run(options), 1);
        // The message has to name the offending file as well as the reason.
        EXPECT_NE(err_.str().find((dir_ / c.file).string()), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(options.output));
    }
    // The output may not be one of the images: they are read again after it is made.
    {
        EncodeOptions options;
        options.output = (dir_ / "good.png").string();
        options.images = {(dir_ / "good.png").string()};
        // run() sets replace, so this refusal does not come from the output already existing;
        // permission to replace must not extend to an input.
        EXPECT_EQ(run(options), 1);
        EXPECT_NE(err_.str().find("overwrite"), std::string::npos) << err_.str();
        // An output opened before the check would have been cut to nothing.
        EXPECT_GT(fs::file_size(dir_ / "good.png"), 0u);
    }
    // A damaged PNG: a good one cut short.
    const std::string bytes = test_support::read_text(dir_ / "good.png");
    // The signature and header survive the cut, so this fails while the image data is being read,
    // not as something other than a PNG.
    std::ofstream(dir_ / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EncodeOptions options;
    options.output = (dir_ / "refused.fli").string();
    options.images = {(dir_ / "cut.png").string()};
    EXPECT_EQ(run(options), 1);
    EXPECT_NE(err_.str().find("cut.png"), std::string::npos) << err_.str();

    // One that claims 8000x8000 in fewer bytes than its rows could ever unpack from:
    // refused from its header, its 256 MB never taken.
    std::string huge = bytes;
    // Writes a 32-bit number high byte first, the order PNG uses.
    const auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) huge[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    // The 8-byte signature, the chunk length and the chunk type take 16 bytes, so the width is at
    // 16 and the height at 20.
    be32(16, 8000);  // IHDR's width and height
    be32(20, 8000);
    // The checksum covers the type and the 13 data bytes, 17 from offset 12, and is stored at 29.
    // It has to be computed after both sizes are set, or the file would be refused for a bad
    // checksum instead of its size.
    be32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17)));
    std::ofstream(dir_ / "huge.png", std::ios::binary) << huge;
    options.images = {(dir_ / "huge.png").string()};
    EXPECT_EQ(run(options), 1);
    EXPECT_NE(err_.str().find("(8000x8000 pixels, more than its " + std::to_string(huge.size()) + " bytes can hold)"),
              std::string::npos)
        << err_.str();
}

// The output is the file the user named on the host, never another that a DOS
// would take it for, whatever DOS could name; and never an input, whatever its name.
TEST_F(Encode, TheOutputIsExactlyTheHostFileNamed) {
    const std::string first = (dir_ / "frame-0001.png").string();
    const std::string second = (dir_ / "frame-0002.png").string();
    // Files that a DOS reading of the output names below could hit: by ignoring case, by a short
    // name with ~1, or by a device name. They must keep their contents.
    const char* const precious[] = {"out.fli", "LongPreciousName.fli", "nul"};
    const auto bytes_of = [](const fs::path& path) { return test_support::read_text(path); };
    fs::create_directories(dir_ / "a" / "b");
    // With this link, link/.. is the directory a on the host, whereas folding the path as text
    // would give dir_.
    fs::create_symlink(dir_ / "a" / "b", dir_ / "link");

    struct Case {
        fs::path output;
        fs::path made;  // where the FLI must be; empty: refused
    };
    // Names that differ from an input or a precious file only in case must make new files, which
    // needs a host file system that tells case apart. The two refused outputs reach the second
    // image, one by a hard link and one through the symbolic link. The backslash is an ordinary
    // character of the last name, not a step into a.
    const Case cases[] = {
        {dir_ / "FRAME-0001.PNG", dir_ / "FRAME-0001.PNG"},
        {dir_ / "OUT.FLI", dir_ / "OUT.FLI"},
        {dir_ / "LONGPR~1.FLI", dir_ / "LONGPR~1.FLI"},
        {dir_ / "link" / ".." / "x.fli", dir_ / "a" / "x.fli"},
        {dir_ / "NUL", dir_ / "NUL"},
        {dir_ / "hard.png", {}},
        {dir_ / "link" / ".." / ".." / "frame-0002.png", {}},
        {dir_ / "a\\b.fli", dir_ / "a\\b.fli"},
    };
    // An ASSERT that fails in here leaves only the lambda, so the remaining cases still run.
    auto check = [&](const Case& c) {
        // Each case on the same files afresh.
        write_png(first, 320, 200, PNG_COLOR_TYPE_GRAY, 8, Bytes(64'000, 9));
        write_png(second, 320, 200, PNG_COLOR_TYPE_GRAY, 8, Bytes(64'000, 77));
        // Removed first because a hard link cannot be made over an existing name.
        fs::remove(dir_ / "hard.png");
        fs::create_hard_link(second, dir_ / "hard.png");
        for (const char* name : precious) std::ofstream(dir_ / name) << "precious";
        const std::string first_bytes = bytes_of(first), second_bytes = bytes_of(second);

        fs::remove(dir_ / "x.fli");

        EncodeOptions options;
        options.output = c.output.string();
        options.images = {first, second};
        const int status = run(options);
        // This is where x.fli would land if the path through the link were folded as text.
        EXPECT_FALSE(fs::exists(dir_ / "x.fli")) << c.output;
        EXPECT_EQ(bytes_of(first), first_bytes) << c.output;
        EXPECT_EQ(bytes_of(second), second_bytes) << c.output;
        for (const char* name : precious) EXPECT_EQ(bytes_of(dir_ / name), "precious") << c.output << ": " << name;
        // A refusal has to quote the output as the user gave it, not a resolved form.
        if (c.made.empty()) {
            EXPECT_EQ(status, 1) << c.output;
            EXPECT_NE(err_.str().find(c.output.string()), std::string::npos) << err_.str();
            return;
        }
        EXPECT_EQ(status, 0) << c.output << ": " << err_.str();
        // The overload with an error code does not throw, so a missing file is reported for its
        // case.
        std::error_code ec;
        const auto size = fs::file_size(c.made, ec);
        ASSERT_FALSE(ec) << c.made << " is not there";
        // Read back under a name that DOS takes, whatever the one it was made under.
        const fs::path readable = dir_ / "made.fli";
        fs::copy_file(c.made, readable, fs::copy_options::overwrite_existing);
        AnimHeader h;
        // Two images and the ring frame.
        EXPECT_EQ(decode(readable, &h).size(), 3u) << c.made;
        EXPECT_EQ(h.size, size) << c.made;
        fs::remove(readable);
    };
    for (const Case& c : cases) check(c);
}

// The library's text says what failed; the host's reason after it says why.
TEST_F(Encode, AFileThatCannotBeMadeOrWrittenSaysTheLibrarysTextAndTheHostsReason) {
    const std::string image = (dir_ / "frame.png").string();
    write_png(image, 320, 200, PNG_COLOR_TYPE_GRAY, 8, Bytes(64'000, 9));
    fs::create_directories(dir_ / "folder");
    // A missing parent directory, a directory in place of the file, and a device on which opening
    // succeeds but writing fails for want of space.
    const struct {
        std::string output;
        std::string error;
    } cases[] = {
        {(dir_ / "missing" / "out.fli").string(), "Can't make file (disk write-protected?): No such file or directory"},
        {(dir_ / "folder").string(), "Can't make file (disk write-protected?): Is a directory"},
        {"/dev/full", "Unable to write all of file: No space left on device"},
    };
    for (const auto& c : cases) {
        // Hosts without this device skip the case.
        if (c.output == "/dev/full" && !fs::exists(c.output)) continue;
        EncodeOptions options;
        options.output = c.output;
        options.images = {image};
        EXPECT_EQ(run(options), 1) << c.output;
        // Compares the whole text, so a second message or a missing reason would fail too.
        EXPECT_EQ(err_.str(), "fli encode: " + c.output + ": " + c.error + "\n");
    }
}

TEST_F(Encode, FramesPerSecondBecomeTheNearestSpeed) {
    // The rate is about 71.7 divided by the speed, as 5 gives 14.34. For 14 the quotient is 5.12
    // and becomes 5, for 30 it is 2.39 and becomes 2; 1000 comes down to 0, and very slow rates
    // stop at kMaxSpeed.
    EXPECT_EQ(fli::speed_for_fps(14), 5);
    EXPECT_NEAR(fli::fps_for_speed(5), 14.34, 0.01);
    EXPECT_EQ(fli::speed_for_fps(30), 2);
    EXPECT_EQ(fli::speed_for_fps(1000), 0);
    EXPECT_EQ(fli::speed_for_fps(0.01), fli::kMaxSpeed);

    write_png(dir_ / "one.png", 320, 200, PNG_COLOR_TYPE_GRAY, 8, Bytes(64'000, 9));
    EncodeOptions options;
    options.output = (dir_ / "fps.fli").string();
    options.images = {(dir_ / "one.png").string()};
    options.fps = 30;
    ASSERT_EQ(run(options), 0) << err_.str();
    // Reports the rate that the chosen speed really gives, not the 30 that was asked for.
    EXPECT_NE(out_.str().find("speed 2 (35.85 frames per second)"), std::string::npos) << out_.str();
    AnimHeader h;
    const auto frames = decode(options.output, &h);
    EXPECT_EQ(h.speed, 2);
    EXPECT_EQ(h.frames, 1);
    EXPECT_EQ(h.size, fs::file_size(options.output));
}

// The words as the shell hands them over, each whole: a path with a space in it is
// one word.
void parse_encode(const std::vector<std::string>& words) {
    // Parsing also runs the command: the caller finds the finished file afterwards. Words that are
    // refused throw CLI::ParseError.
    CLI::App app;
    add_encode_command(app);
    // Holds pointers into words, which outlives the parse.
    std::vector<const char*> argv{"fli", "encode"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
}

TEST_F(Encode, CommandLine) {
    write_png(dir_ / "one.png", 320, 200, PNG_COLOR_TYPE_GRAY, 8, Bytes(64'000, 9));
    const std::string out = (dir_ / "cli.fli").string();
    const std::string png = (dir_ / "one.png").string();
    // Speed and frames per second set the same thing, so giving both is refused.
    EXPECT_THROW(parse_encode({out, png, "--speed", "3", "--fps", "10"}), CLI::ParseError);
    EXPECT_THROW(parse_encode({out, png, "--palette", "sometimes"}), CLI::ParseError);
    EXPECT_THROW(parse_encode({out, png, "--speed", "505"}), CLI::ParseError);
    // The same image named twice counts as two frames.
    parse_encode({out, png, png, "--speed", "7", "--palette", "per-frame"});
    AnimHeader h;
    decode(out, &h);
    EXPECT_EQ(h.speed, 7);
    EXPECT_EQ(h.frames, 2);
}

}  // namespace
