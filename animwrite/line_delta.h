// FLI_LC chunk bodies: the lines that changed between two screens, as packets that
// skip unchanged pixels, copy changed ones or repeat one value. Given up when the
// line data reaches 60,000 bytes, so that the frame stores a plain copy instead.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// Codes one line at out: its packet count byte, then the packets. An identical line
// gets a count of 0. Returns the position past the last packet, normalised.
pc::FarPtr lc_compress_line(pc::FarPtr old, pc::FarPtr now, pc::FarPtr out, uint16_t width);

// Codes the screens' difference as an FLI_LC body at out. Returns the end of the
// body rounded up to an even address (an odd body followed by a 0 pad byte); out + 2,
// with nothing written, when the screens are identical; null when the line data
// would reach LC_BODY_LIMIT bytes.
pc::FarPtr lc_compress_screen(pc::FarPtr old, pc::FarPtr now, pc::FarPtr out, uint16_t width,
                              uint16_t height);

constexpr uint32_t LC_BODY_LIMIT = 60'000;

namespace animwrite {

// The line coder on host bytes; returns the bytes written at out, at most
// lc_line_capacity(width).
uint32_t lc_code_line(const uint8_t* old, const uint8_t* now, uint8_t* out, uint32_t width);

// Every packet covers at least one pixel with at most two bytes besides its pixels.
constexpr uint32_t lc_line_capacity(uint32_t width) { return 1 + 3 * width; }

}  // namespace animwrite
