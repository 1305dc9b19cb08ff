// The bound of every sound benchmark: the OPL2 chip alone, given the same register
// writes on the same samples, in the mixer's blocks, and nothing else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "bench/cpu_time.h"
#include "pc/card/opl2.h"
#include "pc/card/opl_capture.h"

namespace benchsupport {

// Seconds of one core that the chip takes to render samples with writes.
inline double chip_alone_seconds(uint64_t samples, const std::vector<pc::OplCapture::Write>& writes) {
    const double t0 = thread_cpu_seconds();
    pc::Opl2 chip;
    std::vector<int16_t> block(512);
    uint64_t at = 0;
    std::size_t next = 0;
    int64_t checksum = 0;
    while (at < samples) {
        uint64_t end = std::min<uint64_t>(samples, at + block.size());
        while (next < writes.size() && writes[next].time / pc::kCyclesPerOplSample <= at) {
            chip.write(writes[next].reg, writes[next].value, writes[next].time);
            ++next;
        }
        if (next < writes.size()) {
            end = std::min<uint64_t>(end, std::max<uint64_t>(at + 1, writes[next].time / pc::kCyclesPerOplSample));
        }
        chip.generate(std::span(block.data(), static_cast<std::size_t>(end - at)));
        checksum += block[0];
        at = end;
    }
    const double s = thread_cpu_seconds() - t0;
    if (checksum == 1) std::puts("");  // keeps the work
    return s;
}

}  // namespace benchsupport
