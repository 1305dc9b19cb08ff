/*
 * Turns a stream of 16-bit samples into an image of its waveform and spectrogram. add() feeds each
 * sample to the block being filled and to a ring of recent samples, from which
 * spectrum_of_window() takes a power spectrum every kHop samples. Both lists are halved in place
 * when full, so memory stays bounded while each entry covers more time. draw() reads these
 * summaries, not the samples, and scales them to the columns; it changes nothing, so adding can go
 * on after it.
 */
#include "apps/sbplay/sound_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "host/screen/drawing.h"

namespace sbplay {

namespace {

constexpr int kColumns = 1200;  // the plots' width in pixels
// Even, so a full list merges pair by pair with none left over; the 1200 entries that remain still
// give one to each column.
constexpr size_t kMostKept = 2 * kColumns;
constexpr int kLeft = 64;
constexpr int kRight = 16;
constexpr int kTitle = 28;
constexpr int kWaveHeight = 160;
constexpr int kGap = 10;
constexpr int kAxis = 24;
constexpr double kLowHz = 40;
constexpr double kHighHz = 20'000;
constexpr host::Rgb kBackground{24, 24, 28};
constexpr host::Rgb kPlot{12, 12, 16};
constexpr host::Rgb kWave{120, 200, 255};
constexpr host::Rgb kText{220, 220, 210};
constexpr host::Rgb kDim{110, 110, 120};
constexpr host::Rgb kMarker{255, 210, 60};

// In place, n a power of two.
void fft(std::vector<std::complex<float>>& a) {
    const size_t n = a.size();
    // Bit-reversal order: j counts up from its top bit, so for n = 8 it runs 4, 2, 6, 1 as i runs
    // 1, 2, 3, 4. Swapping where i < j exchanges each pair once; without that test a second swap
    // would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each pass joins transforms of half the length into ones of the full length. The result is
    // not divided by n, which the reference power in draw() counts on.
    for (size_t length = 2; length <= n; length <<= 1) {
        const float angle = float(-2 * std::numbers::pi / double(length));
        const std::complex<float> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            std::complex<float> w(1);
            for (size_t k = 0; k < length / 2; ++k, w *= step) {
                const std::complex<float> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

// Dark blue through violet and red to yellow, for power from -100 dB to 0 dB of
// full scale.
host::Rgb heat(float db) {
    static constexpr std::array<host::Rgb, 6> stops = {
        host::Rgb{8, 8, 24}, {40, 12, 90}, {130, 20, 120}, {210, 60, 60}, {250, 160, 30}, {255, 250, 200}};
    // -50 dB gives t = 2.5, halfway between the third and fourth stops: {170, 40, 90}.
    const float t = std::clamp((db + 100.0f) / 100.0f, 0.0f, 1.0f) * float(stops.size() - 1);
    // At 0 dB t is 5; holding i at 4 keeps i + 1 inside the table, and f = 1 then yields the last
    // stop.
    const size_t i = std::min(size_t(t), stops.size() - 2);
    const float f = t - float(i);
    host::Rgb c{};
    for (size_t k = 0; k < 3; ++k) c[k] = uint8_t(std::lround(stops[i][k] * (1 - f) + stops[i + 1][k] * f));
    return c;
}

// Minutes and seconds, with tenths when the time is not whole: 75 gives 1:15 and 2.5 gives 0:02.5.
std::string clock(double seconds) {
    const int whole = int(seconds);
    if (std::abs(seconds - whole) > 1e-9) return fmt::format("{}:{:04.1f}", whole / 60, std::fmod(seconds, 60.0));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

}  // namespace

SoundPicture::SoundPicture(uint32_t sample_rate) : rate_(sample_rate), window_(kFftSize, 0.0f) {
    // add() writes to the last block, so there must be one from the start.
    blocks_.push_back({});
    // Each bin of the transform to the band its frequency falls in (none below 40 Hz).
    band_of_bin_.assign(kFftSize / 2, kBands);
    // Bin 0, the constant offset, is left out. A bin outside the range keeps the value kBands,
    // meaning no band.
    for (int bin = 1; bin < kFftSize / 2; ++bin) {
        const double hz = double(bin) * rate_ / kFftSize;
        if (hz < kLowHz || hz >= kHighHz) continue;
        // At 44,100 Hz bins are about 43 Hz apart: bin 1 lands in band 2 and bin 2 in band 29. As
        // hz is below kHighHz, the result stays under kBands.
        band_of_bin_[size_t(bin)] = uint32_t(std::log(hz / kLowHz) / std::log(kHighHz / kLowHz) * kBands);
    }
}

void SoundPicture::add(std::span<const int16_t> samples) {
    for (const int16_t s : samples) {
        Extremes& e = blocks_.back();
        // The first sample replaces the zeros, which would otherwise count as a sample of the
        // block.
        if (in_block_ == 0) e = {s, s};
        e.low = std::min(e.low, s);
        e.high = std::max(e.high, s);
        // From here on e must not be used, as push_back may move the blocks.
        if (++in_block_ == block_) {
            in_block_ = 0;
            // Reached when the last block is full, so all blocks cover the same count: the first
            // merge turns 2400 blocks of 32 samples into 1200 of 64. Writing at i while reading at
            // 2i and beyond overwrites nothing still needed.
            if (blocks_.size() == kMostKept) {
                for (size_t i = 0; i < kMostKept / 2; ++i) {
                    blocks_[i] = {std::min(blocks_[2 * i].low, blocks_[2 * i + 1].low),
                                  std::max(blocks_[2 * i].high, blocks_[2 * i + 1].high)};
                }
                blocks_.resize(kMostKept / 2);
                block_ *= 2;
            }
            blocks_.push_back({});
        }
        window_[window_at_++ % kFftSize] = float(s) / 32768.0f;
        // The first spectrum comes at sample 1024, the next at 1536. A shorter sound has none, and
        // its spectrogram stays blank.
        if (window_at_ % kHop == 0 && window_at_ >= kFftSize) spectrum_of_window();
        ++count_;
    }
}

void SoundPicture::spectrum_of_window() {
    std::vector<std::complex<float>> a(kFftSize);
    for (int i = 0; i < kFftSize; ++i) {
        // A Hann window fades both ends to zero, so that the cut edges do not smear power over
        // other bands.
        const float hann = 0.5f - 0.5f * std::cos(float(2 * std::numbers::pi * i / (kFftSize - 1)));
        // window_at_ has already moved on, so its slot holds the oldest sample and the copy runs
        // in time order.
        a[size_t(i)] = window_[(window_at_ + size_t(i)) % kFftSize] * hann;
    }
    fft(a);
    Spectrum bands{};
    std::array<int, kBands> bins{};
    for (int bin = 1; bin < kFftSize / 2; ++bin) {
        const uint32_t band = band_of_bin_[size_t(bin)];
        if (band >= kBands) continue;
        bands[band] += std::norm(a[size_t(bin)]);
        ++bins[band];
    }
    // A band that no bin falls in (low down, where bins are far apart) takes the
    // nearest bin below it.
    float last = 0;
    for (int b = 0; b < kBands; ++b) {
        if (bins[size_t(b)] > 0) last = bands[size_t(b)] / float(bins[size_t(b)]);
        bands[size_t(b)] = last;
    }
    if (in_group_ == 0) spectra_.push_back({});
    Spectrum& kept = spectra_.back();
    // Adding 1/group_ of each window makes a finished entry their mean.
    for (int b = 0; b < kBands; ++b) kept[size_t(b)] += bands[size_t(b)] / float(group_);
    if (++in_group_ < group_) return;
    in_group_ = 0;
    if (spectra_.size() == kMostKept) {
        // Both entries stand for group_ windows, so the mean of the two is the mean of them all.
        for (size_t i = 0; i < kMostKept / 2; ++i) {
            for (int b = 0; b < kBands; ++b) {
                spectra_[i][size_t(b)] = (spectra_[2 * i][size_t(b)] + spectra_[2 * i + 1][size_t(b)]) / 2;
            }
        }
        spectra_.resize(kMostKept / 2);
        group_ *= 2;
    }
}

void SoundPicture::mark(double seconds, uint16_t value) { markers_.push_back({seconds, value}); }

host::RgbImage SoundPicture::draw(const std::string& title) const {
    const int spectrum_top = kTitle + kWaveHeight + kGap;
    const int axis_top = spectrum_top + kBands;
    host::RgbImage p = host::blank_picture(kLeft + kColumns + kRight, axis_top + kAxis + 16, kBackground);
    const double length = double(count_) / rate_;
    host::draw_text(p, kLeft, 6, fmt::format("{}: {} at {} Hz, {} marker{}", title, clock(std::round(length * 10) / 10),
                                             rate_, markers_.size(), markers_.size() == 1 ? "" : "s"),
                    kText);
    host::fill_rect(p, kLeft, kTitle, kColumns, kWaveHeight, kPlot);
    host::fill_rect(p, kLeft, spectrum_top, kColumns, kBands, kPlot);
    // With no samples the length is 0, and the divisions by it below would fail.
    if (count_ == 0) return p;

    // The waveform: each column the least and greatest sample of what it covers.
    const uint64_t whole = blocks_.size() - (in_block_ == 0 ? 1 : 0);  // blocks holding samples
    const int middle = kTitle + kWaveHeight / 2;
    host::fill_rect(p, kLeft, middle, kColumns, 1, kDim);
    for (int c = 0; c < kColumns; ++c) {
        // With 600 blocks, columns 0 and 1 both show block 0; with 2400, column 5 covers blocks 10
        // and 11.
        const uint64_t from = uint64_t(c) * whole / kColumns;
        const uint64_t to = std::max(from + 1, uint64_t(c + 1) * whole / kColumns);
        // Starting from 0 ties every column to the middle line.
        int low = 0, high = 0;
        for (uint64_t b = from; b < to && b < whole; ++b) {
            low = std::min<int>(low, blocks_[b].low);
            high = std::max<int>(high, blocks_[b].high);
        }
        // Full scale is 79 pixels, so a peak of 16384 rises 39 and the lowest sample, -32768, ends
        // on the plot's last row.
        const int top = middle - high * (kWaveHeight / 2 - 1) / 32768;
        const int bottom = middle - low * (kWaveHeight / 2 - 1) / 32768;
        host::fill_rect(p, kLeft + c, top, 1, std::max(1, bottom - top + 1), kWave);
    }
    // The spectrogram: low frequencies at the bottom.
    for (int c = 0; c < kColumns && !spectra_.empty(); ++c) {
        const Spectrum& s = spectra_[std::min(spectra_.size() - 1, size_t(uint64_t(c) * spectra_.size() / kColumns))];
        for (int b = 0; b < kBands; ++b) {
            // Power of a full-scale sine through the window: (N / 4)^2.
            const float db = 10 * std::log10(std::max(s[size_t(b)], 1e-20f) / (kFftSize * kFftSize / 16.0f));
            host::fill_rect(p, kLeft + c, axis_top - 1 - b, 1, 1, heat(db));
        }
    }
    for (const double hz : {100.0, 1000.0, 10'000.0}) {
        // The same mapping as in the constructor, so labels meet their bands: 1000 Hz is band 124.
        const int y = axis_top - 1 - int(std::log(hz / kLowHz) / std::log(kHighHz / kLowHz) * kBands);
        host::fill_rect(p, kLeft - 6, y, 6, 1, kDim);
        host::draw_text(p, 4, y - 8, hz >= 1000 ? fmt::format("{}k", int(hz / 1000)) : fmt::format("{}", int(hz)),
                        kDim);
    }
    host::draw_text(p, 4, kTitle + 4, "wave", kDim);

    // The time axis, a tick every step that leaves room for its label.
    static constexpr double kSteps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
    double step = kSteps[std::size(kSteps) - 1];
    // Takes the first step at least 80 pixels wide: for 60 seconds, 2 s would be 40 pixels, so 5 s
    // is used, at 100.
    for (const double s : kSteps) {
        if (s / length * kColumns >= 80) {
            step = s;
            break;
        }
    }
    for (double t = 0; t <= length; t += step) {
        const int x = kLeft + int(t / length * kColumns);
        host::fill_rect(p, x, axis_top, 1, 6, kDim);
        host::draw_text(p, x + 3, axis_top + 6, clock(t), kDim);
    }
    // The markers across both plots, their values at the top.
    for (const Marker& m : markers_) {
        // A marker at or after the end of the sound is held on the last column.
        const int x = kLeft + std::min(kColumns - 1, int(m.seconds / length * kColumns));
        for (int y = kTitle; y < axis_top; y += 2) host::fill_rect(p, x, y, 1, 1, kMarker);
        host::draw_text(p, x + 2, kTitle + 2, fmt::format("{}", m.value), kMarker);
    }
    return p;
}

}  // namespace sbplay
