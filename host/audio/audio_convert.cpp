/*
 * Resamples 16-bit mono through one libsamplerate state kept for the converter's life. Successive
 * calls are pieces of one stream, so they must come in order, and what the filter still holds
 * comes out with later calls.
 */
#include "host/audio/audio_convert.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace host {

RateConverter::RateConverter(double in_rate, double out_rate) : ratio_(out_rate / in_rate) {
    int error = 0;
    // A ratio the library refuses leaves state_ null, and convert then appends nothing.
    if (src_is_valid_ratio(ratio_)) state_ = src_new(SRC_SINC_FASTEST, 1, &error);
}

RateConverter::~RateConverter() {
    if (state_ != nullptr) src_delete(static_cast<SRC_STATE*>(state_));
}

void RateConverter::convert(std::span<const int16_t> in, std::vector<int16_t>& out, double trim) {
    if (state_ == nullptr || in.empty()) return;
    in_.resize(in.size());
    std::transform(in.begin(), in.end(), in_.begin(), [](int16_t s) { return static_cast<float>(s); });
    const double ratio = ratio_ * trim;
    // Room to spare: 1000 samples at ratio 1 get 1074. Should it still fill up, the loop resumes
    // at the first unused input.
    out_.resize(static_cast<std::size_t>(static_cast<double>(in.size()) * ratio * 1.01) + 64);
    std::size_t used = 0;
    while (used < in_.size()) {
        SRC_DATA data{};
        data.data_in = in_.data() + used;
        data.input_frames = static_cast<long>(in_.size() - used);
        data.data_out = out_.data();
        data.output_frames = static_cast<long>(out_.size());
        data.src_ratio = ratio;
        if (src_process(static_cast<SRC_STATE*>(state_), &data) != 0) return;
        for (long i = 0; i < data.output_frames_gen; ++i) {
            // The filter can overshoot the 16-bit range.
            const float v = std::clamp(out_[static_cast<std::size_t>(i)], -32768.0f, 32767.0f);
            out.push_back(static_cast<int16_t>(std::lrintf(v)));
        }
        used += static_cast<std::size_t>(data.input_frames_used);
        // Without progress the loop would never end.
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) return;
    }
}

}  // namespace host
