#include "animwrite/line_delta.h"

#include <algorithm>
#include <cstring>

#include "anim/far_pointers.h"
#include "animwrite/far_view.h"
#include "animwrite/scan_kernels.h"
#include "base/little_endian.h"

namespace kernel = animwrite::kernel;


namespace animwrite {

uint32_t lc_code_line(const uint8_t* old, const uint8_t* now, uint8_t* out, uint32_t width) {
    uint32_t w = 1;  // behind the packet count
    uint32_t r = 0;
    uint32_t left = width;
    uint8_t packets = 0;
    while (left > 0) {
        uint32_t skip = kernel::equal_prefix(old + r, now + r, left);
        left -= skip;
        if (left == 0) break;  // trailing unchanged pixels make no packet
        // KEPT: a skip byte holds 255 at most, so a longer skip copies the 256th
        // pixel although it is unchanged (LineDelta.LongSkipCopiesPixel256).
        while (skip >= 256) {
            out[w++] = 255;
            out[w++] = 1;
            out[w++] = now[r + 255];
            r += 256;
            skip -= 256;
            ++packets;
        }
        out[w++] = static_cast<uint8_t>(skip);
        r += skip;
        ++packets;

        if (left <= 4) {  // a short tail goes out whole, unchanged pixels and all
            out[w++] = static_cast<uint8_t>(left);
            std::memcpy(out + w, now + r, left);
            w += left;
            break;
        }
        const uint32_t lim = std::min<uint32_t>(left, 127);
        uint32_t run = kernel::run_length(now + r, lim);
        if (run >= 4) {
            // The repeat stops before four or more unchanged pixels, which the next
            // packet skips.
            run = std::min(run, kernel::changed_span(old + r, now + r, run, 4));
            out[w++] = static_cast<uint8_t>(-static_cast<int32_t>(run));
            out[w++] = now[r];
            r += run;
            left -= run;
        } else {
            // Unchanged stretches of one or two pixels are copied along; the literal
            // ends before three unchanged or four equal pixels.
            const uint32_t span = kernel::changed_span(old + r, now + r, lim, 3);
            const uint32_t lit = kernel::identical_run(now + r, span, 4);
            out[w++] = static_cast<uint8_t>(lit);
            std::memcpy(out + w, now + r, lit);
            w += lit;
            r += lit;
            left -= lit;
        }
    }
    out[0] = packets;
    return w;
}

}  // namespace animwrite

pc::FarPtr lc_compress_line(pc::FarPtr old, pc::FarPtr now, pc::FarPtr out, uint16_t width) {
    animwrite::ReadView old_view(old, width), new_view(now, width);
    animwrite::WriteView out_view(out, animwrite::lc_line_capacity(width));
    const uint32_t written =
        animwrite::lc_code_line(old_view.data(), new_view.data(), out_view.data(), width);
    out_view.commit(written);
    return ptr_advance(out, written);
}

pc::FarPtr lc_compress_screen(pc::FarPtr old, pc::FarPtr now, pc::FarPtr out, uint16_t width,
                              uint16_t height) {
    const uint32_t total_pixels = uint32_t{width} * height;
    animwrite::ReadView old_view(old, total_pixels), new_view(now, total_pixels);
    const uint8_t* o = old_view.data();
    const uint8_t* n = new_view.data();
    // Lines are compared as width / 2 words.
    const uint32_t compared = width / 2u * 2u;
    auto identical = [&](uint32_t line) {
        const uint32_t at = line * width;
        return std::memcmp(o + at, n + at, compared) == 0;
    };

    uint32_t first = 0;
    while (first < height && identical(first)) ++first;
    if (first == height) return ptr_add(out, 2);

    // The line data stops at the first line that takes it to the limit.
    const uint32_t capacity = 4 + LC_BODY_LIMIT + animwrite::lc_line_capacity(width) + 1;
    animwrite::WriteView out_view(out, capacity);
    uint8_t* body = out_view.data();
    base::store_le16(body, static_cast<uint16_t>(first));

    // PORT: the write position is carried as a byte count from out rather than a
    // far pointer normalised after each line; the linear addresses are the same.
    uint32_t w = 4;
    uint32_t total = 0;
    uint32_t last_changed = 0;
    const uint32_t lines = height - first;
    for (uint32_t i = 1; i <= lines; ++i) {
        const uint32_t line = first + i - 1;
        uint32_t written;
        if (identical(line)) {
            body[w] = 0;
            written = 1;
        } else {
            const uint32_t at = line * width;
            written = animwrite::lc_code_line(o + at, n + at, body + w, width);
            last_changed = i;
        }
        w += written;
        total += written;
        if (total >= LC_BODY_LIMIT) return pc::FarPtr{};
    }
    base::store_le16(body + 2, static_cast<uint16_t>(last_changed));
    // The identical lines after the last changed one are taken back off.
    w -= lines - last_changed;

    // PORT: the pad byte of an odd body is written as 0 (the reader ignores it).
    const pc::FarPtr end = ptr_advance(out, w);
    uint32_t written = w;
    if (ptr_linear(end) & 1u) body[written++] = 0;
    out_view.commit(written);
    return ptr_normalize_even(end);
}
