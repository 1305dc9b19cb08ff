// The OPL2's register writes, as the card captured them, written out as a VGM file
// for players.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "pc/card/opl_capture.h"
#include "pc/core/time.h"

namespace host {

constexpr uint32_t kVgmRate = 44'100;
constexpr uint32_t kYm3812Clock = 3'579'545;

// A VGM 1.51 file for a YM3812 at 3,579,545 Hz, from the capture's start to machine
// time end, waits in 44,100 Hz samples.
std::vector<uint8_t> vgm_file(const pc::OplCapture& capture, pc::Cycles end);
// False when the file cannot be written.
bool write_vgm(const std::filesystem::path& path, const pc::OplCapture& capture, pc::Cycles end);

}  // namespace host
