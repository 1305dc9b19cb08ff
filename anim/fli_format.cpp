#include "anim/fli_format.h"

#include <algorithm>

#include "pc/core/machine.h"

namespace {

// Little-endian fields of a host byte view.
uint16_t get16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t get32(std::span<const uint8_t> b, std::size_t at) {
    return uint32_t{get16(b, at)} | (uint32_t{get16(b, at + 2)} << 16);
}
void put16(std::span<uint8_t> b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A record's bytes in emulated memory. A record that would leave the address space
// reads as all ones and is not written, as the scalar accessors do.
template <std::size_t N>
std::array<uint8_t, N> fetch(pc::FarPtr p) {
    std::array<uint8_t, N> out{};
    const auto bytes = pc::machine().memory().bytes(p, N);
    if (bytes.size() == N) {
        std::copy(bytes.begin(), bytes.end(), out.begin());
    } else {
        out.fill(0xFF);
    }
    return out;
}

template <std::size_t N>
void deposit(pc::FarPtr p, const std::array<uint8_t, N>& in) {
    const auto bytes = pc::machine().memory().bytes(p, N);
    if (bytes.size() == N) std::copy(in.begin(), in.end(), bytes.begin());
}

}  // namespace

AnimHeader anim_header_from_bytes(std::span<const uint8_t> b) {
    AnimHeader h;
    if (b.size() < ANIM_HEADER_SIZE) return h;
    h.size = get32(b, AnimHeader::kSize);
    h.magic = get16(b, AnimHeader::kMagic);
    h.frames = get16(b, AnimHeader::kFrames);
    h.width = get16(b, AnimHeader::kWidth);
    h.height = get16(b, AnimHeader::kHeight);
    h.depth = get16(b, AnimHeader::kDepth);
    h.flags = get16(b, AnimHeader::kFlags);
    h.speed = static_cast<int16_t>(get16(b, AnimHeader::kSpeed));
    std::copy_n(b.begin() + AnimHeader::kReserved, h.reserved.size(), h.reserved.begin());
    return h;
}

void anim_header_to_bytes(const AnimHeader& h, std::span<uint8_t> b) {
    if (b.size() < ANIM_HEADER_SIZE) return;
    put32(b, AnimHeader::kSize, h.size);
    put16(b, AnimHeader::kMagic, h.magic);
    put16(b, AnimHeader::kFrames, h.frames);
    put16(b, AnimHeader::kWidth, h.width);
    put16(b, AnimHeader::kHeight, h.height);
    put16(b, AnimHeader::kDepth, h.depth);
    put16(b, AnimHeader::kFlags, h.flags);
    put16(b, AnimHeader::kSpeed, static_cast<uint16_t>(h.speed));
    std::copy(h.reserved.begin(), h.reserved.end(), b.begin() + AnimHeader::kReserved);
}

FrameHeader frame_header_from_bytes(std::span<const uint8_t> b) {
    FrameHeader h;
    if (b.size() < FRAME_HEADER_SIZE) return h;
    h.size = get32(b, FrameHeader::kSize);
    h.magic = get16(b, FrameHeader::kMagic);
    h.chunks = static_cast<int16_t>(get16(b, FrameHeader::kChunks));
    std::copy_n(b.begin() + FrameHeader::kReserved, h.reserved.size(), h.reserved.begin());
    return h;
}

void frame_header_to_bytes(const FrameHeader& h, std::span<uint8_t> b) {
    if (b.size() < FRAME_HEADER_SIZE) return;
    put32(b, FrameHeader::kSize, h.size);
    put16(b, FrameHeader::kMagic, h.magic);
    put16(b, FrameHeader::kChunks, static_cast<uint16_t>(h.chunks));
    std::copy(h.reserved.begin(), h.reserved.end(), b.begin() + FrameHeader::kReserved);
}

ChunkHeader chunk_header_from_bytes(std::span<const uint8_t> b) {
    ChunkHeader h;
    if (b.size() < CHUNK_HEADER_SIZE) return h;
    h.size = get32(b, ChunkHeader::kSize);
    h.type = get16(b, ChunkHeader::kType);
    return h;
}

void chunk_header_to_bytes(const ChunkHeader& h, std::span<uint8_t> b) {
    if (b.size() < CHUNK_HEADER_SIZE) return;
    put32(b, ChunkHeader::kSize, h.size);
    put16(b, ChunkHeader::kType, h.type);
}

AnimHeader anim_header_load(pc::FarPtr p) {
    return anim_header_from_bytes(fetch<ANIM_HEADER_SIZE>(p));
}

void anim_header_store(pc::FarPtr p, const AnimHeader& h) {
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
