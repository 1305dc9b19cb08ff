// The drawing surface (Screen) and its colour table (ColourMap). Both live in
// emulated memory and are reached by far pointer; the records here are host copies
// that cross memory only through the load/store procedures and accessors below.
#pragma once

#include <array>
#include <cstdint>

#include "pc/core/memory.h"

// A ColourMap is 768 bytes in emulated memory: 256 entries of red, green, blue,
// each 0..63. Entry i occupies bytes 3i..3i+2.
constexpr uint16_t COLOUR_MAP_SIZE = 768;
constexpr uint16_t COLOUR_MAP_ENTRIES = 256;

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend constexpr bool operator==(Colour, Colour) = default;
};

// A host copy of a whole map.
using ColourMap = std::array<uint8_t, COLOUR_MAP_SIZE>;

ColourMap colour_map_load(pc::FarPtr map);
void colour_map_store(pc::FarPtr map, const ColourMap& colours);
Colour colour_map_get(pc::FarPtr map, uint8_t index);
void colour_map_set(pc::FarPtr map, uint8_t index, Colour colour);

// A Screen record as it lies in emulated memory: 26 bytes, fields in this order.
struct Screen {
    int16_t x = 0;              // carried, not used by the decoders
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;         // FLI_BRUN decoding covers this many rows
    int16_t bytes_per_row = 0;
    pc::FarPtr pixels;          // one byte per pixel, rows back to back
    pc::FarPtr colour_map;      // the image's ColourMap
    uint32_t size = 0;          // pixel bytes, width x height
    pc::FarPtr block;           // the block holding the pixels; null when not owned

    static constexpr uint16_t kX = 0;
    static constexpr uint16_t kY = 2;
    static constexpr uint16_t kWidth = 4;
    static constexpr uint16_t kHeight = 6;
    static constexpr uint16_t kBytesPerRow = 8;
    static constexpr uint16_t kPixels = 10;
    static constexpr uint16_t kColourMap = 14;
    static constexpr uint16_t kSizeField = 18;
    static constexpr uint16_t kBlock = 22;
};
constexpr uint16_t SCREEN_RECORD_SIZE = 26;
static_assert(Screen::kBlock + 4 == SCREEN_RECORD_SIZE);

Screen screen_load(pc::FarPtr screen);
void screen_store(pc::FarPtr screen, const Screen& s);

// Single fields, for code that needs one of them.
int16_t screen_width(pc::FarPtr screen);
int16_t screen_height(pc::FarPtr screen);
pc::FarPtr screen_pixels(pc::FarPtr screen);
pc::FarPtr screen_colour_map(pc::FarPtr screen);
uint32_t screen_size(pc::FarPtr screen);
pc::FarPtr screen_block(pc::FarPtr screen);
