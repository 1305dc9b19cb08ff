// The Sound Blaster (DSP 2.02) as the machine has it: the DSP's ports at its base,
// the OPL2 at 388h/389h and base+8/9, the mixer that renders both on machine time,
// and, on request, a capture of every OPL2 register write.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pc/card/mixer.h"
#include "pc/card/opl2.h"
#include "pc/card/opl_capture.h"
#include "pc/card/sound_card.h"
#include "pc/core/device.h"
#include "pc/core/machine.h"

namespace pc {

class SoundBlaster : public SoundCard, public PortDevice {
public:
    // irq: 2, 3, 5 or 7, or 0 for a card whose interrupt reaches no line.
    // chip_thread: the chip's synthesis on a thread of its own (Mixer). model: the
    // card whose analogue stage it is heard through; the DSP is the 2.02 whatever it is.
    // chip_synthesis false: silence in its place (OplSynth::Output::Silence).
    SoundBlaster(Machine& machine, uint16_t base, uint8_t irq, bool chip_thread = true,
                 CardModel model = CardModel::Sb2, bool chip_synthesis = true);
    ~SoundBlaster() override;

    // --- SoundCard
    uint16_t base_port() const { return base_; }
    uint8_t irq() const { return irq_; }  // 0: the interrupt reaches no line
    void voice_submit(Cycles start, SampleRate rate, std::span<const int16_t> samples) override;
    uint64_t voice_cancel_from(Cycles t) override;
    Cycles voice_queued_until() const override;
    AudioRing* output() override { return &mixer_.ring(); }

    // --- ports
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    Mixer& mixer() { return mixer_; }
    bool speaker() const { return mixer_.speaker(); }
    uint8_t time_constant() const { return time_constant_; }
    // The DSP's rate after command 40h: 1,000,000 / (256 - TC).
    SampleRate dsp_rate() const { return SampleRate{1'000'000, 256u - time_constant_}; }

    // Captures the OPL2 register writes from now on (a fresh capture each call).
    OplCapture& start_capture();
    OplCapture* capture() { return capture_ ? &*capture_ : nullptr; }


private:
    void bring_up_to_now();
    void heartbeat(Cycles due);
    void dsp_reset();
    void dsp_write(uint8_t value);
    void dsp_execute();
    void reply(uint8_t value) { replies_.push_back(value); }
    void write_opl_at(uint8_t reg, uint8_t value, Cycles t);

    Machine& machine_;
    const uint16_t base_;
    const uint8_t irq_;
    OplTimers opl_timers_;  // the OPL2's timers and status; its synthesis is the mixer's
    Mixer mixer_;
    std::optional<OplCapture> capture_;
    uint8_t opl_index_ = 0;

    // The DSP.
    bool reset_high_ = false;
    std::deque<uint8_t> replies_;
    uint8_t last_read_ = 0xAA;
    uint8_t command_ = 0;
    uint8_t args_wanted_ = 0;
    std::vector<uint8_t> args_;
    bool irq_raised_ = false;
    uint8_t time_constant_ = 0x9C;  // 10 kHz, the firmware's cold-start default
    uint8_t test_register_ = 0;
    Scheduler::EventId heartbeat_{};
};

// The machine's Sound Blaster, or null when it has none.
SoundBlaster* sound_blaster(Machine& machine);

}  // namespace pc
