#include "animwrite/colour_chunk.h"

#include <cstring>

#include "anim/blocks.h"
#include "anim/far_pointers.h"
#include "anim/screen.h"
#include "animwrite/far_view.h"
#include "animwrite/scan_kernels.h"
#include "base/little_endian.h"

namespace kernel = animwrite::kernel;

pc::FarPtr colour_chunk_full(pc::FarPtr dst, pc::FarPtr map) {
    auto& memory = pc::machine().memory();
    memory.write8(dst, 0x01);  // one packet
    memory.write8(ptr_add(dst, 1), 0x00);
    memory.write8(ptr_add(dst, 2), 0x00);  // skip 0
    memory.write8(ptr_add(dst, 3), 0x00);  // count 0: all 256 entries
    mem_copy_bytes(map, ptr_add(dst, 4), COLOUR_MAP_SIZE);
    return ptr_advance(dst, 4 + COLOUR_MAP_SIZE);
}

pc::FarPtr colour_chunk_delta(pc::FarPtr prev, pc::FarPtr map, pc::FarPtr dst, uint16_t colours) {
    uint32_t n = uint32_t{colours} * 3;
    animwrite::ReadView old_view(prev, n), new_view(map, n);
    const uint8_t* old = old_view.data();
    const uint8_t* now = new_view.data();

    // One word compare of the whole table first: unchanged colours cost one scan.
    const uint32_t word_bytes = n / 2 * 2;
    if (kernel::equal_prefix(old, now, word_bytes) == word_bytes) return ptr_add(dst, 2);

    // A packet costs two bytes and covers at least one entry; one pad byte at most.
    animwrite::WriteView out_view(dst, 2 + 5 * uint32_t{colours} + 1);
    uint8_t* out = out_view.data();
    uint32_t w = 2;
    uint32_t r = 0;  // read position in both tables
    uint16_t packets = 0;
    while (n > 0) {
        // Only whole unchanged entries are skipped.
        const uint32_t skip = kernel::equal_prefix(old + r, now + r, n) / 3;
        r += skip * 3;
        n -= skip * 3;
        if (n == 0) break;  // trailing unchanged entries make no packet
        out[w++] = static_cast<uint8_t>(skip);
        ++packets;

        // The run of changed entries: whole entries whose bytes all differ go by in
        // one scan; an entry changed in part is taken one at a time.
        uint32_t changed = 0;
        uint32_t q = r;
        uint32_t scan = n;
        for (;;) {
            const uint32_t d = kernel::differ_prefix(old + q, now + q, scan) / 3;
            changed += d;
            q += d * 3;
            scan -= d * 3;
            if (scan < 3) break;
            if (kernel::equal_prefix(old + q, now + q, 3) == 3) break;
            ++changed;
            q += 3;
            scan -= 3;
        }
        out[w++] = static_cast<uint8_t>(changed);  // 256 is written as 0
        std::memcpy(out + w, now + r, changed * 3);
        w += changed * 3;
        r += changed * 3;
        n -= changed * 3;
    }
    base::store_le16(out, static_cast<uint16_t>(packets));

    // PORT: the pad byte is whatever the buffer held; it is written as 0 so that
    // the same images always make the same file.
    const pc::FarPtr end = ptr_advance(dst, w);
    uint32_t written = w;
    if (pc::linear(end).value & 1u) out[written++] = 0;
    out_view.commit(written);
    return ptr_normalize_even(end);
}
