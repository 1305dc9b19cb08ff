// The Sound Blaster as its resident drivers see it: the OPL2's registers and the
// DSP's digital channel, both on machine time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/core/audio_ring.h"
#include "pc/core/machine.h"
#include "pc/core/rate.h"

namespace pc {

class SoundCard {
public:
    virtual ~SoundCard() = default;

    // The OPL2 and the DSP's commands have no entry here: software reaches them
    // through the card's ports (base + 8 / 9, base + 6 to E), as on the real machine.

    // The DSP's digital channel. Mono signed 16-bit samples played from start on at
    // rate, after whatever was queued before (start is not before the end of it).
    // Silent while the DSP's speaker is off.
    virtual void voice_submit(Cycles start, SampleRate rate, std::span<const int16_t> samples) = 0;
    // Drops what was queued to play at or after t; returns how many of the queued
    // samples had played by then.
    virtual uint64_t voice_cancel_from(Cycles t) = 0;
    // When the queued voice runs out (now or earlier when nothing is queued).
    virtual Cycles voice_queued_until() const = 0;

    // The card's mixed output at the OPL2's rate, filled as the machine runs. One
    // consumer reads it: a device on a thread of its own, or take_output.
    virtual AudioRing* output() { return nullptr; }

    // The way out for a consumer on the machine's thread that keeps every sample (a
    // recorder, a WAV file): hands sink the finished samples since the last call,
    // in order, and returns their count. Called at least every few seconds of
    // machine time (the ring holds 5.3 s; the machine runs at most a second ahead
    // of its sound), nothing is lost.
    uint64_t take_output(const std::function<void(std::span<const int16_t>)>& sink) {
        AudioRing* ring = output();
        if (ring == nullptr) return 0;
        uint64_t taken = 0;
        int16_t block[4096];
        while (const std::size_t n = ring->read(block)) {
            sink({block, n});
            taken += n;
        }
        return taken;
    }
};

}  // namespace pc
