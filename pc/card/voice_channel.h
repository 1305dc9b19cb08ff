// The DSP's voice, brought to the OPL2's 49,716 Hz on machine time for the mixer,
// with no card's analogue stage (--card none): the bare samples, resampled by
// libsamplerate (linear), as one stream across the blocks that follow each other
// without a gap at one rate; where the rate changes, the line from the last sample
// to the next joins the two streams.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pc/card/dsp_voice.h"
#include "pc/card/voice_queue.h"
#include "pc/core/rate.h"
#include "pc/core/time.h"

namespace pc {

// The DSP's digital channel: the queue of submitted blocks and the resampler that
// turns them into samples at the OPL2's rate.
class VoiceChannel : public DspVoice {
public:
    VoiceChannel();
    ~VoiceChannel() override;
    VoiceChannel(const VoiceChannel&) = delete;
    VoiceChannel& operator=(const VoiceChannel&) = delete;

    void submit(Cycles start, SampleRate rate, std::span<const int16_t> samples, uint64_t now_sample) override;
    uint64_t cancel_from(Cycles t, uint64_t now_sample) override;
    Cycles queued_until(Cycles now) const override { return queue_.queued_until(now); }
    bool idle() const override { return queue_.empty() && !active_ && !bridge_; }

    void pause(uint64_t at_sample) override { queue_.pause(at_sample); }
    void resume(uint64_t at_sample) override;
    bool paused() const override { return queue_.paused(); }

    bool render(uint64_t first, std::span<float> out) override;

private:
    // Where a block at another rate follows without a gap, the stream ends at its
    // last sample and the next starts at the block's first: the outputs between the
    // two are the line from one to the other, at the times the two streams give them.
    struct Bridge {
        float from = 0, to = 0;
        double from_at = 0, to_at = 0;  // output samples (fractional) where they play
        uint64_t end = 0;               // first output sample not bridged
    };
    // Adds the bridge for output samples [k, to) into out, which starts at first.
    void fill_bridge(uint64_t first, std::span<float> out, uint64_t k, uint64_t to) const;

    void start_stream(uint64_t at);
    void end_stream();
    // Makes the resampler produce until the fifo holds want samples or the stream
    // has nothing more to give.
    void produce(std::size_t want);
    // Feeds the stream its input up to and with the first sample played at or after
    // t, or as far as it takes input.
    void feed_through(Cycles t);
    // Puts the next piece of the stream's input, at most most samples of a block,
    // into the resampler's pending input; or, where the stream takes no more (its
    // input ends, a gap or a new rate follows), lets it drain.
    void take_input(std::size_t most);
    // Runs the resampler on its pending input, into the fifo.
    void convert();
    void retire(uint64_t up_to_sample);

    struct Src;
    std::unique_ptr<Src> src_;
    VoiceQueue queue_;
    // Blocks before feed_index_ have been fed whole to the resampler.
    std::size_t feed_index_ = 0;
    bool active_ = false;      // a stream is playing
    bool draining_ = false;    // its input has ended: only the resampler's tail is left
    bool drained_ = false;
    uint64_t stream_cut_ = UINT64_MAX;  // output sample where a cancel ends the stream
    double stream_ratio_ = 0;
    Cycles stream_end_time_ = 0;  // end of the last block fed into the stream
    std::size_t stream_skip_ = 0;  // outputs still to drop at the stream's start
    uint64_t stream_first_ = 0;    // output sample where the stream started
    uint64_t stream_fed_ = 0;      // samples given to the resampler in this stream
    float last_fed_ = 0;           // the last of them
    std::optional<Bridge> bridge_;
    std::vector<float> fifo_;  // resampled output not yet mixed
    std::size_t fifo_read_ = 0;
    std::vector<float> in_scratch_;
};

}  // namespace pc
