// The FLI file layout, shared by the reader and the writer: the file header, the
// frame header and the chunk header, with their magic numbers and chunk types.
// All numbers are little-endian. The records below are host copies; they cross
// emulated memory or a byte buffer only through the load/store procedures, field by
// field, at the offsets the file gives.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc/core/memory.h"

constexpr uint16_t ANIM_MAGIC = 0xAF11;
constexpr uint16_t FRAME_MAGIC = 0xF1FA;

// Chunk types.
constexpr uint16_t FLI_COLOR = 11;
constexpr uint16_t FLI_LC = 12;
constexpr uint16_t FLI_BLACK = 13;
constexpr uint16_t FLI_BRUN = 15;
constexpr uint16_t FLI_COPY = 16;

// Every image is 320x200 with rows 320 bytes apart.
constexpr uint16_t SCREEN_WIDTH = 320;
constexpr uint16_t SCREEN_HEIGHT = 200;
constexpr uint16_t SCREEN_STRIDE = 320;
constexpr uint32_t SCREEN_PIXELS = 64'000;

constexpr uint16_t ANIM_HEADER_SIZE = 128;
constexpr uint16_t FRAME_HEADER_SIZE = 16;
constexpr uint16_t CHUNK_HEADER_SIZE = 6;
// A frame body is read into one far-heap block, so it is at most this long.
constexpr uint32_t MAX_FRAME_BODY = 65'520;
// A full colour map chunk body: packet count, skip 0, count 0 (256), 768 bytes.
constexpr uint16_t FULL_COLOUR_BODY_SIZE = 772;
// The flags word of a finished file (ring frame written, header rewritten).
constexpr uint16_t ANIM_FLAGS_FINISHED = 3;

// The 128-byte file header at offset 0.
struct AnimHeader {
    uint32_t size = 0;     // whole file, this header and the ring frame included
    uint16_t magic = 0;    // ANIM_MAGIC
    uint16_t frames = 0;   // frames, the ring frame not counted
    uint16_t width = 0;    // 320 as written; never examined by the reader
    uint16_t height = 0;   // 200
    uint16_t depth = 0;    // 8
    uint16_t flags = 0;    // ANIM_FLAGS_FINISHED once finished
    int16_t speed = 0;     // delay between frames, in units of 65 clock units
    std::array<uint8_t, 110> reserved{};

    static constexpr uint16_t kSize = 0;
    static constexpr uint16_t kMagic = 4;
    static constexpr uint16_t kFrames = 6;
    static constexpr uint16_t kWidth = 8;
    static constexpr uint16_t kHeight = 10;
    static constexpr uint16_t kDepth = 12;
    static constexpr uint16_t kFlags = 14;
    static constexpr uint16_t kSpeed = 16;
    static constexpr uint16_t kReserved = 18;
};
static_assert(AnimHeader::kReserved + 110 == ANIM_HEADER_SIZE);

// The 16-byte header at the start of every frame.
struct FrameHeader {
    uint32_t size = 0;     // the frame, this header included
    uint16_t magic = 0;    // FRAME_MAGIC
    int16_t chunks = 0;
    std::array<uint8_t, 8> reserved{};

    static constexpr uint16_t kSize = 0;
    static constexpr uint16_t kMagic = 4;
    static constexpr uint16_t kChunks = 6;
    static constexpr uint16_t kReserved = 8;
};
static_assert(FrameHeader::kReserved + 8 == FRAME_HEADER_SIZE);

// The 6-byte header at the start of every chunk.
struct ChunkHeader {
    uint32_t size = 0;     // the chunk, this header included
    uint16_t type = 0;

    static constexpr uint16_t kSize = 0;
    static constexpr uint16_t kType = 4;
};
static_assert(ChunkHeader::kType + 2 == CHUNK_HEADER_SIZE);

// --- to and from emulated memory
AnimHeader anim_header_load(pc::FarPtr p);
void anim_header_store(pc::FarPtr p, const AnimHeader& h);
FrameHeader frame_header_load(pc::FarPtr p);
void frame_header_store(pc::FarPtr p, const FrameHeader& h);
ChunkHeader chunk_header_load(pc::FarPtr p);
void chunk_header_store(pc::FarPtr p, const ChunkHeader& h);

// --- to and from host bytes (a file read on the host, a test fixture). The span
// must hold at least the record's size; a shorter one gives a zeroed record on
// load and is left alone on store.
AnimHeader anim_header_from_bytes(std::span<const uint8_t> bytes);
void anim_header_to_bytes(const AnimHeader& h, std::span<uint8_t> bytes);
FrameHeader frame_header_from_bytes(std::span<const uint8_t> bytes);
void frame_header_to_bytes(const FrameHeader& h, std::span<uint8_t> bytes);
ChunkHeader chunk_header_from_bytes(std::span<const uint8_t> bytes);
void chunk_header_to_bytes(const ChunkHeader& h, std::span<uint8_t> bytes);
