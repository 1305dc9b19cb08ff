// The reduction of true-colour images to 256 colours, for fli encode. libimagequant
// chooses the palettes; without dithering each pixel then takes the entry that the
// display shows nearest to it, at the display's 6 bits a component, which is what a
// viewer sees (libimagequant's own remapping weighs colours by its own measure and
// knows nothing of the 6 bits).
#include "apps/fli/quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <utility>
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
// squared distance in RGB, ties to the lower index). The colour cube is cut into
// cells of 8 levels a side; when a colour first falls in a cell, the cell gets its
// candidates: the entries that can be nearest to some colour in it, those no
// farther from the cell at their nearest than some entry is at its farthest. A
// colour then looks among its cell's candidates alone. A cell's candidates are
// among those of the cell of 16 levels a side that holds it (no entry comes nearer
// to the small cell than to the large one, and none lies farther from it at its
// farthest), so a small cell looks through those alone.
class Nearest {
public:
    void reset(const ColourMap& map, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            shown_.r[i] = shown(map[3 * i]);
            shown_.g[i] = shown(map[3 * i + 1]);
            shown_.b[i] = shown(map[3 * i + 2]);
        }
        all_.resize(count);
        for (unsigned i = 0; i < count; ++i) all_[i] = uint16_t(i);
        large_.reset();
        small_.reset();
    }
    uint8_t operator()(const uint8_t* rgb) {
        const int r = rgb[0], g = rgb[1], b = rgb[2];
        const std::span<const uint16_t> candidates =
            small_.list(r, g, b, shown_, [&] { return large_.list(r, g, b, shown_, [&] { return std::span<const uint16_t>(all_); }); });
        const auto& [r_, g_, b_] = shown_;
        int best = INT32_MAX;
        uint8_t index = 0;
        // In index order, so the first of equal distances is the lowest index.
        for (const uint16_t e : candidates) {
            const int d = (r_[e] - r) * (r_[e] - r) + (g_[e] - g) * (g_[e] - g) + (b_[e] - b) * (b_[e] - b);
            if (d < best) best = d, index = uint8_t(e);
        }
        return index;
    }

private:
    // The entries' colours as the display shows them.
    struct Shown {
        std::array<int, 256> r{}, g{}, b{};
    };

    // The candidates of cells of one size, each made when a colour first falls in it.
    template <int kBits>
    class Cells {
    public:
        void reset() {
            // Made when first needed, and kept for the next palette.
            if (start_.empty()) start_.assign(kCells, kNotBuilt);
            for (const uint32_t c : built_) start_[c] = kNotBuilt;
            built_.clear();
            candidates_.clear();
        }
        // The candidates of the cell that holds (r, g, b), taken from those that
        // wider() gives when the cell has none yet.
        template <class Wider>
        std::span<const uint16_t> list(int r, int g, int b, const Shown& shown, Wider wider) {
            const uint32_t cell = uint32_t(r >> kShift) << (2 * kBits) | uint32_t(g >> kShift) << kBits |
                                  uint32_t(b >> kShift);
            if (start_[cell] == kNotBuilt) build(cell, shown, wider());
            const uint32_t from = start_[cell];
            return {candidates_.data() + from + 1, candidates_[from]};
        }

    private:
        static constexpr int kShift = 8 - kBits;
        static constexpr uint32_t kCells = 1u << (3 * kBits);
        static constexpr uint32_t kNotBuilt = UINT32_MAX;

        void build(uint32_t cell, const Shown& shown, std::span<const uint16_t> from) {
            constexpr int kSpan = (1 << kShift) - 1;
            const int lr = int(cell >> (2 * kBits)) << kShift, lg = int(cell >> kBits & ((1 << kBits) - 1)) << kShift,
                      lb = int(cell & ((1 << kBits) - 1)) << kShift;
            const auto& [r_, g_, b_] = shown;
            // The nearest and the farthest each entry lies from the cell's levels [lo, lo + span] on each axis,
            // without a branch, so that the loop runs on vectors.
            std::array<int, 256> nearest{}, farthest{};
            for (size_t k = 0; k < from.size(); ++k) {
                const int e = from[k];
                const int nr = std::max(lr - r_[e], 0) + std::max(r_[e] - lr - kSpan, 0);
                const int ng = std::max(lg - g_[e], 0) + std::max(g_[e] - lg - kSpan, 0);
                const int nb = std::max(lb - b_[e], 0) + std::max(b_[e] - lb - kSpan, 0);
                const int fr = std::max(r_[e] - lr, lr + kSpan - r_[e]);
                const int fg = std::max(g_[e] - lg, lg + kSpan - g_[e]);
                const int fb = std::max(b_[e] - lb, lb + kSpan - b_[e]);
                nearest[k] = nr * nr + ng * ng + nb * nb;
                farthest[k] = fr * fr + fg * fg + fb * fb;
            }
            int bound = INT32_MAX;
            for (size_t k = 0; k < from.size(); ++k) bound = std::min(bound, farthest[k]);
            // The cell's list: its length, then its entries.
            start_[cell] = uint32_t(candidates_.size());
            built_.push_back(cell);
            candidates_.push_back(0);
            for (size_t k = 0; k < from.size(); ++k) {
                if (nearest[k] <= bound) candidates_.push_back(from[k]);
            }
            candidates_[start_[cell]] = uint16_t(candidates_.size() - start_[cell] - 1);
        }

        std::vector<uint32_t> start_;  // where each cell's list starts in candidates_, or kNotBuilt
        std::vector<uint32_t> built_;  // the cells that have lists
        std::vector<uint16_t> candidates_;
    };

    Shown shown_;
    std::vector<uint16_t> all_;  // every entry, the widest list
    Cells<4> large_;
    Cells<5> small_;
};

