/*
 * Turns captured OPL register writes into the bytes of a VGM file in memory, then writes them out.
 * vgm_file walks the writes in order and keeps a running sample position: put_wait fills the gap
 * up to each write, the write follows, and a last wait reaches the end time. The file length and
 * sample count are known only after that walk, so they are stored last.
 */
#include "host/files/vgm_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/little_endian.h"
#include "pc/core/rate.h"

namespace host {

namespace {

// The 44,100 Hz sample a machine time falls in. Exact: no rounding accumulates.
uint64_t vgm_sample(pc::Cycles cycles) {
    return pc::sample_at(cycles, pc::SampleRate{kVgmRate, 1});
}

// Takes the one-byte forms where they fit: 16 samples become 0x7F and 735 become 0x62, while
// 70,000 become 0x61 with 65,535 and then 0x61 with 4,465. Zero samples add nothing.
void put_wait(std::vector<uint8_t>& out, uint64_t samples) {
    while (samples > 0) {
        if (samples <= 16) {
            out.push_back(static_cast<uint8_t>(0x70 + samples - 1));
            return;
        }
        if (samples == 735 || samples == 882) {
            out.push_back(samples == 735 ? 0x62 : 0x63);
            return;
        }
        const uint64_t n = std::min<uint64_t>(samples, 0xFFFF);
        out.push_back(0x61);
        base::append_le16(out, static_cast<uint16_t>(n));
        samples -= n;
    }
}

}  // namespace

std::vector<uint8_t> vgm_file(const pc::OplCapture& capture, pc::Cycles end) {
    constexpr std::size_t kHeaderSize = 0x80;
    std::vector<uint8_t> out(kHeaderSize, 0);
    out[0] = 'V';
    out[1] = 'g';
    out[2] = 'm';
    out[3] = ' ';
    base::store_le32(out.data() + 0x08, 0x00000151);
    base::store_le32(out.data() + 0x34, kHeaderSize - 0x34);  // data offset, relative to its own field
    base::store_le32(out.data() + 0x50, kYm3812Clock);

    const uint64_t first = vgm_sample(capture.start());
    uint64_t at = first;
    for (const pc::OplCapture::Write& w : capture.writes()) {
        // Writes before the start are placed on it.
        const uint64_t when = std::max(vgm_sample(std::max(w.time, capture.start())), at);
        put_wait(out, when - at);
        at = when;
        out.push_back(0x5A);
        out.push_back(w.reg);
        out.push_back(w.value);
    }
    const uint64_t last = std::max(vgm_sample(std::max(end, capture.start())), at);
    put_wait(out, last - at);
    out.push_back(0x66);

    // Counted from offset 4, where the field itself lies: a file of 200 bytes stores 196.
    base::store_le32(out.data() + 0x04, static_cast<uint32_t>(out.size() - 4));
    base::store_le32(out.data() + 0x18, static_cast<uint32_t>(last - first));
    return out;
}

bool write_vgm(const std::filesystem::path& path, const pc::OplCapture& capture, pc::Cycles end) {
    const std::vector<uint8_t> bytes = vgm_file(capture, end);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
    // Released first, so that the deleter does not close the file a second time; the close also
    // reports buffered bytes that could not be written.
    return std::fclose(file.release()) == 0;
}

}  // namespace host
