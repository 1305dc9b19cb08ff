// What the window shows, rendered without a display: mode 13h through the DAC, text
// cells from the font with the attribute's colours, blinking and the cursor, and
// where the 4:3 picture lies in windows of several shapes.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "host/files/png_writer.h"
#include "host/screen/font.h"
#include "host/screen/shown_picture.h"
#include "host/screen/window_pacer.h"
#include "host/screen/window_render.h"
#include "pc/core/display_snapshot.h"

namespace {

using host::RgbImage;

struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb pixel(const RgbImage& image, int x, int y) {
    const uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2]};
}

Rgb dac_rgb(const pc::DisplaySnapshot& s, int index) {
    return {pc::dac_to_8bit(s.dac[size_t(index) * 3]), pc::dac_to_8bit(s.dac[size_t(index) * 3 + 1]),
            pc::dac_to_8bit(s.dac[size_t(index) * 3 + 2])};
}

// A DAC whose every entry is a different colour, so a wrong index shows.
void distinct_dac(pc::DisplaySnapshot& s) {
    for (int i = 0; i < 256; ++i) {
        s.dac[size_t(i) * 3] = uint8_t(i & 63);
        s.dac[size_t(i) * 3 + 1] = uint8_t((i >> 2) & 63);
        s.dac[size_t(i) * 3 + 2] = uint8_t((i * 7 + 5) & 63);
    }
}

TEST(ColourExpansion, AllSixtyFourValuesAndTheirPalette) {
    std::array<uint8_t, 768> dac{};
    for (int v = 0; v < 64; ++v) {
        EXPECT_EQ(pc::dac_to_8bit(uint8_t(v)), (v << 2) | (v >> 4)) << v;
        if (v > 0) {
            EXPECT_GT(pc::dac_to_8bit(uint8_t(v)), pc::dac_to_8bit(uint8_t(v - 1)));
        }
        dac[size_t(v) * 3 + 1] = uint8_t(v);
    }
    EXPECT_EQ(pc::dac_to_8bit(0), 0);
    EXPECT_EQ(pc::dac_to_8bit(63), 255);
    const auto palette = host::palette_from_dac(dac);
    for (int v = 0; v < 64; ++v) EXPECT_EQ(palette[size_t(v) * 3 + 1], (v << 2) | (v >> 4));
}

TEST(RenderSnapshot, GraphicsModeShowsEveryPixelThroughTheDac) {
    pc::DisplaySnapshot s;
    s.mode = 0x13;
    distinct_dac(s);
    for (size_t i = 0; i < s.graphics.size(); ++i) s.graphics[i] = uint8_t(i * 37 + i / 320);
    RgbImage image;
    host::render_snapshot(s, image);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    ASSERT_EQ(image.pixels.size(), 320u * 200u * 3u);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(pixel(image, x, y), dac_rgb(s, s.graphics[size_t(y) * 320 + size_t(x)]))
                << x << "," << y;
        }
    }
}

class TextRender : public ::testing::Test {
protected:
    void SetUp() override {
        s.mode = 3;
        distinct_dac(s);
        for (size_t i = 0; i < s.text.size(); i += 2) {
            s.text[i] = ' ';
            s.text[i + 1] = 0x07;
        }
        s.cursor_visible = false;
    }
    void put(int row, int column, uint8_t ch, uint8_t attribute) {
        const size_t at = (size_t(row) * 80 + size_t(column)) * 2;
        s.text[at] = ch;
        s.text[at + 1] = attribute;
    }
    // Whether the dot is in the cell's foreground: checks each dot is exactly one of
    // the two colours.
    bool lit(const RgbImage& image, int row, int column, int x, int y, Rgb fg, Rgb bg) {
        const Rgb c = pixel(image, column * 9 + x, row * 16 + y);
        EXPECT_TRUE(c == fg || c == bg) << "cell " << row << "," << column << " dot " << x << "," << y;
        return c == fg;
    }
    Rgb colour(int attribute_colour) { return dac_rgb(s, host::kTextPaletteRegisters[size_t(attribute_colour)]); }

    pc::DisplaySnapshot s;
};

