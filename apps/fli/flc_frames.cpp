#include "apps/fli/flc_frames.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>

#include "animwrite/byte_run.h"
#include "base/little_endian.h"
#include "flic/flic.h"

namespace fli {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A DELTA_FLC line's word that carries its last byte has top bits 10 (a skip of
// lines, written as its negative, has 11).
constexpr uint16_t kLastByte = 0x8000;
// A packet count word keeps its top two bits clear.
constexpr uint32_t kMaxLinePackets = 0x3FFF;
// A skip word holds -1 .. -16384 lines.
constexpr uint32_t kMaxSkipLines = 0x4000;
constexpr uint32_t kMaxColumnSkip = 255;
constexpr uint32_t kMaxLiteralWords = 127;
constexpr uint32_t kMaxRepeatWords = 128;

// One DELTA_FLC line as the shortest sequence of packets that writes every changed
// pixel in [0, end): each packet a column skip of 0..255 and a literal of 1..127
// words, a repeat of one word 1..128 times, or nothing (a skip past 255).
//
// cost[p] is the fewest bytes that code the pixels from p on with a packet starting
// at p. A packet's skip runs to the end of the unchanged pixels before it, or to one
// short of it so that its words start on the other parity: skipping less only
// copies unchanged pixels for nothing. Its data ends at a j of the start's parity,
// and the best j is the minimum of cost[j] + j (a literal) or of cost[j] (a repeat,
// over the run of equal words), which two windows per parity keep as p goes down.
class DeltaLine {
public:
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max() / 4;

    // The cheapest coding's bytes (packets only), kNone when none exists.
    uint32_t solve(const uint8_t* old, const uint8_t* now, uint32_t end) {
        end_ = end;
        const size_t n = size_t{end} + 1;
        cost_.assign(n, kNone);
        data_.assign(n, kNone);
        data_to_.assign(n, 0);
        data_repeat_.assign(n, 0);
        start_.assign(n, 0);
        empty_.assign(n, 0);
        unchanged_.assign(n, 0);
        words_.assign(n, 0);
        for (uint32_t x = end; x-- > 0;) unchanged_[x] = old[x] == now[x] ? unchanged_[x + 1] + 1 : 0;
        // words_[q]: the words from q on that equal the one at q, within end.
        for (uint32_t q = end; q-- > 0;) {
            if (q + 2 > end) continue;
            const bool same = q + 4 <= end && now[q] == now[q + 2] && now[q + 1] == now[q + 3];
            words_[q] = 1 + (same ? words_[q + 2] : 0);
        }
        std::deque<uint32_t> literal[2], repeat[2];
        auto literal_key = [&](uint32_t j) { return uint64_t{cost_[j]} + j; };
        cost_[end] = 0;
        for (uint32_t p = end; p-- > 0;) {
            const int parity = int(p & 1);
            if (p + 2 <= end) {
                const uint32_t j = p + 2;
                auto& lit = literal[parity];
                while (!lit.empty() && literal_key(lit.back()) >= literal_key(j)) lit.pop_back();
                lit.push_back(j);
                while (lit.front() > p + 2 * kMaxLiteralWords) lit.pop_front();
                auto& rep = repeat[parity];
                if (words_[p] == 1) rep.clear();  // the run of equal words starts again
                while (!rep.empty() && cost_[rep.back()] >= cost_[j]) rep.pop_back();
                rep.push_back(j);
                const uint32_t reach = p + 2 * std::min(kMaxRepeatWords, words_[p]);
                while (rep.front() > reach) rep.pop_front();
                const uint64_t literal_cost = literal_key(lit.front()) - p;
                const uint64_t repeat_cost = uint64_t{cost_[rep.front()]} + 2;
                if (repeat_cost <= literal_cost) {
                    data_[p] = uint32_t(std::min<uint64_t>(repeat_cost, kNone));
                    data_to_[p] = rep.front();
                    data_repeat_[p] = 1;
                } else {
                    data_[p] = uint32_t(std::min<uint64_t>(literal_cost, kNone));
                    data_to_[p] = lit.front();
                }
            }
            if (unchanged_[p] == end - p) {
                cost_[p] = 0;  // nothing left to write
                continue;
            }
            // The packet's header, then its data (or, past a skip of 255, none).
            uint32_t best = data_[p];
            uint32_t from = p;
            bool empty = false;
            if (unchanged_[p] > 0) {
                const uint32_t skip = std::min(kMaxColumnSkip, unchanged_[p]);
                from = p + skip;
                best = data_[from];
                if (cost_[from] < best) {
                    best = cost_[from];
                    empty = true;
                }
                if (data_[from - 1] < best) {
                    best = data_[from - 1];
                    from -= 1;
                    empty = false;
                }
            }
            cost_[p] = std::min(kNone, best + 2);
            start_[p] = from;
            empty_[p] = empty ? 1 : 0;
        }
        return cost_[0];
    }

