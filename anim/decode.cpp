// Frame decoding. The target's pixels and the frame's body are turned into host
// views once, bounds-checked, and every chunk is decoded on those views: reads stop
// at the end of the chunk's body (or the frame's), writes at the end of the image.
#include "anim/decode.h"

#include <algorithm>
#include <cstring>

#include "anim/display.h"
#include "anim/fli_format.h"
#include "anim/screen.h"
#include "base/little_endian.h"
#include "pc/core/machine.h"

namespace {

// A run of pixels at pos, clipped to the image.
// KEPT: runs past column 319 land in the next row, as the original's string moves
// put them (DecodeTest.PacketsPastColumn319LandInTheNextRow).
inline void put_run(std::span<uint8_t> image, std::size_t pos, const uint8_t* from,
                    std::size_t n) {
    if (pos >= image.size()) return;
    std::memmove(image.data() + pos, from, std::min(n, image.size() - pos));
}

inline void fill_run(std::span<uint8_t> image, std::size_t pos, uint8_t value, std::size_t n) {
    if (pos >= image.size()) return;
    std::memset(image.data() + pos, value, std::min(n, image.size() - pos));
}

// KEPT: the row loops count down after each row, so a count of 0 runs 65,536 rows;
// the image ends them after row 199 (DecodeTest.OutOfRangeLineDataIsClipped).
inline uint32_t rows_to_run(uint16_t count) { return count == 0 ? 65'536u : count; }

std::span<uint8_t> image_view(pc::FarPtr pixels) {
    return pc::machine().memory().bytes_within(pixels, SCREEN_PIXELS);
}

std::span<const uint8_t> body_view(pc::FarPtr body, uint32_t length) {
    return std::as_const(pc::machine().memory()).bytes_within(body, length);
}

}  // namespace

// PORT: line data that runs out of its body stops the chunk; what it wrote stays.
void brun_decode_lines(std::span<const uint8_t> body, std::span<uint8_t> image, uint16_t rows) {
    if (image.size() > SCREEN_PIXELS) image = image.first(SCREEN_PIXELS);
    const std::size_t end = body.size();
    const uint8_t* const b = body.data();
    std::size_t at = 0;
    std::size_t row_start = 0;
    for (uint32_t left = rows_to_run(rows); left > 0; --left, row_start += SCREEN_STRIDE) {
        if (row_start >= image.size() || at >= end) return;
        uint32_t packets = b[at++];
        std::size_t pos = row_start;
        while (packets-- > 0) {
            if (at >= end) return;
            const auto size = static_cast<int8_t>(b[at++]);
            if (size >= 0) {
                if (at >= end) return;
                fill_run(image, pos, b[at++], static_cast<std::size_t>(size));
                pos += static_cast<std::size_t>(size);
            } else {
                const auto n = static_cast<std::size_t>(-size);
                const std::size_t have = std::min(n, end - at);
                put_run(image, pos, b + at, have);
                if (have < n) return;
                at += n;
                pos += n;
            }
        }
    }
}

void lc_decode_lines(std::span<const uint8_t> body, std::span<uint8_t> image) {
    if (image.size() > SCREEN_PIXELS) image = image.first(SCREEN_PIXELS);
    const std::size_t end = body.size();
    if (end < 4) return;
    const uint8_t* const b = body.data();
    const uint16_t first_line = base::load_le16(b);
    const uint16_t line_count = base::load_le16(b + 2);
    std::size_t at = 4;
    std::size_t row_start = std::size_t{first_line} * SCREEN_STRIDE;
    for (uint32_t left = rows_to_run(line_count); left > 0; --left, row_start += SCREEN_STRIDE) {
        if (row_start >= image.size() || at >= end) return;
        uint32_t packets = b[at++];
        std::size_t pos = row_start;
        while (packets-- > 0) {
            if (end - at < 2) return;
            pos += b[at++];
            const auto size = static_cast<int8_t>(b[at++]);
            if (size >= 0) {
                const auto n = static_cast<std::size_t>(size);
                const std::size_t have = std::min(n, end - at);
                put_run(image, pos, b + at, have);
                if (have < n) return;
                at += n;
                pos += n;
            } else {
                if (at >= end) return;
                const auto n = static_cast<std::size_t>(-size);
                fill_run(image, pos, b[at++], n);
                pos += n;
            }
        }
    }
}

void brun_decode_lines(pc::FarPtr body, pc::FarPtr target, uint16_t rows) {
    brun_decode_lines(body_view(body, MAX_FRAME_BODY), image_view(target), rows);
}

void lc_decode_lines(pc::FarPtr body, pc::FarPtr target) {
    lc_decode_lines(body_view(body, MAX_FRAME_BODY), image_view(target));
}

void anim_decode_frame(pc::FarPtr screen, pc::FarPtr frame_header, pc::FarPtr body,
                       uint16_t hardware) {
    const FrameHeader frame = frame_header_load(frame_header);
    const Screen target = screen_load(screen);
    if (hardware != 0) wait_retrace_start();

    // The body is the frame's size - 16 bytes; a frame body lives in one block.
    const uint32_t length =
        frame.size > FRAME_HEADER_SIZE ? std::min(frame.size - FRAME_HEADER_SIZE, MAX_FRAME_BODY) : 0;
    const std::span<const uint8_t> frame_body = body_view(body, length);
    const std::span<uint8_t> image = image_view(target.pixels);

    std::size_t at = 0;
    for (int16_t i = 0; i < frame.chunks; ++i) {
        if (frame_body.size() - at < CHUNK_HEADER_SIZE) return;
        const ChunkHeader chunk = chunk_header_from_bytes(frame_body.subspan(at, CHUNK_HEADER_SIZE));
        // PORT: a chunk shorter than its header cannot be stepped over: the rest of
        // the frame is lost (DecodeTest.ChunkSizesThatLie).
        if (chunk.size < CHUNK_HEADER_SIZE) return;
        const std::size_t room = frame_body.size() - at;
        const bool cut = chunk.size > room;
        const std::size_t chunk_length = cut ? room : chunk.size;
        const auto data = frame_body.subspan(at + CHUNK_HEADER_SIZE, chunk_length - CHUNK_HEADER_SIZE);
        switch (chunk.type) {
            case FLI_COLOR:
                if (hardware != 0) dac_apply_colour_chunk(data);
                cmap_apply_colour_chunk(data, target.colour_map);
                break;
            case FLI_LC: lc_decode_lines(data, image); break;
            case FLI_BLACK: std::fill(image.begin(), image.end(), uint8_t{0}); break;
            case FLI_BRUN:
                brun_decode_lines(data, image, static_cast<uint16_t>(target.height));
                break;
            case FLI_COPY: put_run(image, 0, data.data(), std::min<std::size_t>(data.size(), SCREEN_PIXELS)); break;
            default: break;  // other types are passed over by their size
        }
        // PORT: a chunk that runs past the body is decoded up to the body's end and
        // has nothing behind it.
        if (cut) return;
        at += chunk_length;
    }
}
