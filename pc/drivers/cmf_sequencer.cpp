#include "pc/drivers/cmf_sequencer.h"

#include <algorithm>
#include <cmath>

#include "pc/core/time.h"

namespace pc {

namespace {

constexpr uint8_t kKeyOn = 0x20;
constexpr uint8_t kRhythmOn = 0x20;
constexpr uint8_t kDrumBits = 0x1F;
constexpr uint8_t kDepthBits = 0xC0;
constexpr uint8_t kFirstDrumChannel = 11;  // MIDI channels 12..16 in rhythm mode
constexpr uint8_t kMelodicVoices = 9;
constexpr uint8_t kRhythmMelodicVoices = 6;

constexpr uint8_t modulator_of(uint8_t ch) { return static_cast<uint8_t>((ch % 3) + 8 * (ch / 3)); }
constexpr uint8_t carrier_of(uint8_t ch) { return static_cast<uint8_t>(modulator_of(ch) + 3); }

// The five percussion sounds, in MIDI channel order 12..16.
struct DrumSlot {
    uint8_t bit;          // in register BDh
    uint8_t opl_channel;  // whose A0h/B0h give the pitch
    uint8_t op;           // the operator it sounds on (the carrier for the bass drum)
};
constexpr std::array<DrumSlot, 5> kDrums = {{
    {0x10, 6, 0x13},  // bass drum: channel 6, both operators
    {0x08, 7, 0x14},  // snare: channel 7 carrier
    {0x04, 8, 0x12},  // tom-tom: channel 8 modulator
    {0x02, 8, 0x15},  // top cymbal: channel 8 carrier
    {0x01, 7, 0x11},  // hi-hat: channel 7 modulator
}};
constexpr int kBassDrum = 0;

constexpr std::array<uint8_t, 18> kOperators = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                                0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

bool same_record(const std::optional<FmInstrument>& loaded, const FmInstrument& record) {
    return loaded && std::equal(record.begin(), record.begin() + 11, loaded->begin());
}

}  // namespace

// ---- the music image ----------------------------------------------------------

MusicReader::MusicReader(const Memory& memory, FarPtr start, std::optional<LinearAddress> limit)
    : memory_(&memory), position_(linear(start).value),
      end_(std::min({uint32_t{start.segment} * 16u + 0x10000u, kAddressSpaceSize,
                     limit.value_or(LinearAddress{kAddressSpaceSize}).value})) {}

std::optional<uint8_t> MusicReader::byte() {
    if (memory_ == nullptr || position_ >= end_) return std::nullopt;
    return memory_->read8(LinearAddress{position_++});
}

std::optional<uint32_t> MusicReader::quantity() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = byte();
        if (!b) return std::nullopt;
        value = (value << 7) | (*b & 0x7Fu);
        if ((*b & 0x80) == 0) return value;
    }
    return std::nullopt;  // a fifth byte would be needed: damaged
}

bool MusicReader::skip(uint32_t count) {
    if (count > end_ - position_) {
        position_ = end_;
        return false;
    }
    position_ += count;
    return true;
}

// ---- the chip -----------------------------------------------------------------

CmfSequencer::CmfSequencer(OplWrite write) : write_(std::move(write)) {
    for (std::size_t p = 0; p < kFmProgramSlots; ++p) {
        programs_[p] = fm_default_instruments()[p % kFmDefaultInstruments];
    }
}

