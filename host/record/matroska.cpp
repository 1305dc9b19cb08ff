/*
 * Writes the framing bytes of a Matroska stream straight into byte vectors. An element's size
 * comes before its data, so nested elements are built from the inside out: children fill a vector
 * of their own, which is then wrapped into its parent. The stream header goes out once, then a
 * frame header before each frame's raw bytes.
 */
#include "host/record/matroska.h"

#include <span>
#include <string_view>

namespace host {

namespace {

// An ID carries its own length in its leading bits, so only leading zero bytes are dropped: 0x4286
// goes out as 42 86.
void put_id(std::vector<uint8_t>& out, uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
    }
}
// The leading 0x01 marks an eight-byte number and leaves 56 bits for the size.
void put_size(std::vector<uint8_t>& out, uint64_t size) {  // as an 8-byte number
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
}
void put_element(std::vector<uint8_t>& out, uint32_t id, std::span<const uint8_t> data) {
    put_id(out, id);
    put_size(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
}
void put_uint(std::vector<uint8_t>& out, uint32_t id, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    put_element(out, id, bytes);
}
void put_text(std::vector<uint8_t>& out, uint32_t id, std::string_view text) {
    put_element(out, id, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace

std::vector<uint8_t> matroska_stream_header(int width, int height, std::string_view raw_format) {
    std::vector<uint8_t> ebml, out, info, video, track, tracks;
    put_uint(ebml, 0x4286, 1);         // EBMLVersion
    put_uint(ebml, 0x42F7, 1);         // EBMLReadVersion
    put_uint(ebml, 0x42F2, 4);         // EBMLMaxIDLength
    put_uint(ebml, 0x42F3, 8);         // EBMLMaxSizeLength
    put_text(ebml, 0x4282, "matroska");  // DocType
    put_uint(ebml, 0x4287, 4);         // DocTypeVersion
    put_uint(ebml, 0x4285, 2);         // DocTypeReadVersion
    put_element(out, 0x1A45DFA3, ebml);
    put_id(out, 0x18538067);  // Segment, of a size not known yet
    // All 56 value bits set is the reserved unknown size, so clusters can follow without end.
    out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    put_uint(info, 0x2AD7B1, 1'000'000);  // TimestampScale: milliseconds
    put_element(out, 0x1549A966, info);
    put_uint(video, 0xB0, static_cast<uint64_t>(width));   // PixelWidth
    put_uint(video, 0xBA, static_cast<uint64_t>(height));  // PixelHeight
    put_text(video, 0x2EB524, raw_format);      // ColourSpace
    put_uint(track, 0xD7, 1);                   // TrackNumber
    put_uint(track, 0x73C5, 1);                 // TrackUID
    put_uint(track, 0x83, 1);                   // TrackType: video
    put_text(track, 0x86, "V_UNCOMPRESSED");    // CodecID
    put_element(track, 0xE0, video);
    put_element(tracks, 0xAE, track);
    put_element(out, 0x1654AE6B, tracks);
    return out;
}

std::vector<uint8_t> matroska_frame_header(uint64_t ms, std::size_t frame_bytes) {
    std::vector<uint8_t> timestamp;
    put_uint(timestamp, 0xE7, ms);
    std::vector<uint8_t> out;
    const std::size_t block = 4 + frame_bytes;  // track 1, relative time 0, a key frame
    put_id(out, 0x1F43B675);  // Cluster
    // Counts the timestamp element (17 bytes), then the block's ID, size field and contents: a
    // 100-byte frame gives 17 + 1 + 8 + 104 = 130.
    put_size(out, timestamp.size() + 1 + 8 + block);
    out.insert(out.end(), timestamp.begin(), timestamp.end());
    put_id(out, 0xA3);  // SimpleBlock
    put_size(out, block);
    // 0x81 is track 1 as a one-byte number, and 0x80 the key frame flag.
    out.insert(out.end(), {0x81, 0x00, 0x00, 0x80});
    return out;
}

}  // namespace host
