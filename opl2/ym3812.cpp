#include "opl2/ym3812.h"

#include <algorithm>
#include <bit>

namespace opl2 {

namespace {

constexpr int kSlotChannel[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
constexpr bool kSlotCarrier[18] = {false, false, false, true, true, true, false, false, false,
                                   true,  true,  true,  false, false, false, true, true, true};
constexpr int modulator_of(int channel) { return channel / 3 * 6 + channel % 3; }

// Register offset (low five bits of 20-F5) to slot, -1 where there is none.
constexpr int slot_of_offset(int offset) {
    const int group = offset / 8;
    const int index = offset % 8;
    if (group > 2 || index > 5) return -1;
    return group * 6 + index;
}

constexpr int kHiHat = 13, kTom = 14, kSnare = 16, kCymbal = 17;

constexpr uint8_t kPatterns[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

}  // namespace

Ym3812::Ym3812() : tables_(tables()) { reset(); }

void Ym3812::reset() {
    slots_ = {};
    channels_ = {};
    wave_select_ = csm_ = note_select_ = false;
    deep_tremolo_ = deep_vibrato_ = rhythm_ = false;
    sample_ = 0;
    eg_counter_ = 0x3FFFF;
    eg_low_bits_ = 0;
    eg_counting_ = false;
    eg_skip_ = false;
    tremolo_pos_ = 0;
    tremolo_ = 0;
    vibrato_pos_ = 0;
    noise_ = 1;
    hh2_ = hh3_ = hh7_ = hh8_ = tc3_ = tc5_ = false;
    timer1_preset_ = timer1_count_ = 0;
    timer1_running_ = false;
    csm_key_ = false;
    formed_ = 0;
}

void Ym3812::write_slot(int s, uint8_t group, uint8_t value) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    switch (group) {
    case 0x20:
        slot.tremolo = (value & 0x80) != 0;
        slot.vibrato = (value & 0x40) != 0;
        slot.sustaining = (value & 0x20) != 0;
        slot.key_scale_rate = (value & 0x10) != 0;
        slot.multiple = kMultiplierTimesTwo[value & 0x0F];
        break;
    case 0x40:
        slot.key_scale_level = value >> 6;
        slot.total_level = value & 0x3F;
        break;
    case 0x60:
        slot.attack = value >> 4;
        slot.decay = value & 0x0F;
        break;
    case 0x80:
        slot.sustain_level = value >> 4;
        slot.release = value & 0x0F;
        break;
    case 0xE0:
        if (wave_select_) slot.waveform = value & 0x03;
        break;
    default:
        break;
    }
}

void Ym3812::write(uint8_t reg, uint8_t value) {
    if (reg >= 0x20 && reg <= 0x95) {
        const int s = slot_of_offset(reg & 0x1F);
        if (s >= 0) write_slot(s, static_cast<uint8_t>(reg & 0xE0), value);
        return;
    }
    if (reg >= 0xE0 && reg <= 0xF5) {
        const int s = slot_of_offset(reg - 0xE0);
        if (s >= 0) write_slot(s, 0xE0, value);
        return;
    }
    if (reg >= 0xA0 && reg <= 0xA8) {
        Channel& ch = channels_[reg - 0xA0];
        ch.a_pending = true;
        ch.a_value = value;
        return;
    }
    if (reg >= 0xB0 && reg <= 0xB8) {
        Channel& ch = channels_[reg - 0xB0];
        ch.b_pending = true;
        ch.b_value = value;
        return;
    }
    if (reg >= 0xC0 && reg <= 0xC8) {
        Channel& ch = channels_[reg - 0xC0];
        ch.feedback = (value >> 1) & 0x07;
        ch.additive = (value & 0x01) != 0;
        return;
    }
    switch (reg) {
    case 0x01:
        wave_select_ = (value & 0x20) != 0;
        break;
    case 0x02:
        timer1_preset_ = value;
        break;
    case 0x04:
        if (value & 0x80) break;
        if ((value & 0x01) && !timer1_running_) timer1_count_ = timer1_preset_;
        timer1_running_ = (value & 0x01) != 0;
        break;
    case 0x08:
        csm_ = (value & 0x80) != 0;
        note_select_ = (value & 0x40) != 0;
        break;
    case 0xBD: {
        deep_tremolo_ = (value & 0x80) != 0;
        deep_vibrato_ = (value & 0x40) != 0;
        rhythm_ = (value & 0x20) != 0;
        const bool on = rhythm_;
        slots_[12].drum_key = slots_[15].drum_key = on && (value & 0x10);
        slots_[kSnare].drum_key = on && (value & 0x08);
        slots_[kTom].drum_key = on && (value & 0x04);
        slots_[kCymbal].drum_key = on && (value & 0x02);
        slots_[kHiHat].drum_key = on && (value & 0x01);
        break;
    }
    default:
        break;
    }
}

void Ym3812::latch_channel(int c) {
    Channel& ch = channels_[static_cast<std::size_t>(c)];
    if (ch.a_pending) {
        ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | ch.a_value);
        ch.a_pending = false;
    }
    if (ch.b_pending) {
        ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | (ch.b_value & 0x03) << 8);
        ch.block = (ch.b_value >> 2) & 0x07;
        ch.key = (ch.b_value & 0x20) != 0;
        ch.b_pending = false;
    }
}

