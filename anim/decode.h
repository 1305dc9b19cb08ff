// Frame decoding: one frame, already in memory, onto a Screen's pixels and colour
// map (and, with hardware colours on, the VGA DAC). Pixels go straight into the
// target. Whatever a frame holds, nothing is written outside the 64,000-byte image
// and nothing is read past the frame's body or the chunk's body.
#pragma once

#include <cstdint>
#include <span>

#include "pc/core/memory.h"

// Decodes the first `chunks` chunks of the body onto screen. The body is
// frame_header's size - 16 bytes long. With hardware on, waits for the start of a
// vertical retrace first and also writes colour chunks to the DAC.
void anim_decode_frame(pc::FarPtr screen, pc::FarPtr frame_header, pc::FarPtr body,
                       uint16_t hardware);

// The line decoders over far memory. The body is taken as at most one frame body
// long (65,520 bytes); the target is the 64,000-byte image.
void brun_decode_lines(pc::FarPtr body, pc::FarPtr target, uint16_t rows);
void lc_decode_lines(pc::FarPtr body, pc::FarPtr target);

// The same over host views: body is the chunk's body, image the target's pixels
// (writes stop at its end, and at 64,000 bytes).
void brun_decode_lines(std::span<const uint8_t> body, std::span<uint8_t> image, uint16_t rows);
void lc_decode_lines(std::span<const uint8_t> body, std::span<uint8_t> image);
