// What a machine is built as: its time base and processor, its adapter, its
// drives, its console and its sound card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/core/time.h"

namespace pc {

struct DriveMount {
    char letter = 'D';
    std::filesystem::path host_root;
    // Names on the drive are the host's: taken exactly as they are (no case folding,
    // no short aliases), with ".." after the links, as the host itself reads a path.
    bool exact = false;
};

// Which card's analogue stage the DSP's voice and the OPL2 are heard through
// (pc/card/card_model.h has their filters and sources). None: the bare samples,
// the voice interpolated to the OPL2's rate and the two summed.
enum class CardModel { None, Sb1, Sb2, SbPro };

struct SoundCardConfig {
    bool present = true;
    uint16_t base_port = 0x220;
    uint8_t irq = 7;  // 2, 3, 5 or 7; 0 = the card's interrupt reaches no line
    // The chip's synthesis on a thread of its own; false: in place, on the machine's
    // thread (where there are no threads). The output is the same sample for sample.
    bool chip_thread = true;
    // The Sound Blaster 2.0, the card the program was made for.
    CardModel model = CardModel::Sb2;
    // The chip's sound; false: silence in its place, its timers, its status and a
    // capture of its writes as ever, for a run that wants the card's drivers and
    // not its sound.
    bool chip_synthesis = true;
};

// A typical processor of 1993: a 386DX or 486 at 33 MHz.
constexpr uint32_t kDefaultCpuHz = 33'000'000;

struct MachineConfig {
    TimeBase time_base = TimeBase::Virtual;
    // The processor's clock, for work the program counts rather than times
    // (run_processor); 0: such work takes no machine time.
    uint32_t cpu_hz = kDefaultCpuHz;
    bool mode13h = true;  // false: an adapter without mode 13h (EGA)
    std::vector<DriveMount> drives;  // besides C:, which is the host's root (or replacing it)
    std::optional<std::filesystem::path> current_directory;  // default: the host's
    // BIOS ticks since midnight at power-on. Default: 0 on virtual time, the host's
    // local time of day on real time.
    std::optional<uint32_t> start_ticks;
    // Where the bytes the program writes to standard output go. Default: the host's
    // standard output.
    std::function<void(std::string_view)> console_out;
    SoundCardConfig sound;
    uint16_t max_open_files = 20;  // FILES= in CONFIG.SYS, the five standard handles included
};

}  // namespace pc
