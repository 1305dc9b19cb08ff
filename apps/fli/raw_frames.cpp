#include "apps/fli/raw_frames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/files/write_all.h"
#include "pc/core/display_snapshot.h"

namespace fli {

namespace {

constexpr size_t kRgbFrameBytes = size_t{SCREEN_PIXELS} * 3;
constexpr size_t kGroup = 8;
constexpr size_t kBlock = 64;
static_assert(SCREEN_PIXELS % kBlock == 0 && kBlock % kGroup == 0);

// count pixels (a multiple of 4) to RGB24, four at a time as three 32-bit words.
// The pointers never overlap, which lets the loads run ahead of the stores.
void convert_run(const uint8_t* __restrict src, uint8_t* __restrict out, const uint32_t* __restrict lut,
                 size_t count) {
    for (size_t q = 0; q < count; q += 4, src += 4, out += 12) {
        const uint32_t a = lut[src[0]], b = lut[src[1]], c = lut[src[2]], d = lut[src[3]];
        const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
        std::memcpy(out, &w0, 4);
        std::memcpy(out + 4, &w1, 4);
        std::memcpy(out + 8, &w2, 4);
    }
}

#if defined(__x86_64__)
// The same for a whole picture, eight pixels at a time with one gather from the
// table; each 16-byte store reaches 4 bytes past its 12, which the next store (or
// the picture's spare bytes) takes.
__attribute__((target("avx2"))) void convert_picture_avx2(const uint8_t* src, uint8_t* out,
                                                           const uint32_t* lut) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (size_t i = 0; i < SCREEN_PIXELS; i += 8, out += 24) {
        const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
        const __m256i colours = _mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), index, 4);
        const __m256i packed = _mm256_shuffle_epi8(colours, pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(packed, 1));
    }
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

void convert_picture(const uint8_t* src, uint8_t* out, const uint32_t* lut) {
#if defined(__x86_64__)
    if (kHaveAvx2) {
        convert_picture_avx2(src, out, lut);
        return;
    }
#endif
    convert_run(src, out, lut, SCREEN_PIXELS);
}

}  // namespace

bool RawTarget::open(const std::string& target, std::string& error, host::NewFile::Existing existing) {
    if (target == "-") {
        standard_output_ = true;
        // A pipe of a megabyte takes five frames at a time instead of a third of
        // one, so the reader on the other end is woken far less often.
        struct stat st {};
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

// The spare bytes at the end take the last wide store of a whole picture.
RgbFrames::RgbFrames() : rgb_(kRgbFrameBytes + 16) {}

void RgbFrames::convert_group(const uint8_t* src, uint8_t* out) const {
    convert_run(src, out, lut_.data(), kGroup);
}

std::span<const uint8_t> RgbFrames::convert(std::span<const uint8_t> pixels, std::span<const uint8_t> map) {
    const bool all = first_ || !std::equal(map.begin(), map.end(), map_.begin());
    if (all) {
        std::copy(map.begin(), map.end(), map_.begin());
        for (size_t i = 0; i < 256; ++i) {
            lut_[i] = uint32_t{pc::dac_to_8bit(map[3 * i])} | uint32_t{pc::dac_to_8bit(map[3 * i + 1])} << 8 |
                      uint32_t{pc::dac_to_8bit(map[3 * i + 2])} << 16;
        }
    }
    first_ = false;
    const uint8_t* src = pixels.data();
    uint8_t* seen = pixels_.data();
    if (all) {
        std::memcpy(seen, src, SCREEN_PIXELS);
        convert_picture(src, rgb_.data(), lut_.data());
        return picture();
    }
    for (size_t block = 0; block < SCREEN_PIXELS; block += kBlock) {
        // Unchanged blocks are the common case: one test for 64 pixels.
        if (std::memcmp(src + block, seen + block, kBlock) == 0) continue;
        for (size_t i = block; i < block + kBlock; i += kGroup) {
            if (std::memcmp(src + i, seen + i, kGroup) == 0) continue;
            std::memcpy(seen + i, src + i, kGroup);
            convert_group(src + i, rgb_.data() + i * 3);
        }
    }
    return picture();
}

RawFrameWriter::~RawFrameWriter() { abandon(); }

bool RawFrameWriter::open(const std::string& target, std::string& error, host::NewFile::Existing existing) {
    if (!target_.open(target, error, existing)) return false;
    fd_ = target_.fd();
    thread_ = std::thread([this] { run(); });
    return true;
}

bool RawFrameWriter::push(std::span<const uint8_t> pixels, std::span<const uint8_t> map) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < kSlots || failed_; });
    if (failed_) return false;
    // The slot is the decoder's until it is counted as queued.
    Slot& slot = slots_[(first_ + queued_) % kSlots];
    lock.unlock();
    std::copy_n(pixels.begin(), SCREEN_PIXELS, slot.pixels.begin());
    std::copy_n(map.begin(), COLOUR_MAP_SIZE, slot.map.begin());
    lock.lock();
    ++queued_;
    changed_.notify_all();
    return true;
}

void RawFrameWriter::run() {
    RgbFrames rgb;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queued_ > 0 || closing_; });
        if (queued_ == 0) return;  // closing, and all written
        const Slot& slot = slots_[first_];
        lock.unlock();
        const bool written = failed_ || host::write_all(fd_, rgb.convert(slot.pixels, slot.map));
        const int why = errno;
        lock.lock();
        if (!written && !failed_) {
            failed_ = true;
            error_ = why;
        }
        first_ = (first_ + 1) % kSlots;
        --queued_;
        changed_.notify_all();
    }
}

bool RawFrameWriter::drain() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    fd_ = -1;
    return !failed_;
}

bool RawFrameWriter::finish(std::string& error) {
    if (!drain()) {
        error = std::strerror(error_);
        target_.abandon();
        return false;
    }
    return target_.finish(error);
}

void RawFrameWriter::abandon() {
    drain();
    target_.abandon();
}

}  // namespace fli