    // The packets of the last solve, appended to out; returns their count.
    uint32_t write(const uint8_t* now, std::vector<uint8_t>& out) const {
        uint32_t packets = 0;
        uint32_t p = 0;
        while (p < end_ && cost_[p] != 0) {
            const uint32_t q = start_[p];
            out.push_back(uint8_t(q - p));
            ++packets;
            if (empty_[p]) {  // a skip of 255 and no data: the next packet skips on
                out.push_back(0);
                p = q;
                continue;
            }
            const uint32_t j = data_to_[q];
            const uint32_t words = (j - q) / 2;
            if (data_repeat_[q]) {
                out.push_back(uint8_t(-int32_t(words)));
                out.push_back(now[q]);
                out.push_back(now[q + 1]);
            } else {
                out.push_back(uint8_t(words));
                out.insert(out.end(), now + q, now + j);
            }
            p = j;
        }
        return packets;
    }

private:
    uint32_t end_ = 0;
    std::vector<uint32_t> cost_, data_, data_to_, start_, unchanged_, words_;
    std::vector<uint8_t> data_repeat_, empty_;
};

// The most bytes a BRUN body of the picture can be spared: its count bytes and a
// repeat for every 127 pixels, however the rows go.
uint64_t brun_lower_bound(uint32_t width, uint32_t height) {
    return uint64_t{height} * (1 + 2 * ((width + animwrite::kBrunMaxRepeat - 1) / animwrite::kBrunMaxRepeat));
}

void pad_even(std::vector<uint8_t>& chunk) {
    if (chunk.size() & 1) chunk.push_back(0);
}

// A chunk of type around body: its header and the body, an odd one padded.
void append_chunk(std::vector<uint8_t>& frame, uint16_t type, const std::vector<uint8_t>& body) {
    const size_t at = frame.size();
    frame.resize(at + flic::kChunkHeaderSize);
    frame.insert(frame.end(), body.begin(), body.end());
    if (body.size() & 1) frame.push_back(0);
    base::store_le32(frame.data() + at, uint32_t(frame.size() - at));
    base::store_le16(frame.data() + at + 4, type);
}

}  // namespace

void flc_colours(const std::array<uint8_t, 768>* previous, std::span<const uint8_t, 768> palette,
                 std::vector<uint8_t>& out) {
    const size_t count_at = out.size();
    put16(out, 0);
    uint16_t packets = 0;
    auto same = [&](size_t e) {
        return previous && std::equal(palette.begin() + 3 * e, palette.begin() + 3 * e + 3, previous->begin() + 3 * e);
    };
    size_t e = 0;
    size_t from = 0;  // where the skip of the next packet counts from
    while (e < 256) {
        if (same(e)) {
            ++e;
            continue;
        }
        size_t end = e;
        while (end < 256 && !same(end)) ++end;
        out.push_back(uint8_t(e - from));
        out.push_back(uint8_t(end - e));  // 256 entries are written as 0
        out.insert(out.end(), palette.begin() + 3 * e, palette.begin() + 3 * end);
        ++packets;
        e = from = end;
    }
    if (packets == 0) {
        out.resize(count_at);
        return;
    }
    base::store_le16(out.data() + count_at, packets);
}

