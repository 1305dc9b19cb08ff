// The Sound Blaster as its resident drivers see it: the OPL2's registers and the
// DSP's digital channel, both on machine time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "pc/audio_ring.h"
#include "pc/core/rate.h"
#include "pc/machine.h"

namespace pc {

// What a resident driver did with its status word, at the machine time it did it.
// The program polls the word and sees only its latest value; a host that must see
// every marker (two alike in a row, one at the very end) reads this list instead.
struct DriverEvent {
    enum class Kind : uint8_t {
        Started,   // output begins: the first sample (voice) or the play call (music)
        Marker,    // value is the marker's
        LoopBack,  // an endless repeat of the voice goes back for another pass
        Ended,     // the status word became 0
    };
    Kind kind = Kind::Marker;
    Cycles time = 0;
    uint16_t value = 0;
};

// Off until a host asks for it, so that nobody's list grows unread.
class DriverLog {
public:
    void enable(bool on) {
        on_ = on;
        events_.clear();
    }
    void add(DriverEvent::Kind kind, Cycles time, uint16_t value = 0) {
        if (on_) events_.push_back(DriverEvent{kind, time, value});
    }
    // Everything since the last take, in order.
    std::vector<DriverEvent> take() { return std::exchange(events_, {}); }

private:
    bool on_ = false;
    std::vector<DriverEvent> events_;
};

class SoundCard {
public:
    virtual ~SoundCard() = default;

    virtual uint16_t base_port() const = 0;
    virtual uint8_t irq() const = 0;  // 0: the interrupt reaches no line

    // The OPL2 has no entry here: its registers are reached through the card's
    // ports (base + 8 / 9), as on the real machine.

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

    // Where the card's resident drivers note what they do with their status words.
    DriverLog& driver_log() { return driver_log_; }

private:
    DriverLog driver_log_;
};

// Puts the card that the machine's configuration asks for into the machine, with
// its drivers resident: the FM music driver's entry point in interrupt vector 80h,
// the disk voice driver's in vector 81h.
void install_sound_card(Machine& machine);

constexpr uint8_t kFmDriverVector = 0x80;
constexpr uint8_t kVoiceDriverVector = 0x81;

}  // namespace pc
