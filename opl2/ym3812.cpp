#include "opl2/ym3812.h"

#include <algorithm>
#include <utility>

namespace opl2 {

namespace {

constexpr std::array<uint8_t, 18> kSlotChannel = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
constexpr bool is_carrier(int slot) { return slot % 6 >= 3; }
constexpr int modulator_of(int channel) { return channel / 3 * 6 + channel % 3; }

// Slot of a register offset (the low five bits of 20-95, or E0-F5 less E0); -1
// for the offsets with none.
constexpr int slot_of_offset(int offset) {
    const int group = offset / 8;
    const int index = offset % 8;
    if (group > 2 || index > 5) return -1;
    return group * 6 + index;
}

// The slots of rhythm mode's drums; the bass drum is channel 6, slots 12 and 15.
constexpr int kHiHat = 13;
constexpr int kTom = 14;
constexpr int kSnare = 16;
constexpr int kCymbal = 17;
constexpr bool is_drum_of_7_or_8(int slot) { return slot == kHiHat || slot == kTom || slot == kSnare || slot == kCymbal; }

constexpr uint32_t kPhaseMask = 0x7FFFF;
// The slots run before the output's sum is formed: the carriers of channels 6-8
// (slots 15-17) join it with what they played the sample before.
constexpr int kSlotsBeforeSum = 15;
// An envelope output past which no phase has a level: (384 * 8) >> 8 = 12, a shift
// that leaves nothing of the exponent's at most 4,094.
constexpr int kInaudible = 384;

// KSL 1 adds half, 2 a quarter, 3 all (0 none, handled apart).
constexpr std::array<uint8_t, 4> kKeyScaleShift = {0, 1, 2, 0};

// The noise register after n of its steps (n at most 8: the taps then still read
// bits it held before).
constexpr uint32_t noise_after(uint32_t noise, int n) {
    const uint32_t fresh = (noise ^ (noise >> 14)) & ((1u << n) - 1);
    return (noise >> n) | (fresh << (23 - n));
}

bool bit(uint32_t value, int n) { return ((value >> n) & 1) != 0; }

}  // namespace

Ym3812::Ym3812() : tables_(tables()) { reset(); }

void Ym3812::reset() {
    slots_ = {};
    channels_ = {};
    latch_pending_ = 0;
    wave_select_ = csm_ = note_select_ = false;
    deep_tremolo_ = deep_vibrato_ = rhythm_ = false;
    sample_ = 0;
    clock_.reset();
    tremolo_position_ = tremolo_ = vibrato_position_ = 0;
    noise_ = 1;
    hihat_phase_ = cymbal_phase_ = 0;
    timer1_preset_ = timer1_count_ = 0;
    timer1_running_ = csm_key_ = false;
    formed_ = 0;
    for (int s = 0; s < 18; ++s) {
        update_rates(s);
        update_level(s);
        update_increment(s);
    }
    update_weights();
}

void Ym3812::update_rates(int s) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    const Channel& ch = channels_[kSlotChannel[static_cast<std::size_t>(s)]];
    const auto ksv = static_cast<uint8_t>(ch.block * 2 + ((ch.fnum >> (note_select_ ? 8 : 9)) & 1));
    auto rate = [&](uint8_t r) { return effective_rate(r, slot.key_scale_rate, ksv); };
    slot.envelope.rate = {rate(slot.attack), rate(slot.decay), slot.sustaining ? uint8_t{0} : rate(slot.release),
                          rate(slot.release)};
}

void Ym3812::update_level(int s) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    const Channel& ch = channels_[kSlotChannel[static_cast<std::size_t>(s)]];
    int ksl = 0;
    if (slot.key_scale_level != 0) {
        ksl = std::max(0, kKeyScaleLevel[ch.fnum >> 6] * 4 - (8 - ch.block) * 32) >> kKeyScaleShift[slot.key_scale_level];
    }
    slot.level = static_cast<uint16_t>(slot.total_level * 4 + ksl);
}

void Ym3812::update_increment(int s) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    const Channel& ch = channels_[kSlotChannel[static_cast<std::size_t>(s)]];
    int fnum = ch.fnum;
    if (slot.vibrato) {
        // Eight steps: 0, half, full, half, 0, and the same below.
        const int p = vibrato_position_;
        int delta = (p & 3) == 0 ? 0 : (p & 1) ? ch.fnum >> 8 : ch.fnum >> 7;
        if (!deep_vibrato_) delta >>= 1;
        fnum += (p & 4) ? -delta : delta;
    }
    slot.increment = ((static_cast<uint32_t>(fnum) << ch.block) >> 1) * slot.multiple >> 1;
}

void Ym3812::update_weights() {
    for (int c = 0; c < 9; ++c) {
        const int m = modulator_of(c);
        Slot& modulator = slots_[static_cast<std::size_t>(m)];
        Slot& carrier = slots_[static_cast<std::size_t>(m + 3)];
        if (rhythm_ && c >= 6) {
            // Each drum counts twice; the bass drum is its carrier alone.
            modulator.weight = c == 6 ? 0 : 2;
            carrier.weight = 2;
        } else {
            modulator.weight = channels_[static_cast<std::size_t>(c)].additive ? 1 : 0;
            carrier.weight = 1;
        }
    }
}

