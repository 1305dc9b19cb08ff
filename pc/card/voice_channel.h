// The DSP's voice, brought to the OPL2's 49,716 Hz on machine time for the mixer. It
// is resampled by libsamplerate (linear), as one stream across the blocks that follow
// each other without a gap at one rate; where the rate changes, the line from the
// last sample to the next joins the two streams.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pc/core/rate.h"
#include "pc/core/time.h"

namespace pc {

// The DSP's digital channel: the queue of submitted blocks and the resampler that
// turns them into samples at the OPL2's rate.
class VoiceChannel {
public:
    VoiceChannel();
    ~VoiceChannel();
    VoiceChannel(const VoiceChannel&) = delete;
    VoiceChannel& operator=(const VoiceChannel&) = delete;

    // now_sample: the first output sample not rendered yet. A block is placed no
    // earlier than that and than the end of what is queued.
    void submit(Cycles start, SampleRate rate, std::span<const int16_t> samples,
                uint64_t now_sample);
    // Drops every sample due at or after t (never before now_sample). Returns how
    // many of the samples submitted since the previous cancel play before t.
    uint64_t cancel_from(Cycles t, uint64_t now_sample);
    // The machine time at which the queue runs out; now when nothing is queued.
    Cycles queued_until(Cycles now) const;
    bool idle() const { return blocks_.empty() && !active_ && !bridge_; }

    // The DSP's DMA pause: the voice holds its place from sample at on, and on
    // resume carries on where it stopped, everything queued moved later.
    void pause(uint64_t at_sample);
    void resume(uint64_t at_sample);
    bool paused() const { return paused_; }

    // Adds the voice for output samples [first, first + out.size()) into out.
    // Returns false when it added nothing.
    bool render(uint64_t first, std::span<float> out);

private:
    struct Block {
        Cycles start = 0;
        Cycles end = 0;
        double ratio = 1.0;      // output samples per input sample
        double src_ratio = 1.0;  // what the resampler is given: ratio / hold
        uint32_t hold = 1;       // each sample given this many times
        uint32_t rate_num = 0, rate_den = 1;
        std::vector<int16_t> samples;
        std::size_t fed = 0;  // samples already given to the resampler
    };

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
    uint64_t played_by(const Block& b, Cycles t) const;

    struct Src;
    std::unique_ptr<Src> src_;
    std::deque<Block> blocks_;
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
    uint64_t submitted_since_cancel_ = 0;
    bool paused_ = false;
    uint64_t paused_at_ = 0;
};

}  // namespace pc
