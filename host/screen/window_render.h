// What the window shows, as RGB pixels: the picture the VGA scans out, rendered from
// a DisplaySnapshot without any display, so that tests can compare pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/core/display_snapshot.h"
#include "pc/core/time.h"

namespace host {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue per pixel, rows back to back

    const uint8_t* at(int x, int y) const {
        return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    }
};

// Mode 13h: one pixel per VGA pixel. Text: 80 x 25 cells of 9 x 16 dots.
constexpr int kGraphicsPictureWidth = pc::kGraphicsWidth;
constexpr int kGraphicsPictureHeight = pc::kGraphicsHeight;
constexpr int kTextPictureWidth = 720;
constexpr int kTextPictureHeight = 400;

// The text attribute's colour (0..15) reaches the DAC through the attribute
// controller's palette registers, which the BIOS loads with these in mode 3.
constexpr std::array<uint8_t, 16> kTextPaletteRegisters = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The scan lines of the cell that the BIOS's mode 3 cursor covers.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

// The VGA blinks from its frame counter: the cursor every 8 frames, characters
// whose attribute has bit 7 set every 16 (on, then off).
constexpr pc::Cycles kCyclesPerVgaFrame = 17'025;  // 1,193,182 Hz / 70.086 Hz
constexpr bool cursor_shown(pc::Cycles t) { return (t / kCyclesPerVgaFrame / 8) % 2 == 0; }
constexpr bool blinking_shown(pc::Cycles t) { return (t / kCyclesPerVgaFrame / 16) % 2 == 0; }

// What makes two pictures the same, as bytes into key: the mode and everything the
// picture is drawn from: in mode 13h its pixels and the DAC; in text mode the cells,
// the DAC entries the text colours reach (the first 64), the cursor where it shows,
// and the blink phase of characters.
void picture_key(const pc::DisplaySnapshot& s, std::vector<uint8_t>& key);

// Renders the picture of the snapshot's mode into out (resized to fit): mode 13h
// as 320 x 200 through the DAC, any other mode as the 720 x 400 text screen.
void render_snapshot(const pc::DisplaySnapshot& snapshot, RgbImage& out);

// Where a picture lies in an output of width x height pixels: as large as fits,
// centred, with black bars on the two other sides.
struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
// A picture shaped shape_w : shape_h (a VGA picture 4:3; one of any size at its
// pixels' aspect: width x dx by height x dy).
Rect letterbox(int width, int height, int shape_w, int shape_h);
inline Rect letterbox_4_3(int width, int height) { return letterbox(width, height, 4, 3); }

}  // namespace host
