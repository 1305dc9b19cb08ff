#include "animwrite/byte_run.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "anim/far_pointers.h"
#include "animwrite/far_view.h"

namespace animwrite {
namespace {

// A packet as the coder chooses it: the pixels [from, to), repeated or literal.
struct Packet {
    uint32_t from = 0;
    uint32_t to = 0;
    bool repeat = false;
};

constexpr uint32_t kRepeatCost = 2;  // size byte and value

// rest[i] is the cost in bytes (the count byte aside) of the cheapest coding of the
// pixels from i to the row's end. It never grows as i grows: cutting the first
// pixel off a coding of the pixels from i never makes it longer nor adds a packet.
// So the cheapest repeat from i reaches as far right as its run and its limit
// allow, and literals need only the smallest rest[j] + j over the 128 positions
// after i, kept in a deque. Ties go to the repeat and to the longer literal, so
// the packets come out longest first, read from the left.
struct RowCoder {
    std::vector<uint32_t> rest;
    std::vector<uint32_t> to;
    std::vector<uint8_t> repeat;
    std::vector<uint32_t> window;
    std::vector<Packet> packets;

    // The unlimited optimum; its packets, left to right, into packets.
    void solve(const uint8_t* row, uint32_t width) {
        rest.assign(width + 1, 0);
        to.assign(width + 1, 0);
        repeat.assign(width + 1, 0);
        window.assign(width + 1, 0);
        uint32_t head = 0, tail = 0;
        uint32_t run_end = width;
        auto key = [&](uint32_t j) { return uint64_t{rest[j]} + j; };
        for (uint32_t i = width; i-- > 0;) {
            if (i + 1 < width && row[i] != row[i + 1]) run_end = i + 1;
            const uint32_t j = std::min(run_end, i + kBrunMaxRepeat);
            const uint32_t repeat_cost = rest[j] + kRepeatCost;

            while (tail > head && key(window[tail - 1]) > key(i + 1)) --tail;
            window[tail++] = i + 1;
            while (window[head] > i + kBrunMaxLiteral) ++head;
            const uint32_t k = window[head];
            const uint32_t literal_cost = rest[k] + (k - i) + 1;

            if (repeat_cost <= literal_cost) {
                rest[i] = repeat_cost;
                to[i] = j;
                repeat[i] = 1;
            } else {
                rest[i] = literal_cost;
                to[i] = k;
                repeat[i] = 0;
            }
        }
        packets.clear();
        for (uint32_t i = 0; i < width; i = to[i]) packets.push_back({i, to[i], repeat[i] != 0});
    }

    // The optimum with at most max_packets packets, layer by layer: limited[k][i] is
    // the cheapest coding of the pixels from i on in at most k packets, which does
    // not grow with i either. False when the row cannot be covered so.
    bool solve_limited(const uint8_t* row, uint32_t width, uint32_t max_packets) {
        constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max() / 2;
        const uint32_t layers = std::min(max_packets, width);
        std::vector<uint32_t> below(width + 1, kNone), current(width + 1, kNone);
        // Per layer and position: 0 = as in the layer below, 1 = literal, 2 = repeat.
        std::vector<uint8_t> choice(size_t{layers + 1} * (width + 1), 0);
        std::vector<uint32_t> end(size_t{layers + 1} * (width + 1), 0);
        window.assign(width + 1, 0);
        below[width] = 0;
        auto key = [&](uint32_t j) { return uint64_t{below[j]} + j; };
        for (uint32_t layer = 1; layer <= layers; ++layer) {
            uint32_t head = 0, tail = 0;
            uint32_t run_end = width;
            current[width] = 0;
            const size_t base = size_t{layer} * (width + 1);
            for (uint32_t i = width; i-- > 0;) {
                if (i + 1 < width && row[i] != row[i + 1]) run_end = i + 1;
                uint32_t cost = below[i];
                uint8_t how = 0;
                uint32_t whither = i;

                const uint32_t j = std::min(run_end, i + kBrunMaxRepeat);
                if (below[j] != kNone && below[j] + kRepeatCost < cost) {
                    cost = below[j] + kRepeatCost;
                    how = 2;
                    whither = j;
                }
                while (tail > head && key(window[tail - 1]) > key(i + 1)) --tail;
                window[tail++] = i + 1;
                while (window[head] > i + kBrunMaxLiteral) ++head;
                const uint32_t k = window[head];
                if (below[k] != kNone && below[k] + (k - i) + 1 < cost) {
                    cost = below[k] + (k - i) + 1;
                    how = 1;
                    whither = k;
                }
                current[i] = cost;
                choice[base + i] = how;
                end[base + i] = whither;
            }
            std::swap(below, current);
        }
        if (below[0] == kNone) return false;
        packets.clear();
        uint32_t layer = layers;
        for (uint32_t i = 0; i < width; --layer) {
            const size_t at = size_t{layer} * (width + 1) + i;
            if (choice[at] == 0) continue;
            packets.push_back({i, end[at], choice[at] == 2});
            i = end[at];
        }
        return true;
    }
};

RowCoder& row_coder() {
    thread_local RowCoder coder;
    return coder;
}

}  // namespace

uint32_t brun_code_row(const uint8_t* row, uint32_t width, uint8_t* out, uint32_t max_packets) {
    if (width > max_packets * kBrunMaxLiteral) return 0;
    RowCoder& coder = row_coder();
    coder.solve(row, width);
    if (coder.packets.size() > max_packets && !coder.solve_limited(row, width, max_packets))
        return 0;
    uint32_t w = 0;
    out[w++] = static_cast<uint8_t>(coder.packets.size());
    for (const Packet& p : coder.packets) {
        const uint32_t length = p.to - p.from;
        if (p.repeat) {
            out[w++] = static_cast<uint8_t>(length);
            out[w++] = row[p.from];
        } else {
            out[w++] = static_cast<uint8_t>(-static_cast<int32_t>(length));
            std::memcpy(out + w, row + p.from, length);
            w += length;
        }
    }
    return w;
}

}  // namespace animwrite

pc::FarPtr brun_compress_screen(pc::FarPtr /*previous*/, pc::FarPtr now, pc::FarPtr out,
                                uint16_t width, uint16_t height) {
    animwrite::ReadView pixels(now, uint32_t{width} * height);
    animwrite::WriteView out_view(out, BRUN_BODY_LIMIT);
    uint8_t* body = out_view.data();
    std::vector<uint8_t> row(animwrite::brun_row_capacity(width));
    uint32_t total = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t length =
            animwrite::brun_code_row(pixels.data() + size_t{y} * width, width, row.data());
        if (length == 0 || total + length > BRUN_BODY_LIMIT) return pc::FarPtr{};
        std::memcpy(body + total, row.data(), length);
        total += length;
    }
    // The limit is even, so the pad byte always fits.
    if (total & 1u) body[total++] = 0;
    out_view.commit(total);
    return ptr_advance(out, total);
}
