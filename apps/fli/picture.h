// Pictures as the tools read them (PNG through libpng, other images and video
// frames through the ffmpeg program), and their way onto the 320x200 screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/system/child_process.h"

namespace fli {

// An image as read: indices and an 8-bit palette, or RGB with any alpha laid on
// black (the display has no transparency).
struct Picture {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<uint8_t> pixels;         // width x height indices, when indexed
    std::array<uint8_t, 768> palette{};  // 8-bit components, when indexed
    std::vector<uint8_t> rgba;           // width x height x 4, alpha 255, when true colour
    // The shape of one of its pixels, width over height (1: square).
    double pixel_aspect = 1.0;
};

// How a picture of another size becomes 320x200, shown at 4:3: whole, with black
// bars (fit); filling the screen, its overhang cut (crop); or filling it out of
// shape (stretch).
enum class Fit { fit, crop, stretch };

// The picture as 320x200 screen pixels. One of exactly 320x200 is taken as screen
// pixels already and kept as it is; any other is resampled in linear light (an area
// average where it shrinks, bilinear where it grows) from its own pixel shape to the
// screen's, which are 5 wide to 6 tall. So a circle stays round: a 320x240 picture
// of square pixels fills the screen exactly under fit.
void fit_to_screen(Picture& picture, Fit fit);

// The reason, or an empty string when picture holds the image. PNG through libpng;
// any other image through ffmpeg, when it is installed.
std::string read_image(const std::string& path, Picture& picture);

// Pictures in the PAM form (RGB_ALPHA, 8 bits) back to back on a descriptor, as
// ffmpeg writes them; alpha is laid on black.
class PamStream {
public:
    explicit PamStream(int fd) : fd_(fd) {}
    // True with the next picture; false at the end (error empty) or on failure.
    bool next(Picture& picture, std::string& error);

private:
    bool fill(size_t count);
    int fd_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    bool end_ = false;
};

// The ffmpeg program reading input, its pictures on a pipe as PAM. The child
// ends with the object.
class FfmpegPictures {
public:
    // extra: options before the output (filters, a frame count).
    FfmpegPictures(const std::string& input, const std::vector<std::string>& extra);
    ~FfmpegPictures();
    FfmpegPictures(const FfmpegPictures&) = delete;
    FfmpegPictures& operator=(const FfmpegPictures&) = delete;

    // Empty when ffmpeg runs.
    const std::string& start_error() const { return start_error_; }
    bool next(Picture& picture, std::string& error);
    // Waits for ffmpeg: empty when it ended well.
    std::string finish();

private:
    std::string start_error_;
    host::Child decoder_;
    std::optional<PamStream> stream_;
};

}  // namespace fli
