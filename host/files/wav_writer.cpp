#include "host/files/wav_writer.h"

#include <algorithm>
#include <bit>
#include <array>
#include <limits>

#include "base/little_endian.h"

namespace host {

static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

namespace {

constexpr uint32_t kHeaderBytes = 44;

using base::store_le16;
using base::store_le32;

std::array<uint8_t, kHeaderBytes> header(uint32_t rate, uint64_t samples) {
    // A RIFF file cannot say more than 4 GiB; past that the sizes stay at the top.
    constexpr uint64_t kMost = std::numeric_limits<uint32_t>::max() - kHeaderBytes;
    const uint64_t data = samples > kMost / 2 ? kMost : samples * 2;
    std::array<uint8_t, kHeaderBytes> h{};
    std::copy_n("RIFF", 4, h.begin());
    store_le32(&h[4], static_cast<uint32_t>(data + kHeaderBytes - 8));
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    store_le32(&h[16], 16);        // fmt chunk size
    store_le16(&h[20], 1);         // PCM
    store_le16(&h[22], 1);         // mono
    store_le32(&h[24], rate);
    store_le32(&h[28], rate * 2);  // bytes per second
    store_le16(&h[32], 2);         // bytes per frame
    store_le16(&h[34], 16);        // bits per sample
    std::copy_n("data", 4, h.begin() + 36);
    store_le32(&h[40], static_cast<uint32_t>(data));
    return h;
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, uint32_t rate, OutputFile::Naming naming,
                     NewFile::Streams streams, NewFile::Existing existing)
    : rate_(rate) {
    if (!file_.open(path, naming, streams, existing)) return;
    seekable_ = file_.can_seek();
    file_.write(header(rate_, seekable_ ? 0 : std::numeric_limits<uint64_t>::max()));
}

uint64_t WavWriter::bytes_written() const { return kHeaderBytes + samples_ * 2; }

WavWriter::~WavWriter() {
    // One that grows in place keeps a header that counts its samples; one not yet
    // named is not whole.
    if (file_.has_name()) {
        close();
    } else {
        discard();
    }
}

void WavWriter::write(std::span<const int16_t> samples) {
    if (!file_.is_open() || !file_.ok() || samples.empty()) return;
    // The file is little-endian, and so is the host.
    file_.write({reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()});
    samples_ += samples.size();
}

bool WavWriter::flush() {
    if (!file_.is_open()) return file_.ok();
    if (!seekable_) return file_.flush();
    return file_.write_at(0, header(rate_, samples_));
}

bool WavWriter::close() {
    if (!file_.is_open()) return file_.ok();
    flush();
    return file_.close();
}

}  // namespace host
