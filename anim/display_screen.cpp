// display_screen and the display colour map: statics of the program's data
// segment, set to their fixed values when the machine first hands them out.
#include <array>

#include "anim/display.h"
#include "anim/fli_format.h"
#include "pc/core/machine.h"

namespace {

ColourMap make_default_palette() {
    ColourMap map{};
    auto put = [&map](int index, int r, int g, int b) {
        map[static_cast<std::size_t>(index) * 3 + 0] = static_cast<uint8_t>(r);
        map[static_cast<std::size_t>(index) * 3 + 1] = static_cast<uint8_t>(g);
        map[static_cast<std::size_t>(index) * 3 + 2] = static_cast<uint8_t>(b);
    };
    // Greys: entry i is 2i for 0..15 and 2i + 1 for 16..31, up to 63 at entry 31.
    for (int i = 0; i < 16; ++i) put(i, 2 * i, 2 * i, 2 * i);
    for (int i = 16; i < 32; ++i) put(i, 2 * i + 1, 2 * i + 1, 2 * i + 1);
    // Rings of hues from the six levels 3, 15, ..., 63. For each brightness (the top
    // level, 63 down to 15) ring k has its lowest component k levels below the top
    // and 6k hues, walked from red through yellow, green, cyan, blue and magenta.
    int index = 32;
    for (int top = 5; top >= 1; --top) {
        for (int k = 1; k <= top; ++k) {
            const int hi = 3 + 12 * top;
            const int lo = hi - 12 * k;
            int c[3] = {hi, lo, lo};
            // Each side of the hexagon moves one component k steps of 12.
            static constexpr int kSides[6][2] = {{1, +1}, {0, -1}, {2, +1},
                                                 {1, -1}, {0, +1}, {2, -1}};
            for (const auto& side : kSides) {
                for (int step = 0; step < k; ++step) {
                    put(index++, c[0], c[1], c[2]);
                    c[side[0]] += side[1] * 12;
                }
            }
        }
    }
    // 242..255: six greys of the ring levels, then the fixed last entries.
    static constexpr int kTail[14][3] = {{3, 3, 3},    {15, 15, 15}, {27, 27, 27}, {39, 39, 39},
                                         {51, 51, 51}, {63, 63, 63}, {63, 22, 3},  {39, 7, 5},
                                         {36, 36, 63}, {0, 0, 0},    {22, 22, 22}, {38, 38, 38},
                                         {52, 52, 52}, {63, 0, 0}};
    for (const auto& t : kTail) put(index++, t[0], t[1], t[2]);
    return map;
}

}  // namespace

const ColourMap& default_display_palette() {
    static const ColourMap palette = make_default_palette();
    return palette;
}

pc::FarPtr display_colour_map() {
    static constexpr pc::StaticBlock kColourMap{"display_colour_map", COLOUR_MAP_SIZE};
    bool created = false;
    const pc::FarPtr map = pc::machine().static_block(kColourMap, &created);
    if (created) colour_map_store(map, default_display_palette());
    return map;
}

pc::FarPtr display_screen() {
    static constexpr pc::StaticBlock kScreen{"display_screen", SCREEN_RECORD_SIZE};
    bool created = false;
    const pc::FarPtr screen = pc::machine().static_block(kScreen, &created);
    if (created) {
        Screen s;
        s.x = 0;
        s.y = 0;
        s.width = SCREEN_WIDTH;
        s.height = SCREEN_HEIGHT;
        s.bytes_per_row = SCREEN_STRIDE;
        s.pixels = pc::FarPtr{0, pc::kVgaGraphicsSegment};
        s.colour_map = display_colour_map();
        s.size = SCREEN_PIXELS;
        s.block = pc::FarPtr{};
        screen_store(screen, s);
    }
    return screen;
}
