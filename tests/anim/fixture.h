// Test fixtures of the animation library: a fresh machine per test with its current
// directory in a temp dir, strings in emulated memory, a tiny FLI builder with
// simple encoders, and checksums of what the display shows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/fli_format.h"
#include "anim/screen.h"
#include "pc/core/machine.h"
#include "tests/temp_dir.h"

namespace animtest {

using Bytes = std::vector<uint8_t>;
using Image = std::vector<uint8_t>;  // 64,000 pixels

// --- byte helpers
void put16(Bytes& b, uint16_t v);
void put32(Bytes& b, uint32_t v);
Bytes cat(std::initializer_list<Bytes> parts);

// --- FLI building blocks
// A chunk: 6-byte header (size = 6 + body, or the given size) and the body.
Bytes chunk(uint16_t type, const Bytes& body, std::optional<uint32_t> size = std::nullopt);
// A frame: 16-byte header and the chunks back to back. chunks defaults to their
// number, size to 16 + their length, magic to FRAME_MAGIC.
struct FrameOptions {
    std::optional<int16_t> chunks;
    std::optional<uint32_t> size;
    uint16_t magic = FRAME_MAGIC;
};
Bytes frame(const std::vector<Bytes>& chunks, FrameOptions options = {});
inline FrameOptions with_chunks(int16_t n) {
    FrameOptions o;
    o.chunks = n;
    return o;
}
inline FrameOptions with_size(uint32_t n) {
    FrameOptions o;
    o.size = n;
    return o;
}
inline FrameOptions with_magic(uint16_t magic) {
    FrameOptions o;
    o.magic = magic;
    return o;
}
// A whole file: header with frames and speed, then the frames as given.
Bytes anim_file(uint16_t frames, int16_t speed, const std::vector<Bytes>& frame_bytes,
                uint16_t magic = ANIM_MAGIC);

// --- encoders (simple, independent of the library)
Bytes colour_body_full(const ColourMap& colours);
Bytes colour_body(const std::vector<std::pair<uint8_t, std::vector<Colour>>>& packets);
Bytes brun_body(const Image& image);
// Empty when nothing changed.
Bytes lc_body(const Image& previous, const Image& next);
// A file that shows images[0..n-1] with colours, ending with the ring frame back to
// images[0]; frame 1 is BRUN, the others LC.
Bytes anim_file_of(const std::vector<Image>& images, const ColourMap& colours, int16_t speed);

Image solid(uint8_t value);
Image pattern(uint32_t seed);  // a deterministic image with runs and noise
ColourMap ramp_colours(uint8_t shift);

uint32_t crc32(std::span<const uint8_t> bytes);

// --- the machine under test
class AnimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh machine with config (current directory set to the temp dir).
    void restart(pc::MachineConfig config = {});

    pc::Machine& m() { return *machine_; }
    const pc::Machine& m_const() const { return *machine_; }
    const std::filesystem::path& dir() const { return dir_; }
    void write_file(const std::string& name, const Bytes& bytes);
    Bytes read_file(const std::string& name) const;
    // A NUL-terminated string in the data segment.
    pc::FarPtr text(std::string_view s);
    // A Screen record in the data segment over 64,000 pixels at pixels, with its
    // own colour map; a guard of 256 bytes of 0xA5 on both sides of the pixels.
    pc::FarPtr memory_screen(pc::FarPtr pixels, int16_t height = 200);
    bool guards_intact(pc::FarPtr pixels) const;
    std::span<uint8_t> pixels_of(pc::FarPtr pixels);
    Image display_image() const;
    // CRC of mode 13h memory followed by the DAC.
    uint32_t display_crc() const;

private:
    const test_support::TempDir temp_{"kb_anim"};
    const std::filesystem::path dir_ = temp_.path();
    std::unique_ptr<pc::Machine> machine_;
    std::optional<pc::MachineScope> scope_;
    int texts_ = 0;
    int screens_ = 0;
};

constexpr uint8_t kGuard = 0xA5;
constexpr uint32_t kGuardBytes = 256;

}  // namespace animtest