void CmfSequencer::reset() {
    playing_ = false;
    write_(0x01, 0x20);  // waveform select on
    write_(0x04, 0x60);  // both timers masked, flags cleared
    write_(0x04, 0x80);
    write_(0x02, 0x00);
    write_(0x03, 0x00);
    write_(0x08, 0x00);
    write_(0xBD, 0x00);  // melodic, drums off
    for (uint8_t ch = 0; ch < 9; ++ch) {
        write_(static_cast<uint8_t>(0xB0 + ch), 0x00);
        write_(static_cast<uint8_t>(0xA0 + ch), 0x00);
        write_(static_cast<uint8_t>(0xC0 + ch), 0x00);
    }
    for (const uint8_t op : kOperators) {
        write_(static_cast<uint8_t>(0x40 + op), 0x3F);  // silent
        write_(static_cast<uint8_t>(0x80 + op), 0x0F);  // fastest release
        write_(static_cast<uint8_t>(0x60 + op), 0xFF);
        write_(static_cast<uint8_t>(0x20 + op), 0x00);
        write_(static_cast<uint8_t>(0xE0 + op), 0x00);
    }
    for (std::size_t p = 0; p < kFmProgramSlots; ++p) {
        programs_[p] = fm_default_instruments()[p % kFmDefaultInstruments];
    }
    channels_ = {};
    voices_ = {};
    drums_ = {};
    clock_ = 0;
    bd_ = 0;
    rhythm_ = false;
    driver_transpose_ = 0;
    running_status_ = 0;
}

void CmfSequencer::load_instruments(const Memory& memory, FarPtr table, uint8_t count) {
    const std::size_t n = std::min<std::size_t>(count, kFmProgramSlots);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t i = 0; i < 16; ++i) {
            const auto offset = static_cast<uint16_t>(table.offset + p * 16 + i);
            programs_[p][i] = memory.read8(FarPtr{offset, table.segment});
        }
    }
}

void CmfSequencer::frequency(int32_t pitch128, uint8_t& block, uint16_t& fnum) {
    const double hz = 440.0 * std::exp2((pitch128 / 128.0 - 69.0) / 12.0);
    const double at_block0 = hz * 1048576.0 / kOplHz;  // F = f * 2^(20 - B) / fs
    // The smallest block whose F-number fits: the finest pitch step.
    for (uint8_t b = 0; b < 8; ++b) {
        const long f = std::lround(at_block0 / static_cast<double>(1u << b));
        if (f <= 1023) {
            block = b;
            fnum = static_cast<uint16_t>(f);
            return;
        }
    }
    block = 7;
    fnum = 1023;
}

void CmfSequencer::load_voice(uint8_t ch, const FmInstrument& r) {
    const uint8_t m = modulator_of(ch);
    const uint8_t c = carrier_of(ch);
    write_(static_cast<uint8_t>(0x20 + m), r[0]);
    write_(static_cast<uint8_t>(0x20 + c), r[1]);
    write_(static_cast<uint8_t>(0x40 + m), r[2]);
    write_(static_cast<uint8_t>(0x40 + c), r[3]);
    write_(static_cast<uint8_t>(0x60 + m), r[4]);
    write_(static_cast<uint8_t>(0x60 + c), r[5]);
    write_(static_cast<uint8_t>(0x80 + m), r[6]);
    write_(static_cast<uint8_t>(0x80 + c), r[7]);
    write_(static_cast<uint8_t>(0xE0 + m), r[8]);
    write_(static_cast<uint8_t>(0xE0 + c), r[9]);
    write_(static_cast<uint8_t>(0xC0 + ch), r[10]);
}

// The bass drum is a whole two-operator voice. The four others sound on one
// operator each and take the record's first (modulator) half, bytes 0, 2, 4, 6, 8,
// whatever slot their operator is: a drum patch then sounds the same on any of them.
void CmfSequencer::load_drum(int drum, const FmInstrument& r) {
    if (drum == kBassDrum) {
        load_voice(kDrums[kBassDrum].opl_channel, r);
    } else {
        const uint8_t op = kDrums[static_cast<std::size_t>(drum)].op;
        write_(static_cast<uint8_t>(0x20 + op), r[0]);
        write_(static_cast<uint8_t>(0x40 + op), r[2]);
        write_(static_cast<uint8_t>(0x60 + op), r[4]);
        write_(static_cast<uint8_t>(0x80 + op), r[6]);
        write_(static_cast<uint8_t>(0xE0 + op), r[8]);
    }
    drums_[static_cast<std::size_t>(drum)].loaded = r;
}

