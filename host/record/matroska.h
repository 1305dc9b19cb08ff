// A Matroska stream of raw frames, the simplest carrier of a time for each frame on
// a pipe: ffmpeg reads it as it comes, so that only pictures that change are sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace host {

// The stream's start: one video track of uncompressed frames of width x height laid
// out as raw_format names them ("I420": planar YUV 4:2:0; "RGB\x18": RGB24), its
// times in milliseconds, in a segment of a size not known.
std::vector<uint8_t> matroska_stream_header(int width, int height, std::string_view raw_format);
// A cluster of one key frame at ms: all but the frame's frame_bytes, which follow.
std::vector<uint8_t> matroska_frame_header(uint64_t ms, std::size_t frame_bytes);

}  // namespace host
