// Test fixtures of the animation library: a fresh machine per test with its current
// directory in a temp dir, strings in emulated memory, the shared FLI builder, and
// checksums of what the display shows.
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
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"

namespace animtest {

using test_support::Bytes;
using test_support::Image;  // 64,000 pixels

// --- FLI building blocks and simple encoders, independent of the library
using test_support::anim_file;
using test_support::brun_body;
using test_support::cat;
using test_support::chunk;
using test_support::colour_body;
using test_support::colour_body_full;
using test_support::frame;
using test_support::FrameOptions;
using test_support::lc_body;
using test_support::put16;
using test_support::put32;
using test_support::with_chunks;
using test_support::with_magic;
using test_support::with_size;
using test_support::anim_file_of;
using test_support::pattern;
using test_support::ramp_colours;
using test_support::solid;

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
    // Room of its own in the data segment for what a test places there, zeroed: a
    // new piece at every call.
    pc::FarPtr scratch(uint16_t size);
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
    uint32_t scratch_used_ = 0;
};

constexpr uint8_t kGuard = 0xA5;
constexpr uint32_t kGuardBytes = 256;

}  // namespace animtest