void Ym3812::step_envelope(Slot& slot, const Channel& ch, bool key) {
    // The rate of the stage the step starts in.
    uint8_t rate = 0;
    switch (slot.stage) {
    case Stage::Attack: rate = slot.attack; break;
    case Stage::Decay: rate = slot.decay; break;
    case Stage::Sustain: rate = slot.sustaining ? 0 : slot.release; break;
    case Stage::Release: rate = slot.release; break;
    }
    const bool restart = key && slot.stage == Stage::Release;
    const uint8_t ksv = static_cast<uint8_t>(ch.block * 2 + ((ch.fnum >> (note_select_ ? 8 : 9)) & 1));
    auto effective = [&](uint8_t r, int& hi, int& lo) {
        if (r == 0) {
            hi = lo = 0;
            return false;
        }
        const int e = r * 4 + (slot.key_scale_rate ? ksv : ksv >> 2);
        hi = std::min(15, e >> 2);
        lo = e & 3;
        return true;
    };
    int hi = 0, lo = 0;
    int shift = -1;  // -1: no step this sample; else the exponent (0: minimum)
    if (effective(rate, hi, lo)) {
        if (hi < 12) {
            if (eg_counting_) {
                const uint32_t low = eg_counter_ & 0x1FFF;
                if (low != 0) {
                    const int z = std::countr_zero(low);
                    const int sum = hi + z + 1;
                    if (sum == 12 || (sum == 13 && (lo & 2)) || (sum == 14 && (lo & 1))) shift = 0;
                }
            }
        } else {
            int e = hi - 12 + kPatterns[lo][eg_low_bits_];
            e = std::min(e, 3);
            if (e == 0) {
                if (eg_counting_) shift = 0;
            } else {
                shift = e;
            }
        }
    }
    int att = slot.attenuation;
    const bool off = (att >> 3) == 0x3F;
    const uint8_t sustain = slot.sustain_level == 15 ? 31 : slot.sustain_level;
    // The next stage, from the state the step starts in.
    Stage next = slot.stage;
    if (restart) next = Stage::Attack;
    else if (!key) next = Stage::Release;
    else if (slot.stage == Stage::Attack && att == 0) next = Stage::Decay;
    else if (slot.stage == Stage::Decay && (att >> 4) == sustain) next = Stage::Sustain;
    if (next != slot.stage && (key || slot.stage == Stage::Attack)) shift = -1;
    if (slot.stage == Stage::Attack) {
        if (shift >= 0 && hi < 15) {
            const int e = std::max(shift, 1);
            att += (~att) >> (4 - e);
        }
    } else if (off) {
        att = 0x1FF;
    } else if (shift >= 0) {
        const bool moves = slot.stage != Stage::Sustain || !slot.sustaining;
        if (moves) att += 1 << std::max(shift - 1, 0);
    }
    if (restart) {
        slot.phase = 0;
        int ahi = 0, alo = 0;
        if (effective(slot.attack, ahi, alo) && ahi == 15) att = 0;
    }
    slot.stage = next;
    slot.attenuation = static_cast<uint16_t>(att & 0x1FF);
}

