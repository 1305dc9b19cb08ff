/*
 * Turns a DisplaySnapshot into RGB pixels, and into a byte key by which two pictures are compared,
 * and places a picture within an output. render_snapshot sizes the buffer before it calls the
 * graphics or text renderer, because both write through raw pointers without checking for room.
 * The text renderer and picture_key take the cursor and blink phases from the same snapshot time,
 * so anything new that affects the drawing has to go into the key as well.
 */
#include "host/screen/window_render.h"

#include <algorithm>

#include "host/screen/font.h"

namespace host {

namespace {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

Rgb dac_colour(const std::array<uint8_t, 768>& dac, uint8_t index) {
    const size_t i = size_t{index} * 3;
    return {pc::dac_to_8bit(dac[i]), pc::dac_to_8bit(dac[i + 1]), pc::dac_to_8bit(dac[i + 2])};
}

void render_graphics(const pc::DisplaySnapshot& s, RgbImage& out) {
    std::array<Rgb, 256> palette;
    // Converting the 256 DAC entries once leaves only a table lookup for each pixel.
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = dac_colour(s.dac, uint8_t(i));
    uint8_t* p = out.pixels.data();
    for (uint8_t index : s.graphics) {
        const Rgb c = palette[index];
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
    }
}

void render_text(const pc::DisplaySnapshot& s, RgbImage& out) {
    std::array<Rgb, 16> colours;
    // A colour takes two steps: attribute 0x1F has foreground 15, whose register holds 0x3F, so it
    // is drawn with DAC entry 63; its background 1 uses entry 1.
    for (size_t i = 0; i < 16; ++i) colours[i] = dac_colour(s.dac, kTextPaletteRegisters[i]);
    const bool blink_on = blinking_shown(s.time);
    const bool cursor_on = s.cursor_visible && cursor_shown(s.time) &&
                           s.cursor_row < pc::kTextRows && s.cursor_column < pc::kTextColumns;
    const size_t stride = size_t(kTextPictureWidth) * 3;

    for (int row = 0; row < pc::kTextRows; ++row) {
        for (int column = 0; column < pc::kTextColumns; ++column) {
            const size_t cell = (size_t(row) * pc::kTextColumns + size_t(column)) * 2;
            const uint8_t ch = s.text[cell];
            const uint8_t attribute = s.text[cell + 1];
            // Bit 7 blinks the character (the BIOS's default), so 8 backgrounds.
            const Rgb bg = colours[(attribute >> 4) & 0x07];
            const bool hidden = (attribute & 0x80) != 0 && !blink_on;
            const Rgb fg = hidden ? bg : colours[attribute & 0x0F];
            const Glyph& glyph = kVgaFont[ch];
            const bool ninth = repeats_ninth_dot(ch);
            const bool has_cursor = cursor_on && row == s.cursor_row && column == s.cursor_column;

            // The cell's top left byte: with a stride of 720 * 3 = 2160, row 1, column 2 starts at
            // 16 * 2160 + 2 * 27 = 34614.
            uint8_t* line = out.pixels.data() + size_t(row) * kGlyphHeight * stride +
                            size_t(column) * kCellWidth * 3;
            for (int y = 0; y < kGlyphHeight; ++y, line += stride) {
                // The row becomes nine bits, bit 8 leftmost and bit 0 the ninth dot. A glyph row
                // of 0xFF gives 0x1FE, and 0x1FF where the ninth dot repeats the eighth.
                unsigned bits = hidden ? 0u : unsigned{glyph[size_t(y)]} << 1;
                if (ninth) bits |= bits >> 1 & 1u;
                Rgb on = fg;
                // The cursor covers its lines of the cell in the foreground colour,
                // blinking or not.
                if (has_cursor && y >= kCursorFirstLine && y <= kCursorLastLine) {
                    bits = 0x1FF;
                    // Not fg, which equals bg while a blinking character is hidden and would hide
                    // the cursor too.
                    on = colours[attribute & 0x0F];
                }
                uint8_t* p = line;
                for (int x = 0; x < kCellWidth; ++x) {
                    const Rgb c = (bits >> (8 - x) & 1u) != 0 ? on : bg;
                    *p++ = c.r;
                    *p++ = c.g;
                    *p++ = c.b;
                }
            }
        }
    }
}

}  // namespace

void picture_key(const pc::DisplaySnapshot& s, std::vector<uint8_t>& key) {
    key.clear();
    key.push_back(s.mode);
    if (s.mode == 0x13) {
        key.insert(key.end(), s.graphics.begin(), s.graphics.end());
        key.insert(key.end(), s.dac.begin(), s.dac.end());
        return;
    }
    // Guards the cut at 64 DAC entries below: a register of 64 or more would draw with a colour
    // the key leaves out.
    static_assert(*std::max_element(kTextPaletteRegisters.begin(), kTextPaletteRegisters.end()) < 64);
    key.insert(key.end(), s.text.begin(), s.text.end());
    key.insert(key.end(), s.dac.begin(), s.dac.begin() + 64 * 3);
    // While the cursor does not show, its position goes in as zeros, so moving it then does not
    // make the key differ.
    const bool cursor = s.cursor_visible && cursor_shown(s.time);
    key.push_back(cursor ? 1 : 0);
    key.push_back(cursor ? s.cursor_row : 0);
    key.push_back(cursor ? s.cursor_column : 0);
    key.push_back(blinking_shown(s.time) ? 1 : 0);
}

void render_snapshot(const pc::DisplaySnapshot& snapshot, RgbImage& out) {
    const bool graphics = snapshot.mode == 0x13;
    out.width = graphics ? kGraphicsPictureWidth : kTextPictureWidth;
    out.height = graphics ? kGraphicsPictureHeight : kTextPictureHeight;
    out.pixels.resize(size_t(out.width) * size_t(out.height) * 3);
    if (graphics) {
        render_graphics(snapshot, out);
    } else {
        render_text(snapshot, out);
    }
}

// Cross-multiplying in 64 bits compares the shapes without rounding or overflow. For 4:3 in 1920 x
// 1080, 5760 > 4320, so h = 1080, w = 1440 and x = 240. A size of 0 or less gives an empty Rect.
Rect letterbox(int width, int height, int shape_w, int shape_h) {
    if (width <= 0 || height <= 0 || shape_w <= 0 || shape_h <= 0) return {};
    Rect r;
    if (int64_t{width} * shape_h > int64_t{height} * shape_w) {  // wider: bars left and right
        r.h = height;
        r.w = int(int64_t{height} * shape_w / shape_h);
    } else {
        r.w = width;
        r.h = int(int64_t{width} * shape_h / shape_w);
    }
    // The division can round down to 0: 4:3 in a 1 x 1 output gives h = 3 / 4 = 0.
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

}  // namespace host
