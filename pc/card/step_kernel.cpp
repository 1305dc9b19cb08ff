#include "pc/card/step_kernel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace pc {

namespace {

using Complex = std::complex<double>;

// The band limit: flat to 20 kHz, and nothing from half the output's rate on
// (below 110 dB), with a Kaiser-windowed sinc this many samples long.
constexpr double kPassHz = 20'000;
constexpr double kSpan = 80;
constexpr double kKaiserBeta = 11.0;
// The design's grid: kPhases points a sample, 512 samples long, which holds the
// longest response (the Pro's 3.2 kHz) many times over.
constexpr std::size_t kGridBits = 16;
// Where a response counts as settled, relative to its step.
constexpr double kSettled = 2e-6;
// No bin of the band limit is taken as lower than this (its log is the design's).
constexpr double kFloor = 1e-9;

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        const double half = x / (2 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// In place, radix 2; inverse without the 1/n.
void fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    std::vector<double> re(n / 2), im(n / 2);
    double* data = reinterpret_cast<double*>(a.data());  // std::complex is an array of two
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2;
        for (std::size_t k = 0; k < half; ++k) {
            const double angle = (inverse ? 2 : -2) * std::numbers::pi * static_cast<double>(k) / static_cast<double>(len);
            re[k] = std::cos(angle);
            im[k] = std::sin(angle);
        }
        for (std::size_t i = 0; i < n; i += len) {
            double* lo = data + 2 * i;
            double* hi = data + 2 * (i + half);
            for (std::size_t k = 0; k < half; ++k) {
                const double vr = hi[2 * k] * re[k] - hi[2 * k + 1] * im[k];
                const double vi = hi[2 * k] * im[k] + hi[2 * k + 1] * re[k];
                hi[2 * k] = lo[2 * k] - vr;
                hi[2 * k + 1] = lo[2 * k + 1] - vi;
                lo[2 * k] += vr;
                lo[2 * k + 1] += vi;
            }
        }
    }
}

// The card's low-pass, as the analogue filter it is: wc^2 / (s^2 + s wc / q + wc^2).
Complex low_pass(double hz, double corner_hz, double q) {
    if (corner_hz <= 0) return 1.0;
    const double wc = 2 * std::numbers::pi * corner_hz;
    const Complex s(0, 2 * std::numbers::pi * hz);
    return wc * wc / (s * s + s * (wc / q) + wc * wc);
}

}  // namespace

StepKernel::StepKernel(double corner_hz, double q, double output_hz) {
    const std::size_t n = std::size_t{1} << kGridBits;
    const double grid_hz = output_hz * kPhases;

    // The band limit as a linear-phase impulse response on the grid, unity at DC.
    const double cutoff = (kPassHz + output_hz / 2) / 2 / output_hz;  // cycles a sample
    const auto points = static_cast<std::size_t>(kSpan * kPhases);
    const double middle = static_cast<double>(points) / 2;
    std::vector<Complex> a(n);
    double sum = 0;
    for (std::size_t m = 0; m <= points; ++m) {
        const double t = (static_cast<double>(m) - middle) / kPhases;  // in samples
        const double x = 2 * cutoff * t;
        const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = (static_cast<double>(m) - middle) / middle;
        const double window = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(kKaiserBeta);
        a[m] = sinc * window;
        sum += sinc * window;
    }
    for (std::size_t m = 0; m <= points; ++m) a[m] /= sum;

    // Its minimum-phase twin, by the real cepstrum: the same magnitude, all of the
    // response from the step on.
    fft(a, false);
    for (Complex& x : a) x = std::log(std::max(std::abs(x), kFloor));
    fft(a, true);
    for (std::size_t m = 0; m < n; ++m) {
        const double c = a[m].real() / static_cast<double>(n);
        a[m] = (m == 0 || m == n / 2) ? c : (m < n / 2 ? 2 * c : 0.0);
    }
    fft(a, false);
    // Then the card's own filter, which is minimum-phase already.
    for (std::size_t k = 0; k < n; ++k) {
        const double bin = k <= n / 2 ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(n);
        a[k] = std::exp(a[k]) * low_pass(bin * grid_hz / static_cast<double>(n), corner_hz, q);
    }
    fft(a, true);

    // The step's response: the impulse response summed (at the middle of each point).
    std::vector<double> step(n / 2);
    double below = 0;
    for (std::size_t m = 0; m < step.size(); ++m) {
        const double h = a[m].real() / static_cast<double>(n);
        step[m] = below + h / 2;
        below += h;
    }
    std::size_t last = 0;
    for (std::size_t m = 0; m < step.size(); ++m) {
        if (std::abs(step[m] - 1) > kSettled) last = m;
    }
    length_ = last / kPhases + 2;
    rows_.resize((kPhases + 1) * length_);
    for (std::size_t p = 0; p <= kPhases; ++p) {
        for (std::size_t k = 0; k < length_; ++k) {
            const std::size_t m = k * kPhases + p;
            rows_[p * length_ + k] = static_cast<float>((m < step.size() ? step[m] : 1.0) - 1);
        }
    }
}

void StepKernel::add_step(std::span<float> out, uint32_t late_by, float height) const {
    const std::size_t p = late_by >> 16;
    const float w = static_cast<float>(late_by & 0xFFFF) / 65536.0f;
    const float* row0 = rows_.data() + p * length_;
    const float* row1 = row0 + length_;
    const float a = height * (1 - w);
    const float b = height * w;
    const std::size_t count = std::min(out.size(), length_);
    for (std::size_t k = 0; k < count; ++k) out[k] += a * row0[k] + b * row1[k];
}

double StepKernel::response(double late_by) const {
    if (late_by < 0) return 0;
    const double at = late_by * kPhases;
    const auto whole = static_cast<std::size_t>(at);
    const std::size_t k = whole / kPhases;
    if (k >= length_) return 1;
    const std::size_t p = whole % kPhases;
    const double w = at - static_cast<double>(whole);
    const double r0 = rows_[p * length_ + k];
    const double r1 = rows_[(p + 1) * length_ + k];
    return 1 + r0 + w * (r1 - r0);
}

}  // namespace pc
