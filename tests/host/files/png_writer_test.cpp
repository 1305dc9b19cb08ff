// The PNG writer: indexed and RGB images read back with libpng as they went in, and
// images that are not whole refused with a reason.
#include <png.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/files/png_writer.h"
#include "tests/support/png_support.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PngWriter, IndexedPictureReadsBackWithItsPalette) {
    std::vector<uint8_t> pixels(320 * 200);
    // Column XOR row, cut to its low 8 bits: row 0 alone runs through 0 to 255, so every palette
    // index occurs, and a shifted or swapped row would show up in the comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i % 320) ^ (i / 320));
    std::array<uint8_t, 768> palette{};
    // Steps of 11 modulo 256 give the three bytes of a colour different values, as in 0, 11, 22
    // for the first, so channels written in the wrong order would not compare equal.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 11);

    const test_support::TempDir dir("png_writer");
    host::Error error;
    ASSERT_TRUE(host::write_indexed_png(dir / "frame.png", 320, 200, pixels, palette, &error)) << error.text();
    const testpng::Image image = testpng::read(dir / "frame.png");

    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(image.bit_depth, 8);
    EXPECT_EQ(image.palette, std::vector<uint8_t>(palette.begin(), palette.end()));
    EXPECT_EQ(image.pixels, pixels);
}

TEST(PngWriter, ShortPaletteAndRgbImages) {
    const std::vector<uint8_t> pixels = {0, 1, 1, 0, 1, 0};
    const std::vector<uint8_t> two = {255, 0, 0, 0, 0, 255};
    const testpng::Image indexed = testpng::decode(host::encode_indexed_png(3, 2, pixels, two));
    // Six bytes in and six back: the palette keeps its two colours and is not padded to 256.
    EXPECT_EQ(indexed.palette, two);
    EXPECT_EQ(indexed.pixels, pixels);

    std::vector<uint8_t> rgb(720 * 400 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 / 3);
    const testpng::Image colour = testpng::decode(host::encode_rgb_png(720, 400, rgb));
    ASSERT_EQ(colour.error, "");
    EXPECT_EQ(colour.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(colour.width, 720);
    EXPECT_EQ(colour.pixels, rgb);
}

TEST(PngWriter, RefusesImagesThatAreNotWhole) {
    const std::vector<uint8_t> pixels(320 * 200);
    const std::vector<uint8_t> palette(768);
    // Each case breaks one rule and keeps the others. With no width, the pixel count of 0 still
    // equals 0 x 200; 771 bytes is a whole 257 colours, one over the limit, while 767 is 255
    // colours and two bytes.
    const struct {
        const char* what;
        int w, h;
        size_t pixel_count, palette_bytes;
    } cases[] = {
        {"too few pixels", 320, 200, 320 * 199, 768},
        {"no width", 0, 200, 0, 768},
        {"no colours", 320, 200, 320 * 200, 0},
        {"257 colours", 320, 200, 320 * 200, 771},
        {"a colour cut short", 320, 200, 320 * 200, 767},
    };
    // As long as the largest palette_bytes in the table, since the spans below view this buffer
    // without a bounds check.
    std::vector<uint8_t> big_palette(771);
    for (const auto& c : cases) {
        host::Error error;
        const std::span<const uint8_t> p(pixels.data(), c.pixel_count);
        const std::span<const uint8_t> pal(big_palette.data(), c.palette_bytes);
        EXPECT_TRUE(host::encode_indexed_png(c.w, c.h, p, pal, &error).empty()) << c.what;
        EXPECT_NE(error.text(), "") << c.what;
    }
    host::Error error;
    // The picture itself is whole here, so the refusal comes from the path, which the error has to
    // name.
    EXPECT_FALSE(host::write_indexed_png("/nonexistent-dir/x.png", 320, 200, pixels, palette, &error));
    EXPECT_NE(error.text().find("/nonexistent-dir/x.png"), std::string::npos) << error.text();
}

}  // namespace
