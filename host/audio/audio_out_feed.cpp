#include "host/audio/audio_out_feed.h"

#include <algorithm>

#include "pc/core/rate.h"
#include "pc/core/time.h"

namespace host {

namespace {

// The card's output rate in samples per second of machine (= host) time.
constexpr double kSourceRate = pc::kOplSamplesPerSecond;

}  // namespace

DeviceFeed::DeviceFeed(pc::AudioRing& source, int rate, int buffer_frames)
    : source_(source),
      rate_(rate),
      buffer_frames_(buffer_frames),
      // The device starts once a buffer and a margin are there ...
      prime_level_(static_cast<std::size_t>(buffer_frames) + static_cast<std::size_t>(rate) * 6 / 1000),
      // ... and more than this waiting means the machine made a burst: it is dropped.
      drop_level_(prime_level_ + static_cast<std::size_t>(rate) * 30 / 1000),
      converter_(kSourceRate, rate),
      average_fill_(static_cast<double>(prime_level_)),
      in_(4096) {
    out_.reserve(8192);
    source_.skip(source_.available());
}

double DeviceFeed::latency_seconds() const {
    return (2.0 * buffer_frames_ + static_cast<double>(prime_level_)) / rate_ + kConverterPeriodMs / 1000.0;
}

void DeviceFeed::convert() {
    for (;;) {
        const std::size_t n = source_.read(in_);
        if (n == 0) break;
        const std::size_t fill = device_ring_.available();
        const double aim = static_cast<double>(prime_level_) + buffer_frames_ / 2.0;
        std::size_t skip = 0;
        const double after = static_cast<double>(fill) + static_cast<double>(n) * converter_.ratio();
        if (after > static_cast<double>(drop_level_)) {
            // A burst after a stall: the oldest of it, as much as would be over the
            // aim, is let go.
            const double excess = (after - aim) / converter_.ratio();
            skip = std::min(n, static_cast<std::size_t>(excess));
            dropped_.fetch_add(skip, std::memory_order_relaxed);
        }
        // Keep the fill near its aim: a device clock a little fast or slow is
        // followed by at most 0.3 % of pitch.
        average_fill_ += (static_cast<double>(fill) - average_fill_) * 0.02;
        const double error_seconds = (average_fill_ - aim) / rate_;
        const double trim = 1.0 - std::clamp(error_seconds * 0.1, -0.003, 0.003);
        out_.clear();
        converter_.convert(std::span<const int16_t>(in_.data() + skip, n - skip), out_, trim);
        device_ring_.write(out_);
        taken_.fetch_add(n - skip, std::memory_order_relaxed);
        made_.fetch_add(out_.size(), std::memory_order_relaxed);
    }
}

void DeviceFeed::play(std::span<int16_t> out) {
    // Only copies: no emulation, no locks, no allocation.
    played_.fetch_add(out.size(), std::memory_order_relaxed);
    if (priming_.load(std::memory_order_relaxed)) {
        if (device_ring_.available() < prime_level_) {
            std::fill(out.begin(), out.end(), int16_t{0});
            return;
        }
        priming_.store(false, std::memory_order_relaxed);
    }
    if (device_ring_.read_or_silence(out) < out.size()) {
        priming_.store(true, std::memory_order_relaxed);  // build the margin up again
    }
}

}  // namespace host
