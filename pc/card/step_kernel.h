// What one step of the DSP's DAC sounds like at the card's output, on the OPL2's
// samples: the response of the card's voice filter to a step at any instant between
// two samples, band-limited below half the output's rate so that nothing of the
// staircase above it folds back (a minimum-phase step: it starts at the step and
// no sample before it hears it). The DAC holds each sample until the next, so what
// it plays is the sum of its steps, each one this response times its height.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pc {

class StepKernel {
public:
    // Steps are placed to 1/kPhases of a sample, linearly between two of them to
    // 1/65536 of that.
    static constexpr uint32_t kPhases = 256;
    static constexpr uint32_t kPhaseOne = kPhases << 16;

    // corner_hz, q: the card's second-order low-pass on the voice (0 Hz: none);
    // output_hz: the rate of the samples the steps are rendered on.
    StepKernel(double corner_hz, double q, double output_hz);

    // Samples from a step to where its response has settled to the new level (to a
    // few millionths of the step).
    std::size_t length() const { return length_; }

    // Adds height times the step's response, less the step itself, into out[0],
    // out[1], ...: out[0] is the first sample at or after the step, which comes
    // late_by before it (in 1/kPhaseOne of a sample, below kPhaseOne). out holds
    // length() samples or is cut short.
    void add_step(std::span<float> out, uint32_t late_by, float height) const;

    // The step's response, 0 before and 1 once settled, late_by after it (in
    // samples): what add_step adds on top of the step.
    double response(double late_by) const;

private:
    std::size_t length_ = 0;
    // Rows of length_: row p is the response less 1 at p / kPhases, 1 + p / kPhases, ...
    std::vector<float> rows_;
};

}  // namespace pc
