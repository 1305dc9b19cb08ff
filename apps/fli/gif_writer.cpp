#include "apps/fli/gif_writer.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace fli::gif {

namespace {

void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

constexpr int kCodeSize = 8;  // indices of 8 bits
constexpr uint32_t kClear = 1u << kCodeSize;
constexpr uint32_t kEnd = kClear + 1;
constexpr uint32_t kMaxBits = 12;
// The last code defined before the table counts as full, as giflib's encoder has
// it (its decoder, and every other, takes what that encoder writes).
constexpr uint32_t kFull = (1u << kMaxBits) - 1;

// When a full table is cleared: at once (window 0), or once the codes of the last
// window of pixels take more bits a pixel than factor times those before it.
struct ClearPolicy {
    uint32_t window = 0;
    double factor = 0;
};
constexpr ClearPolicy kPolicies[] = {{0, 0}, {512, 0.9}};

// A policy at work over one encoding: the bits a pixel from the last clear until
// the table filled, and those of the window of pixels since.
class Clearing {
public:
    Clearing(const ClearPolicy& policy, uint64_t bits) : policy_(policy), since_bits_(bits) {}
    void took(size_t pixels) {
        since_pixels_ += pixels;
        window_pixels_ += pixels;
    }
    void filled(uint64_t bits) {
        baseline_ = double(bits - since_bits_) / double(std::max<uint64_t>(since_pixels_, 1));
        window_bits_ = window_pixels_ = 0;
    }
    // A code of bits written to the full table: whether to clear it now.
    bool clear_after(uint64_t bits) {
        window_bits_ += bits;
        if (policy_.window != 0 && window_pixels_ < policy_.window) return false;
        const bool clear =
            policy_.window == 0 || double(window_bits_) > policy_.factor * baseline_ * double(window_pixels_);
        window_bits_ = window_pixels_ = 0;
        return clear;
    }
    void cleared(uint64_t bits) {
        since_bits_ = bits;
        since_pixels_ = 0;
    }

private:
    ClearPolicy policy_;
    uint64_t since_bits_ = 0, since_pixels_ = 0;
    uint64_t window_bits_ = 0, window_pixels_ = 0;
    double baseline_ = 0;
};

class Encoder {
public:
    // other: for each pixel the index that may stand for it as well (itself where
    // none may), or empty. A string goes on with whichever the code table has.
    std::vector<uint8_t> encode(std::span<const uint8_t> pixels, std::span<const uint8_t> other,
                                const ClearPolicy& policy) {
        begin();
        Clearing clearing(policy, written_bits_);
        if (!pixels.empty()) {
            uint32_t current = pixels[0];
            for (size_t i = 1; i < pixels.size(); ++i) {
                uint32_t k = pixels[i];
                clearing.took(1);
                if (!other.empty() && other[i] != k && (child_[current << kCodeSize | k] >> kMaxBits) != stamp_ &&
                    (child_[current << kCodeSize | other[i]] >> kMaxBits) == stamp_) {
                    k = other[i];
                }
                uint32_t& slot = child_[current << kCodeSize | k];
                if ((slot >> kMaxBits) == stamp_) {
                    current = slot & ((1u << kMaxBits) - 1);
                    continue;
                }
                const uint64_t before = written_bits_;
                output(current);
                current = k;
                if (next_ < kFull) {
                    slot = stamp_ << kMaxBits | next_++;
                    if (next_ == kFull) clearing.filled(written_bits_);
                } else if (clearing.clear_after(written_bits_ - before)) {
                    clear();
                    clearing.cleared(written_bits_);
                }
            }
            output(current);
        }
        return end();
    }

