// True-colour images of 320x200 reduced to frames of 256 colours at the display's
// 6 bits a component: exactly, when the images (or the frame, with one palette per
// frame) hold at most 256 such colours; otherwise with libimagequant. A frame's own
// palette keeps the previous frame's entries where its colours are nearest, so that
// what stays costs nothing in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anim/fli_format.h"
#include "anim/screen.h"

namespace fli {

struct QuantiseOptions {
    bool per_frame_palette = true;  // one palette per frame, not one for the sequence
    bool dither = false;
};

// Used in two passes: survey() every image (for the sequence's palette), settle(),
// then reduce() every image in the same order. Images are RGBA, alpha 255, of width
// pixels a row (320x200 unless said).
// The procedures return the reason of a failure, or an empty string.
class Quantiser {
public:
    explicit Quantiser(const QuantiseOptions& options);
    ~Quantiser();
    Quantiser(const Quantiser&) = delete;
    Quantiser& operator=(const Quantiser&) = delete;

    bool ok() const;
    std::string survey(std::span<const uint8_t> rgba, int width = SCREEN_WIDTH);
    std::string settle();
    // pixels: an index into colours for every pixel.
    std::string reduce(std::span<const uint8_t> rgba, std::span<uint8_t> pixels, ColourMap& colours) {
        return reduce(rgba, SCREEN_WIDTH, pixels, colours);
    }
    std::string reduce(std::span<const uint8_t> rgba, int width, std::span<uint8_t> pixels, ColourMap& colours);

    // What reduce() works out from the image alone, with one palette per frame: the
    // frame's own palette and its pixels in it. frame_palette() may run on any
    // thread, for several images at once (nothing is done without one palette per
    // frame); reduce() then takes the image's, in order, and does only what follows
    // from the frames before.
    struct FramePalette {
        std::string error;
        ColourMap map{};
        unsigned count = 0;
        std::vector<uint8_t> pixels;
        bool may_refine = false;     // by libimagequant, undithered: the previous palette may do as well
        uint64_t squared_error = 0;  // of pixels, where may_refine
    };
    std::unique_ptr<FramePalette> frame_palette(std::span<const uint8_t> rgba, int width) const;
    std::string reduce(std::span<const uint8_t> rgba, int width, std::unique_ptr<FramePalette> own,
                       std::span<uint8_t> pixels, ColourMap& colours);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fli
