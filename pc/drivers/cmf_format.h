// The CMF file header: where its fields lie, for the music driver's readers and the
// tools and tests that build or check a file, and the one rule for which files the
// music driver can be handed. Every number is little-endian; the blocks are found
// through the offsets the header gives, in any order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/little_endian.h"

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

// The clock a music program divides by the file's tick rate for the driver's clock
// divisor, and the slowest rate whose divisor still fits 16 bits (1,193,180 / 18
// does not).
constexpr uint32_t kDivisorClockHz = 1'193'180;
constexpr int16_t kSlowestTicksPerSecond = 19;
static_assert(kDivisorClockHz / kSlowestTicksPerSecond <= 0xFFFF && kDivisorClockHz / (kSlowestTicksPerSecond - 1) > 0xFFFF);

// The header's fields that a music program starts the driver from.
struct Header {
    uint16_t instrument_offset = 0;  // 0: no instrument table
    uint16_t music_offset = 0;
    int16_t ticks_per_second = 0;
    uint8_t instrument_count = 0;  // its low byte, where a 1.0 file has its byte
    uint16_t title_offset = 0;     // 0: none
    uint16_t composer_offset = 0;  // 0: none
};

// The fields of file's header; nothing when the file is too short to hold them.
constexpr std::optional<Header> header_fields(std::span<const uint8_t> file) {
    if (file.size() <= kInstrumentCount) return std::nullopt;
    const uint8_t* b = file.data();
    return Header{base::load_le16(b + kInstrumentOffset), base::load_le16(b + kMusicOffset),
                  static_cast<int16_t>(base::load_le16(b + kTicksPerSecond)), b[kInstrumentCount],
                  base::load_le16(b + kTitleOffset), base::load_le16(b + kComposerOffset)};
}

// Whether the music driver may be handed a file of length bytes with this header:
// its music starts inside the file, its instrument table (if it has one) lies whole
// inside it, and its tick rate gives a divisor that fits 16 bits. The driver is then
// never handed data from outside the file.
constexpr bool playable(const Header& h, uint32_t length) {
    if (h.ticks_per_second < kSlowestTicksPerSecond || h.music_offset >= length) return false;
    return h.instrument_offset == 0 ||
           uint32_t{h.instrument_offset} + uint32_t{h.instrument_count} * kInstrumentRecordSize <= length;
}

}  // namespace pc::cmf
