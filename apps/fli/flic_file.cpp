#include "apps/fli/flic_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>

#include "pc/core/display_snapshot.h"
#include "pc/devices/vga.h"

namespace fli {

bool for_flic_reader(std::span<const uint8_t> head) {
    if (head.size() < flic::kHeaderSize) return false;
    const flic::Header h = flic::header_from_bytes(head);
    if (h.magic == flic::kFlcMagic) return true;
    return h.magic == flic::kFliMagic && h.width != 0 && h.height != 0 && (h.width != 320 || h.height != 200);
}

bool read_whole(const std::string& file, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (file == "-") {
        uint8_t buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (n == 0) return true;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<uint8_t> read_head(const std::string& file, size_t n) {
    std::vector<uint8_t> head(n);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(n));
    head.resize(size_t(std::max<std::streamsize>(0, in.gcount())));
    return head;
}

const std::array<uint8_t, 768>& adapter_palette() {
    static const std::array<uint8_t, 768> palette = [] {
        std::array<uint8_t, 768> p = pc::default_dac(0x13);
        for (uint8_t& v : p) v = pc::dac_to_8bit(v);
        return p;
    }();
    return palette;
}

bool open_flic(std::vector<uint8_t> bytes, flic::Reader& reader, std::string& error) {
    return reader.open(std::move(bytes), adapter_palette(), error);
}

Shape display_shape(const flic::Header& h) {
    if (h.width == 320 && h.height == 200) return {4, 3};
    int64_t w = h.width, ht = h.height;
    if (h.aspect_dx != 0 && h.aspect_dy != 0) {
        w *= h.aspect_dx;
        ht *= h.aspect_dy;
    }
    const int64_t common = std::gcd(w, ht);
    w /= common;
    ht /= common;
    // Within int, for the front end's arithmetic: the shape is all that counts.
    while (w > (1 << 20) || ht > (1 << 20)) {
        w = std::max<int64_t>(1, w / 2);
        ht = std::max<int64_t>(1, ht / 2);
    }
    return {int(w), int(ht)};
}

}  // namespace fli
