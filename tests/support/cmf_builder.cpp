/*
 * Lays out a CMF file in memory from the fields of a Cmf, and encodes the delta times its music
 * needs.
 */
#include "tests/support/cmf_builder.h"

namespace test_support {

namespace {

constexpr uint16_t kHeaderSize = 0x28;

}  // namespace

Bytes cmf_file(const Cmf& cmf) {
    Bytes b = {'C', 'T', 'M', 'F', 0x01, 0x01};
    const auto table_size = static_cast<uint16_t>(16 * cmf.instruments.size());
    put16(b, cmf.instrument_table ? kHeaderSize : 0);
    // The music offset always counts the table, even when the header names none: two instruments
    // give 0x28 + 32 = 0x48.
    put16(b, static_cast<uint16_t>(kHeaderSize + table_size));
    put16(b, 48);  // ticks per quarter note
    put16(b, cmf.ticks_per_second);
    b.resize(0x14, 0);  // no title, composer or remarks
    b.insert(b.end(), cmf.channels_in_use.begin(), cmf.channels_in_use.end());
    put16(b, static_cast<uint16_t>(cmf.instruments.size()));
    put16(b, cmf.tempo);
    for (const CmfInstrument& i : cmf.instruments) b.insert(b.end(), i.begin(), i.end());
    b.insert(b.end(), cmf.music.begin(), cmf.music.end());
    return b;
}

// 200 gives 0x81 0x48: the low seven bits go last, and bytes put before them carry the top bit.
Bytes cmf_delta(uint32_t ticks) {
    Bytes vlq;
    vlq.push_back(static_cast<uint8_t>(ticks & 0x7F));
    while ((ticks >>= 7) != 0) vlq.insert(vlq.begin(), static_cast<uint8_t>(0x80 | (ticks & 0x7F)));
    return vlq;
}

}  // namespace test_support
