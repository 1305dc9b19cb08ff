#include "apps/fli/fli_file.h"

#include <cstring>

#include "anim/files.h"
#include "pc/dos/dos.h"

namespace fli {

namespace {
// The DOS layer reads names up to this length, terminator included.
constexpr size_t kMaxDosName = 4096;
constexpr pc::StaticBlock kName{"fli.name", uint16_t(kMaxDosName)};
}  // namespace

pc::MachineConfig quiet_machine(pc::TimeBase time_base) {
    pc::MachineConfig config;
    config.time_base = time_base;
    config.sound.present = false;
    config.console_out = [](std::string_view) {};
    return config;
}

DosName dos_name(const std::string& file) {
    pc::Machine& m = pc::machine();
    const pc::HostFileName host = m.dos().name_host_file(file);
    if (!host.ok()) return {{}, host.problem};
    const std::size_t size = host.path.size() + 1;
    const pc::FarPtr p = size > kMaxDosName ? pc::FarPtr{} : m.static_block(kName);
    if (p.is_null()) return {{}, "not a usable file name"};
    std::memcpy(m.memory().bytes(p, uint32_t(size)).data(), host.path.c_str(), size);
    return {p, {}};
}

std::string error_text(int16_t code) {
    std::string text = anim_error_text(code);
    // PORT: the library says only that a file call failed; the host's reason for it
    // (no such folder, no room left, no permission) is what a user can act on.
    const bool file_call = code == ANIM_ERR_NOT_FOUND || code == ANIM_ERR_CREATE || code == ANIM_ERR_SHORT ||
                           code == ANIM_ERR_WRITE || code == ANIM_ERR_SEEK;
    if (file_call && pc::has_machine()) {
        if (const int e = pc::machine().dos().last_host_errno(); e != 0) text += std::string(": ") + std::strerror(e);
    }
    return text;
}

}  // namespace fli