void CmfSequencer::write_level(uint8_t op, uint8_t record_level, uint8_t velocity) {
    const int tl = std::min(63, (record_level & 0x3F) + fm_velocity_attenuation(velocity));
    write_(static_cast<uint8_t>(0x40 + op), static_cast<uint8_t>((record_level & 0xC0) | tl));
}

void CmfSequencer::write_pitch(uint8_t opl_channel, uint8_t channel, uint8_t key, bool key_on) {
    const Channel& c = channels_[channel];
    const int32_t pitch = int32_t{key} * 128 + c.transpose_up - c.transpose_down +
                          int32_t{driver_transpose_} * 128;
    uint8_t block = 0;
    uint16_t fnum = 0;
    frequency(pitch, block, fnum);
    const auto b0 = static_cast<uint8_t>((block << 2) | (fnum >> 8));
    write_(static_cast<uint8_t>(0xA0 + opl_channel), static_cast<uint8_t>(fnum & 0xFF));
    write_(static_cast<uint8_t>(0xB0 + opl_channel), static_cast<uint8_t>(b0 | (key_on ? kKeyOn : 0)));
    if (opl_channel < voices_.size()) voices_[opl_channel].b0 = b0;
}

// ---- notes --------------------------------------------------------------------

int CmfSequencer::drum_of(uint8_t channel) const {
    return rhythm_ && channel >= kFirstDrumChannel ? channel - kFirstDrumChannel : -1;
}

void CmfSequencer::note_on(uint8_t channel, uint8_t key, uint8_t velocity) {
    if (const int drum = drum_of(channel); drum >= 0) {
        drum_on(drum, channel, key, velocity);
        return;
    }
    const FmInstrument& record = programs_[channels_[channel].program];
    const uint8_t count = rhythm_ ? kRhythmMelodicVoices : kMelodicVoices;
    int chosen = -1;
    // The same note again on its channel: retrigger it.
    for (uint8_t v = 0; v < count && chosen < 0; ++v) {
        if (voices_[v].keyed && voices_[v].channel == channel && voices_[v].key == key) chosen = v;
    }
    // A free voice, best one that holds the instrument already, else the one
    // released longest ago.
    if (chosen < 0) {
        int any = -1;
        int same = -1;
        for (uint8_t v = 0; v < count; ++v) {
            const Voice& x = voices_[v];
            if (x.keyed) continue;
            if (any < 0 || x.released_at < voices_[any].released_at) any = v;
            if (same_record(x.loaded, record) &&
                (same < 0 || x.released_at < voices_[same].released_at)) {
                same = v;
            }
        }
        chosen = same >= 0 ? same : any;
    }
    // None free: the one keyed on longest ago gives way.
    if (chosen < 0) {
        chosen = 0;
        for (uint8_t v = 1; v < count; ++v) {
            if (voices_[v].keyed_at < voices_[chosen].keyed_at) chosen = v;
        }
    }
    const auto ch = static_cast<uint8_t>(chosen);
    Voice& voice = voices_[ch];
    if (voice.keyed) write_(static_cast<uint8_t>(0xB0 + ch), voice.b0);  // a key-on needs a 0-1 edge
    if (!same_record(voice.loaded, record)) {
        load_voice(ch, record);
        voice.loaded = record;
    }
    write_level(carrier_of(ch), record[3], velocity);
    if (record[10] & 1) write_level(modulator_of(ch), record[2], velocity);  // additive: both heard
    write_pitch(ch, channel, key, true);
    voice.keyed = true;
    voice.channel = channel;
    voice.key = key;
    voice.keyed_at = ++clock_;
}

void CmfSequencer::note_off(uint8_t channel, uint8_t key) {
    if (const int drum = drum_of(channel); drum >= 0) {
        drum_off(drum, key);
        return;
    }
    for (uint8_t v = 0; v < kMelodicVoices; ++v) {
        Voice& voice = voices_[v];
        if (voice.keyed && voice.channel == channel && voice.key == key) {
            // The release keeps the note's pitch.
            write_(static_cast<uint8_t>(0xB0 + v), voice.b0);
            voice.keyed = false;
            voice.released_at = ++clock_;
            return;
        }
    }
}

