// FLC files for tests (and FLI files of any size), chunk by chunk as the published
// FLC layout gives them: pictures of any width and height,
// 8-bit palettes in, bytes out. The encoders are written from the format alone,
// independent of the tools' reader, so that the reader is held against files it
// did not make and against another decoder.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/fli_builder.h"

namespace test_support::flc {

constexpr uint16_t kColor256 = 4;
constexpr uint16_t kDeltaFlc = 7;
constexpr uint16_t kColor64 = 11;
constexpr uint16_t kLc = 12;
constexpr uint16_t kBlack = 13;
constexpr uint16_t kBrun = 15;
constexpr uint16_t kCopy = 16;
constexpr uint16_t kPstamp = 18;
constexpr uint16_t kPrefix = 0xF100;

using Palette = std::array<uint8_t, 768>;  // 8 bits a component

struct Picture {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;  // rows back to back
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + size_t(x)]; }
};

struct HeaderOptions {
    uint16_t magic = 0xAF12;
    uint32_t speed = 40;  // ms (FLI: 1/70 s, 16 bits)
    uint16_t aspect_dx = 0;
    uint16_t aspect_dy = 0;
    bool offsets = true;  // oframe1 and oframe2 set (FLC)
    Bytes prefix;         // bytes between the header and frame 1 (a prefix chunk)
};

// A whole file: the header of width x height with frames (the ring frame not
// counted), then the frames as given.
Bytes file(uint16_t width, uint16_t height, uint16_t frames, const std::vector<Bytes>& frame_bytes,
           const HeaderOptions& options = {});

// --- chunk bodies
// Packets of (skip, entries) of 8-bit (COLOR_256) or 6-bit (COLOR_64) values.
Bytes colour_body(const std::vector<std::pair<uint8_t, std::vector<std::array<uint8_t, 3>>>>& packets);
Bytes palette_body(const Palette& palette, bool six_bits = false);  // one packet of 256
// Byte runs for every row; the count byte of a row holds its packets up to 255.
Bytes brun_body(const Picture& picture);
// The rows between first and the last changed one, as column skips, literals and
// byte fills (FLI_LC, any width: skips over 255 columns take an empty packet).
Bytes lc_body(const Picture& previous, const Picture& next);
// DELTA_FLC: unchanged rows as line-skip words, the last pixel of an odd width
// through the last-byte word, then packets of word literals and word fills.
Bytes delta_flc_body(const Picture& previous, const Picture& next);
Bytes copy_body(const Picture& picture);  // width x height bytes, odd or even

// --- frames
// The frames of a ring: the palette and the first picture as BRUN, each next one as
// DELTA_FLC from the one before, and last the ring frame back to the first.
std::vector<Bytes> ring(const std::vector<Picture>& pictures, const Palette& palette);

// --- pictures
Picture noise(uint16_t width, uint16_t height, uint32_t seed, uint8_t colours = 255);
// From previous: a few rows changed, with runs, repeated pairs and single pixels,
// and the last column of some rows, seed picking which.
Picture changed(const Picture& previous, uint32_t seed);
Palette gradient(uint32_t seed, bool six_bits = false);  // six_bits: values 0..63

}  // namespace test_support::flc