bool flc_delta(const uint8_t* old, const uint8_t* now, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    put16(out, 0);
    DeltaLine full, short_of_last;
    uint32_t lines = 0;
    uint32_t skipped = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* o = old + size_t{y} * width;
        const uint8_t* n = now + size_t{y} * width;
        if (std::memcmp(o, n, width) == 0) {
            ++skipped;
            continue;
        }
        // An odd line's last pixel may go in a word of its own, ahead of the packets.
        const uint32_t words = full.solve(o, n, width);
        const bool last_changed = (width & 1) && o[width - 1] != n[width - 1];
        const uint32_t short_words = last_changed ? short_of_last.solve(o, n, width - 1) : DeltaLine::kNone;
        const bool by_last_byte = short_words != DeltaLine::kNone && short_words + 2 < words;
        if (!by_last_byte && words == DeltaLine::kNone) {
            out.resize(start);
            return false;
        }
        for (; skipped > 0; skipped -= std::min(skipped, kMaxSkipLines)) {
            put16(out, uint16_t(-int32_t(std::min(skipped, kMaxSkipLines))));
        }
        if (by_last_byte) put16(out, uint16_t(kLastByte | n[width - 1]));
        const size_t count_at = out.size();
        put16(out, 0);
        const uint32_t packets = (by_last_byte ? short_of_last : full).write(n, out);
        if (packets > kMaxLinePackets) {
            out.resize(start);
            return false;
        }
        base::store_le16(out.data() + count_at, uint16_t(packets));
        ++lines;
    }
    base::store_le16(out.data() + start, uint16_t(lines));
    return true;
}

void flc_brun(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
    std::vector<uint8_t> row(animwrite::brun_row_capacity(width));
    for (uint32_t y = 0; y < height; ++y) {
        // No bound on the packets but the row's pixels: the count byte is not read.
        const uint32_t length = animwrite::brun_code_row(pixels + size_t{y} * width, width, row.data(), width);
        out.insert(out.end(), row.begin(), row.begin() + length);
    }
}

std::vector<uint8_t> flc_frame(const FlcPicture* previous, const FlcPicture& now) {
    std::vector<uint8_t> frame(flic::kFrameHeaderSize, 0);
    uint16_t chunks = 0;

    std::array<uint8_t, 768> before{};
    if (previous) std::copy(previous->palette.begin(), previous->palette.end(), before.begin());
    std::vector<uint8_t> body;
    flc_colours(previous ? &before : nullptr, now.palette, body);
    if (!body.empty()) {
        append_chunk(frame, flic::kColor256, body);
        ++chunks;
    }

    const size_t pixels = size_t{now.width} * now.height;
    const bool changed =
        !previous || !std::equal(now.pixels.begin(), now.pixels.end(), previous->pixels.begin());
    if (changed) {
        // The shortest of the three codings; DELTA_FLC, then BRUN, where they tie.
        std::vector<uint8_t> best;
        uint16_t type = flic::kCopy;
        if (previous && flc_delta(previous->pixels.data(), now.pixels.data(), now.width, now.height, best)) {
            type = flic::kDeltaFlc;
        }
        if (type != flic::kDeltaFlc || best.size() > brun_lower_bound(now.width, now.height)) {
            std::vector<uint8_t> brun;
            flc_brun(now.pixels.data(), now.width, now.height, brun);
            pad_even(brun);
            if (type != flic::kDeltaFlc || brun.size() < best.size()) {
                best = std::move(brun);
                type = flic::kBrun;
            }
        }
        if (best.size() > pixels + (pixels & 1)) {
            best.assign(now.pixels.begin(), now.pixels.end());
            type = flic::kCopy;
        }
        append_chunk(frame, type, best);
        ++chunks;
    }

    base::store_le32(frame.data(), uint32_t(frame.size()));
    base::store_le16(frame.data() + 4, flic::kFrameMagic);
    base::store_le16(frame.data() + 6, chunks);
    return frame;
}

}  // namespace fli
