/*
 * Builds a JSON description of a CMF, VOC or VGM file and turns such a description into aligned
 * text. describe_file reads the file, picks the kind from its bytes and hands the started object
 * to one of three describers, which add their fields and return it. A file that can't be described
 * still yields an object, with an "error" field beside whatever was gathered before. The CMF path
 * loads the music into the emulated machine's memory and reads it there, while the VOC and VGM
 * paths work on the bytes already read. describe_text needs no knowledge of the kind: it prints
 * the fields it finds.
 */
#include "apps/sbplay/describe.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "apps/sbplay/player.h"
#include "apps/sbplay/vgm_reader.h"
#include "base/little_endian.h"
#include "pc/core/machine.h"
#include "pc/dos/dos.h"
#include "pc/drivers/cmf_format.h"
#include "pc/drivers/cmf_sequencer.h"
#include "pc/drivers/voc_format.h"

namespace sbplay {

namespace {

using Json = nlohmann::ordered_json;

// Seconds with a millisecond's precision, as JSON numbers.
double seconds(double s) { return std::round(s * 1000.0) / 1000.0; }

// Takes the path rather than the bytes because the sequencer's walk runs over machine memory, so
// the music has to be loaded there first. Every early return stores the error through the comma
// operator and hands back the object as it stands.
Json describe_music(const std::string& path, const std::string& name, Json j) {
    pc::Machine& m = pc::machine();
    const pc::HostFileName file = m.dos().name_host_file(path);
    if (!file.ok()) return j["error"] = file.problem, j;
    const Loaded music = load_music(file.path, name);
    if (!music.error.empty()) return j["error"] = music.error, j;
    const auto bytes = std::as_const(m.memory()).bytes(music.image, music.size);
    const auto header = pc::cmf::header_fields(bytes);
    // Must come before the reads through b below, which index the header without checks of their
    // own.
    if (!header || !pc::cmf::playable(*header, music.size)) return j["error"] = "a damaged header", j;
    const uint8_t* b = bytes.data();
    const uint16_t version = base::load_le16(b + pc::cmf::kVersion);
    // The tempo field is read only from version 1.1 (0x0101) on, and only if the image holds the
    // full header; otherwise the tempo is reported as null.
    const bool v11 = version >= 0x0101 && bytes.size() >= pc::cmf::kHeaderSize;
    const uint16_t per_quarter = base::load_le16(b + pc::cmf::kTicksPerQuarter);
    j["bytes"] = music.size;
    j["version"] = fmt::format("{}.{}", version >> 8, version & 0xFF);
    j["title"] = header_text(bytes, header->title_offset);
    j["composer"] = header_text(bytes, header->composer_offset);
    j["remarks"] = header_text(bytes, base::load_le16(b + pc::cmf::kRemarksOffset));
    j["ticks_per_second"] = header->ticks_per_second;
    j["ticks_per_quarter"] = per_quarter;
    // With 96 ticks per second and 48 per quarter this gives 60 * 96 / 48 = 120 beats per minute.
    // A zero divisor is reported as null.
    j["beats_per_minute"] = per_quarter == 0 ? Json(nullptr)
                                             : Json(seconds(60.0 * header->ticks_per_second / per_quarter));
    j["tempo"] = v11 ? Json(base::load_le16(b + pc::cmf::kTempo)) : Json(nullptr);
    Json channels = Json::array();
    for (int c = 0; c < 16; ++c) {
        // The header keeps one byte per channel, and a nonzero byte marks the channel as used; the
        // list holds channel numbers counted from 0.
        if (b[pc::cmf::kChannelsInUse + c] != 0) channels.push_back(c);
    }
    j["channels_in_use"] = channels;
    Json instruments = Json::array();
    // An instrument offset of 0 means there is no table, so the list stays empty whatever the
    // count says.
    for (unsigned i = 0; header->instrument_offset != 0 && i < header->instrument_count; ++i) {
        const uint8_t* r = b + header->instrument_offset + i * pc::cmf::kInstrumentRecordSize;
        instruments.push_back(std::vector<uint8_t>(r, r + pc::cmf::kInstrumentRecordSize));
    }
    j["instruments"] = instruments;
    // The driver's clock: the divisor a music program sets from the tick rate.
    const double tick_seconds =
        double(pc::cmf::kDivisorClockHz / uint32_t(header->ticks_per_second)) / double(pc::kPitHz);
    const pc::CmfSequencer::Walk walk =
        pc::CmfSequencer::walk(m.memory(), pc::FarPtr{header->music_offset, music.image.segment});
    j["length_ticks"] = walk.ticks;
    // Uses the tick length from the divisor, not the header's nominal ticks per second, so the
    // time follows the clock as it is really set. The markers below use the same scale.
    j["length_seconds"] = seconds(double(walk.ticks) * tick_seconds);
    Json markers = Json::array();
    for (const auto& [tick, value] : walk.markers) {
        markers.push_back({{"value", value}, {"tick", tick}, {"seconds", seconds(double(tick) * tick_seconds)}});
    }
    j["markers"] = markers;
    return j;
}

const char* voc_block_name(uint8_t type) {
    switch (type) {
        case pc::voc::kTerminator: return "terminator";
        case pc::voc::kSound: return "sound";
        case pc::voc::kContinuation: return "continuation";
        case pc::voc::kSilence: return "silence";
        case pc::voc::kMarker: return "marker";
        case pc::voc::kText: return "text";
        case pc::voc::kRepeatStart: return "repeat start";
        case pc::voc::kRepeatEnd: return "repeat end";
        case pc::voc::kExtended: return "extended";
        case pc::voc::kSoundWithRate: return "sound with rate";
        default: return "unknown";
    }
}

// A packing of types 1 and 8 (or a format of type 9), and how many samples its
// bytes hold (a block of ADPCM starts with a reference byte).
struct Packing {
    std::string name;
    // May be a fraction: 16-bit PCM needs two bytes for a sample, hence 0.5.
    double samples_per_byte = 1;
    bool reference = false;
};
// An unlisted format gets 0 samples per byte, so its blocks are still listed but count no samples
// and add no time.
Packing packing_of(uint16_t format, unsigned bits) {
    switch (format) {
        case pc::voc::kFormatPcm8: return {"8-bit PCM", 1, false};
        case pc::voc::kFormatAdpcm4: return {"4-bit ADPCM", 2, true};
        case pc::voc::kFormatAdpcm26: return {"2.6-bit ADPCM", 3, true};
        case pc::voc::kFormatAdpcm2: return {"2-bit ADPCM", 4, true};
        case pc::voc::kFormatPcm16: return {"16-bit PCM", 0.5, false};
        case pc::voc::kFormatALaw: return {"A-law", 1, false};
        case pc::voc::kFormatMuLaw: return {"mu-law", 1, false};
        default: return {fmt::format("format {} ({} bits)", format, bits), 0, false};
    }
}

// Walks the chain of blocks from the header's data offset, keeping the running time and the state
// that one block leaves for the next. Damage to the chain ends the walk with an entry in
// "problems", and the blocks found until then are still reported.
Json describe_voice(const std::vector<uint8_t>& f, Json j) {
    j["bytes"] = f.size();
    if (f.size() < pc::voc::kHeaderSize) return j["error"] = "too short for a VOC file", j;
    const uint16_t version = base::load_le16(&f[pc::voc::kVersion]);
    j["version"] = fmt::format("{}.{:02}", version >> 8, version & 0xFF);
    std::size_t at = base::load_le16(&f[pc::voc::kDataOffset]);
    Json blocks = Json::array(), markers = Json::array(), problems = Json::array();
    std::set<uint32_t> rates;
    std::set<std::string> packings;
    double position = 0;  // seconds of sound before the block
    // A type 8 block sets the next type 1's rate and packing.
    bool extended = false;
    double extended_rate = 0;
    uint8_t extended_packing = 0;
    // The packing and rate of the latest sound, which a continuation block takes over. The rate of
    // 0 means that no sound has come yet.
    Packing last{"8-bit PCM"};
    double last_rate = 0;
    for (;;) {
        if (at >= f.size()) {
            problems.push_back("the file ends without a terminator block");
            break;
        }
        const uint8_t type = f[at];
        Json block = {{"type", type}, {"name", voc_block_name(type)}, {"offset", at}};
        // Tested before the block header is checked, because a terminator is a lone type byte with
        // no length after it and may be the last byte of the file.
        if (type == pc::voc::kTerminator) {
            blocks.push_back(block);
            break;
        }
        if (at + pc::voc::kBlockHeaderSize > f.size()) {
            problems.push_back(fmt::format("the block at {} is cut short by the end of the file", at));
            break;
        }
        // The length is 24 bits, low byte first: 10 27 00 in hex is 10,000 bytes.
        const uint32_t length = f[at + 1] | f[at + 2] << 8 | uint32_t(f[at + 3]) << 16;
        const std::size_t body = at + pc::voc::kBlockHeaderSize;
        block["length"] = length;
        // Guards all reads through p below. The block is listed with its claimed length, but its
        // body is not interpreted.
        if (body + length > f.size()) {
            blocks.push_back(block);
            problems.push_back(fmt::format("the block at {} runs past the end of the file", at));
            break;
        }
        const uint8_t* p = &f[body];
        // Shared by the block types that carry samples: fills in the block, collects its rate and
        // packing, advances the running time and remembers both for a continuation. For 1001 bytes
        // of 4-bit ADPCM at 10,000 Hz, the reference byte is taken off, 1000 * 2 = 2000 samples
        // remain, and the time grows by 0.2 s. A rate of 0 adds no time, which also avoids a
        // division by zero.
        const auto sound = [&](double rate, const Packing& packing, uint32_t data_bytes) {
            const double bytes = packing.reference && data_bytes > 0 ? data_bytes - 1.0 : double(data_bytes);
            const double samples = bytes * packing.samples_per_byte;
            block["rate_hz"] = seconds(rate);
            block["packing"] = packing.name;
            block["samples"] = uint64_t(samples);
            block["seconds"] = rate > 0 ? seconds(samples / rate) : 0.0;
            // Rounded to whole hertz, so nearly equal rates fall together; the set also sorts
            // them.
            rates.insert(uint32_t(std::lround(rate)));
            packings.insert(packing.name);
            position += rate > 0 ? samples / rate : 0;
            last = packing;
            last_rate = rate;
        };
        switch (type) {
            case pc::voc::kSound: {
                // Leaves the switch, not the loop: a block too short for its fields is still
                // listed, just without the details.
                if (length < pc::voc::kSoundFieldsSize) break;
                // The time constant is one byte, so the divisor stays within 1 to 256. A constant
                // of 156 gives 1,000,000 / 100 = 10,000 Hz.
                double rate = 1'000'000.0 / (256 - p[pc::voc::kSoundTimeConstant]);
                uint8_t pack = p[pc::voc::kSoundPacking];
                // The values of a preceding type 8 block replace this block's own, and the flag is
                // then cleared so that they apply to one sound block only.
                if (extended) {
                    rate = extended_rate;
                    pack = extended_packing;
                }
                extended = false;
                sound(rate, packing_of(pack, 8), length - pc::voc::kSoundFieldsSize);
                break;
            }
            case pc::voc::kContinuation: {
                // The data carries on in the middle of a stream, so its first byte is a sample
                // byte and not a reference. If no sound came before, the rate is 0 and the block
                // takes no time.
                Packing more = last;
                more.reference = false;
                sound(last_rate, more, length);
                break;
            }
            case pc::voc::kSilence:
                if (length >= pc::voc::kSilenceFieldsSize) {
                    const double rate = 1'000'000.0 / (256 - p[pc::voc::kSilenceTimeConstant]);
                    // The field holds the length less one: 9999 stands for 10,000 samples, which
                    // at 10,000 Hz is one second. Silence adds to the running time but leaves the
                    // state for continuations alone.
                    const uint32_t samples = base::load_le16(p + pc::voc::kSilenceLength) + 1u;
                    block["rate_hz"] = seconds(rate);
                    block["samples"] = samples;
                    block["seconds"] = seconds(samples / rate);
                    position += samples / rate;
                }
                break;
            case pc::voc::kMarker:
                if (length >= 2) {
                    const uint16_t value = base::load_le16(p);
                    block["value"] = value;
                    // The marker's time is the running total of the blocks before it in the file.
                    markers.push_back({{"value", value}, {"seconds", seconds(position)}});
                }
                break;
            case pc::voc::kText: {
                std::string text;
                // Stops at the first NUL or at the block's end. Bytes outside printable ASCII
                // become '?', so the string is valid UTF-8, which the JSON library demands when it
                // dumps text.
                for (uint32_t i = 0; i < length && p[i] != 0; ++i) text += p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '?';
                block["text"] = text;
                break;
            }
            case pc::voc::kRepeatStart:
                if (length >= 2) {
                    const uint16_t passes = base::load_le16(p);
                    // The field counts the repeats after the first pass, so 0 means one pass and 3
                    // means four; 0xFFFF is an endless loop.
                    block["passes"] = passes == 0xFFFF ? Json("for ever") : Json(passes + 1);
                }
                break;
            case pc::voc::kExtended:
                if (length >= pc::voc::kExtendedFieldsSize) {
                    // The mode byte is the channel count less one. The time constant covers all
                    // channels together: 52,736 gives 256,000,000 / 12,800 = 20,000 Hz, so 10,000
                    // Hz for each of two channels.
                    const unsigned channels = p[pc::voc::kExtendedMode] + 1u;
                    const double rate =
                        256'000'000.0 / (65536 - base::load_le16(p + pc::voc::kExtendedTimeConstant)) / channels;
                    extended = true;
                    extended_rate = rate;
                    extended_packing = p[pc::voc::kExtendedPacking];
                    block["channels"] = channels;
                }
                break;
            case pc::voc::kSoundWithRate:
                if (length >= pc::voc::kRateFieldsSize) {
                    // At least 1, since the samples per byte are divided by it.
                    const unsigned channels = std::max<unsigned>(1, p[pc::voc::kRateChannels]);
                    block["channels"] = channels;
                    Packing packing = packing_of(base::load_le16(p + pc::voc::kRateFormat), p[pc::voc::kRateBits]);
                    // Samples are counted per channel here, as the rate field is. 16-bit stereo
                    // holds 0.25 samples per byte, so 176,400 bytes at 44,100 Hz last one second.
                    packing.samples_per_byte /= channels;
                    sound(double(base::load_le32(p + pc::voc::kRateHz)), packing, length - pc::voc::kRateFieldsSize);
                }
                break;
            // Repeat ends and unknown types are listed with type, offset and length only.
            default: break;
        }
        blocks.push_back(std::move(block));
        // The next block starts right after this body, whether or not its content was understood.
        at = body + length;
    }
    j["blocks"] = blocks;
    j["rates_hz"] = rates;
    j["packings"] = packings;
    j["markers"] = markers;
    j["length_seconds"] = seconds(position);  // each block once: a repeat counts one pass
    j["problems"] = problems;
    return j;
}

// The size is taken before the bytes are moved into the reader. Times are counted in samples at
// 44,100 Hz, VGM's fixed time base, whatever the chip's clock: 132,300 is 3 seconds.
Json describe_vgm(std::vector<uint8_t> bytes, Json j) {
    j["bytes"] = bytes.size();
    const VgmRead read = read_vgm(std::move(bytes));
    if (!read.ok()) return j["error"] = read.error, j;
    const Vgm& v = read.vgm;
    j["title"] = v.title;
    j["author"] = v.author;
    j["clock_hz"] = v.clock;
    j["length_seconds"] = seconds(double(v.length) / 44'100);
    // A loop start of 0 means the file has no loop, which is reported as null rather than as a
    // loop from time 0.
    j["loop_start_seconds"] = v.loop_start == 0 ? Json(nullptr) : Json(seconds(double(v.loop_time) / 44'100));
    if (!read.warning.empty()) j["problems"] = Json::array({read.warning});
    return j;
}

}  // namespace

Json describe_file(const std::string& path, const std::string& name) {
    Json j = {{"file", name}};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    // As much as the largest file it plays, and one byte more to know it is larger.
    constexpr std::size_t kMost = kMaxVgmBytes + 1;
    bytes.resize(kMost);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(kMost));
    bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
    // Most files are shorter than the buffer, so a read that stops at end of file is fine. A file
    // that failed to open has failbit without eofbit and ends up here too.
    if (!in && !in.eof()) return j["error"] = "cannot read it", j;
    switch (file_kind(bytes)) {
        case FileKind::Music: j["kind"] = "CMF"; return describe_music(path, name, std::move(j));
        case FileKind::Voice: j["kind"] = "VOC"; return describe_voice(bytes, std::move(j));
        case FileKind::Vgm: j["kind"] = "VGM"; return describe_vgm(std::move(bytes), std::move(j));
        case FileKind::Unknown: break;
    }
    j["error"] = "neither a CMF music file, a VOC voice file nor a VGM file";
    return j;
}

// Prints the plain fields in the order they were added, then the lists, one line for each block,
// marker and problem. Expects an object, as describe_file returns.
std::string describe_text(const Json& d) {
    std::string out;
    const auto line = [&](const std::string& key, const std::string& value) {
        out += fmt::format("{:<18}{}\n", key, value);
    };
    // Strings are shown without the quotes that dump() would put around them; other values appear
    // as JSON, so a missing tempo reads "null".
    const auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    for (const auto& [key, value] : d.items()) {
        if (key == "markers" || key == "blocks" || key == "instruments" || key == "problems") continue;
        std::string shown = text(value);
        if (value.is_array()) {
            shown.clear();
            for (const auto& v : value) shown += (shown.empty() ? "" : ", ") + text(v);
        }
        // An empty string or an empty list is shown as "-", so that the column is never blank.
        line(key, shown.empty() ? "-" : shown);
    }
    if (d.contains("instruments")) line("instruments", std::to_string(d["instruments"].size()));
    // The default of an empty array lets one function serve every kind, as well as reports that
    // hold only an error.
    for (const auto& b : d.value("blocks", Json::array())) {
        std::string about = fmt::format("{:>8}  {}", b["offset"].get<uint64_t>(), b["name"].get<std::string>());
        // This list fixes the order of the details on a line; each block shows just those it has.
        for (const char* k : {"length", "rate_hz", "packing", "samples", "seconds", "value", "passes", "channels", "text"}) {
            if (b.contains(k)) about += fmt::format(", {} {}", k, text(b[k]));
        }
        line("block", about);
    }
    for (const auto& mk : d.value("markers", Json::array())) {
        line("marker", fmt::format("{} at {:.3f} s", mk["value"].get<int>(), mk["seconds"].get<double>()));
    }
    for (const auto& p : d.value("problems", Json::array())) line("problem", text(p));
    return out;
}

}  // namespace sbplay