    // The same with each string chosen, of those the table holds from here, so that
    // it and the one after it reach furthest (flexible parsing); the table grows as
    // any decoder grows it, by the string written and the first index of the next,
    // which may be one it holds already, under a second code.
    std::vector<uint8_t> encode_flexible(std::span<const uint8_t> pixels, std::span<const uint8_t> other,
                                         const ClearPolicy& policy) {
        begin();
        Clearing clearing(policy, written_bits_);
        const size_t n = pixels.size();
        std::vector<uint32_t> codes;  // codes[l]: the code of the l + 1 pixels from here
        uint32_t last = kEnd;  // the code written before, while the table grows
        size_t i = 0;
        while (i < n) {
            // The string written before and the index this one starts with are the
            // next code, and this string may be it.
            const uint32_t first = start(pixels, other, i, last, codes);
            if (last != kEnd) {
                uint32_t& slot = child_[last << kCodeSize | first];
                if ((slot >> kMaxBits) != stamp_) slot = stamp_ << kMaxBits | next_;
                if (++next_ == kFull) clearing.filled(written_bits_);
            }
            walk_from(pixels, other, i, first, codes);
            size_t length = codes.size();
            if (i + length < n && length > 1) {
                size_t reach = length + longest(pixels, other, i + length);
                for (size_t l = length - 1; l >= 1; --l) {
                    const size_t r = l + longest(pixels, other, i + l);
                    if (r > reach) {
                        reach = r;
                        length = l;
                    }
                }
            }
            const uint64_t before = written_bits_;
            output(codes[length - 1]);
            i += length;
            clearing.took(length);
            last = next_ < kFull ? codes[length - 1] : kEnd;
            if (last == kEnd && i < n && clearing.clear_after(written_bits_ - before)) {
                clear();
                clearing.cleared(written_bits_);
            }
        }
        return end();
    }

private:
    // The index the table goes on with after code at pixel j: the pixel's own, or the
    // other one that may stand for it; kEnd for neither.
    uint32_t step(std::span<const uint8_t> pixels, std::span<const uint8_t> other, uint32_t code, size_t j,
                  uint32_t& next) const {
        for (const uint32_t k : {uint32_t(pixels[j]), other.empty() ? uint32_t(pixels[j]) : uint32_t(other[j])}) {
            const uint32_t slot = child_[code << kCodeSize | k];
            if ((slot >> kMaxBits) == stamp_) {
                next = slot & ((1u << kMaxBits) - 1);
                return k;
            }
        }
        return kEnd;
    }
    // The index the string from pixel i starts with, of the two that may stand there
    // the one whose string goes further once the code after last is made with it.
    uint32_t start(std::span<const uint8_t> pixels, std::span<const uint8_t> other, size_t i, uint32_t last,
                   std::vector<uint32_t>& codes) {
        const uint32_t own = pixels[i];
        if (other.empty() || other[i] == own) return own;
        size_t reach[2] = {0, 0};
        const uint32_t choices[2] = {own, other[i]};
        for (int c = 0; c < 2; ++c) {
            uint32_t* slot = last != kEnd ? &child_[last << kCodeSize | choices[c]] : nullptr;
            const uint32_t kept = slot ? *slot : 0;
            if (slot && (kept >> kMaxBits) != stamp_) *slot = stamp_ << kMaxBits | next_;
            walk_from(pixels, other, i, choices[c], codes);
            reach[c] = codes.size();
            if (slot) *slot = kept;
        }
        return reach[1] > reach[0] ? choices[1] : own;
    }
    void walk_from(std::span<const uint8_t> pixels, std::span<const uint8_t> other, size_t i, uint32_t first,
                   std::vector<uint32_t>& codes) const {
        codes.assign(1, first);
        uint32_t next = 0;
        for (size_t j = i + 1; j < pixels.size() && step(pixels, other, codes.back(), j, next) != kEnd; ++j) {
            codes.push_back(next);
        }
    }
    size_t longest(std::span<const uint8_t> pixels, std::span<const uint8_t> other, size_t i) const {
        if (i >= pixels.size()) return 0;
        size_t best = 0;
        for (const uint32_t first : {uint32_t(pixels[i]), other.empty() ? uint32_t(pixels[i]) : uint32_t(other[i])}) {
            uint32_t code = first, next = 0;
            size_t length = 1;
            for (size_t j = i + 1; j < pixels.size() && step(pixels, other, code, j, next) != kEnd; ++j, ++length) {
                code = next;
            }
            best = std::max(best, length);
        }
        return best;
    }

    void begin() {
        bytes_.clear();
        bits_ = 0;
        pending_ = 0;
        written_bits_ = 0;
        reset_table();
        output(kClear);
    }
    std::vector<uint8_t> end() {
        output(kEnd);
        if (bits_ > 0) bytes_.push_back(uint8_t(pending_));
        return bytes_;
    }
    void clear() {
        output(kClear);
        reset_table();
    }
    void reset_table() {
        next_ = kEnd + 1;
        width_ = kCodeSize + 1;
        if (++stamp_ >= (1u << (32 - kMaxBits))) {
            std::fill(child_.begin(), child_.end(), 0);
            stamp_ = 1;
        }
    }
    // A code at the width in use; the width grows as giflib's encoder grows it.
    void output(uint32_t code) {
        pending_ |= uint64_t(code) << bits_;
        bits_ += width_;
        written_bits_ += width_;
        while (bits_ >= 8) {
            bytes_.push_back(uint8_t(pending_));
            pending_ >>= 8;
            bits_ -= 8;
        }
        if (next_ >= (1u << width_) && width_ < kMaxBits) ++width_;
    }