void CmfSequencer::drum_on(int drum, uint8_t channel, uint8_t key, uint8_t velocity) {
    const DrumSlot& slot = kDrums[static_cast<std::size_t>(drum)];
    Drum& d = drums_[static_cast<std::size_t>(drum)];
    const FmInstrument& record = programs_[channels_[channel].program];
    if (!same_record(d.loaded, record)) load_drum(drum, record);
    if (drum == kBassDrum) {
        write_level(slot.op, record[3], velocity);
        if (record[10] & 1) write_level(modulator_of(slot.opl_channel), record[2], velocity);
    } else {
        write_level(slot.op, record[2], velocity);
    }
    write_pitch(slot.opl_channel, channel, key, false);
    if (bd_ & slot.bit) {  // strike again: the drum sounds on a 0-1 edge
        bd_ = static_cast<uint8_t>(bd_ & ~slot.bit);
        write_bd();
    }
    bd_ = static_cast<uint8_t>(bd_ | slot.bit);
    write_bd();
    d.key = key;
}

void CmfSequencer::drum_off(int drum, uint8_t key) {
    const DrumSlot& slot = kDrums[static_cast<std::size_t>(drum)];
    if ((bd_ & slot.bit) == 0 || drums_[static_cast<std::size_t>(drum)].key != key) return;
    bd_ = static_cast<uint8_t>(bd_ & ~slot.bit);
    write_bd();
}

void CmfSequencer::set_rhythm(bool on) {
    if (on == rhythm_) return;
    if (on) {
        // Channels 6..8 become the drums: their keys must be off.
        for (uint8_t v = kRhythmMelodicVoices; v < kMelodicVoices; ++v) {
            Voice& voice = voices_[v];
            if (voice.keyed) {
                write_(static_cast<uint8_t>(0xB0 + v), voice.b0);
                voice.keyed = false;
                voice.released_at = ++clock_;
            }
        }
        bd_ = static_cast<uint8_t>(bd_ | kRhythmOn);
    } else {
        bd_ = static_cast<uint8_t>(bd_ & kDepthBits);
    }
    // The drums' patches and the melodic ones share these operators.
    for (uint8_t v = kRhythmMelodicVoices; v < kMelodicVoices; ++v) voices_[v].loaded.reset();
    drums_ = {};
    rhythm_ = on;
    write_bd();
}

void CmfSequencer::silence() {
    for (uint8_t v = 0; v < kMelodicVoices; ++v) {
        Voice& voice = voices_[v];
        if (!voice.keyed) continue;
        write_(static_cast<uint8_t>(0xB0 + v), voice.b0);
        voice.keyed = false;
        voice.released_at = ++clock_;
    }
    if (bd_ & kDrumBits) {
        bd_ = static_cast<uint8_t>(bd_ & ~kDrumBits);
        write_bd();
    }
}

void CmfSequencer::controller(uint8_t channel, uint8_t number, uint8_t value, const MarkerSink& marker) {
    switch (number) {
        case 0x63:  // AM and vibrato depth
            bd_ = static_cast<uint8_t>((bd_ & ~kDepthBits) | ((value & 2) ? 0x80 : 0) | ((value & 1) ? 0x40 : 0));
            write_bd();
            break;
        case 0x66:  // marker: the value goes to the status byte
            marker(value);
            break;
        case 0x67:
            set_rhythm(value != 0);
            break;
        case 0x68:  // transposes are per channel and replace the previous value
            channels_[channel].transpose_up = value;
            break;
        case 0x69:
            channels_[channel].transpose_down = value;
            break;
        default:
            break;
    }
}

// ---- the event stream ---------------------------------------------------------

bool CmfSequencer::start(const Memory& memory, FarPtr music, std::optional<LinearAddress> limit) {
    reader_ = MusicReader(memory, music, limit);
    running_status_ = 0;
    const auto first = reader_.quantity();
    playing_ = first.has_value();
    countdown_ = first.value_or(0);
    return playing_;
}

