// What the fli commands share: a virtual PC to run the animation library on, and
// the file name where the library can read it.
#pragma once

#include <cstdint>
#include <string>

#include "anim/fli_format.h"
#include "pc/core/machine.h"
#include "pc/core/static_block.h"

namespace fli {

// The header the library reads a file's header into, for the commands that read one.
inline constexpr pc::StaticBlock kHeaderBlock{"fli.header", ANIM_HEADER_SIZE};

// A machine without a sound card whose console writes nowhere (the library prints
// nothing, and standard output may be carrying frames).
pc::MachineConfig quiet_machine(pc::TimeBase time_base);

// file, a host path, as a NUL-terminated DOS name in the program's data segment,
// for the library's calls: one that reaches exactly that host file, as every other
// program on the host would (pc::Dos::name_host_file); or why DOS cannot name it.
struct DosName {
    pc::FarPtr name{};
    std::string problem;
};
DosName dos_name(const std::string& file);

// The library's code as a line: its text, from anim_error_text.
std::string error_text(int16_t code);

// The frames a file holds by its header: frame 1, frames 2..frames and the ring
// frame; a header that counts none (its writing never finished) still has frame 1.
constexpr uint32_t frames_in_file(uint16_t frames) { return frames == 0 ? 1u : uint32_t{frames} + 1u; }

}  // namespace fli
