// The CMF file header: where its fields lie, for the music driver's readers and the
// tools and tests that build or check a file. Every number is little-endian; the
// blocks are found through the offsets the header gives, in any order.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::cmf {

constexpr std::string_view kSignature = "CTMF";  // at 0, no terminator
constexpr uint16_t kVersion = 0x04;              // word: 0x0100 = 1.0, 0x0101 = 1.1
constexpr uint16_t kInstrumentOffset = 0x06;     // word: the instrument block, 0 = none
constexpr uint16_t kMusicOffset = 0x08;          // word: the music block
constexpr uint16_t kTicksPerQuarter = 0x0A;      // word
constexpr uint16_t kTicksPerSecond = 0x0C;       // word: the sequencer's clock
constexpr uint16_t kTitleOffset = 0x0E;          // word: a NUL-terminated string, 0 = none
constexpr uint16_t kComposerOffset = 0x10;
constexpr uint16_t kRemarksOffset = 0x12;
constexpr uint16_t kChannelsInUse = 0x14;        // 16 bytes: 1 for each channel used
constexpr uint16_t kInstrumentCount = 0x24;      // word in 1.1, byte in 1.0
constexpr uint16_t kTempo = 0x26;                // word, 1.1 only
constexpr uint16_t kHeaderSize = 0x28;           // 1.1; a 1.0 header ends after 0x24
constexpr uint16_t kInstrumentRecordSize = 16;   // one record of FM registers

}  // namespace pc::cmf
