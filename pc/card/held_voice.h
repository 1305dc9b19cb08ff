// The DSP's voice as its DAC gives it, for the card models: each sample held on the
// DAC until the next, its edges at the DSP's own sample times (a block's sample j at
// its start + j * (256 - TC) us on the DSP's 1 us clock), the direct DAC (command
// 10h) writing the same DAC, and the speaker switching its output; heard through the
// card's voice filter, band-limited to the OPL2's rate (StepKernel). The DAC holds
// what it was last given through gaps, pauses and after the voice's end, until it
// is given something else.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "pc/card/dsp_voice.h"
#include "pc/card/step_kernel.h"
#include "pc/card/voice_queue.h"
#include "pc/core/machine_config.h"

namespace pc {

class HeldVoice : public DspVoice {
public:
    explicit HeldVoice(CardModel model);

    void submit(Cycles start, SampleRate rate, std::span<const int16_t> samples, uint64_t now_sample) override {
        queue_.submit(start, rate, samples, now_sample);
    }
    uint64_t cancel_from(Cycles t, uint64_t now_sample) override;
    Cycles queued_until(Cycles now) const override { return queue_.queued_until(now); }

    void pause(uint64_t at_sample) override { queue_.pause(at_sample); }
    void resume(uint64_t at_sample) override { queue_.resume(at_sample); }
    bool paused() const override { return queue_.paused(); }

    bool idle() const override;
    bool render(uint64_t first, std::span<float> out) override;

    // The speaker and the direct DAC from machine time at on, which is not before
    // the first sample not rendered.
    void set_speaker(bool on, Cycles at) { changes_.push_back({at, Change::What::Speaker, on ? 1 : 0}); }
    void set_level(int16_t level, Cycles at) { changes_.push_back({at, Change::What::Level, level}); }

private:
    struct Change {
        Cycles at = 0;
        enum class What { Speaker, Level } what = What::Level;
        int32_t value = 0;
    };
    // A moment as an exact fraction of output samples: count / per.
    struct Moment {
        uint128_t count = 0;
        uint128_t per = 1;
    };
    static bool before(const Moment& a, const Moment& b) { return a.count * b.per < b.count * a.per; }
    // The first output sample at or after it.
    static uint64_t first_sample_after(const Moment& m) { return static_cast<uint64_t>((m.count + m.per - 1) / m.per); }
    // Where the next sample of the queue starts, if it is to play now.
    bool next_sample(Moment& at, std::size_t& block) const;
    // Steps the level heard to level at the moment at, for the samples from first;
    // false when it was there already.
    bool step_to(int32_t level, const Moment& at, uint64_t first);

    const StepKernel& kernel_;
    VoiceQueue queue_;
    std::deque<Change> changes_;
    int32_t dac_ = 0;  // the DAC's level, 16-bit units
    bool speaker_ = false;
    int32_t heard_ = 0;  // what reaches the filter: the DAC while the speaker is on
    float level_ = 0;    // heard_ as of the last sample rendered
    uint64_t ringing_until_ = 0;  // the first sample no step reaches any more
    // What the steps so far add to the samples from the next on, and where each of
    // those in the piece being rendered steps.
    std::vector<float> tail_;
    std::vector<float> steps_;
};

}  // namespace pc
