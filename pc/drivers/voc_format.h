// The VOC file layout: the header, the blocks and the fields of the
// blocks that carry sound, for the voice driver's reader and the tools and tests
// that build or check a file. Every number is little-endian.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::voc {

// --- the header
constexpr std::string_view kSignature = "Creative Voice File\x1A";  // at 0
constexpr uint16_t kDataOffset = 0x14;    // word: where the first block is
constexpr uint16_t kVersion = 0x16;       // word: 0x010A = 1.10, 0x0114 = 1.20
constexpr uint16_t kVersionCheck = 0x18;  // word: ~version + 0x1234
constexpr uint16_t kHeaderSize = 26;
constexpr uint16_t kVersion110 = 0x010A;
constexpr uint16_t version_check(uint16_t version) { return static_cast<uint16_t>(~version + 0x1234); }

// --- a block: its type, then (but for the terminator) a 24-bit length of its body
constexpr uint16_t kBlockHeaderSize = 4;
constexpr uint32_t kMaxBlockLength = 0xFFFFFF;

constexpr uint8_t kTerminator = 0;
constexpr uint8_t kSound = 1;          // time constant, packing, then the data
constexpr uint8_t kContinuation = 2;   // more data with the attributes in force
constexpr uint8_t kSilence = 3;        // word: length - 1, time constant
constexpr uint8_t kMarker = 4;         // word: the marker
constexpr uint8_t kText = 5;           // NUL-terminated text
constexpr uint8_t kRepeatStart = 6;    // word: passes - 1, FFFFh for ever
constexpr uint8_t kRepeatEnd = 7;      // no body
constexpr uint8_t kExtended = 8;       // word time constant, packing, mode: for the next type 1
constexpr uint8_t kSoundWithRate = 9;  // rate, bits, channels, format, then the data

// Type 1's body.
constexpr uint16_t kSoundTimeConstant = 0;
constexpr uint16_t kSoundPacking = 1;
constexpr uint16_t kSoundFieldsSize = 2;

// Type 3's body: the length in samples less one, and the time constant.
constexpr uint16_t kSilenceLength = 0;
constexpr uint16_t kSilenceTimeConstant = 2;
constexpr uint16_t kSilenceFieldsSize = 3;

// Type 8's body: a 16-bit time constant (the DSP takes its high byte), the packing,
// and the mode (0 mono, 1 stereo).
constexpr uint16_t kExtendedTimeConstant = 0;
constexpr uint16_t kExtendedPacking = 2;
constexpr uint16_t kExtendedMode = 3;
constexpr uint16_t kExtendedFieldsSize = 4;

// Type 9's body: dword rate in Hz, bits per sample, channels, word format, four
// reserved bytes.
constexpr uint16_t kRateHz = 0;
constexpr uint16_t kRateBits = 4;
constexpr uint16_t kRateChannels = 5;
constexpr uint16_t kRateFormat = 6;
constexpr uint16_t kRateFieldsSize = 12;

// The packings of types 1 and 8.
constexpr uint8_t kPackPcm8 = 0;    // 8-bit unsigned, 0x80 is silence
constexpr uint8_t kPackAdpcm4 = 1;  // reference byte, then two codes a byte
constexpr uint8_t kPackAdpcm26 = 2;
constexpr uint8_t kPackAdpcm2 = 3;

// The formats of type 9.
constexpr uint16_t kFormatPcm8 = 0x0000;
constexpr uint16_t kFormatAdpcm4 = 0x0001;
constexpr uint16_t kFormatAdpcm26 = 0x0002;
constexpr uint16_t kFormatAdpcm2 = 0x0003;
constexpr uint16_t kFormatPcm16 = 0x0004;  // signed
constexpr uint16_t kFormatALaw = 0x0006;
constexpr uint16_t kFormatMuLaw = 0x0007;

}  // namespace pc::voc
