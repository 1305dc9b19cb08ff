// PNG images written with libpng: indexed (one byte per pixel and a palette of
// 8-bit red, green, blue triples) as the VGA's 256-colour pictures are, and RGB.
// Pixels are rows back to back, top first.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/system/error.h"

namespace host {

// The PNG file's bytes, or empty (with the reason in *error, which names no file)
// when the image is not whole: width x height pixels, a palette of 1 to 256 colours.
std::vector<uint8_t> encode_indexed_png(int width, int height, std::span<const uint8_t> pixels,
                                        std::span<const uint8_t> palette,
                                        Error* error = nullptr);
std::vector<uint8_t> encode_rgb_png(int width, int height, std::span<const uint8_t> rgb,
                                    Error* error = nullptr);

// A PNG file's bytes written to path (replacing it); false with the file and the
// reason in *error, and then no file is left that was cut short.
bool write_png(const std::filesystem::path& path, std::span<const uint8_t> png,
               Error* error = nullptr);

// The same, encoded and written to path.
bool write_indexed_png(const std::filesystem::path& path, int width, int height,
                       std::span<const uint8_t> pixels, std::span<const uint8_t> palette,
                       Error* error = nullptr);
bool write_rgb_png(const std::filesystem::path& path, int width, int height,
                   std::span<const uint8_t> rgb, Error* error = nullptr);

// A VGA palette (6-bit components, 256 entries) as 8-bit PNG colours.
std::array<uint8_t, 768> palette_from_dac(std::span<const uint8_t, 768> dac);

}  // namespace host
