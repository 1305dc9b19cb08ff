#include "animwrite/memory_screen.h"

#include "anim/blocks.h"
#include "anim/far_pointers.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/screen.h"

pc::FarPtr screen_alloc(int16_t x, int16_t y, int16_t width, int16_t height) {
    const pc::FarPtr record = far_alloc(SCREEN_RECORD_SIZE);
    if (record.is_null()) return {};
    mem_clear_bytes(record, SCREEN_RECORD_SIZE);

    Screen s;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    s.bytes_per_row = width;
    s.size = static_cast<uint32_t>(int32_t{width} * int32_t{height});
    // PORT: the pixel block is a 16-bit request of size + 16. A size whose request
    // does not fit 16 bits (negative or over 65,519 pixels) would wrap to a block
    // far smaller than the pixels; such a Screen is refused instead.
    if (s.size > 0xFFFFu - 16u) {
        far_free(record);
        return {};
    }
    s.block = far_alloc(static_cast<uint16_t>(s.size + 16));
    if (s.block.is_null()) {
        far_free(record);
        return {};
    }
    screen_store(record, s);

    s.colour_map = far_alloc(COLOUR_MAP_SIZE);
    if (s.colour_map.is_null()) {
        screen_free(record);
        return {};
    }
    // The whole pixel area starts on a segment boundary inside the block: one
    // paragraph above the block's (normalised) segment.
    s.pixels = pc::FarPtr{0, static_cast<uint16_t>(ptr_normalize(s.block).segment + 1)};
    screen_store(record, s);
    return record;
}

pc::FarPtr screen_alloc_320x200() { return screen_alloc(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT); }

void screen_free(pc::FarPtr screen) {
    if (screen.is_null()) return;
    const Screen s = screen_load(screen);
    if (!s.colour_map.is_null()) far_free(s.colour_map);
    if (!s.block.is_null()) far_free(s.block);
    far_free(screen);
}

void screen_copy(pc::FarPtr source, pc::FarPtr destination) {
    const Screen from = screen_load(source);
    const Screen to = screen_load(destination);
    mem_copy_words(from.pixels, to.pixels, static_cast<uint16_t>(to.size / 2));
    mem_copy_words(from.colour_map, to.colour_map, COLOUR_MAP_SIZE / 2);
}

void screen_clear(pc::FarPtr screen) {
    const Screen s = screen_load(screen);
    mem_clear_words(s.pixels, static_cast<uint16_t>(s.size / 2));
}
