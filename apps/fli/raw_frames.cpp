/*
 * Turns indexed frames into packed RGB24 and sends them to standard output or a new file. A writer
 * opens its target first; for each frame the converter brings its kept RGB picture up to date and
 * returns a view of it, which goes straight to the descriptor, and finishing commits the file. The
 * converter remembers the last indices, palette and colours, so its result builds on the call
 * before, and a returned span holds only until the next conversion.
 */
#include "apps/fli/raw_frames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/files/write_all.h"

namespace fli {

namespace {

constexpr size_t kBlock = 64;

uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

// count pixels to RGB24. Eight at a time: their indices in one load and their
// colours in three 8-byte stores, so that the table's loads are the only others.
void convert_run(const uint8_t* __restrict src, uint8_t* __restrict out, const uint32_t* __restrict lut,
                 size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8, out += 24) {
        const uint64_t s = load64(src + i);
        const uint64_t a = lut[s & 0xFF], b = lut[s >> 8 & 0xFF], c = lut[s >> 16 & 0xFF], d = lut[s >> 24 & 0xFF];
        const uint64_t e = lut[s >> 32 & 0xFF], f = lut[s >> 40 & 0xFF], g = lut[s >> 48 & 0xFF], h = lut[s >> 56];
        // Each table entry fills at most 24 bits, so the shifted parts never overlap. Two pixels
        // straddle words: c puts two bytes at the top of w0 and its third at the bottom of w1, f
        // one byte in w1 and two in w2. The byte order is right on a little-endian machine.
        const uint64_t w0 = a | b << 24 | c << 48;
        const uint64_t w1 = c >> 16 | d << 8 | e << 32 | f << 56;
        const uint64_t w2 = f >> 8 | g << 16 | h << 40;
        std::memcpy(out, &w0, 8);
        std::memcpy(out + 8, &w1, 8);
        std::memcpy(out + 16, &w2, 8);
    }
    // The last 0 to 7 pixels go byte by byte, as an 8-byte load or store could pass the end of the
    // buffers.
    for (; i < count; ++i, out += 3) {
        const uint32_t v = lut[src[i]];
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
    }
}

bool same_block(const uint8_t* a, const uint8_t* b) {
    uint64_t differ = 0;
    for (size_t i = 0; i < kBlock; i += 8) differ |= load64(a + i) ^ load64(b + i);
    return differ == 0;
}

}  // namespace

bool RawTarget::open(const std::string& target, std::string& error, host::NewFile::Existing existing) {
    if (target == "-") {
        standard_output_ = true;
        // A pipe of a megabyte takes five frames at a time instead of a third of
        // one, so the reader on the other end is woken far less often.
        struct stat st {};
        // The call's result is not looked at: a pipe that cannot grow keeps its size and still
        // takes the frames.
        if (fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
        return true;
    }
    host::Error failure;
    if (file_.create(target, host::NewFile::Streams::written, failure, existing)) return true;
    error = failure.reason;
    return false;
}

bool RawTarget::finish(std::string& error) {
    if (standard_output_) return true;
    host::Error failure;
    if (file_.commit(failure)) return true;
    error = failure.reason;
    return false;
}

std::span<const uint8_t> RgbFrames::convert(std::span<const uint8_t> pixels, const std::array<uint8_t, 768>& palette) {
    const size_t count = pixels.size();
    // A new palette can recolour pixels whose index stays, and a new size no longer matches the
    // kept buffers, so either converts the whole picture.
    const bool all = first_ || count != pixels_.size() || palette != palette_;
    first_ = false;
    const uint8_t* src = pixels.data();
    if (all) {
        palette_ = palette;
        for (size_t i = 0; i < 256; ++i) {
            // Red 1, green 2, blue 3 become 0x030201: the low byte, red, is stored first.
            lut_[i] = uint32_t{palette[3 * i]} | uint32_t{palette[3 * i + 1]} << 8 | uint32_t{palette[3 * i + 2]} << 16;
        }
        pixels_.assign(pixels.begin(), pixels.end());
        rgb_.resize(count * 3);
        convert_run(src, rgb_.data(), lut_.data(), count);
        return rgb_;
    }
    uint8_t* seen = pixels_.data();
    size_t at = 0;
    for (; at + kBlock <= count; at += kBlock) {
        // Unchanged blocks are the common case: one test for 64 pixels.
        if (same_block(src + at, seen + at)) continue;
        // The kept indices must change together with the colours; otherwise a block that later
        // returned to its old indices would pass as unchanged and show the wrong colours.
        std::memcpy(seen + at, src + at, kBlock);
        convert_run(src + at, rgb_.data() + at * 3, lut_.data(), kBlock);
    }
    // What is left when the size is no multiple of 64: 100 pixels leave 36 here, 64000 leave none.
    if (at < count && std::memcmp(src + at, seen + at, count - at) != 0) {
        std::memcpy(seen + at, src + at, count - at);
        convert_run(src + at, rgb_.data() + at * 3, lut_.data(), count - at);
    }
    return rgb_;
}

bool RawFrameWriter::open(const std::string& target, std::string& error, host::NewFile::Existing existing) {
    return target_.open(target, error, existing);
}

bool RawFrameWriter::write(std::span<const uint8_t> pixels, const std::array<uint8_t, 768>& palette,
                           std::string& error) {
    if (host::write_all(target_.fd(), rgb_.convert(pixels, palette))) return true;
    error = std::strerror(errno);
    return false;
}

}  // namespace fli
