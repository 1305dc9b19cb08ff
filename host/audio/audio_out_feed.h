// The way from the card's ring to an audio device: a converter step (libsamplerate
// to the device's rate, a small trim against clock drift, a burst after a stall let
// go) into a ring at the device's rate, and the device's step, which only copies.
// Who runs the two steps, and when, is the owner's business: a converter thread and
// SDL's callback, or a test on a clock of its own. convert() is called by one thread
// and play() by one (maybe another); the counts may be read from any.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/audio/audio_convert.h"
#include "pc/core/audio_ring.h"

namespace host {

class DeviceFeed {
public:
    // rate and buffer_frames: the device's, as it opened. What the card made before
    // the feed exists is late and let go.
    DeviceFeed(pc::AudioRing& source, int rate, int buffer_frames);

    // Converts all the card has put out so far.
    void convert();
    // Fills out whole: the card's sound once a buffer and a margin wait, silence
    // while that margin builds up (at the start and after running dry).
    void play(std::span<int16_t> out);

    int rate() const { return rate_; }
    // The device's buffer (and the one it plays), the margin kept here, one
    // converter period.
    double latency_seconds() const;
    uint64_t underruns() const { return device_ring_.underruns(); }
    // Card samples let go after a stall.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Card samples converted, and the device samples made of them.
    uint64_t taken() const { return taken_.load(std::memory_order_relaxed); }
    uint64_t made() const { return made_.load(std::memory_order_relaxed); }
    // Device samples handed to the device, silence included.
    uint64_t played() const { return played_.load(std::memory_order_relaxed); }

    // How often the converter step is meant to run.
    static constexpr int kConverterPeriodMs = 2;

private:
    pc::AudioRing& source_;
    const int rate_;
    const int buffer_frames_;
    const std::size_t prime_level_;
    const std::size_t drop_level_;
    RateConverter converter_;
    pc::AudioRing device_ring_{1u << 16};
    double average_fill_;
    std::vector<int16_t> in_;
    std::vector<int16_t> out_;
    std::atomic<bool> priming_{true};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> taken_{0};
    std::atomic<uint64_t> made_{0};
    std::atomic<uint64_t> played_{0};
};

}  // namespace host
