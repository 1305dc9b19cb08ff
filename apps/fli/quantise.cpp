// The reduction of true-colour images to 256 colours, for fli encode. libimagequant
// chooses the palettes; without dithering each pixel then takes the entry that the
// display shows nearest to it, at the display's 6 bits a component, which is what a
// viewer sees (libimagequant's own remapping weighs colours by its own measure and
// knows nothing of the 6 bits).
#include "apps/fli/quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <dlfcn.h>

#include <cstdlib>

#include "anim/fli_format.h"

namespace fli {
namespace {


// A colour at the display's precision, 6 bits a component, as one 18-bit key.
uint32_t key6(const uint8_t* rgb) {
    return uint32_t(rgb[0] >> 2) << 12 | uint32_t(rgb[1] >> 2) << 6 | uint32_t(rgb[2] >> 2);
}

// The distinct 6-bit colours of true-colour images, while there are at most 256.
class ExactColours {
public:
    void add(std::span<const uint8_t> rgba) {
        if (!fits_) return;
        if (seen_.empty()) seen_.assign(1u << 18, 0);  // made when first needed
        for (size_t i = 0; i < rgba.size() / 4; ++i) {
            const uint32_t key = key6(rgba.data() + 4 * i);
            if (seen_[key]) continue;
            seen_[key] = 1;
            keys_.push_back(key);
            if (keys_.size() > 256) {
                fits_ = false;
                return;
            }
        }
    }
    bool fits() const { return fits_; }
    unsigned size() const { return unsigned(keys_.size()); }
    // None seen, the table kept for the next frame.
    void clear() {
        for (const uint32_t key : keys_) seen_[key] = 0;
        keys_.clear();
        fits_ = true;
    }
    // The palette, colours in key order, and each key's index.
    void palette(ColourMap& map, std::vector<uint8_t>& index) const {
        std::vector<uint32_t> sorted = keys_;
        std::sort(sorted.begin(), sorted.end());
        map.fill(0);
        index.assign(1u << 18, 0);
        for (size_t i = 0; i < sorted.size(); ++i) {
            map[3 * i] = static_cast<uint8_t>(sorted[i] >> 12);
            map[3 * i + 1] = static_cast<uint8_t>(sorted[i] >> 6 & 63);
            map[3 * i + 2] = static_cast<uint8_t>(sorted[i] & 63);
            index[sorted[i]] = static_cast<uint8_t>(i);
        }
    }

private:
    std::vector<uint8_t> seen_;
    std::vector<uint32_t> keys_;
    bool fits_ = true;
};

struct LiqDelete {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
template <class T>
using LiqPtr = std::unique_ptr<T, LiqDelete>;

// A 6-bit component as the display shows it at 8 bits.
constexpr int shown(int v) { return v << 2 | v >> 4; }

// The 6-bit component the display shows nearest to an 8-bit one.
uint8_t nearest6(uint8_t c) {
    const int v = c >> 2;
    // Truncation is nearest or one step low.
    return static_cast<uint8_t>(v < 63 && std::abs(shown(v + 1) - c) < std::abs(shown(v) - c) ? v + 1 : v);
}

ColourMap map_from_liq(const liq_palette* palette) {
    ColourMap map{};
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
        map[3 * i] = nearest6(palette->entries[i].r);
        map[3 * i + 1] = nearest6(palette->entries[i].g);
        map[3 * i + 2] = nearest6(palette->entries[i].b);
    }
    return map;
}

// Each colour to the entry of a palette that the display shows nearest to it (least
// squared distance in RGB): entries sorted by the sum of their components, searched
// outwards from the pixel's sum until the sums alone put an entry farther than the
// best found (a difference of sums s means a squared distance of at least s*s/3).
class Nearest {
public:
    Nearest(const ColourMap& map, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const int r = shown(map[3 * i]), g = shown(map[3 * i + 1]), b = shown(map[3 * i + 2]);
            entries_.push_back({r, g, b, r + g + b, uint8_t(i)});
        }
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.sum < b.sum; });
        for (int sum = 0, e = 0; sum < kSums; ++sum) {
            while (e < int(entries_.size()) && entries_[size_t(e)].sum < sum) ++e;
            first_at_least_[size_t(sum)] = e;
        }
        for (size_t at = 0; at < entries_.size(); ++at) position_[entries_[at].index] = int(at);
    }
    // The entry nearest to rgb; guess, an entry near it (a neighbour's), only makes
    // the search shorter: the sums rule out sooner what is farther.
    uint8_t operator()(const uint8_t* rgb, uint8_t guess) const {
        const int r = rgb[0], g = rgb[1], b = rgb[2], sum = r + g + b;
        int best = 3 * 255 * 255 + 1;  // farther than any colour, and 3 * best fits
        uint8_t index = 0;
        if (const Entry* e = entries_.empty() ? nullptr : &entries_[size_t(position_[guess])]; e && e->index == guess) {
            best = (e->r - r) * (e->r - r) + (e->g - g) * (e->g - g) + (e->b - b) * (e->b - b);
            index = guess;
        }
        const int n = int(entries_.size());
        // Whether an entry can still be nearer, by its sum; and if so, tried.
        auto try_entry = [&](const Entry& e) {
            if ((e.sum - sum) * (e.sum - sum) > 3 * best) return false;
            const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
            // Ties go to the lower index, whatever the order of the search.
            if (d < best || (d == best && e.index < index)) best = d, index = e.index;
            return true;
        };
        int up = first_at_least_[size_t(sum)], down = up - 1;
        while (up < n || down >= 0) {
            if (up < n && !try_entry(entries_[size_t(up++)])) up = n;
            if (down >= 0 && !try_entry(entries_[size_t(down--)])) down = -1;
        }
        return index;
    }