bool CmfSequencer::tick(const MarkerSink& marker) {
    if (!playing_) return false;
    // Delta 0 and 1 both fall on the next tick; every later delta d, d ticks on.
    if (countdown_ > 0) --countdown_;
    while (countdown_ == 0) {
        if (!event(marker)) {
            playing_ = false;
            return false;
        }
        const auto delta = reader_.quantity();
        if (!delta) {
            playing_ = false;
            return false;
        }
        countdown_ = *delta;
    }
    return true;
}

uint64_t CmfSequencer::length_in_ticks(const Memory& memory, FarPtr music) { return walk(memory, music).ticks; }

CmfSequencer::Walk CmfSequencer::walk(const Memory& memory, FarPtr music) {
    CmfSequencer dry([](uint8_t, uint8_t) {});
    Walk w;
    if (!dry.start(memory, music)) return w;
    const MarkerSink note_marker = [&w](uint8_t value) { w.markers.emplace_back(w.ticks, value); };
    for (;;) {
        // The ticks of a delay that only count down.
        const uint32_t idle = dry.countdown_ > 1 ? dry.countdown_ - 1 : 0;
        dry.countdown_ -= idle;
        w.ticks += idle + 1;
        if (!dry.tick(note_marker)) return w;
    }
}

// One event; false at the end of the music or where the data cannot be read. A
// data byte with its top bit set is where an event was cut short (a loader puts an
// end event after the file, its zero delta written 80 80 80 00): the music ends
// there.
bool CmfSequencer::event(const MarkerSink& marker) {
    const auto first = reader_.byte();
    if (!first) return false;
    uint8_t status = *first;
    std::optional<uint8_t> data1;
    if (status < 0x80) {
        if (running_status_ == 0) return false;  // data with no status before it
        data1 = status;
        status = running_status_;
    } else if (status < 0xF0) {
        // Meta and system events leave it alone: lenient towards files that rely on it.
        running_status_ = status;
    } else {
        switch (status) {
            case 0xFF: {
                const auto type = reader_.byte();
                if (!type || (*type & 0x80) != 0) return false;
                const auto length = reader_.quantity();
                if (!length || *type == 0x2F) return false;  // 2Fh: the end
                return reader_.skip(*length);
            }
            case 0xF0:  // system exclusive: up to and including its F7h
                for (;;) {
                    const auto b = reader_.byte();
                    if (!b) return false;
                    if (*b == 0xF7) return true;
                }
            case 0xF7: {  // an escape: length, data
                const auto length = reader_.quantity();
                return length && reader_.skip(*length);
            }
            case 0xF1:
            case 0xF3:
                return reader_.skip(1);
            case 0xF2:
                return reader_.skip(2);
            default:
                return true;
        }
    }
    auto data = [&]() -> std::optional<uint8_t> {
        const auto b = reader_.byte();
        if (!b || (*b & 0x80) != 0) return std::nullopt;
        return b;
    };
    if (!data1) data1 = data();
    if (!data1) return false;
    const auto channel = static_cast<uint8_t>(status & 0x0F);
    const uint8_t a = *data1;
    switch (status & 0xF0) {
        case 0x80: {
            const auto v = data();
            if (!v) return false;
            note_off(channel, a);
            return true;
        }
        case 0x90: {
            const auto v = data();
            if (!v) return false;
            if (*v == 0) {
                note_off(channel, a);
            } else {
                note_on(channel, a, *v);
            }
            return true;
        }
        case 0xA0:  // aftertouch: ignored
            return data().has_value();
        case 0xB0: {
            const auto v = data();
            if (!v) return false;
            controller(channel, a, *v, marker);
            return true;
        }
        case 0xC0:
            channels_[channel].program = a;  // from the next note on
            return true;
        case 0xD0:
            return true;
        case 0xE0:  // pitch bend: not played
            return data().has_value();
        default:
            return false;
    }
}

}  // namespace pc
