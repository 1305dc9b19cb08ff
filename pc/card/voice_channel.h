// The card's output: the OPL2 and the DSP's voice channel summed, clipped and put
// into the audio ring as mono 16-bit samples at the OPL2's 49,716 Hz, on machine
// time. The voice is brought to that rate by libsamplerate (linear), as one stream
// across the blocks that follow each other without a gap at one rate; where the rate
// changes, the line from the last sample to the next joins the two streams.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "pc/card/opl2.h"
#include "pc/card/sound_card.h"
#include "pc/core/audio_ring.h"
#include "pc/core/machine.h"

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

// Shared by two threads. The machine's thread calls every member; the chip's
// thread, which the mixer starts and joins, runs the jobs alone: it owns the
// OPL2's synthesis, the mix buffers, the count of clipped samples and the ring's
// producer side. The two meet only in the job queue, under its mutex. Without a
// chip thread the machine's thread runs each batch of jobs where it would hand it
// over, in the same order.
class Mixer : public SyncDevice {
public:
    static constexpr std::size_t kRingSamples = 1u << 18;  // 5.3 s: a long catch-up on virtual time fits

    explicit Mixer(bool own_thread = true);
    ~Mixer() override;

    // The chip runs on a thread of its own, which takes the pieces to mix and the
    // register writes in the order they were made, so the output is the same
    // sample for sample as if it ran here. Pieces are at least kLazySamples long:
    // the chip runs faster on longer stretches. Whatever changes the sound renders
    // up to its moment first.
    void catch_up(Cycles now) override {
        if (now / kCyclesPerOplSample >= position_ + kLazySamples) render_to(now / kCyclesPerOplSample);
    }
    // Renders everything before machine time now, and waits until it is out.
    void flush(Cycles now) override {
        render_to(now / kCyclesPerOplSample);
        wait_until_mixed();
    }
    // Renders up to (not including) output sample end.
    void render_to(uint64_t end);
    // A write to the chip's sound registers (one OplTimers let through), after
    // everything rendered so far.
    void chip_write(uint8_t reg, uint8_t value);
    // Until the chip's thread has put out everything given to it.
    void wait_until_mixed();
    // The next sample to render, and its machine time.
    uint64_t position() const { return position_; }
    Cycles position_time() const { return position_ * kCyclesPerOplSample; }

    VoiceChannel& voice() { return voice_; }
    const VoiceChannel& voice() const { return voice_; }
    // The DSP's speaker: the voice and the DAC are heard only while it is on.
    void set_speaker(bool on) { speaker_ = on; }
    bool speaker() const { return speaker_; }
    // The direct DAC's level (command 10h), in 16-bit units.
    void set_dac(int16_t level) { dac_ = level; }

    AudioRing& ring() { return ring_; }
    uint64_t clipped_samples() {
        wait_until_mixed();
        return clipped_;
    }

private:
    static constexpr std::size_t kBlock = 512;
    static constexpr uint64_t kLazySamples = 256;  // 5 ms

    // What the chip's thread does, in order: a piece of samples to generate and mix
    // (with the voice rendered for it, when there is one), or a register write.
    struct Job {
        uint32_t samples = 0;  // 0: a register write
        uint8_t reg = 0;
        uint8_t value = 0;
        bool speaker = false;
        int16_t dac = 0;
        std::vector<float> voice;  // empty: no voice in this piece
    };
    void chip_thread();
    // Runs the jobs in order; returns the samples they mixed.
    uint64_t run_jobs(std::vector<Job>& batch);
    void mix(Job& job);
    void queue(Job job);
    // Hands the jobs gathered so far to the chip's thread, in one go.
    void submit();

    OplSynth synth_;  // the chip's thread's alone
    VoiceChannel voice_;
    AudioRing ring_{kRingSamples};
    uint64_t position_ = 0;
    bool speaker_ = false;
    int16_t dac_ = 0;
    uint64_t clipped_ = 0;  // the chip's thread's
    std::vector<int16_t> opl_buffer_;
    std::vector<int16_t> mix_buffer_;

    // Jobs are gathered here and handed over in batches: one lock and one wake-up
    // for many register writes.
    std::vector<Job> gathered_;
    uint64_t gathered_samples_ = 0;
    static constexpr uint64_t kBatchSamples = 512;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_changed_;
    std::deque<std::vector<Job>> batches_;
    uint64_t queued_samples_ = 0;  // given to the chip's thread and not yet out
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;  // none when the chip runs in place
};

}  // namespace pc
