#include "pc/card/sound_blaster.h"

#include "pc/card/sb_ports.h"
#include "pc/devices/pic.h"

namespace pc {

namespace {

using sb::kAdlibAddress;
using sb::kAdlibData;
using sb::kOplAddress;
using sb::kOplData;
constexpr uint16_t kReset = sb::kDspReset;
constexpr uint16_t kReadData = sb::kDspReadData;
constexpr uint16_t kWrite = sb::kDspWrite;
constexpr uint16_t kReadStatus = sb::kDspReadStatus;
constexpr uint8_t kResetAnswer = sb::kDspResetAnswer;
constexpr Cycles kHeartbeat = kPitHz / 250;  // 4 ms
constexpr uint8_t kVersionMajor = 2;
constexpr uint8_t kVersionMinor = 2;
constexpr uint8_t kStatusReady = 0x7F;    // bit 7 clear: ready / nothing to read
constexpr uint8_t kStatusPending = 0xFF;  // bit 7 set: busy / data to read

// How many argument bytes each command takes.
uint8_t argument_count(uint8_t command) {
    switch (command) {
    case 0x10: case 0x38: case 0x40: case 0xE0: case 0xE2: case 0xE4:
        return 1;
    case 0x14: case 0x16: case 0x17: case 0x24: case 0x48: case 0x74: case 0x75:
    case 0x76: case 0x77: case 0x80:
        return 2;
    default:
        return 0;
    }
}

}  // namespace

SoundBlaster::SoundBlaster(Machine& machine, uint16_t base, uint8_t irq, bool chip_thread, CardModel model,
                           bool chip_synthesis)
    : machine_(machine),
      base_(base),
      irq_(irq),
      mixer_(chip_thread, model, chip_synthesis ? OplSynth::Output::Dac : OplSynth::Output::Silence) {
    for (uint16_t offset : {kReset, kOplAddress, kOplData, kReadData, kWrite, kReadStatus}) {
        machine_.map_ports(static_cast<uint16_t>(base_ + offset), static_cast<uint16_t>(base_ + offset), *this);
    }
    machine_.map_ports(kAdlibAddress, kAdlibData, *this);
    machine_.add_sync_device(mixer_);
    if (machine_.time_base() == TimeBase::Real) heartbeat(machine_.now());
}

SoundBlaster::~SoundBlaster() { machine_.scheduler().cancel(heartbeat_); }

// PORT: on real time the output must keep flowing to the device even while the
// program sleeps in a long wait with nothing else due: the machine wakes for this
// event, and its service renders the card up to the present.
void SoundBlaster::heartbeat(Cycles due) {
    heartbeat_ = machine_.scheduler().at(due + kHeartbeat, [this](Cycles t) { heartbeat(t); });
}

void SoundBlaster::bring_up_to_now() { mixer_.render_to(machine_.now() / kCyclesPerOplSample); }

OplCapture& SoundBlaster::start_capture() {
    capture_.emplace(machine_.now());
    return *capture_;
}

void SoundBlaster::write_opl_at(uint8_t reg, uint8_t value, Cycles t) {
    mixer_.render_to(t / kCyclesPerOplSample);
    opl_timers_.write(reg, value, t);
    mixer_.chip_write(reg, value);
    if (capture_) capture_->record(t, reg, value);
}

void SoundBlaster::voice_submit(Cycles start, SampleRate rate, std::span<const int16_t> samples) {
    bring_up_to_now();
    mixer_.voice().submit(start, rate, samples, mixer_.position());
}

uint64_t SoundBlaster::voice_cancel_from(Cycles t) {
    bring_up_to_now();
    return mixer_.voice().cancel_from(t, mixer_.position());
}

Cycles SoundBlaster::voice_queued_until() const { return mixer_.voice().queued_until(machine_.now()); }

uint8_t SoundBlaster::in8(uint16_t port) {
    if (port == kAdlibAddress || port == base_ + kOplAddress) return opl_timers_.status(machine_.now());
    if (port == kAdlibData || port == base_ + kOplData) return 0xFF;  // write only
    switch (port - base_) {
    case kReadData:
        if (!replies_.empty()) {
            last_read_ = replies_.front();
            replies_.pop_front();
        }
        // An empty buffer reads the last byte again.
        return last_read_;
    case kWrite:
        return kStatusReady;
    case kReadStatus:
        // Reading the status acknowledges the DSP's interrupt.
        if (irq_raised_) {
            irq_raised_ = false;
            if (irq_ != 0) machine_.pic().lower(irq_);
        }
        return replies_.empty() ? kStatusReady : kStatusPending;
    default:
        return 0xFF;
    }
}

void SoundBlaster::out8(uint16_t port, uint8_t value) {
    if (port == kAdlibAddress || port == base_ + kOplAddress) {
        opl_index_ = value;
        return;
    }
    if (port == kAdlibData || port == base_ + kOplData) {
        write_opl_at(opl_index_, value, machine_.now());
        return;
    }
    switch (port - base_) {
    case kReset:
        if (value & 1) {
            reset_high_ = true;
        } else if (reset_high_) {
            reset_high_ = false;
            dsp_reset();
        }
        return;
    case kWrite:
        if (!reset_high_) dsp_write(value);
        return;
    default:
        return;
    }
}

void SoundBlaster::dsp_reset() {
    bring_up_to_now();
    replies_.clear();
    args_.clear();
    args_wanted_ = 0;
    command_ = 0;
    if (irq_raised_) {
        irq_raised_ = false;
        if (irq_ != 0) machine_.pic().lower(irq_);
    }
    // A reset turns the speaker off. What the drivers queued through voice_submit
    // is theirs to cancel.
    mixer_.set_speaker(false, machine_.now());
    mixer_.set_dac(0, machine_.now());
    time_constant_ = 0x9C;
    reply(kResetAnswer);
}

void SoundBlaster::dsp_write(uint8_t value) {
    if (args_wanted_ > 0) {
        args_.push_back(value);
        if (--args_wanted_ == 0) dsp_execute();
        return;
    }
    command_ = value;
    args_.clear();
    args_wanted_ = argument_count(value);
    if (args_wanted_ == 0) dsp_execute();
}

void SoundBlaster::dsp_execute() {
    switch (command_) {
    case 0x10:  // direct DAC: 8-bit unsigned
        bring_up_to_now();
        mixer_.set_dac(static_cast<int16_t>((int{args_[0]} - 128) * 256), machine_.now());
        return;
    case 0x20:  // direct ADC: nothing is plugged in
        reply(0x80);
        return;
    case 0x40:
        time_constant_ = args_[0];
        return;
    case 0xD0:
        bring_up_to_now();
        mixer_.voice().pause(mixer_.position());
        return;
    case 0xD4:
        bring_up_to_now();
        mixer_.voice().resume(mixer_.position());
        return;
    case 0xD1:
    case 0xD3:
        bring_up_to_now();
        mixer_.set_speaker(command_ == 0xD1, machine_.now());
        return;
    case 0xD8:
        reply(mixer_.speaker() ? 0xFF : 0x00);
        return;
    case 0xE0:
        reply(static_cast<uint8_t>(~args_[0]));
        return;
    case 0xE1:
        reply(kVersionMajor);
        reply(kVersionMinor);
        return;
    case 0xE4:
        test_register_ = args_[0];
        return;
    case 0xE8:
        reply(test_register_);
        return;
    case 0xF2:
        // The interrupt stays requested until the program reads the read status.
        irq_raised_ = true;
        if (irq_ != 0) machine_.pic().raise(irq_);
        return;
    default:
        // The DMA commands: the machine has no DMA controller; transfers reach
        // the card through voice_submit.
        return;
    }
}

SoundBlaster* sound_blaster(Machine& machine) { return dynamic_cast<SoundBlaster*>(machine.sound_card()); }

}  // namespace pc
