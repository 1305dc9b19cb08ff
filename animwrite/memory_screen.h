// Screens in memory, for the writer's callers: the previous image and the work image
// that finishing a file needs. A Screen made here owns three far-heap blocks: its
// record, its pixel block and its ColourMap.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// A Screen of width x height pixels, rows width bytes apart. The pixels start at
// offset 0 of the segment after the pixel block's own, inside the block (which is
// 16 bytes longer for that). Neither pixels nor colours are set. Null when a block
// cannot be had (those already taken are given back).
pc::FarPtr screen_alloc(int16_t x, int16_t y, int16_t width, int16_t height);
pc::FarPtr screen_alloc_320x200();
// Gives the three blocks back; null is ignored.
void screen_free(pc::FarPtr screen);
// Copies destination's size of pixels and the whole ColourMap, source to destination.
void screen_copy(pc::FarPtr source, pc::FarPtr destination);
// Sets the pixels to 0; the colours stay.
void screen_clear(pc::FarPtr screen);
