#include "opl2/tables.h"

#include <cmath>

namespace opl2 {

namespace {

Tables build() {
    Tables t;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
        const double angle = (i + 0.5) * pi / 512.0;
        t.log_sine[i] = static_cast<uint16_t>(std::lround(-std::log2(std::sin(angle)) * 256.0));
        t.exponent[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    return t;
}

}  // namespace

const Tables& tables() {
    static const Tables t = build();
    return t;
}

}  // namespace opl2
