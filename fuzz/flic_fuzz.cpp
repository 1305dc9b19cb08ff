// Any bytes as a FLIC file for the tools' reader: every frame it gives, round
// after round through its ring frame, stays inside the picture and the palette;
// and the check of the size its frames decode at reads only the file.
#include <cstdint>
#include <string>
#include <vector>

#include "flic/flic.h"
#include "flic/size_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const flic::Header head = flic::header_from_bytes({data, size});
    const bool fits = flic::frames_decode_at({data, size}, head.width, head.height);
    flic::Reader reader;
    std::string error;
    if (!reader.open(std::vector<uint8_t>(data, data + size), error)) {
        if (error.empty()) __builtin_trap();  // a refusal says why
        return 0;
    }
    const flic::Header& h = reader.header();
    uint32_t checksum = 0;
    for (int round = 0; round < 2; ++round) {
        while (reader.next(error)) {
            if (reader.picture().size() != size_t{h.width} * h.height) __builtin_trap();
            checksum += reader.picture()[reader.picture().size() - 1] + reader.palette()[767];
        }
        if (!error.empty()) {
            if (error.rfind("frame ", 0) != 0) __builtin_trap();  // names the frame
            break;
        }
        reader.loop();
    }
    return int((checksum + fits) & 0);
}
