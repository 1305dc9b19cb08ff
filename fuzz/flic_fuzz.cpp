// Any bytes as a FLIC file for the tools' reader: every frame it gives, round
// after round through its ring frame, stays inside the picture and the palette;
// read in place and read through the reader's window as a host file is, the
// frames are the same; and the check of the size its frames decode at reads only
// the file.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flic/flic.h"
#include "flic/size_check.h"

namespace {

// The bytes as a file that is not in memory: read through the window.
class CopiedSource final : public flic::Source {
public:
    CopiedSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, std::span<uint8_t> out, std::string&) override {
        std::copy_n(data_ + offset, out.size(), out.begin());
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const flic::Header head = flic::header_from_bytes({data, size});
    const bool fits = flic::frames_decode_at({data, size}, head.width, head.height);
    flic::Reader reader, copied;
    std::string error, copied_error;
    const bool opened = reader.open(std::vector<uint8_t>(data, data + size), error);
    if (opened != copied.open(std::make_unique<CopiedSource>(data, size), {}, copied_error)) __builtin_trap();
    if (!opened) {
        if (error.empty()) __builtin_trap();  // a refusal says why
        return 0;
    }
    const flic::Header& h = reader.header();
    uint32_t checksum = 0;
    for (int round = 0; round < 2; ++round) {
        for (;;) {
            const bool read = reader.next(error);
            if (read != copied.next(copied_error) || error != copied_error) __builtin_trap();
            if (!read) break;
            if (reader.picture().size() != size_t{h.width} * h.height) __builtin_trap();
            if (!std::equal(reader.picture().begin(), reader.picture().end(), copied.picture().begin()) ||
                reader.palette() != copied.palette())
                __builtin_trap();
            checksum += reader.picture()[reader.picture().size() - 1] + reader.palette()[767];
        }
        if (!error.empty()) {
            if (error.rfind("frame ", 0) != 0) __builtin_trap();  // names the frame
            break;
        }
        reader.loop();
        copied.loop();
    }
    return int((checksum + fits) & 0);
}
