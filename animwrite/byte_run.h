// FLI_BRUN chunk bodies, for a file's first frame: every row coded on its own as
// the shortest packet sequence the format allows, found by dynamic programming.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

// Codes the height rows of width pixels at now as an FLI_BRUN body at out (the
// previous pixels are not read). Returns the end of the body, padded to an even
// length with a 0 byte, normalised; null when the body would exceed
// BRUN_BODY_LIMIT bytes or a row cannot be coded in 255 packets.
pc::FarPtr brun_compress_screen(pc::FarPtr previous, pc::FarPtr now, pc::FarPtr out,
                                uint16_t width, uint16_t height);

// What the frame buffer leaves for the body.
constexpr uint32_t BRUN_BODY_LIMIT = 64'000;

namespace animwrite {

constexpr uint32_t kBrunMaxPackets = 255;
constexpr uint32_t kBrunMaxRepeat = 127;
constexpr uint32_t kBrunMaxLiteral = 128;

// The longest a row can be coded: one literal packet per 128 pixels.
constexpr uint32_t brun_row_capacity(uint32_t width) {
    return 1 + width + (width + kBrunMaxLiteral - 1) / kBrunMaxLiteral;
}

// Codes one row at out: the packet count byte, then packets (size 1..127 and a
// value: a repeat; size -1..-128 and that many bytes: a literal), the shortest
// sequence of at most max_packets packets that covers the row. Returns the bytes
// written (at most brun_row_capacity(width)), or 0 when no such sequence exists.
uint32_t brun_code_row(const uint8_t* row, uint32_t width, uint8_t* out,
                       uint32_t max_packets = kBrunMaxPackets);

}  // namespace animwrite
