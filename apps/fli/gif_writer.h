// The pieces of a GIF89a file as fli convert writes them, on host memory: the
// screen descriptor with its colour table, the loop extension, and images of
// indices whose LZW data is the shortest of a few ways of clearing the code table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fli::gif {

// "GIF89a", the logical screen of width x height with a global table of 256
// colours (8 bits a component).
void put_screen(std::vector<uint8_t>& out, int width, int height, std::span<const uint8_t, 768> palette);
// NETSCAPE2.0: the animation repeats for ever.
void put_loop(std::vector<uint8_t>& out);

struct Image {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::span<const uint8_t> pixels;                    // width x height indices
    std::optional<std::array<uint8_t, 768>> local;      // a table of its own
    int delay = 0;                                      // hundredths of a second
    std::optional<uint8_t> transparent;                 // the index that leaves a pixel as it was
    std::span<const uint8_t> other;                     // what may stand for each pixel (lzw_data)
};
// The graphic control extension (left as it is afterwards), the image descriptor,
// its table and its LZW data.
void put_image(std::vector<uint8_t>& out, const Image& image);
void put_trailer(std::vector<uint8_t>& out);

// The image data of indices of 8 bits: the minimum code size, the codes in
// sub-blocks of 255 bytes at most, the terminator. Of the ways tried (clearing the
// table as soon as it is full, or keeping it while it still compresses well), the
// shortest. other, when not empty, gives each pixel an index that may be written in
// its place (the transparent one, for a pixel that is to stay as it was): taken
// where it goes on with a string the table holds and the pixel's own does not.
std::vector<uint8_t> lzw_data(std::span<const uint8_t> indices, std::span<const uint8_t> other = {});

}  // namespace fli::gif