private:
    static constexpr int kSums = 3 * 255 + 1;
    struct Entry {
        int r, g, b, sum;
        uint8_t index;
    };
    std::vector<Entry> entries_;
    std::array<int, 256> position_{};  // where each index is in entries_
    std::array<int, kSums> first_at_least_{};
};

void remap_nearest(std::span<const uint8_t> rgba, std::span<uint8_t> pixels, const ColourMap& map, unsigned count) {
    const Nearest nearest(map, count);
    // The colours met so far with their entries, by a hash of the colour: a picture
    // holds far fewer colours than pixels.
    constexpr size_t kRemembered = 1 << 14;
    thread_local std::vector<uint64_t> remembered(kRemembered);
    std::fill(remembered.begin(), remembered.end(), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = rgba.data() + 4 * i;
        if (i > 0 && std::equal(p, p + 3, p - 4)) {
            pixels[i] = pixels[i - 1];
            continue;
        }
        // The colour, its entry, and a bit that the slot is taken.
        const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        uint64_t& slot = remembered[(colour * 0x9E3779B1u) >> 18];
        const uint64_t key = colour | uint64_t{1} << 24;
        if ((slot >> 8) == key) {
            pixels[i] = static_cast<uint8_t>(slot);
            continue;
        }
        pixels[i] = nearest(p, i > 0 ? pixels[i - 1] : 0);
        slot = key << 8 | pixels[i];
    }
}

void exact(std::span<const uint8_t> rgba, std::span<uint8_t> pixels, ColourMap& colours,
           const std::vector<uint8_t>& index, const ColourMap& map) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = index[key6(rgba.data() + 4 * i)];
    colours = map;
}

LiqPtr<liq_image> liq_image_of(liq_attr* attr, std::span<const uint8_t> rgba, int width) {
    const int height = int(rgba.size() / 4 / size_t(width));
    return LiqPtr<liq_image>(liq_image_create_rgba(attr, rgba.data(), width, height, 0));
}

// The squared error of indexed pixels against the image, as the display shows them.
uint64_t squared_error(std::span<const uint8_t> rgba, std::span<const uint8_t> pixels, const ColourMap& map) {
    uint64_t total = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const int e = shown(map[3 * size_t{pixels[i]} + k]) - rgba[4 * i + k];
            total += uint64_t(e * e);
        }
    }
    return total;
}

