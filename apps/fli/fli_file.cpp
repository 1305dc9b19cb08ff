#include "apps/fli/fli_file.h"

#include <cstring>

#include "anim/files.h"

namespace fli {

namespace {
// The DOS layer reads names up to this length, terminator included.
constexpr size_t kMaxDosName = 4096;
}  // namespace

pc::MachineConfig quiet_machine(pc::TimeBase time_base) {
    pc::MachineConfig config;
    config.time_base = time_base;
    config.sound.present = false;
    config.console_out = [](std::string_view) {};
    return config;
}

std::optional<pc::FarPtr> dos_name(const std::string& file) {
    if (file.empty() || file.size() + 1 > kMaxDosName || file.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    pc::Machine& m = pc::machine();
    const pc::FarPtr p = m.static_block("fli.name", uint16_t(kMaxDosName));
    if (p.is_null()) return std::nullopt;
    auto bytes = m.memory().bytes(p, uint32_t(file.size() + 1));
    if (bytes.size() != file.size() + 1) return std::nullopt;
    std::memcpy(bytes.data(), file.c_str(), file.size() + 1);
    return p;
}

std::string error_text(int16_t code) { return anim_error_text(code); }

}  // namespace fli