void remap_nearest(std::span<const uint8_t> rgba, std::span<uint8_t> pixels, const ColourMap& map, unsigned count) {
    thread_local Nearest nearest;
    nearest.reset(map, count);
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
        pixels[i] = nearest(p);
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

// Keys below 2^30 in ascending order: three passes of a radix sort by 10 bits,
// where a comparison sort of a palette's 65,536 pairs takes ten times as long.
void sort_keys(std::vector<uint32_t>& keys) {
    constexpr int kDigit = 10;
    std::vector<uint32_t> other(keys.size());
    for (int shift = 0; shift < 3 * kDigit; shift += kDigit) {
        std::array<uint32_t, 1u << kDigit> start{};
        for (const uint32_t k : keys) ++start[k >> shift & ((1u << kDigit) - 1)];
        uint32_t at = 0;
        for (uint32_t& s : start) at += std::exchange(s, at);
        for (const uint32_t k : keys) other[start[k >> shift & ((1u << kDigit) - 1)]++] = k;
        keys.swap(other);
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
    sort_keys(pairs);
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
// one thread for the calling thread's parallel regions (each thread has its own
// setting), unless the user has set a number.
void one_thread() {
    if (std::getenv("OMP_NUM_THREADS")) return;
    using SetThreads = void (*)(int);
    static const auto set = reinterpret_cast<SetThreads>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (set) set(1);
}
}  // namespace

struct Quantiser::State {
    QuantiseOptions options;
    LiqPtr<liq_attr> attr;
    LiqPtr<liq_histogram> histogram;
    LiqPtr<liq_result> result;
    ExactColours exact;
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

std::unique_ptr<Quantiser::FramePalette> Quantiser::frame_palette(std::span<const uint8_t> rgba, int width) const {
    const State& s = *state_;
    auto own = std::make_unique<FramePalette>();
    if (!s.options.per_frame_palette) return own;
    if (!whole(rgba, width)) {
        own->error = kNotWhole;
        return own;
    }
    own->pixels.resize(rgba.size() / 4);
    thread_local ExactColours colours;
    colours.clear();
    colours.add(rgba);
    if (colours.fits()) {
        std::vector<uint8_t> index;
        colours.palette(own->map, index);
        own->count = colours.size();
        exact(rgba, own->pixels, own->map, index, own->map);
        return own;
    }
    // Each thread's own settings: libimagequant is not asked to share them.
    one_thread();
    LiqPtr<liq_attr> attr(liq_attr_copy(s.attr.get()));
    LiqPtr<liq_image> image = attr ? liq_image_of(attr.get(), rgba, width) : nullptr;
    liq_result* r = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &r) != LIQ_OK) {
        own->error = kFailed;
        return own;
    }
    LiqPtr<liq_result> result(r);
    if (!s.options.dither) {
        own->map = map_from_liq(liq_get_palette(r));
        own->count = liq_get_palette(r)->count;
        remap_nearest(rgba, own->pixels, own->map, own->count);
        own->may_refine = true;
        own->squared_error = squared_error(rgba, own->pixels, own->map);
        return own;
    }
    liq_set_dithering_level(r, 1.0f);
    if (liq_write_remapped_image(r, image.get(), own->pixels.data(), own->pixels.size()) != LIQ_OK) {
        own->error = kFailed;
        return own;
    }
    // A frame's own palette is final after its remapping.
    own->map = map_from_liq(liq_get_palette(r));
    own->count = liq_get_palette(r)->count;
    return own;
}

std::string Quantiser::reduce(std::span<const uint8_t> rgba, int width, std::span<uint8_t> pixels, ColourMap& colours) {
    return reduce(rgba, width, frame_palette(rgba, width), pixels, colours);
}

std::string Quantiser::reduce(std::span<const uint8_t> rgba, int width, std::unique_ptr<FramePalette> own,
                              std::span<uint8_t> pixels,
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
    if (!own->error.empty()) return own->error;
    ColourMap map = own->map;
    std::copy(own->pixels.begin(), own->pixels.end(), pixels.begin());
    // The previous palette, refined on this frame, when it comes as close: the
    // colours that stay keep their entries and their pixels their indices, where a
    // fresh palette would move most of them.
    if (own->may_refine && s.have_previous) {
        ColourMap refined = s.previous;
        std::vector<uint8_t> kept(pixels.size());
        refine(rgba, kept, refined, kRefineSteps);
        if (squared_error(rgba, kept, refined) <= own->squared_error) {
            std::copy(kept.begin(), kept.end(), pixels.begin());
            s.previous = refined;
            colours = refined;
            return {};
        }
    }
    if (s.have_previous) {
        const std::array<uint8_t, 256> slot = align(s.previous, map, own->count);
        for (uint8_t& p : pixels) p = slot[p];
    }
    s.previous = map;
    s.have_previous = true;
    colours = map;
    return {};
}

}  // namespace fli
