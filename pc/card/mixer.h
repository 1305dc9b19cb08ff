// The card's output: the OPL2 and the DSP's voice channel summed, clipped and put
// into the audio ring as mono 16-bit samples at the OPL2's 49,716 Hz, on machine
// time; through the analogue stage of the card model (the voice as its DAC holds it
// and the card's filters), or, with none, the bare samples summed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pc/card/dsp_voice.h"
#include "pc/card/held_voice.h"
#include "pc/card/opl2.h"
#include "pc/card/output_stage.h"
#include "pc/card/sound_card.h"
#include "pc/core/audio_ring.h"
#include "pc/core/device.h"
#include "pc/core/machine.h"

namespace pc {

// Shared by two threads. The machine's thread calls every member; the chip's
// thread, which the mixer starts and joins, runs the jobs alone: it owns the
// OPL2's synthesis, the output stage, the mix buffers, the count of clipped
// samples and the ring's producer side. The two meet only in the job queue, under its mutex. Without a
// chip thread the machine's thread runs each batch of jobs where it would hand it
// over, in the same order.
class Mixer : public SyncDevice {
public:
    static constexpr std::size_t kRingSamples = 1u << 18;  // 5.3 s: a long catch-up on virtual time fits

    explicit Mixer(bool own_thread = true, CardModel model = CardModel::None,
                   OplSynth::Output chip = OplSynth::Output::Dac);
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
    // A register write to the chip's synthesis, after everything rendered so far.
    void chip_write(uint8_t reg, uint8_t value);
    // Until the chip's thread has put out everything given to it.
    void wait_until_mixed();
    // The next sample to render, and its machine time.
    uint64_t position() const { return position_; }
    Cycles position_time() const { return position_ * kCyclesPerOplSample; }

    DspVoice& voice() { return *voice_; }
    const DspVoice& voice() const { return *voice_; }
    // The DSP's speaker from machine time at on (not before position_time()): the
    // voice and the DAC are heard only while it is on.
    void set_speaker(bool on, Cycles at);
    bool speaker() const { return speaker_; }
    // The direct DAC's level (command 10h), in 16-bit units, from machine time at on.
    void set_dac(int16_t level, Cycles at);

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
    std::optional<OutputStage> output_stage_;  // the chip's thread's; none: the bare sum
    std::unique_ptr<DspVoice> voice_;
    HeldVoice* held_voice_ = nullptr;  // voice_, for a card model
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
