/*
 * Tests a candidate width and height against a FLIC file's compressed picture data without drawing
 * a pixel. The walk goes from frame to frame and chunk to chunk, and hands each picture chunk's
 * data to the check for its type. Those checks follow the packets with a bounded cursor, counting
 * columns and rows, and fail on an overrun, on missing data or on too much left over. The first
 * misfit settles the answer as false; a frame or chunk that cannot be stepped over only ends its
 * walk, so damage alone does not count against the size.
 */
#include "flic/size_check.h"

#include <algorithm>

#include "base/little_endian.h"
#include "flic/flic.h"

namespace flic {

namespace {

// Chunk data read front to back; running out is a misfit, and so is more data than
// padding after the last row.
class Data {
public:
    explicit Data(std::span<const uint8_t> data) : data_(data) {}
    bool byte(uint32_t& v) {
        if (at_ >= data_.size()) return false;
        v = data_[at_++];
        return true;
    }
    bool word(uint32_t& v) {
        // at_ stays at or below the data's size, so this subtraction cannot wrap; skip() and
        // ends() rely on the same.
        if (data_.size() - at_ < 2) return false;
        v = base::load_le16(data_.data() + at_);
        at_ += 2;
        return true;
    }
    bool skip(size_t n) {
        if (data_.size() - at_ < n) return false;
        at_ += n;
        return true;
    }
    // Whether no more than padding follows (to an even or a fourfold length).
    bool ends() const { return data_.size() - at_ < 4; }

private:
    std::span<const uint8_t> data_;
    size_t at_ = 0;
};

// Runs must land exactly on the width: at width 320, a run of 30 from column 300 is a misfit,
// while one of 20 ends the row. The count byte that starts a row is read but not used.
bool brun_fits(Data d, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t count = 0;
        if (!d.byte(count)) return false;
        for (uint32_t x = 0; x < width;) {
            uint32_t size = 0;
            if (!d.byte(size)) return false;
            const int n = static_cast<int8_t>(size);
            const uint32_t length = uint32_t(n >= 0 ? n : -n);
            // A repeat (n >= 0) holds one byte of data however long it is, a copy holds length
            // bytes.
            if (x + length > width || !d.skip(n >= 0 ? 1 : length)) return false;
            x += length;
        }
    }
    return d.ends();
}

// Unlike in BRUN, a row may stop short of the width, as the pixels not reached keep their old
// values. The signs are also the other way round: n >= 0 copies, n < 0 repeats one byte.
bool lc_fits(Data d, uint32_t width, uint32_t height) {
    uint32_t first = 0, lines = 0;
    if (!d.word(first) || !d.word(lines) || first + lines > height) return false;
    for (uint32_t line = 0; line < lines; ++line) {
        uint32_t packets = 0;
        if (!d.byte(packets)) return false;
        for (uint32_t x = 0; packets-- > 0;) {
            uint32_t skip = 0, size = 0;
            if (!d.byte(skip) || !d.byte(size)) return false;
            const int n = static_cast<int8_t>(size);
            const uint32_t length = uint32_t(n >= 0 ? n : -n);
            x += skip;
            if (x + length > width || !d.skip(n >= 0 ? length : 1)) return false;
            x += length;
        }
    }
    return d.ends();
}

bool delta_flc_fits(Data d, uint32_t width, uint32_t height) {
    uint32_t lines = 0;
    if (!d.word(lines)) return false;
    uint32_t y = 0;
    for (uint32_t line = 0; line < lines; ++line, ++y) {
        uint32_t word = 0;
        for (;;) {
            if (!d.word(word)) return false;
            if ((word & 0xC000) == 0xC000) {
                // The word is a negative 16-bit count: 0xFFFE gives 0x10000 - 0xFFFE = 2 rows to
                // skip.
                y += 0x10000u - word;
            } else if ((word & 0xC000) == 0x4000) {
                return false;
            } else if ((word & 0xC000) == 0) {
                break;
            }
        }
        // Tested only once the skips are done, since they may move y past the last row.
        if (y >= height) return false;
        for (uint32_t x = 0; word-- > 0;) {
            uint32_t skip = 0, size = 0;
            if (!d.byte(skip) || !d.byte(size)) return false;
            const int n = static_cast<int8_t>(size);
            // Counts are in words of two pixels: a size byte of 0xFD is -3, so 6 columns are
            // covered from 2 bytes of data.
            const uint32_t length = 2 * uint32_t(n >= 0 ? n : -n);
            x += skip;
            if (x + length > width || !d.skip(n >= 0 ? length : 2)) return false;
            x += length;
        }
    }
    return d.ends();
}

}  // namespace

bool frames_decode_at(std::span<const uint8_t> bytes, uint16_t width, uint16_t height) {
    if (bytes.size() < kHeaderSize) return true;
    const Header h = header_from_bytes(bytes);
    // Widened first, as two uint16_t would multiply as int and could overflow.
    const uint64_t pixels = uint64_t{width} * height;
    uint64_t at = kHeaderSize;
    // One frame more than the header counts, to take in the ring frame.
    for (uint32_t n = 0; n <= h.frames; ++n) {
        if (bytes.size() - std::min<uint64_t>(at, bytes.size()) < kFrameHeaderSize) break;
        const uint32_t size = base::load_le32(bytes.data() + at);
        if (base::load_le16(bytes.data() + at + 4) != kFrameMagic || size < kFrameHeaderSize ||
            size > bytes.size() - at)
            break;  // no further frame to go by
        const auto body = bytes.subspan(at + kFrameHeaderSize, size - kFrameHeaderSize);
        const uint16_t chunks = base::load_le16(bytes.data() + at + 6);
        size_t c = 0;
        for (uint16_t i = 0; i < chunks && body.size() - c >= kChunkHeaderSize; ++i) {
            const uint32_t chunk_size = base::load_le32(body.data() + c);
            const uint16_t type = base::load_le16(body.data() + c + 4);
            // Leaves only this frame's chunks; the walk goes on with the next frame.
            if (chunk_size < kChunkHeaderSize || chunk_size > body.size() - c) break;
            const Data data(body.subspan(c + kChunkHeaderSize, chunk_size - kChunkHeaderSize));
            // For 320 x 200, COPY data of 64000 to 64003 bytes fits.
            const uint64_t length = chunk_size - kChunkHeaderSize;
            bool fits = true;
            switch (type) {
                case kBrun: fits = brun_fits(data, width, height); break;
                case kLc: fits = lc_fits(data, width, height); break;
                case kDeltaFlc: fits = delta_flc_fits(data, width, height); break;
                // Padded to an even or a fourfold length at most.
                case kCopy: fits = length >= pixels && length - pixels < 4; break;
                default: break;
            }
            if (!fits) return false;
            c += chunk_size;
        }
        at += size;
    }
    return true;
}

}  // namespace flic
