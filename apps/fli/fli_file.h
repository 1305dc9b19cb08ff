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

// Why file cannot be read, said before anything reads it (host::unreadable_file: a
// FIFO, a device, a folder, a loop of links); empty when it can, or when it is not
// there, which the library says in its own words.
std::string input_problem(const std::string& file);

// The library's code as a line: its text, from anim_error_text.
std::string error_text(int16_t code);

// "frame 3", and for the ring frame after the header's frames frames, "frame 65536
// (the ring frame)": a file of 65,535 frames has no frame 65,536 of its own.
std::string frame_label(uint32_t n, uint16_t frames);

// The frames a file holds by its header: frame 1, frames 2..frames and the ring
// frame; a header that counts none (its writing never finished) still has frame 1.
constexpr uint32_t frames_in_file(uint16_t frames) { return frames == 0 ? 1u : uint32_t{frames} + 1u; }

}  // namespace fli