TEST_F(TextRender, CellsAreGlyphsInTheAttributeColours) {
    put(0, 0, 'A', 0x1E);   // yellow on blue
    put(24, 79, 0xC4, 0x6C);  // light red on brown: a line-graphics character
    put(3, 5, 0xB1, 0x70);  // a shade, black on grey
    RgbImage image;
    host::render_snapshot(s, image);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);

    const struct {
        int row, column;
        uint8_t ch;
        int fg, bg;
    } cells[] = {{0, 0, 'A', 14, 1}, {24, 79, 0xC4, 12, 6}, {3, 5, 0xB1, 0, 7}, {1, 1, ' ', 7, 0}};
    for (const auto& c : cells) {
        const host::Glyph& glyph = host::kVgaFont[c.ch];
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool want = (glyph[size_t(y)] >> (7 - x) & 1) != 0;
                EXPECT_EQ(lit(image, c.row, c.column, x, y, colour(c.fg), colour(c.bg)), want)
                    << "char " << int(c.ch) << " dot " << x << "," << y;
            }
            // The ninth dot repeats the eighth only for line graphics.
            const bool eighth = (glyph[size_t(y)] & 1) != 0;
            EXPECT_EQ(lit(image, c.row, c.column, 8, y, colour(c.fg), colour(c.bg)),
                      host::repeats_ninth_dot(c.ch) && eighth);
        }
    }
}

