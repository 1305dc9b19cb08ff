// How the recording's video is made: the frames piped to ffmpeg, at which times, and
// how it encodes them.
//   sharp    the picture at its own 320 x 200, its pixels 5 wide to 6 tall in the
//            stream (4:3 on the screen), each frame at the VGA's own 70.086 Hz
//            (25,175,000 / 359,200: frame n starts at n x 1,796 / 125,875 s), in RGB
//            (H.264 4:4:4 from libx264rgb: no matrix to guess, no colour bleeding
//            into the next pixel) and tagged as sRGB on BT.709 primaries, full range;
//            a text screen is brought to 320 x 200 by an area average. The sound
//            is the recording's audio.wav as it is, in FLAC.
//   nearest  the video of earlier versions, byte for byte: 640 x 480 by nearest
//            pixels, BT.601 4:2:0 without tags, at 70 frames a second, with AAC.
// The README's performance section has the figures the sharp one was chosen by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/screen/picture_scale.h"
#include "host/screen/window_render.h"
#include "pc/core/rate.h"

namespace host {

struct VideoEncoding {
    int width = 0;
    int height = 0;
    // The frames' layout, as the Matroska carrier names it (ColourSpace).
    std::string raw_format;
    // The video's frames from machine time 0 on; each shows the picture on screen
    // at its time.
    pc::SampleRate frame_rate{70, 1};
    // ffmpeg's options for the pass that encodes the pictures (after its input).
    std::vector<std::string> encoder;
    // The options of the pass that puts the audio in: its codec and the file's.
    std::vector<std::string> muxer;
    // A picture as a frame of the pipe.
    void (*frame)(const RgbImage& picture, std::vector<uint8_t>& frame) = nullptr;
};

const VideoEncoding& video_encoding(Scaler scaler);

}  // namespace host
