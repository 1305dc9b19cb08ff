// Raw signed 16-bit little-endian samples, as opl2-render writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/little_endian.h"

namespace opl2_test {

inline std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(base::load_le16(bytes.data() + 2 * i));
    return s;
}

}  // namespace opl2_test