TEST_F(TextRender, AttributeColoursGoThroughThePaletteRegisters) {
    const uint8_t want[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (int c = 0; c < 16; ++c) put(2, c, 0xDB, uint8_t(c));  // full blocks in each colour
    for (int c = 0; c < 8; ++c) put(3, c, ' ', uint8_t(c << 4));  // blanks on each background
    RgbImage image;
    host::render_snapshot(s, image);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(pixel(image, c * 9 + 3, 2 * 16 + 8), dac_rgb(s, want[c])) << c;
    for (int c = 0; c < 8; ++c) EXPECT_EQ(pixel(image, c * 9 + 3, 3 * 16 + 8), dac_rgb(s, want[c])) << c;
}

TEST_F(TextRender, BlinkingCharactersAndTheCursorFollowMachineTime) {
    put(0, 0, 0xDB, 0x8F);  // blinking white block on black
    put(5, 10, 'x', 0x02);
    s.cursor_visible = true;
    s.cursor_row = 5;
    s.cursor_column = 10;
    const pc::Cycles frame = host::kCyclesPerVgaFrame;
    const struct {
        pc::Cycles time;
        bool block, cursor;
    } cases[] = {{0, true, true}, {8 * frame, true, false}, {16 * frame, false, true}, {24 * frame, false, false}};
    for (const auto& c : cases) {
        s.time = c.time;
        RgbImage image;
        host::render_snapshot(s, image);
        EXPECT_EQ(pixel(image, 4, 8) == colour(15), c.block) << c.time;
        EXPECT_EQ(pixel(image, 4, 8) == colour(0), !c.block) << c.time;
        // The cursor covers lines 13 and 14 of its cell, all nine dots, in green.
        for (int y = 0; y < 16; ++y) {
            const bool line = y >= host::kCursorFirstLine && y <= host::kCursorLastLine;
            if (!line) continue;
            for (int x = 0; x < 9; ++x) {
                EXPECT_EQ(pixel(image, 10 * 9 + x, 5 * 16 + y) == colour(2), c.cursor) << c.time << " " << x;
            }
        }
    }
    s.cursor_visible = false;
    s.time = 0;
    RgbImage image;
    host::render_snapshot(s, image);
    EXPECT_EQ(pixel(image, 10 * 9 + 8, 5 * 16 + 13), colour(0));
}

// A front end shows a new picture where, and only where, the recorder keeps one:
// what does not change how the picture looks does not make it new.
TEST_F(TextRender, APictureIsNewOnlyWhereItLooksDifferent) {
    s.time = 0;  // the cursor's blink shows it
    s.cursor_visible = true;
    host::ShownPicture shown;
    EXPECT_TRUE(shown.differs(s)) << "nothing shown yet";
    shown.take(s);
    const auto after = [&](auto change) {
        pc::DisplaySnapshot t = s;
        change(t);
        return shown.differs(t);
    };
    EXPECT_FALSE(after([](pc::DisplaySnapshot& t) { t.dac[64 * 3] ^= 1; })) << "no text colour reaches entry 64";
    EXPECT_TRUE(after([](pc::DisplaySnapshot& t) { t.dac[0x3F * 3] ^= 1; }));
    EXPECT_TRUE(after([](pc::DisplaySnapshot& t) { t.text[0] ^= 1; }));
    EXPECT_TRUE(after([](pc::DisplaySnapshot& t) { t.cursor_column ^= 1; }));
    EXPECT_TRUE(after([](pc::DisplaySnapshot& t) { t.mode = 0x13; }));
    s.cursor_visible = false;
    shown.take(s);
    EXPECT_FALSE(after([](pc::DisplaySnapshot& t) { t.cursor_column ^= 1; })) << "a hidden cursor moved";
    std::vector<uint8_t> a, b;
    pc::DisplaySnapshot moved = s;
    moved.cursor_row ^= 1;
    host::picture_key(s, a);
    host::picture_key(moved, b);
    EXPECT_EQ(a, b) << "the recorder's rule is the same";
}

TEST(Font, EveryCodePage437CharacterHasAGlyph) {
    for (int ch = 1; ch < 256; ++ch) {
        if (ch == ' ' || ch == 0xFF) continue;  // the blanks
        const host::Glyph& g = host::kVgaFont[size_t(ch)];
        bool any = false;
        for (uint8_t row : g) any = any || row != 0;
        EXPECT_TRUE(any) << std::hex << ch;
    }
    for (uint8_t row : host::kVgaFont[0xDB]) EXPECT_EQ(row, 0xFF);  // full block
    for (uint8_t row : host::kVgaFont[' ']) EXPECT_EQ(row, 0x00);
    // The ones drawn here share the bodies of their font neighbours: å is à's a, Å is
    // Ä's A.
    for (size_t y = 5; y < 16; ++y) EXPECT_EQ(host::kVgaFont[0x86][y], host::kVgaFont[0x85][y]) << y;
    for (size_t y = 4; y < 16; ++y) EXPECT_EQ(host::kVgaFont[0x8F][y], host::kVgaFont[0x8E][y]) << y;
}

TEST(Letterbox, FourToThreeCentredWithBars) {
    const struct {
        int w, h;
        host::Rect want;
    } cases[] = {
        {1280, 960, {0, 0, 1280, 960}},    // the default window
        {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
        {800, 800, {0, 100, 800, 600}},     // tall: bars above and below
        {1000, 600, {100, 0, 800, 600}},
        {641, 481, {0, 0, 641, 480}},
        {1, 1, {0, 0, 1, 1}},
        {0, 480, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::letterbox_4_3(c.w, c.h), c.want) << c.w << "x" << c.h;
    }
}

// A picture of the program's own at its shape: 1280x1024 of square pixels, 331x57
// of 6:5 pixels (1986:285), in the default window and others.
TEST(Letterbox, AnyShapeCentredWithBars) {
    const struct {
        int w, h, shape_w, shape_h;
        host::Rect want;
    } cases[] = {
        {1280, 960, 1280, 1024, {40, 0, 1200, 960}},
        {1280, 1024, 1280, 1024, {0, 0, 1280, 1024}},
        {1280, 960, 331 * 6, 57 * 5, {0, 388, 1280, 183}},
        {1280, 960, 4, 3, {0, 0, 1280, 960}},
        {100, 1000, 1, 65535, {49, 0, 1, 1000}},  // never narrower than a pixel
        {1280, 960, 0, 3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::letterbox(c.w, c.h, c.shape_w, c.shape_h), c.want) << c.shape_w << ":" << c.shape_h;
    }
    // The VGA's picture is the 4:3 case.
    for (const auto& [w, h] : {std::pair{1920, 1080}, {800, 800}, {641, 481}}) {
        EXPECT_EQ(host::letterbox(w, h, 4, 3), host::letterbox_4_3(w, h));
    }
}

// At 70.086 Hz retraces, how often and how evenly the window presents.
std::vector<int> present_gaps(int screen_hz, int seconds) {
    host::PresentPacer pacer(screen_hz);
    std::vector<int> gaps;
    int since = 0;
    const double retrace = 1'193'182.0 / 70.086;
    for (int i = 0; i < 70 * seconds; ++i) {
        ++since;
        if (pacer.due(pc::Cycles(i * retrace))) {
            gaps.push_back(since);
            since = 0;
        }
    }
    return gaps;
}

TEST(PresentPacer, DropsRetracesEvenlyAtTheScreensRate) {
    const std::vector<int> at60 = present_gaps(60, 10);
    EXPECT_NEAR(double(at60.size()), 600.0, 2.0);
    for (size_t i = 1; i < at60.size(); ++i) EXPECT_TRUE(at60[i] == 1 || at60[i] == 2) << i;
    // One retrace in about seven is dropped, spread out: never two drops in a row.
    for (size_t i = 2; i < at60.size(); ++i) EXPECT_FALSE(at60[i] == 2 && at60[i - 1] == 2) << i;

    const std::vector<int> at144 = present_gaps(144, 2);
    EXPECT_EQ(at144.size(), 140u);  // every retrace
    const std::vector<int> unknown = present_gaps(0, 2);  // an unknown rate is 60 Hz
    EXPECT_NEAR(double(unknown.size()), 120.0, 2.0);
}

}  // namespace