// Lloyd's steps on a whole palette: each entry that has pixels moves to their mean,
// the pixels to their nearest entry. Entries without pixels keep their colours.
void refine(std::span<const uint8_t> rgba, std::span<uint8_t> pixels, ColourMap& map, int steps) {
    remap_nearest(rgba, pixels, map, 256);
    for (int step = 0; step < steps; ++step) {
        std::array<uint64_t, 768> sum{};
        std::array<uint32_t, 256> members{};
        for (size_t i = 0; i < pixels.size(); ++i) {
            ++members[pixels[i]];
            for (int k = 0; k < 3; ++k) sum[3 * size_t{pixels[i]} + k] += rgba[4 * i + k];
        }
        for (size_t e = 0; e < 256; ++e) {
            if (members[e] == 0) continue;
            for (size_t k = 0; k < 3; ++k)
                map[3 * e + k] = nearest6(static_cast<uint8_t>((sum[3 * e + k] + members[e] / 2) / members[e]));
        }
        remap_nearest(rgba, pixels, map, 256);
    }
}

// Where the entries of a frame's palette (count of them, in map) go in the previous
// frame's: each takes the slot whose colour is nearest, nearest pairs first, so that
// a colour that stays keeps its index and one that drifts changes only its entry;
// the slots left over keep their colours. map becomes the frame's palette.
std::array<uint8_t, 256> align(const ColourMap& previous, ColourMap& map, unsigned count) {
    std::vector<uint32_t> pairs;  // distance, entry, slot
    pairs.reserve(size_t{count} * 256);
    for (unsigned i = 0; i < count; ++i) {
        for (unsigned j = 0; j < 256; ++j) {
            uint32_t d = 0;
            for (int k = 0; k < 3; ++k) {
                const int e = int(map[3 * i + k]) - int(previous[3 * j + k]);
                d += uint32_t(e * e);
            }
            pairs.push_back(d << 16 | i << 8 | j);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    std::array<uint8_t, 256> slot{};
    std::array<bool, 256> placed{}, taken{};
    ColourMap aligned = previous;
    for (const uint32_t pair : pairs) {
        const unsigned i = pair >> 8 & 0xFF, j = pair & 0xFF;
        if (placed[i] || taken[j]) continue;
        placed[i] = taken[j] = true;
        slot[i] = static_cast<uint8_t>(j);
        std::copy_n(map.begin() + 3 * i, 3, aligned.begin() + 3 * j);
    }
    map = aligned;
    return slot;
}

constexpr const char* kFailed = "the colour reduction failed";
constexpr const char* kNotWhole = "the colour reduction takes whole pictures only";

bool whole(std::span<const uint8_t> rgba, int width) {
    return width > 0 && !rgba.empty() && rgba.size() % (4 * size_t(width)) == 0;
}
constexpr int kSpeed = 7;
// Lloyd steps on the previous palette (bench_fli_colour --still): two make files 3%
// smaller than one, four only 1% more for a third more time.
constexpr int kRefineSteps = 2;

// libimagequant may run its loops on OpenMP threads, whose waits spin: on 12 frames
// (bench_fli_colour) they took 4 to 30 s of CPU time, as the machine was loaded, to
// save at most a third of one thread's 0.6 s. The runtime, when one is loaded, gets
// one thread for the calling thread's parallel regions, unless the user has set a
// number.
void one_thread() {
    if (std::getenv("OMP_NUM_THREADS")) return;
    using SetThreads = void (*)(int);
    if (void* set = ::dlsym(RTLD_DEFAULT, "omp_set_num_threads")) reinterpret_cast<SetThreads>(set)(1);
}

}  // namespace

struct Quantiser::State {
    QuantiseOptions options;
    LiqPtr<liq_attr> attr;
    LiqPtr<liq_histogram> histogram;
    LiqPtr<liq_result> result;
    ExactColours exact;
    ExactColours frame_colours;  // each frame's own, with one palette per frame
    ColourMap global_map{};
    std::vector<uint8_t> exact_index;
    bool have_previous = false;
    ColourMap previous{};  // the last frame's palette, with one palette per frame
};

Quantiser::Quantiser(const QuantiseOptions& options) : state_(std::make_unique<State>()) {
    state_->options = options;
    state_->attr.reset(liq_attr_create());
    if (state_->attr) {
        liq_set_max_colors(state_->attr.get(), 256);
        // Chosen by bench_fli_colour: at 8 most frames fall below ffmpeg's, 5 takes 1.7
        // times as long for a quarter of a decibel.
        liq_set_speed(state_->attr.get(), kSpeed);
        one_thread();
    }
}

Quantiser::~Quantiser() = default;

bool Quantiser::ok() const { return state_->attr != nullptr; }

std::string Quantiser::survey(std::span<const uint8_t> rgba, int width) {
    State& s = *state_;
    if (!whole(rgba, width)) return kNotWhole;
    if (s.options.per_frame_palette) return {};
    s.exact.add(rgba);
    if (!s.histogram) s.histogram.reset(liq_histogram_create(s.attr.get()));
    LiqPtr<liq_image> image = liq_image_of(s.attr.get(), rgba, width);
    if (!s.histogram || !image || liq_histogram_add_image(s.histogram.get(), s.attr.get(), image.get()) != LIQ_OK)
        return kFailed;
    return {};
}

std::string Quantiser::settle() {
    State& s = *state_;
    if (s.options.per_frame_palette || !s.histogram) return {};
    if (s.exact.fits()) {
        s.exact.palette(s.global_map, s.exact_index);
        return {};
    }
    liq_result* result = nullptr;
    if (liq_histogram_quantize(s.histogram.get(), s.attr.get(), &result) != LIQ_OK) return kFailed;
    s.result.reset(result);
    liq_set_dithering_level(result, s.options.dither ? 1.0f : 0.0f);
    // Taken before any remapping, so that every frame's indices mean the same.
    s.global_map = map_from_liq(liq_get_palette(result));
    return {};
}

std::string Quantiser::reduce(std::span<const uint8_t> rgba, int width, std::span<uint8_t> pixels,
                              ColourMap& colours) {
    State& s = *state_;
    if (!whole(rgba, width) || pixels.size() * 4 != rgba.size()) return kNotWhole;
    const bool per_frame = s.options.per_frame_palette;
    if (!per_frame && s.exact.fits()) {
        exact(rgba, pixels, colours, s.exact_index, s.global_map);
        return {};
    }
    if (!per_frame) {
        if (!s.options.dither) {
            remap_nearest(rgba, pixels, s.global_map, liq_get_palette(s.result.get())->count);
        } else {
            LiqPtr<liq_image> image = liq_image_of(s.attr.get(), rgba, width);
            if (!image || liq_write_remapped_image(s.result.get(), image.get(), pixels.data(), pixels.size()) != LIQ_OK)
                return kFailed;
        }
        colours = s.global_map;
        return {};
    }
    // The frame's own palette, and pixels in its indices.
    ColourMap map{};
    unsigned count = 0;
    ExactColours& own = s.frame_colours;
    own.clear();
    own.add(rgba);
    if (own.fits()) {
        std::vector<uint8_t> index;
        own.palette(map, index);
        count = own.size();
        exact(rgba, pixels, map, index, map);
    } else {
        LiqPtr<liq_image> image = liq_image_of(s.attr.get(), rgba, width);
        liq_result* r = nullptr;
        if (!image || liq_image_quantize(image.get(), s.attr.get(), &r) != LIQ_OK) return kFailed;
        LiqPtr<liq_result> result(r);
        if (!s.options.dither) {
            map = map_from_liq(liq_get_palette(r));
            count = liq_get_palette(r)->count;
            remap_nearest(rgba, pixels, map, count);
            // The previous palette, refined on this frame, when it comes as close: the
            // colours that stay keep their entries and their pixels their indices,
            // where a fresh palette would move most of them.
            if (s.have_previous) {
                ColourMap refined = s.previous;
                std::vector<uint8_t> kept(pixels.size());
                refine(rgba, kept, refined, kRefineSteps);
                if (squared_error(rgba, kept, refined) <= squared_error(rgba, pixels, map)) {
                    std::copy(kept.begin(), kept.end(), pixels.begin());
                    s.previous = refined;
                    colours = refined;
                    return {};
                }
            }
        } else {
            liq_set_dithering_level(r, 1.0f);
            if (liq_write_remapped_image(r, image.get(), pixels.data(), pixels.size()) != LIQ_OK) return kFailed;
            // A frame's own palette is final after its remapping.
            map = map_from_liq(liq_get_palette(r));
            count = liq_get_palette(r)->count;
        }
    }
    if (s.have_previous) {
        const std::array<uint8_t, 256> slot = align(s.previous, map, count);
        for (uint8_t& p : pixels) p = slot[p];
    }
    s.previous = map;
    s.have_previous = true;
    colours = map;
    return {};
}

}  // namespace fli
