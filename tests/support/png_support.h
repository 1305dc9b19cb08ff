// Reading PNGs back with libpng, for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testpng {

struct Image {
    int width = 0;
    int height = 0;
    int colour_type = -1;  // PNG_COLOR_TYPE_*
    int bit_depth = 0;
    std::vector<uint8_t> palette;  // 3 bytes per entry
    std::vector<uint8_t> pixels;   // as stored: indices, or RGB
    std::string error;
};

Image decode(const std::vector<uint8_t>& bytes);
Image read(const std::filesystem::path& path);

}  // namespace testpng
