// Any text as a register log for opl2-render: the reader, and what it accepts
// rendered on the chip, at most 5,000 samples of it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "opl2/register_log.h"
#include "opl2/ym3014b.h"
#include "opl2/ym3812.h"

namespace {

constexpr uint64_t kMostSamples = 5000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const opl2::ParsedLog parsed = opl2::parse_register_log(text, kMostSamples);
    if (!parsed.ok()) {
        // A log it refuses, it says why.
        if (parsed.error.empty()) __builtin_trap();
        return 0;
    }
    uint64_t last = 0;
    for (const opl2::RegisterLog::Write& w : parsed.log.writes) {
        if (w.sample < last || w.sample >= parsed.log.length) __builtin_trap();
        last = w.sample;
    }
    opl2::Ym3812 chip;
    opl2::LogPlayer player(parsed.log, chip);
    std::vector<int16_t> out(static_cast<std::size_t>(parsed.log.length));
    player.render(out);
    opl2::ym3014b(out);
    return 0;
}
