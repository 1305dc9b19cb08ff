// The card's output at the OPL2's rate brought to a device's rate: one
// libsamplerate stream, whose ratio may be trimmed a little at every call so that a
// device whose clock drifts from the host's neither starves nor fills up.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace host {

class RateConverter {
public:
    RateConverter(double in_rate, double out_rate);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool ok() const { return state_ != nullptr; }
    double ratio() const { return ratio_; }
    // Converts in and appends the result to out. trim scales the ratio (1 = the
    // nominal one); a change glides over the call's samples.
    void convert(std::span<const int16_t> in, std::vector<int16_t>& out, double trim = 1.0);

private:
    void* state_ = nullptr;  // SRC_STATE
    double ratio_ = 1.0;
    std::vector<float> in_;
    std::vector<float> out_;
};

}  // namespace host
