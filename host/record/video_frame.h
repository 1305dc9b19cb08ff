// A picture as a video's frame, for the recorder's video and fli convert's: scaled
// to 4:3 by nearest pixels and turned into planar YUV 4:2:0 (BT.601, limited range,
// as ffmpeg takes RGB by default), once a picture, so that the encoder is handed
// frames it needs to convert no further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/screen/window_render.h"

namespace host {

constexpr int kVideoWidth = 640;
constexpr int kVideoHeight = 480;
constexpr std::size_t kVideoFrameBytes = std::size_t(kVideoWidth) * kVideoHeight * 3 / 2;

// frame becomes kVideoFrameBytes of a kVideoWidth x kVideoHeight picture.
void picture_to_frame(const RgbImage& picture, std::vector<uint8_t>& frame);

}  // namespace host
