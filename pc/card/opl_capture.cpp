/*
 * Formats the captured writes as text, in recorded order.
 */
#include "pc/card/opl_capture.h"

#include <fmt/format.h>

namespace pc {

std::string OplCapture::text_log() const {
    std::string log;
    // 14 characters fit a seven-digit sample number with its newline.
    log.reserve(writes_.size() * 14);
    for (const Write& w : writes_) {
        log += fmt::format("{} {:02X} {:02X}\n", w.time / kCyclesPerOplSample, w.reg, w.value);
    }
    return log;
}

}  // namespace pc
