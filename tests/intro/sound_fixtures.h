// Small music and voice files for tests of the whole intro: a CMF image with one
// instrument and a music block, music that sounds nothing for a while, and a voice
// of a loud square wave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/drivers/cmf_format.h"
#include "pc/drivers/voc_format.h"

namespace introtest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A CMF file: its header, one instrument, and a music block of delta/event pairs.
inline Bytes cmf_file(const Bytes& music, int16_t ticks_per_second = 96, bool with_instruments = true) {
    Bytes b = {'C', 'T', 'M', 'F', 0x01, 0x01};
    const uint16_t instruments = with_instruments ? pc::cmf::kHeaderSize : 0;
    const uint16_t music_offset = pc::cmf::kHeaderSize + (with_instruments ? pc::cmf::kInstrumentRecordSize : 0);
    put16(b, instruments);
    put16(b, music_offset);
    put16(b, 48);
    put16(b, static_cast<uint16_t>(ticks_per_second));
    b.resize(pc::cmf::kInstrumentCount, 0);
    put16(b, with_instruments ? 1 : 0);
    put16(b, 120);
    if (with_instruments) {
        const Bytes patch = {0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0, 0, 0x08, 0, 0, 0, 0, 0};
        b.insert(b.end(), patch.begin(), patch.end());
    }
    b.insert(b.end(), music.begin(), music.end());
    return b;
}

// Music that sounds nothing for the given ticks, then ends.
inline Bytes silent_ticks(uint32_t ticks) {
    Bytes m;
    // A delta as a variable-length quantity.
    Bytes vlq;
    uint32_t v = ticks;
    vlq.push_back(static_cast<uint8_t>(v & 0x7F));
    while ((v >>= 7) != 0) vlq.insert(vlq.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    m.push_back(0x00);  // delta 0: a program change
    m.push_back(0xC0);
    m.push_back(0x00);
    m.insert(m.end(), vlq.begin(), vlq.end());
    m.insert(m.end(), {0xFF, 0x2F, 0x00});
    return m;
}

// Music that sounds nothing for about the given seconds at 96 ticks a second, then ends.
inline Bytes silent_music(double seconds) { return silent_ticks(static_cast<uint32_t>(seconds * 96)); }

// A valid tune of one delay, the longest there is (2^28 - 1 ticks), at the slowest
// rate the driver takes: 163 days of music.
inline Bytes endless_tune() { return cmf_file(silent_ticks(0x0FFF'FFFF), 19); }

// A voice file: 8-bit PCM at 8 kHz, a loud square wave of the given length.
inline Bytes voc_file(double seconds) {
    Bytes b;
    b.insert(b.end(), pc::voc::kSignature.begin(), pc::voc::kSignature.end());
    put16(b, pc::voc::kHeaderSize);
    put16(b, pc::voc::kVersion110);
    put16(b, pc::voc::version_check(pc::voc::kVersion110));
    const auto samples = static_cast<uint32_t>(seconds * 8000);
    const uint32_t length = samples + 2;
    b.push_back(pc::voc::kSound);
    b.push_back(static_cast<uint8_t>(length));
    b.push_back(static_cast<uint8_t>(length >> 8));
    b.push_back(static_cast<uint8_t>(length >> 16));
    b.push_back(256 - 125);  // 8,000 Hz
    b.push_back(pc::voc::kPackPcm8);
    for (uint32_t i = 0; i < samples; ++i) b.push_back((i / 10) % 2 ? 0x20 : 0xE0);
    b.push_back(pc::voc::kTerminator);
    return b;
}

}  // namespace introtest
