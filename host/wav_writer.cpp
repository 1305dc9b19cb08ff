#include "host/wav_writer.h"

#include <algorithm>
#include <bit>
#include <array>
#include <limits>

namespace host {

static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

namespace {

constexpr uint32_t kHeaderBytes = 44;

void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, kHeaderBytes> header(uint32_t rate, uint64_t samples) {
    // A RIFF file cannot say more than 4 GiB; past that the sizes stay at the top.
    const uint64_t data = std::min<uint64_t>(samples * 2, std::numeric_limits<uint32_t>::max() - kHeaderBytes);
    std::array<uint8_t, kHeaderBytes> h{};
    std::copy_n("RIFF", 4, h.begin());
    put32(&h[4], static_cast<uint32_t>(data + kHeaderBytes - 8));
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put32(&h[16], 16);        // fmt chunk size
    put16(&h[20], 1);         // PCM
    put16(&h[22], 1);         // mono
    put32(&h[24], rate);
    put32(&h[28], rate * 2);  // bytes per second
    put16(&h[32], 2);         // bytes per frame
    put16(&h[34], 16);        // bits per sample
    std::copy_n("data", 4, h.begin() + 36);
    put32(&h[40], static_cast<uint32_t>(data));
    return h;
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, uint32_t rate) : rate_(rate) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return;
    const auto h = header(rate_, 0);
    ok_ = std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

WavWriter::~WavWriter() { close(); }

void WavWriter::write(std::span<const int16_t> samples) {
    if (file_ == nullptr || !ok_ || samples.empty()) return;
    // The file is little-endian, and so is the host.
    ok_ = std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file_) == samples.size();
    samples_ += samples.size();
}

bool WavWriter::close() {
    if (file_ == nullptr) return ok_;
    const auto h = header(rate_, samples_);
    if (ok_) ok_ = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    if (std::fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
    return ok_;
}

}  // namespace host
