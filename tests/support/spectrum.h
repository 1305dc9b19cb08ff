// A signal's spectrum at chosen frequencies, for the tests of what the card's
// output stage lets through: the discrete-time Fourier transform at one frequency
// (the Goertzel sum, taken directly), over the whole signal or with a Hann window
// for a steady tone.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>

namespace test_support {

// The sum of x[n] e^(-i 2 pi hz n / rate) over all of x.
template <typename Sample>
std::complex<double> fourier_at(std::span<const Sample> x, double hz, double rate) {
    const double step = -2 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0;
    // The phase of each sample computed afresh: a rotation carried over 100,000
    // samples would drift.
    for (std::size_t n = 0; n < x.size(); ++n) sum += static_cast<double>(x[n]) * std::polar(1.0, step * static_cast<double>(n));
    return sum;
}

// The amplitude of a steady tone at hz in x: a sine of amplitude A gives A, and
// anything more than a few bins (rate / x.size()) away next to nothing.
template <typename Sample>
double tone_amplitude(std::span<const Sample> x, double hz, double rate) {
    const double step = -2 * std::numbers::pi * hz / rate;
    const double n_all = static_cast<double>(x.size());
    std::complex<double> sum = 0;
    double weight = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(n) + 0.5) / n_all);
        sum += w * static_cast<double>(x[n]) * std::polar(1.0, step * static_cast<double>(n));
        weight += w;
    }
    return 2 * std::abs(sum) / weight;
}

inline double decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace test_support
