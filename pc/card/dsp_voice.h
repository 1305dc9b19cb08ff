// The DSP's digital channel as the mixer takes it, at the OPL2's rate on machine
// time. Two ways to hear it: interpolated (VoiceChannel, no card's analogue stage)
// or as the DAC holds it, through the card's voice filter (HeldVoice).
#pragma once

#include <cstdint>
#include <span>

#include "pc/core/rate.h"
#include "pc/core/time.h"

namespace pc {

class DspVoice {
public:
    virtual ~DspVoice() = default;

    // now_sample: the first output sample not rendered yet. A block is placed no
    // earlier than that and than the end of what is queued.
    virtual void submit(Cycles start, SampleRate rate, std::span<const int16_t> samples, uint64_t now_sample) = 0;
    // Drops every sample due at or after t (never before now_sample). Returns how
    // many of the samples submitted since the previous cancel play before t.
    virtual uint64_t cancel_from(Cycles t, uint64_t now_sample) = 0;
    // The machine time at which the queue runs out; now when nothing is queued.
    virtual Cycles queued_until(Cycles now) const = 0;

    // The DSP's DMA pause: the voice holds its place from sample at on, and on
    // resume carries on where it stopped, everything queued moved later.
    virtual void pause(uint64_t at_sample) = 0;
    virtual void resume(uint64_t at_sample) = 0;
    virtual bool paused() const = 0;

    // Nothing to render: render would add nothing.
    virtual bool idle() const = 0;
    // Adds the voice for output samples [first, first + out.size()) into out, first
    // being where the last call ended. Returns false when it added nothing.
    virtual bool render(uint64_t first, std::span<float> out) = 0;
};

}  // namespace pc