void Ym3812::write_operator(int s, uint8_t group, uint8_t value) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    switch (group) {
    case 0x20:
        slot.tremolo = (value & 0x80) != 0;
        slot.vibrato = (value & 0x40) != 0;
        slot.sustaining = (value & 0x20) != 0;
        slot.key_scale_rate = (value & 0x10) != 0;
        slot.multiple = kMultiplierTimesTwo[value & 0x0F];
        update_rates(s);
        update_increment(s);
        break;
    case 0x40:
        slot.key_scale_level = value >> 6;
        slot.total_level = value & 0x3F;
        update_level(s);
        break;
    case 0x60:
        slot.attack = value >> 4;
        slot.decay = value & 0x0F;
        update_rates(s);
        break;
    case 0x80:
        slot.envelope.sustain_level = value >> 4;
        slot.release = value & 0x0F;
        update_rates(s);
        break;
    case 0xE0:
        // Only while register 01 allows it; a waveform chosen stays when it stops.
        if (wave_select_) slot.waveform = value & 0x03;
        break;
    default:
        break;
    }
}

void Ym3812::write_rhythm(uint8_t value) {
    deep_tremolo_ = (value & 0x80) != 0;
    deep_vibrato_ = (value & 0x40) != 0;
    rhythm_ = (value & 0x20) != 0;
    // Off, rhythm mode forgets the drums' keys.
    auto drum = [&](uint8_t mask) { return rhythm_ && (value & mask) != 0; };
    slots_[12].drum_key = slots_[15].drum_key = drum(0x10);
    slots_[kSnare].drum_key = drum(0x08);
    slots_[kTom].drum_key = drum(0x04);
    slots_[kCymbal].drum_key = drum(0x02);
    slots_[kHiHat].drum_key = drum(0x01);
    for (int s = 0; s < 18; ++s) update_increment(s);
    update_weights();
}

void Ym3812::write(uint8_t reg, uint8_t value) {
    if (reg >= 0x20 && reg <= 0x95) {
        if (const int s = slot_of_offset(reg & 0x1F); s >= 0) write_operator(s, reg & 0xE0, value);
    } else if (reg >= 0xE0 && reg <= 0xF5) {
        if (const int s = slot_of_offset(reg - 0xE0); s >= 0) write_operator(s, 0xE0, value);
    } else if ((reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8)) {
        // Held until the channel's slot in the next sample.
        const int c = reg & 0x0F;
        Channel& ch = channels_[static_cast<std::size_t>(c)];
        (reg < 0xB0 ? ch.a : ch.b) = value;
        latch_pending_ = static_cast<uint16_t>(latch_pending_ | 1u << c);
    } else if (reg >= 0xC0 && reg <= 0xC8) {
        Channel& ch = channels_[reg - 0xC0u];
        ch.feedback = (value >> 1) & 0x07;
        ch.additive = (value & 0x01) != 0;
        update_weights();
    } else if (reg == 0x01) {
        wave_select_ = (value & 0x20) != 0;
    } else if (reg == 0x02) {
        timer1_preset_ = value;
    } else if (reg == 0x04) {
        // With bit 7 the write only clears the status flags.
        if ((value & 0x80) == 0) {
            const bool run = (value & 0x01) != 0;
            if (run && !timer1_running_) timer1_count_ = timer1_preset_;
            timer1_running_ = run;
        }
    } else if (reg == 0x08) {
        csm_ = (value & 0x80) != 0;
        const bool note_select = (value & 0x40) != 0;
        if (note_select != note_select_) {
            note_select_ = note_select;
            for (int s = 0; s < 18; ++s) update_rates(s);
        }
    } else if (reg == 0xBD) {
        write_rhythm(value);
    }
}

void Ym3812::latch(int c) {
    Channel& ch = channels_[static_cast<std::size_t>(c)];
    ch.fnum = static_cast<uint16_t>((ch.b & 0x03) << 8 | ch.a);
    ch.block = (ch.b >> 2) & 0x07;
    ch.key = (ch.b & 0x20) != 0;
    latch_pending_ = static_cast<uint16_t>(latch_pending_ & ~(1u << c));
    const int m = modulator_of(c);
    for (int s : {m, m + 3}) {
        update_rates(s);
        update_level(s);
        update_increment(s);
    }
}

