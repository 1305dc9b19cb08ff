// Small music and voice files for tests of the whole intro: a CMF image with one
// instrument and a music block, music that sounds nothing for a while, and a voice
// of a loud square wave.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/cmf_builder.h"
#include "tests/support/voc_builder.h"

namespace introtest {

using test_support::Bytes;

// A CMF file: its header, one instrument, and a music block of delta/event pairs.
inline Bytes cmf_file(const Bytes& music, int16_t ticks_per_second = 96, bool with_instruments = true) {
    test_support::Cmf cmf;
    if (with_instruments) cmf.instruments = {{0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0, 0, 0x08, 0, 0, 0, 0, 0}};
    cmf.instrument_table = with_instruments;
    cmf.music = music;
    cmf.ticks_per_second = static_cast<uint16_t>(ticks_per_second);
    return test_support::cmf_file(cmf);
}

// Music that sounds nothing for the given ticks, then ends.
inline Bytes silent_ticks(uint32_t ticks) {
    Bytes m = {0x00, 0xC0, 0x00};  // delta 0: a program change
    const Bytes delta = test_support::cmf_delta(ticks);
    m.insert(m.end(), delta.begin(), delta.end());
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
    const auto samples = static_cast<uint32_t>(seconds * 8000);
    Bytes square(samples);
    for (uint32_t i = 0; i < samples; ++i) square[i] = (i / 10) % 2 ? 0x20 : 0xE0;
    return test_support::VocFile().sound(256 - 125, 0, square).end().bytes;  // 8,000 Hz
}

}  // namespace introtest