    // For each code and next index, the code of that string, valid when its top
    // bits hold the current stamp.
    std::vector<uint32_t> child_ = std::vector<uint32_t>(size_t{1} << (kMaxBits + kCodeSize), 0);
    uint32_t stamp_ = 0;
    uint32_t next_ = 0;
    uint32_t width_ = 0;
    std::vector<uint8_t> bytes_;
    uint64_t pending_ = 0;
    uint32_t bits_ = 0;
    uint64_t written_bits_ = 0;
};

Encoder& encoder() {
    thread_local Encoder e;
    return e;
}

// A way of encoding: when the table is cleared, and greedy or flexible parsing.
// Flexible parsing is the shorter on most pictures, by about 1 %, but not on all.
struct Way {
    ClearPolicy policy;
    bool flexible = false;
};
// A frame's candidates at most: its indices, and two ways of leaving pixels as they were.
constexpr size_t kCandidatesMost = 3;
constexpr Way kWays[] = {{kPolicies[0], false}, {kPolicies[0], true}, {kPolicies[1], false}, {kPolicies[1], true}};

std::vector<uint8_t> encoded(std::span<const uint8_t> indices, std::span<const uint8_t> other, const Way& way) {
    return way.flexible ? encoder().encode_flexible(indices, other, way.policy)
                        : encoder().encode(indices, other, way.policy);
}

// The minimum code size, the codes in sub-blocks of 255 bytes at most, the terminator.
std::vector<uint8_t> in_blocks(std::span<const uint8_t> codes) {
    std::vector<uint8_t> out;
    out.reserve(codes.size() + codes.size() / 255 + 3);
    out.push_back(kCodeSize);
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), codes.begin() + long(at), codes.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

void put_table(std::vector<uint8_t>& out, std::span<const uint8_t, 768> palette) {
    out.insert(out.end(), palette.begin(), palette.end());
}

}  // namespace

void put_screen(std::vector<uint8_t>& out, int width, int height, std::span<const uint8_t, 768> palette) {
    const char* signature = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    put16(out, width);
    put16(out, height);
    out.push_back(0xF7);  // a global table of 2^8 entries, 8 bits a primary
    out.push_back(0);     // background
    out.push_back(0);     // pixel shape not given
    put_table(out, palette);
}

void put_loop(std::vector<uint8_t>& out) {
    const uint8_t loop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), std::begin(loop), std::end(loop));
}

void put_image(std::vector<uint8_t>& out, const Image& image) {
    // Graphic control: left in place (disposal 1), the delay, the transparent index.
    out.insert(out.end(), {0x21, 0xF9, 4, uint8_t(1 << 2 | (image.transparent ? 1 : 0))});
    put16(out, image.delay);
    out.push_back(image.transparent.value_or(0));
    out.push_back(0);
    out.push_back(0x2C);
    put16(out, image.left);
    put16(out, image.top);
    put16(out, image.width);
    put16(out, image.height);
    out.push_back(image.local ? 0x87 : 0x00);
    if (image.local) put_table(out, *image.local);
    out.insert(out.end(), image.data.begin(), image.data.end());
}

void put_trailer(std::vector<uint8_t>& out) { out.push_back(0x3B); }

ShortestLzw::ShortestLzw(unsigned threads, size_t most) {
    // Room for every encoding of the frames on their way, so that only taking waits.
    const size_t held = std::max<size_t>(1, most * kCandidatesMost * std::size(kWays) / std::max(1u, threads) + 1);
    for (unsigned i = 0; i < threads; ++i) {
        workers_.push_back(std::make_unique<host::WorkQueue<Job>>("fli-lzw", held, [](Job& job) { job(); }));
    }
}

unsigned ShortestLzw::threads_for_host() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // A core for the writer and three for the frames ahead (FramesAhead::workers_for).
    const unsigned ways = unsigned(kCandidatesMost * std::size(kWays));
    return cores > 4 ? std::min(ways, cores - 4) : 0;
}

ShortestLzw::Encoding ShortestLzw::start(std::span<const Indices> candidates) {
    // Every way of every candidate, each on the next thread in turn.
    Encoding encoding;
    for (const Indices& candidate : candidates) {
        for (const Way& way : kWays) {
            Job job([candidate, &way] { return encoded(candidate.pixels, candidate.other, way); });
            encoding.codes_.push_back(job.get_future());
            if (workers_.empty()) {
                job();
            } else {
                workers_[next_]->push(std::move(job));
                next_ = (next_ + 1) % workers_.size();
            }
        }
    }
    return encoding;
}

ShortestLzw::Shortest ShortestLzw::Encoding::take() {
    Shortest shortest;
    std::vector<uint8_t> best;
    for (size_t i = 0; i < codes_.size(); ++i) {
        std::vector<uint8_t> c = codes_[i].get();
        if (i == 0 || c.size() < best.size()) {
            best = std::move(c);
            shortest.which = i / std::size(kWays);
        }
    }
    codes_.clear();
    shortest.data = in_blocks(best);
    return shortest;
}

}  // namespace fli::gif
