// sbplay --picture OUT.png: the rendered sound as a picture, its waveform above its
// spectrogram on one time axis, with every marker drawn across both at its time.
// The samples come as they are rendered, in pieces, and are kept in bounded
// memory however long the sound: the waveform as the least and greatest sample of
// blocks, the spectrogram as power spectra of blocks, each block twice as long
// (two merged into one) whenever they pass twice the picture's width.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/screen/window_render.h"

namespace sbplay {

class SoundPicture {
public:
    explicit SoundPicture(uint32_t sample_rate);

    void add(std::span<const int16_t> samples);
    // A marker at a time in seconds from the first sample.
    void mark(double seconds, uint16_t value);

    uint64_t samples() const { return count_; }
    // The picture of everything added, under a title line.
    host::RgbImage draw(const std::string& title) const;

    static constexpr int kFftSize = 1024;
    static constexpr int kHop = 512;
    static constexpr int kBands = 240;  // rows of the spectrogram, 40 Hz to 20 kHz on a log scale

private:
    struct Extremes {
        int16_t low = 0;
        int16_t high = 0;
    };
    using Spectrum = std::array<float, kBands>;
    struct Marker {
        double seconds = 0;
        uint16_t value = 0;
    };

    void spectrum_of_window();

    uint32_t rate_;
    uint64_t count_ = 0;
    // Waveform: blocks of block_ samples, the last one filling.
    uint64_t block_ = 32;
    std::vector<Extremes> blocks_;
    uint64_t in_block_ = 0;
    // Spectrogram: each kept spectrum the mean of group_ windows kHop apart.
    std::vector<float> window_;  // the last kFftSize samples, a ring
    uint64_t window_at_ = 0;
    uint64_t group_ = 1;
    std::vector<Spectrum> spectra_;
    uint64_t in_group_ = 0;
    std::vector<uint32_t> band_of_bin_;
    std::vector<Marker> markers_;
};

}  // namespace sbplay
