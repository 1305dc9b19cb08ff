// The lowest layer of the animation library, the display: video modes through the
// BIOS, the VGA palette (DAC), the vertical retrace, and the one Screen that stands
// for the mode 13h display. None of these allocates or fails. Beside it:
// anim/keyboard.h, anim/clock.h, anim/blocks.h and anim/far_pointers.h.
#pragma once

#include <cstdint>
#include <span>

#include "anim/screen.h"
#include "pc/core/memory.h"

// --- the display
// display_screen: {0, 0, 320, 200, 320, A000:0000, the display colour map, 64,000,
// null}, a record in the program's data segment. The display colour map starts as
// the default palette below and is written as colour chunks are decoded onto the
// display.
pc::FarPtr display_screen();
pc::FarPtr display_colour_map();
// The fixed palette the display colour map starts with.
const ColourMap& default_display_palette();

// --- video modes (interrupt 10h)
uint16_t video_get_mode();
void video_set_mode(uint16_t mode);

// --- vertical retrace (bit 3 of port 3DAh); both return at once if already there
void wait_retrace_start();
void wait_retrace_end();

// --- colours
// A colour-chunk body: 16-bit packet count, then packets of skip byte, count byte
// (0 = 256) and count x 3 colour bytes. Both walk the packets identically and stop
// at entry 255.
void dac_apply_colour_chunk(pc::FarPtr body);
void cmap_apply_colour_chunk(pc::FarPtr body, pc::FarPtr colour_map);
// The same walks over a body already in host view; nothing past its end is read.
void dac_apply_colour_chunk(std::span<const uint8_t> body);
void cmap_apply_colour_chunk(std::span<const uint8_t> body, pc::FarPtr colour_map);
// count colours from table to the DAC from entry first (low 8 bits) on.
void dac_set_colours(uint16_t first, uint16_t count, pc::FarPtr table);
