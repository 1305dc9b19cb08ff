// The reduction of true-colour images to 256 colours, for fli encode.
#include "apps/fli/quantise.h"

#include <libimagequant.h>

#include <algorithm>

#include "anim/fli_format.h"

namespace fli {
namespace {

constexpr int kWidth = SCREEN_WIDTH;
constexpr int kHeight = SCREEN_HEIGHT;
constexpr size_t kPixels = SCREEN_PIXELS;

// A colour at the display's precision, 6 bits a component, as one 18-bit key.
uint32_t key6(const uint8_t* rgb) {
    return uint32_t(rgb[0] >> 2) << 12 | uint32_t(rgb[1] >> 2) << 6 | uint32_t(rgb[2] >> 2);
}

// The distinct 6-bit colours of true-colour images, while there are at most 256.
class ExactColours {
public:
    ExactColours() : seen_(1u << 18, 0) {}
    void add(std::span<const uint8_t> rgba) {
        if (!fits_) return;
        for (size_t i = 0; i < kPixels; ++i) {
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

ColourMap map_from_liq(const liq_palette* palette) {
    ColourMap map{};
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
        map[3 * i] = static_cast<uint8_t>(palette->entries[i].r >> 2);
        map[3 * i + 1] = static_cast<uint8_t>(palette->entries[i].g >> 2);
        map[3 * i + 2] = static_cast<uint8_t>(palette->entries[i].b >> 2);
    }
    return map;
}

void exact(std::span<const uint8_t> rgba, std::span<uint8_t> pixels, ColourMap& colours,
           const std::vector<uint8_t>& index, const ColourMap& map) {
    for (size_t i = 0; i < kPixels; ++i) pixels[i] = index[key6(rgba.data() + 4 * i)];
    colours = map;
}

LiqPtr<liq_image> liq_image_of(liq_attr* attr, std::span<const uint8_t> rgba) {
    return LiqPtr<liq_image>(liq_image_create_rgba(attr, rgba.data(), kWidth, kHeight, 0));
}

constexpr const char* kFailed = "the colour reduction failed";

}  // namespace

struct Quantiser::State {
    QuantiseOptions options;
    LiqPtr<liq_attr> attr;
    LiqPtr<liq_histogram> histogram;
    LiqPtr<liq_result> result;
    ExactColours exact;
    ColourMap global_map{};
    std::vector<uint8_t> exact_index;
};

Quantiser::Quantiser(const QuantiseOptions& options) : state_(std::make_unique<State>()) {
    state_->options = options;
    state_->attr.reset(liq_attr_create());
    if (state_->attr) {
        liq_set_max_colors(state_->attr.get(), 256);
        liq_set_speed(state_->attr.get(), 5);
    }
}

Quantiser::~Quantiser() = default;

bool Quantiser::ok() const { return state_->attr != nullptr; }

std::string Quantiser::survey(std::span<const uint8_t> rgba) {
    State& s = *state_;
    if (s.options.per_frame_palette) return {};
    s.exact.add(rgba);
    if (!s.histogram) s.histogram.reset(liq_histogram_create(s.attr.get()));
    LiqPtr<liq_image> image = liq_image_of(s.attr.get(), rgba);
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

std::string Quantiser::reduce(std::span<const uint8_t> rgba, std::span<uint8_t> pixels, ColourMap& colours) {
    State& s = *state_;
    const bool per_frame = s.options.per_frame_palette;
    if (!per_frame && s.exact.fits()) {
        exact(rgba, pixels, colours, s.exact_index, s.global_map);
        return {};
    }
    if (per_frame) {
        ExactColours own;
        own.add(rgba);
        if (own.fits()) {
            ColourMap map;
            std::vector<uint8_t> index;
            own.palette(map, index);
            exact(rgba, pixels, colours, index, map);
            return {};
        }
    }
    LiqPtr<liq_image> image = liq_image_of(s.attr.get(), rgba);
    if (!image) return kFailed;
    liq_result* result = s.result.get();
    LiqPtr<liq_result> own_result;
    if (per_frame) {
        liq_result* r = nullptr;
        if (liq_image_quantize(image.get(), s.attr.get(), &r) != LIQ_OK) return kFailed;
        own_result.reset(r);
        result = r;
        liq_set_dithering_level(result, s.options.dither ? 1.0f : 0.0f);
    }
    if (liq_write_remapped_image(result, image.get(), pixels.data(), kPixels) != LIQ_OK) return kFailed;
    // A frame's own palette is final after its remapping.
    colours = per_frame ? map_from_liq(liq_get_palette(result)) : s.global_map;
    return {};
}

}  // namespace fli
