/*
 * Moves colour maps and Screen records between host copies and emulated memory. Whole maps go
 * through one byte view, while single colours and record fields go through scalar reads and writes
 * at linear addresses. Nothing is cached, so each call sees memory as it is at that moment, and
 * the far pointers inside a record are returned without being followed.
 */
#include "anim/screen.h"

#include <algorithm>

#include "pc/core/machine.h"

namespace {

// The offset is added after the conversion to a linear address, so a record may run past the end
// of its segment. For 1000:FFF8 and offset 10 this gives 0x20002, where a 16-bit offset would wrap
// round to 0x10002.
pc::LinearAddress field(pc::FarPtr record, uint16_t offset) {
    return pc::LinearAddress{pc::linear(record).value + offset};
}

int16_t get_s16(pc::FarPtr record, uint16_t offset) {
    return static_cast<int16_t>(pc::machine().memory().read16(field(record, offset)));
}

void put_s16(pc::FarPtr record, uint16_t offset, int16_t v) {
    pc::machine().memory().write16(field(record, offset), static_cast<uint16_t>(v));
}

}  // namespace

ColourMap colour_map_load(pc::FarPtr map) {
    ColourMap colours{};
    const auto bytes = pc::machine().memory().bytes(map, COLOUR_MAP_SIZE);
    // A map that does not fit in memory comes back as all zeros, which is black throughout.
    if (bytes.size() == COLOUR_MAP_SIZE) std::copy(bytes.begin(), bytes.end(), colours.begin());
    return colours;
}

void colour_map_store(pc::FarPtr map, const ColourMap& colours) {
    const auto bytes = pc::machine().memory().bytes(map, COLOUR_MAP_SIZE);
    if (bytes.size() == COLOUR_MAP_SIZE) std::copy(colours.begin(), colours.end(), bytes.begin());
}

Colour colour_map_get(pc::FarPtr map, uint8_t index) {
    const pc::Memory& memory = pc::machine().memory();
    // An index of 255 gives offset 765, so the last byte touched is 767 and no index can leave the
    // map.
    const uint32_t at = pc::linear(map).value + 3u * index;
    return Colour{memory.read8(pc::LinearAddress{at}), memory.read8(pc::LinearAddress{at + 1}),
                  memory.read8(pc::LinearAddress{at + 2})};
}

void colour_map_set(pc::FarPtr map, uint8_t index, Colour colour) {
    pc::Memory& memory = pc::machine().memory();
    const uint32_t at = pc::linear(map).value + 3u * index;
    // Components are written as given, with no clamping to 0..63.
    memory.write8(pc::LinearAddress{at}, colour.red);
    memory.write8(pc::LinearAddress{at + 1}, colour.green);
    memory.write8(pc::LinearAddress{at + 2}, colour.blue);
}

// Copied field by field because the record is packed: its 32-bit size sits at offset 18, where a
// host struct would normally have padding. The pixels and the map themselves are not copied.
Screen screen_load(pc::FarPtr screen) {
    const pc::Memory& memory = pc::machine().memory();
    Screen s;
    s.x = get_s16(screen, Screen::kX);
    s.y = get_s16(screen, Screen::kY);
    s.width = get_s16(screen, Screen::kWidth);
    s.height = get_s16(screen, Screen::kHeight);
    s.bytes_per_row = get_s16(screen, Screen::kBytesPerRow);
    s.pixels = memory.read_far(field(screen, Screen::kPixels));
    s.colour_map = memory.read_far(field(screen, Screen::kColourMap));
    s.size = memory.read32(field(screen, Screen::kSizeField));
    s.block = memory.read_far(field(screen, Screen::kBlock));
    return s;
}

// Overwrites all 26 bytes, block pointer included, so to change one field load the record first
// and store it back.
void screen_store(pc::FarPtr screen, const Screen& s) {
    pc::Memory& memory = pc::machine().memory();
    put_s16(screen, Screen::kX, s.x);
    put_s16(screen, Screen::kY, s.y);
    put_s16(screen, Screen::kWidth, s.width);
    put_s16(screen, Screen::kHeight, s.height);
    put_s16(screen, Screen::kBytesPerRow, s.bytes_per_row);
    memory.write_far(field(screen, Screen::kPixels), s.pixels);
    memory.write_far(field(screen, Screen::kColourMap), s.colour_map);
    memory.write32(field(screen, Screen::kSizeField), s.size);
    memory.write_far(field(screen, Screen::kBlock), s.block);
}

int16_t screen_width(pc::FarPtr screen) { return get_s16(screen, Screen::kWidth); }
int16_t screen_height(pc::FarPtr screen) { return get_s16(screen, Screen::kHeight); }

pc::FarPtr screen_pixels(pc::FarPtr screen) {
    return pc::machine().memory().read_far(field(screen, Screen::kPixels));
}

pc::FarPtr screen_colour_map(pc::FarPtr screen) {
    return pc::machine().memory().read_far(field(screen, Screen::kColourMap));
}

// This is the stored value, not a product worked out from the current width and height.
uint32_t screen_size(pc::FarPtr screen) {
    return pc::machine().memory().read32(field(screen, Screen::kSizeField));
}

pc::FarPtr screen_block(pc::FarPtr screen) {
    return pc::machine().memory().read_far(field(screen, Screen::kBlock));
}