int16_t Ym3812::operator_out(const Slot& slot, uint32_t phase, uint16_t eg) const {
    phase &= 0x3FF;
    uint32_t log = 0x1000;
    bool negative = false;
    const bool second_half = (phase & 0x200) != 0;
    const bool mirrored = (phase & 0x100) != 0;
    const uint8_t index = static_cast<uint8_t>(mirrored ? ~phase : phase);
    switch (slot.waveform) {
    case 0:
        log = tables_.log_sine[index];
        negative = second_half;
        break;
    case 1:
        if (!second_half) log = tables_.log_sine[index];
        break;
    case 2:
        log = tables_.log_sine[index];
        break;
    default:
        if (!mirrored) log = tables_.log_sine[static_cast<uint8_t>(phase)];
        break;
    }
    const uint32_t level = log + (uint32_t{eg} << 3);
    int32_t magnitude = 0;
    if (level < 0x1000) {
        magnitude = ((tables_.exponent[(level & 0xFF) ^ 0xFF] | 0x400) << 1) >> (level >> 8);
    }
    return static_cast<int16_t>(negative ? ~magnitude : magnitude);
}

void Ym3812::process_slot(int s) {
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    const int c = kSlotChannel[s];
    const Channel& ch = channels_[static_cast<std::size_t>(c)];
    const bool drum = rhythm_ && (s == kHiHat || s == kTom || s == kSnare || s == kCymbal);

    // The envelope's output for this sample: the attenuation of the last step.
    int ksl = 0;
    if (slot.key_scale_level != 0) {
        ksl = kKeyScaleLevel[ch.fnum >> 6] * 4 - (8 - ch.block) * 32;
        if (ksl < 0) ksl = 0;
        static constexpr int kKslShift[4] = {0, 1, 2, 0};
        ksl >>= kKslShift[slot.key_scale_level];
    }
    int eg = slot.attenuation + slot.total_level * 4 + ksl + (slot.tremolo ? tremolo_ : 0);
    eg = std::min(eg, 0x1FF);
    const bool was_off = (slot.attenuation >> 3) == 0x3F;

    const bool key = ch.key || slot.drum_key || csm_key_;
    const Stage before = slot.stage;
    const bool restarting = key && before == Stage::Release;
    const uint32_t old_phase = slot.phase;
    step_envelope(slot, ch, key);

    // Phase: the accumulator before this sample's increment.
    uint32_t pg = (old_phase >> 9) & 0x3FF;
    // Phase increment.
    int f = ch.fnum;
    if (slot.vibrato) {
        int delta = ch.fnum >> 7;
        const int p = vibrato_pos_;
        if ((p & 3) == 0) delta = 0;
        else if (p & 1) delta >>= 1;
        if (!deep_vibrato_) delta >>= 1;
        if (p & 4) delta = -delta;
        f += delta;
    }
    const uint32_t inc = ((static_cast<uint32_t>(f) << ch.block) >> 1) * slot.multiple >> 1;
    slot.phase = (slot.phase + inc) & 0x7FFFF;

    if (drum) {
        if (s == kHiHat) {
            hh2_ = (pg >> 2) & 1;
            hh3_ = (pg >> 3) & 1;
            hh7_ = (pg >> 7) & 1;
            hh8_ = (pg >> 8) & 1;
        } else if (s == kCymbal) {
            tc3_ = (pg >> 3) & 1;
            tc5_ = (pg >> 5) & 1;
        }
    } else if (s == kHiHat) {
        hh2_ = (pg >> 2) & 1;
        hh3_ = (pg >> 3) & 1;
        hh7_ = (pg >> 7) & 1;
        hh8_ = (pg >> 8) & 1;
    }
    int32_t mod = 0;
    uint32_t phase = pg;
    const bool noise = noise_ & 1;
    const bool common = (hh2_ ^ hh7_) | (hh3_ ^ tc5_) | (tc3_ ^ tc5_);
    if (drum && s == kHiHat) {
        phase = (uint32_t{common} << 9) | (common != noise ? 0xD0u : 0x34u);
    } else if (drum && s == kSnare) {
        phase = (uint32_t{hh8_} << 9) | (uint32_t{hh8_ != noise} << 8);
    } else if (drum && s == kCymbal) {
        phase = (uint32_t{common} << 9) | 0x100u;
    } else if (drum) {
        // the tom: its own phase, unmodulated
    } else if (!kSlotCarrier[s]) {
        if (ch.feedback != 0) mod = (slot.out + slot.last_out) >> (9 - ch.feedback);
    } else if (!ch.additive) {
        mod = slots_[static_cast<std::size_t>(modulator_of(c))].out;
    }
    const int16_t out = operator_out(slot, phase + static_cast<uint32_t>(mod), static_cast<uint16_t>(eg));
    slot.last_out = slot.out;
    slot.out = out;
    const bool off = was_off && before != Stage::Attack && !restarting;
    slot.heard = off ? 0 : out;
}

