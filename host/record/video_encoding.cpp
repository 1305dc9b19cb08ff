#include "host/record/video_encoding.h"

#include <fmt/format.h>

#include "host/record/video_frame.h"
#include "pc/devices/vga.h"

namespace host {

namespace {

constexpr int kWidth = kGraphicsPictureWidth;
constexpr int kHeight = kGraphicsPictureHeight;

// RGB24 as the pipe's frame: mode 13h as it is, a text screen by its area average.
void rgb_frame(const RgbImage& picture, std::vector<uint8_t>& frame) {
    if (picture.width == kWidth && picture.height == kHeight) {
        frame = picture.pixels;
        return;
    }
    RgbImage scaled;
    area_scale(picture, kWidth, kHeight, scaled);
    frame = std::move(scaled.pixels);
}

constexpr uint64_t gcd(uint64_t a, uint64_t b) { return b == 0 ? a : gcd(b, a % b); }

VideoEncoding sharp() {
    constexpr pc::SampleRate rate = pc::kVgaFrameRate;
    constexpr uint64_t common = gcd(rate.numerator, rate.denominator);
    VideoEncoding e;
    e.width = kWidth;
    e.height = kHeight;
    e.raw_format = std::string("RGB\x18", 4);
    e.frame_rate = rate;
    e.encoder = {"-vsync", "vfr", "-r", fmt::format("{}/{}", rate.numerator / common, rate.denominator / common),
                 "-c:v", "libx264rgb", "-preset", "ultrafast", "-crf", "20", "-threads", "1",
                 // Pixels 5 wide to 6 tall: the 320 x 200 picture on a 4:3 screen.
                 "-aspect", "4:3",
                 // The DAC's values are what the monitor showed: sRGB, as a PNG of
                 // them is taken, each a whole byte.
                 "-colorspace", "rgb", "-color_range", "pc", "-color_primaries", "bt709",
                 "-color_trc", "iec61966-2-1"};
    // The card's samples as they are, at its own 49,716 Hz (FLAC in MP4 is taken
    // as experimental by ffmpeg 5); the index first, so that a player over the
    // network starts at once.
    e.muxer = {"-c:a", "flac", "-strict", "experimental", "-movflags", "+faststart"};
    e.frame = rgb_frame;
    return e;
}

VideoEncoding nearest() {
    VideoEncoding e;
    e.width = kVideoWidth;
    e.height = kVideoHeight;
    e.raw_format = "I420";
    e.frame_rate = pc::SampleRate{70, 1};
    e.encoder = {"-vsync", "vfr", "-r", "70", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                 "-threads", "4"};
    e.muxer = {"-c:a", "aac", "-b:a", "128k"};
    e.frame = picture_to_frame;
    return e;
}

}  // namespace

const VideoEncoding& video_encoding(Scaler scaler) {
    static const VideoEncoding kSharp = sharp();
    static const VideoEncoding kNearest = nearest();
    return scaler == Scaler::sharp ? kSharp : kNearest;
}

}  // namespace host
