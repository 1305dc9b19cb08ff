/*
 * Converts the FLI file, frame and chunk headers between host structs and their packed
 * little-endian bytes. The span procedures hold the layout; the far-pointer ones wrap them, a load
 * fetching the record's bytes into a local array before decoding, a store encoding into a local
 * array before depositing it. Nothing here reports an error or judges a value, so a caller has to
 * test the magic or size it gets back.
 */
#include "anim/fli_format.h"

#include <algorithm>

#include "base/little_endian.h"
#include "pc/core/machine.h"

namespace {

// A record's bytes in emulated memory. A record that would leave the address space
// reads as all ones and is not written, as the scalar accessors do.
template <std::size_t N>
std::array<uint8_t, N> fetch(pc::FarPtr p) {
    std::array<uint8_t, N> out{};
    const auto bytes = pc::machine().memory().bytes(p, N);
    // The view counts only when it covers all N bytes, so a record is taken whole or not at all.
    if (bytes.size() == N) {
        std::copy(bytes.begin(), bytes.end(), out.begin());
    } else {
        // All ones gives a magic of 0xFFFF, which matches neither ANIM_MAGIC nor FRAME_MAGIC, so a
        // caller's magic test turns such a record down.
        out.fill(0xFF);
    }
    return out;
}

// N comes from the array's type, so the length written always matches the record that was encoded.
template <std::size_t N>
void deposit(pc::FarPtr p, const std::array<uint8_t, N>& in) {
    const auto bytes = pc::machine().memory().bytes(p, N);
    if (bytes.size() == N) std::copy(in.begin(), in.end(), bytes.begin());
}

}  // namespace

AnimHeader anim_header_from_bytes(std::span<const uint8_t> b) {
    AnimHeader h;
    // The early return hands back the member defaults, whose magic of 0 also fails a magic test.
    // Bytes past the first 128 are ignored.
    if (b.size() < ANIM_HEADER_SIZE) return h;
    h.size = base::load_le32(b.data() + AnimHeader::kSize);
    h.magic = base::load_le16(b.data() + AnimHeader::kMagic);
    h.frames = base::load_le16(b.data() + AnimHeader::kFrames);
    h.width = base::load_le16(b.data() + AnimHeader::kWidth);
    h.height = base::load_le16(b.data() + AnimHeader::kHeight);
    h.depth = base::load_le16(b.data() + AnimHeader::kDepth);
    h.flags = base::load_le16(b.data() + AnimHeader::kFlags);
    // The word is reinterpreted as signed: bytes FF FF load as -1, not 65535.
    h.speed = static_cast<int16_t>(base::load_le16(b.data() + AnimHeader::kSpeed));
    // The reserved bytes are carried along so that loading a header and storing it again keeps all
    // 128 bytes.
    std::copy_n(b.begin() + AnimHeader::kReserved, h.reserved.size(), h.reserved.begin());
    return h;
}

void anim_header_to_bytes(const AnimHeader& h, std::span<uint8_t> b) {
    if (b.size() < ANIM_HEADER_SIZE) return;
    base::store_le32(b.data() + AnimHeader::kSize, h.size);
    base::store_le16(b.data() + AnimHeader::kMagic, h.magic);
    base::store_le16(b.data() + AnimHeader::kFrames, h.frames);
    base::store_le16(b.data() + AnimHeader::kWidth, h.width);
    base::store_le16(b.data() + AnimHeader::kHeight, h.height);
    base::store_le16(b.data() + AnimHeader::kDepth, h.depth);
    base::store_le16(b.data() + AnimHeader::kFlags, h.flags);
    // The cast keeps the bit pattern, so -1 goes out as FF FF and loads back as -1.
    base::store_le16(b.data() + AnimHeader::kSpeed, static_cast<uint16_t>(h.speed));
    std::copy(h.reserved.begin(), h.reserved.end(), b.begin() + AnimHeader::kReserved);
}

FrameHeader frame_header_from_bytes(std::span<const uint8_t> b) {
    FrameHeader h;
    if (b.size() < FRAME_HEADER_SIZE) return h;
    h.size = base::load_le32(b.data() + FrameHeader::kSize);
    h.magic = base::load_le16(b.data() + FrameHeader::kMagic);
    // Counts from 0x8000 up come out negative here.
    h.chunks = static_cast<int16_t>(base::load_le16(b.data() + FrameHeader::kChunks));
    std::copy_n(b.begin() + FrameHeader::kReserved, h.reserved.size(), h.reserved.begin());
    return h;
}

void frame_header_to_bytes(const FrameHeader& h, std::span<uint8_t> b) {
    if (b.size() < FRAME_HEADER_SIZE) return;
    base::store_le32(b.data() + FrameHeader::kSize, h.size);
    base::store_le16(b.data() + FrameHeader::kMagic, h.magic);
    base::store_le16(b.data() + FrameHeader::kChunks, static_cast<uint16_t>(h.chunks));
    std::copy(h.reserved.begin(), h.reserved.end(), b.begin() + FrameHeader::kReserved);
}

ChunkHeader chunk_header_from_bytes(std::span<const uint8_t> b) {
    ChunkHeader h;
    if (b.size() < CHUNK_HEADER_SIZE) return h;
    // The size is passed on as stored, even when it is below the 6 bytes of the header it
    // includes.
    h.size = base::load_le32(b.data() + ChunkHeader::kSize);
    h.type = base::load_le16(b.data() + ChunkHeader::kType);
    return h;
}

void chunk_header_to_bytes(const ChunkHeader& h, std::span<uint8_t> b) {
    if (b.size() < CHUNK_HEADER_SIZE) return;
    base::store_le32(b.data() + ChunkHeader::kSize, h.size);
    base::store_le16(b.data() + ChunkHeader::kType, h.type);
}

AnimHeader anim_header_load(pc::FarPtr p) {
    return anim_header_from_bytes(fetch<ANIM_HEADER_SIZE>(p));
}

void anim_header_store(pc::FarPtr p, const AnimHeader& h) {
    // The fields fill the array completely (4 + 7 x 2 + 110 = 128), so no byte in memory keeps its
    // old value after a store.
    std::array<uint8_t, ANIM_HEADER_SIZE> b{};
    anim_header_to_bytes(h, b);
    deposit(p, b);
}

FrameHeader frame_header_load(pc::FarPtr p) {
    return frame_header_from_bytes(fetch<FRAME_HEADER_SIZE>(p));
}

void frame_header_store(pc::FarPtr p, const FrameHeader& h) {
    std::array<uint8_t, FRAME_HEADER_SIZE> b{};
    frame_header_to_bytes(h, b);
    deposit(p, b);
}

ChunkHeader chunk_header_load(pc::FarPtr p) {
    return chunk_header_from_bytes(fetch<CHUNK_HEADER_SIZE>(p));
}

void chunk_header_store(pc::FarPtr p, const ChunkHeader& h) {
    std::array<uint8_t, CHUNK_HEADER_SIZE> b{};
    chunk_header_to_bytes(h, b);
    deposit(p, b);
}