template <int s>
void Ym3812::run_slot(int32_t& sum) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    Envelope& envelope = slot.envelope;
    const bool key = channels_[kSlotChannel[s]].key || slot.drum_key || csm_key_;

    // The phase as it was before this sample's step.
    const uint32_t played = slot.phase >> 9;
    int eg = 0x1FF;
    bool off = true;
    if (!key && envelope.resting()) {
        slot.phase = (slot.phase + slot.increment) & kPhaseMask;
    } else {
        // The output takes the attenuation of the last step. An operator that is
        // off and not starting again is left out of the sum.
        eg = std::min(envelope.attenuation + slot.level + (slot.tremolo ? tremolo_ : 0), 0x1FF);
        off = envelope.off() && envelope.stage != Stage::Attack && !(key && envelope.stage == Stage::Release);
        const bool restarted = envelope.step(key, clock_);
        slot.phase = ((restarted ? 0 : slot.phase) + slot.increment) & kPhaseMask;
    }

    uint32_t phase = played;
    if (rhythm_ && is_drum_of_7_or_8(s)) {
        // Unmodulated; the hi-hat, snare and cymbal play phases mixed of the
        // hi-hat's, the cymbal's and the noise.
        if (s == kHiHat) hihat_phase_ = played;
        if (s == kCymbal) cymbal_phase_ = played;
        const uint32_t h = hihat_phase_;
        const uint32_t c = cymbal_phase_;
        const bool mixed = (bit(h, 2) != bit(h, 7)) || (bit(h, 3) != bit(c, 5)) || (bit(c, 3) != bit(c, 5));
        if (s == kHiHat) {
            const bool noise = bit(noise_, kHiHat);
            phase = (mixed ? 0x200u : 0u) | (mixed != noise ? 0xD0u : 0x34u);
        } else if (s == kSnare) {
            const bool noise = bit(noise_, kSnare);
            phase = (bit(h, 8) ? 0x200u : 0u) | (bit(h, 8) != noise ? 0x100u : 0u);
        } else if (s == kCymbal) {
            phase = (mixed ? 0x200u : 0u) | 0x100u;
        }
    } else {
        if (s == kHiHat) hihat_phase_ = played;
        const Channel& ch = channels_[kSlotChannel[static_cast<std::size_t>(s)]];
        if (!is_carrier(s)) {
            if (ch.feedback != 0) phase += static_cast<uint32_t>((slot.out + slot.last_out) >> (9 - ch.feedback));
        } else if (!ch.additive) {
            phase += static_cast<uint32_t>(slots_[static_cast<std::size_t>(s - 3)].out);
        }
    }

    int16_t out = 0;
    if (eg >= kInaudible) {
        // No level is left: only the sign of a negative half.
        out = slot.waveform == 0 && (phase & 0x200) != 0 ? -1 : 0;
    } else {
        const uint16_t wave = tables_.waveform[slot.waveform][phase & 0x3FF];
        const uint32_t level = (wave & 0x1FFFu) + (static_cast<uint32_t>(eg) << 3);
        const int magnitude = ((tables_.exponent[~level & 0xFF] | 0x400) << 1) >> (level >> 8);
        out = static_cast<int16_t>((wave & kNegative) != 0 ? ~magnitude : magnitude);
    }
    slot.last_out = slot.out;
    slot.out = out;
    slot.heard = off ? 0 : out;
    if constexpr (s < 9) {
        if ((latch_pending_ >> s & 1) != 0) latch(s);
    }
    if constexpr (s < kSlotsBeforeSum) sum += slot.weight * slot.heard;
    if constexpr (s == kSlotsBeforeSum - 1) {
        // The last three slots join with what they played the sample before.
        for (std::size_t late = kSlotsBeforeSum; late < 18; ++late) sum += slots_[late].weight * slots_[late].heard;
        formed_ = sum;
    }
}

void Ym3812::clock_timer() {
    // Timer 1 counts every fourth sample.
    csm_key_ = false;
    if (sample_ % 4 != 0 || !timer1_running_) return;
    if (++timer1_count_ == 0) {
        timer1_count_ = timer1_preset_;
        csm_key_ = csm_;
    }
}

int32_t Ym3812::next_sample() {
    const int32_t result = formed_;
    clock_.begin_sample(sample_);
    int32_t sum = 0;
    [&]<int... S>(std::integer_sequence<int, S...>) { (run_slot<S>(sum), ...); }(std::make_integer_sequence<int, 18>());
    // A step of the noise a slot: 18 a sample.
    noise_ = noise_after(noise_after(noise_after(noise_, 8), 8), 2);
    clock_.end_sample();

    ++sample_;
    clock_timer();
    if (sample_ % 1024 == 0) {
        vibrato_position_ = (vibrato_position_ + 1) & 7;
        for (int s = 0; s < 18; ++s) {
            if (slots_[static_cast<std::size_t>(s)].vibrato) update_increment(s);
        }
    }
    // The tremolo of the next sample: a triangle of 210 steps, one every 64 samples.
    if (sample_ % 64 == 0) tremolo_position_ = static_cast<uint8_t>((tremolo_position_ + 1) % 210);
    const int triangle = tremolo_position_ < 105 ? tremolo_position_ : 210 - tremolo_position_;
    tremolo_ = static_cast<uint8_t>(deep_tremolo_ ? triangle >> 2 : triangle >> 4);
    return result;
}

void Ym3812::generate(std::span<int16_t> out) {
    for (int16_t& sample : out) {
        sample = static_cast<int16_t>(std::clamp<int32_t>(next_sample(), INT16_MIN, INT16_MAX));
    }
}

}  // namespace opl2
