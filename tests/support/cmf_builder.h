// CMF files for tests: the 40-byte header of version 1.1, the instrument table and
// the music block of delta/event pairs, with each header field the test may set.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace test_support {

using CmfInstrument = std::array<uint8_t, 16>;

struct Cmf {
    std::vector<CmfInstrument> instruments;
    Bytes music;
    uint16_t ticks_per_second = 96;
    uint16_t tempo = 120;  // the basic tempo
    std::array<uint8_t, 16> channels_in_use{};
    // false: the header names no instrument table (offset 0), however many there are.
    bool instrument_table = true;
};

// The header and table come first, the music right after them.
Bytes cmf_file(const Cmf& cmf);

// A delta time as a variable-length quantity, seven bits a byte, the highest first.
Bytes cmf_delta(uint32_t ticks);

}  // namespace test_support
