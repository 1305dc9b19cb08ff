/*
 * Serves reads from a byte vector by bounds-checked copy.
 */
#include "flic/source.h"

#include <cstring>

namespace flic {

bool MemorySource::read(uint64_t offset, std::span<uint8_t> out, std::string& why) {
    // Subtracting, once offset is known to fit, avoids a sum that could wrap.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
        why = "read past the end of the file";
        return false;
    }
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

}  // namespace flic