void Ym3812::clock_timer() {
    csm_key_ = false;
    if (sample_ % 4 != 0 || !timer1_running_) return;
    if (++timer1_count_ == 0) {
        timer1_count_ = timer1_preset_;
        if (csm_) csm_key_ = true;
    }
}

int32_t Ym3812::next_sample() {
    const int32_t result = formed_;
    // The LFOs and the envelope clock.
    eg_counting_ = (sample_ & 1) != 0;
    for (int s = 0; s < 18; ++s) {
        process_slot(s);
        step_noise();
        if (s < 9) latch_channel(s);
        if (s == 14) {
            int32_t sum = 0;
            for (int c = 0; c < 9; ++c) {
                const Channel& ch = channels_[static_cast<std::size_t>(c)];
                const int m = modulator_of(c);
                const Slot& mod = slots_[static_cast<std::size_t>(m)];
                const Slot& car = slots_[static_cast<std::size_t>(m + 3)];
                if (rhythm_ && c == 6) {
                    sum += 2 * car.heard;
                } else if (rhythm_ && c >= 7) {
                    sum += 2 * (mod.heard + car.heard);
                } else {
                    sum += car.heard;
                    if (ch.additive) sum += mod.heard;
                }
            }
            formed_ = sum;
        }
    }
    if (eg_counting_) {
        if (eg_skip_) {
            eg_counter_ += 2;
            eg_skip_ = false;
        } else if (eg_counter_ == 0x3FFFF) {
            eg_counter_ = 0;
            eg_skip_ = sample_ > 1;
        } else {
            ++eg_counter_;
        }
        eg_low_bits_ = eg_counter_ & 3;
    }
    ++sample_;
    clock_timer();
    if (sample_ % 1024 == 0) vibrato_pos_ = (vibrato_pos_ + 1) & 7;
    // The tremolo of the next sample.
    if (sample_ % 64 == 0) tremolo_pos_ = static_cast<uint16_t>((tremolo_pos_ + 1) % 210);
    const int t = tremolo_pos_ < 105 ? tremolo_pos_ : 210 - tremolo_pos_;
    tremolo_ = static_cast<uint8_t>(deep_tremolo_ ? t >> 2 : t >> 4);
    return result;
}

void Ym3812::generate(std::span<int16_t> out) {
    for (int16_t& sample : out) {
        sample = static_cast<int16_t>(std::clamp<int32_t>(next_sample(), INT16_MIN, INT16_MAX));
    }
}

}  // namespace opl2
