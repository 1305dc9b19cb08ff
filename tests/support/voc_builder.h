// VOC files for tests, built block by block: the 26-byte header of version 1.10 and
// every block type with the fields it carries, or a length field that lies.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/little_endian.h"
#include "pc/drivers/voc_format.h"

namespace test_support {

namespace voc = pc::voc;

// Builds a VOC file in memory by appending to bytes: the constructor writes the header, the block
// methods format a body and pass it to block, and end closes the file. They return the object
// itself, so calls chain in the order the blocks will stand. Order and values go unchecked, which
// lets a test build a malformed file on purpose.
class VocFile {
public:
    // The 26-byte header of version 1.10 with the first block right after it.
    explicit VocFile(uint16_t data_offset = voc::kHeaderSize) {
        bytes.assign(voc::kSignature.begin(), voc::kSignature.end());
        word(data_offset);
        word(voc::kVersion110);
        word(voc::version_check(voc::kVersion110));
        // An offset beyond the header is reached by zero padding. A smaller one is stored as given
        // while the header keeps its full size: 10 is written as 10, but the blocks still start at
        // 26.
        bytes.resize(data_offset < voc::kHeaderSize ? voc::kHeaderSize : data_offset, 0);
    }

    VocFile& block(uint8_t type, std::initializer_list<uint8_t> body) {
        return block(type, std::vector<uint8_t>(body));
    }
    VocFile& block(uint8_t type, const std::vector<uint8_t>& body) { return block(type, body, body.size()); }
    // A block whose length field says length, whatever the body holds.
    VocFile& block(uint8_t type, const std::vector<uint8_t>& body, uint32_t length) {
        bytes.push_back(type);
        // The length takes three bytes, low byte first: 0x012345 becomes 45 23 01. Bits above the
        // 24th are dropped.
        bytes.push_back(static_cast<uint8_t>(length));
        bytes.push_back(static_cast<uint8_t>(length >> 8));
        bytes.push_back(static_cast<uint8_t>(length >> 16));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }

    // Type 1: TC, pack, data.
    VocFile& sound(uint8_t tc, uint8_t pack, const std::vector<uint8_t>& data) {
        // The two leading bytes count towards the block's length, so 100 samples give 102.
        std::vector<uint8_t> body{tc, pack};
        body.insert(body.end(), data.begin(), data.end());
        return block(voc::kSound, body);
    }
    VocFile& more(const std::vector<uint8_t>& data) { return block(voc::kContinuation, data); }
    VocFile& silence(uint16_t periods_minus_one, uint8_t tc) {
        // The count is stored as passed, so 1000 periods need 999 (0x03E7), written E7 03 before
        // tc.
        return block(voc::kSilence, {static_cast<uint8_t>(periods_minus_one), static_cast<uint8_t>(periods_minus_one >> 8), tc});
    }
    VocFile& marker(uint16_t value) {
        return block(voc::kMarker, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    VocFile& text(std::string_view s) {
        std::vector<uint8_t> body(s.begin(), s.end());
        // The closing zero is part of the body: "HI" has length 3.
        body.push_back(0);
        return block(voc::kText, body);
    }
    VocFile& repeat(uint16_t count) {
        return block(voc::kRepeatStart, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    }
    VocFile& repeat_end() { return block(voc::kRepeatEnd, {}); }
    VocFile& extended(uint16_t tc16, uint8_t pack, uint8_t mode) {
        return block(voc::kExtended, {static_cast<uint8_t>(tc16), static_cast<uint8_t>(tc16 >> 8), pack, mode});
    }
    // Type 9: rate, bits, channels, format, reserved, data.
    VocFile& sound9(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t format,
                    const std::vector<uint8_t>& data) {
        // Twelve bytes stand before the samples, numbers low byte first: a rate of 44100 (0xAC44)
        // is written 44 AC 00 00, and 100 data bytes give a length of 112.
        std::vector<uint8_t> body{static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8),
                                  static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 24),
                                  bits, channels,
                                  static_cast<uint8_t>(format), static_cast<uint8_t>(format >> 8),
                                  0, 0, 0, 0};
        body.insert(body.end(), data.begin(), data.end());
        return block(voc::kSoundWithRate, body);
    }
    VocFile& end() {
        // The terminator is a lone type byte without a length field, so it does not go through
        // block.
        bytes.push_back(voc::kTerminator);
        return *this;
    }

    std::vector<uint8_t> bytes;

private:
    void word(uint16_t v) { base::append_le16(bytes, v); }
};

}  // namespace test_support
