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

// Most runs are a few pixels: up to 16 are moved in place rather than through a
// call, as two pieces of a fixed width that may overlap, every byte loaded before
// any is stored (so they move as memmove moves them).
template <std::size_t W>
inline void move_pair(uint8_t* to, const uint8_t* from, std::size_t n) {
    uint8_t head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
}

inline void move_bytes(uint8_t* to, const uint8_t* from, std::size_t n) {
    if (n >= 8 && n <= 16) return move_pair<8>(to, from, n);
    if (n >= 4 && n < 8) return move_pair<4>(to, from, n);
    if (n >= 2 && n < 4) return move_pair<2>(to, from, n);
    if (n == 1) {
        *to = *from;
        return;
    }
    if (n > 16) std::memmove(to, from, n);
}

inline void fill_bytes(uint8_t* to, uint8_t value, std::size_t n) {
    if (n <= 16) {
        const uint8_t pattern[16] = {value, value, value, value, value, value, value, value,
                                     value, value, value, value, value, value, value, value};
        move_bytes(to, pattern, n);
        return;
    }
    std::memset(to, value, n);
}

// A run of pixels at pos, clipped to the image.
// KEPT: runs past column 319 land in the next row, as the original's string moves
// put them (DecodeTest.PacketsPastColumn319LandInTheNextRow).
inline void put_run(std::span<uint8_t> image, std::size_t pos, const uint8_t* from,
                    std::size_t n) {
    if (pos >= image.size()) return;
    move_bytes(image.data() + pos, from, std::min(n, image.size() - pos));
}

inline void fill_run(std::span<uint8_t> image, std::size_t pos, uint8_t value, std::size_t n) {
    if (pos >= image.size()) return;
    fill_bytes(image.data() + pos, value, std::min(n, image.size() - pos));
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
