// Shared helpers of the writer's tests: a fresh machine, byte access to emulated
// memory, images as host copies, and files in a private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "anim/screen.h"
#include "pc/core/machine.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace awtest {

using test_support::Bytes;
using test_support::cat;

// Fixed places in the arena for tests that need no heap.
constexpr pc::FarPtr kOld{0, 0x2000};
constexpr pc::FarPtr kNew{0, 0x3000};
constexpr pc::FarPtr kOut{0, 0x4000};

void put(pc::FarPtr p, std::span<const uint8_t> bytes);
Bytes get(pc::FarPtr p, uint32_t length);
void fill(pc::FarPtr p, uint8_t value, uint32_t length);
// Headers in the program's data segment, for the library to write and read back.
inline constexpr pc::StaticBlock kHeaderBlock{"test.header", 128};
inline constexpr pc::StaticBlock kReadHeaderBlock{"test.read_header", 128};
// A NUL-terminated string in the program's data segment, in one static of 512 bytes
// that each call writes over.
pc::FarPtr dos_string(const std::string& text);

// An image as the writer sees it: 64,000 pixels and a 768-byte colour map.
struct Image {
    Bytes pixels = Bytes(64'000, 0);
    ColourMap colours{};
    friend bool operator==(const Image&, const Image&) = default;
};
void store(pc::FarPtr screen, const Image& image);
Image load(pc::FarPtr screen);

// A fresh machine on virtual time, and a temporary folder removed afterwards.
class WriterTest : public ::testing::Test {
protected:
    std::filesystem::path temp(const std::string& name) const { return dir_ / name; }
    Bytes read_file(const std::filesystem::path& path) const;

    pc::Machine machine_;
    pc::MachineScope scope_{machine_};
    const test_support::TempDir temp_{"kb_animwrite"};
    const std::filesystem::path dir_ = temp_.path();
};

}  // namespace awtest
