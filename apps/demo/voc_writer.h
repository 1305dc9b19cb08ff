// VOC files as the demo tools write them: a version 1.10 header, the
// sound in one type 1 block (type 2 blocks carry what does not fit in its 24-bit
// length), and a terminator. Also the card's 4-bit ADPCM: the decoder the DSP runs,
// and an encoder that picks each code against that decoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pc/drivers/voc_format.h"

namespace demo {

// 256 - 1,000,000 / rate, the DSP's sample timer reload; rate 3,922..1,000,000 Hz.
uint8_t voc_time_constant(uint32_t rate_hz);
// The rate the DSP really plays at for a time constant: 1,000,000 / (256 - tc).
double voc_rate(uint8_t time_constant);

// A whole file around data, already packed as pack says (pc::voc::kPackPcm8 or
// kPackAdpcm4).
std::vector<uint8_t> voc_file(std::span<const uint8_t> data, uint8_t time_constant, uint8_t pack);

// --- the card's 4-bit ADPCM
struct Adpcm4State {
    uint8_t out = 0x80;  // the sample on the DAC
    uint8_t step = 1;    // 1, 2, 4 or 8
};

// One code (low four bits: sign in bit 3, magnitude in bits 2..0); returns the sample.
uint8_t adpcm4_step(Adpcm4State& state, uint8_t code);

// Samples to packed data: the first sample as the reference byte, then one code per
// further sample, high nibble first. An odd code count is completed by repeating
// the last sample. lookahead (1..4) is how many codes each choice looks at: 1 is
// greedy; each further one costs 16 times as much.
std::vector<uint8_t> adpcm4_encode(std::span<const uint8_t> samples, unsigned lookahead = 3);

// Packed data back to samples: the reference byte, then two per following byte.
std::vector<uint8_t> adpcm4_decode(std::span<const uint8_t> packed);

}  // namespace demo
