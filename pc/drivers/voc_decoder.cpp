/*
 * Reads a voice file block by block and turns it into mono 16-bit samples, markers and loop-backs,
 * appended in playing order to the caller's output. start() has to succeed first; pump() then
 * alternates between reading the next block header and decoding a piece of the sound data that
 * header announced, until its budget is spent or the voice ends. Codec, frame and half-word state
 * lives in the stream, so sound may be cut at any byte between two pieces. An end or a failure is
 * final: the first error is kept and later pumps return false.
 */
#include "pc/drivers/voc_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/little_endian.h"

namespace pc {

// ---- ADPCM --------------------------------------------------------------------

namespace {

// Callers pass d as zero or more, so a rise can pass only 255 and a fall only 0; each helper
// checks just that side.
uint8_t add_saturated(uint8_t out, int d) { return static_cast<uint8_t>(std::min(out + d, 255)); }
uint8_t sub_saturated(uint8_t out, int d) { return static_cast<uint8_t>(std::max(out - d, 0)); }

// One code with a sign bit and a magnitude m, for the 4-bit and 2.6-bit packings:
// the step is added as a half step even for m = 0.
uint8_t step_code(AdpcmState& st, bool negative, int m, int step_up_at, int max_step) {
    // The move uses the step as it was before this code adapts it. With step 4 and m = 3, d is 3 *
    // 4 + 2 = 14, so 128 becomes 142, or 114 with the sign bit set.
    const int s = st.step;
    const int half = s >> 1;
    const int d = m * s + half;
    st.out = negative ? sub_saturated(st.out, d) : add_saturated(st.out, d);
    if (m == 0) {
        // The floor of 1 keeps the step alive: from 0, doubling could never raise it again. At
        // step 1 the half step is 0, so m = 0 leaves the output where it is.
        st.step = static_cast<uint8_t>(std::max(half, 1));
    } else if (m >= step_up_at) {
        // Magnitudes between 0 and step_up_at leave the step alone. With a ceiling of 8 the step
        // climbs 1, 2, 4, 8 and stays there.
        st.step = static_cast<uint8_t>(std::min(2 * s, max_step));
    }
    return st.out;
}

// The 2-bit packing: m is one bit; m = 0 halves the step and moves by it.
uint8_t two_bit_code(AdpcmState& st, uint8_t code) {
    const bool negative = (code & 2) != 0;
    if ((code & 1) == 0) {
        // Here the step is halved before the move, unlike in step_code: step 4 becomes 2 and the
        // output moves by 2. From step 1 it would reach 0, so it is put back to 1 and the output
        // does not move.
        st.step = static_cast<uint8_t>(st.step >> 1);
        if (st.step == 0) {
            st.step = 1;
        } else {
            // The DSP 2.02 saturates the positive case with a wrong operand; clamping
            // to 255 is what it means to do.
            st.out = negative ? sub_saturated(st.out, st.step) : add_saturated(st.out, st.step);
        }
    } else {
        // One and a half times the old step, rounded down: step 4 moves the output by 6 and then
        // becomes 8; step 1 moves it by 1.
        const int d = st.step + (st.step >> 1);
        st.out = negative ? sub_saturated(st.out, d) : add_saturated(st.out, d);
        // Testing for equality is enough as a ceiling because decode() starts the step at 1 and it
        // only doubles or halves, so it is a power of two and cannot jump over 32.
        if (st.step != 32) st.step = static_cast<uint8_t>(st.step * 2);
    }
    return st.out;
}

}  // namespace

// Unpacks the codes of one byte from the top bits down, carrying output and step from code to
// code, and returns how many entries of samples it filled; the rest keep their old content. In the
// 2-bit packing 0x1B holds the codes 0, 1, 2, 3 in that order.
int adpcm_decode_byte(AdpcmPacking packing, AdpcmState& st, uint8_t b,
                      std::span<uint8_t, 4> samples) {
    switch (packing) {
        case AdpcmPacking::Bits4:
            for (int i = 0; i < 2; ++i) {
                // The high nibble plays first. Bit 3 is the sign, the low three bits the
                // magnitude; 5 and above double the step, up to 8.
                const uint8_t code = i == 0 ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
                samples[i] = step_code(st, (code & 8) != 0, code & 7, 5, 8);
            }
            return 2;
        case AdpcmPacking::Bits26:
            // 3 + 3 + 2 bits; the last field's magnitude is its low bit alone, so it
            // never steps up.
            samples[0] = step_code(st, ((b >> 7) & 1) != 0, (b >> 5) & 3, 3, 16);
            samples[1] = step_code(st, ((b >> 4) & 1) != 0, (b >> 2) & 3, 3, 16);
            samples[2] = step_code(st, ((b >> 1) & 1) != 0, b & 1, 3, 16);
            return 3;
        case AdpcmPacking::Bits2:
            for (int i = 0; i < 4; ++i) {
                samples[i] = two_bit_code(st, static_cast<uint8_t>((b >> (6 - 2 * i)) & 3));
            }
            return 4;
    }
    return 0;
}

// A-law has its even bits inverted, which the XOR undoes; a set top bit then means positive. There
// is no zero level: 0xD5 gives 8 and 0x55 gives -8.
int16_t alaw_to_linear(uint8_t code) {
    const uint8_t a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        // Adds the implied leading bit (0x100) and half a quantising step (8) before scaling.
        // Segment 0 ends at 248 and segment 1 starts at 264, so the curve is continuous; the
        // largest result, 504 << 6 = 32256, fits 16 bits.
        t = (t + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>((a & 0x80) != 0 ? t : -t);
}

// Mu-law is stored complemented. The bias 0x84 goes in before the shift and comes off after it, so
// 0xFF and 0x7F both give 0, while 0x00 gives 132 - 32256 = -32124.
int16_t mulaw_to_linear(uint8_t code) {
    const uint8_t u = static_cast<uint8_t>(~code);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

// ---- header -------------------------------------------------------------------

std::optional<VocHeader> parse_voc_header(std::span<const uint8_t> bytes) {
    // The size test comes first because the signature compare and the word reads below do not
    // check bounds themselves.
    if (bytes.size() < voc::kHeaderSize) return std::nullopt;
    if (std::memcmp(bytes.data(), voc::kSignature.data(), voc::kSignature.size()) != 0) return std::nullopt;
    auto word = [&](std::size_t at) { return base::load_le16(bytes.data() + at); };
    return VocHeader{word(voc::kDataOffset), word(voc::kVersion), word(voc::kVersionCheck)};
}

// ---- output -------------------------------------------------------------------

VocItem& VocOutput::sound_item(SampleRate rate) {
    // Sound of the same rate as the last item is appended to it, so the chunks of a long block
    // form one item. A marker or loop-back in between forces a new item, which keeps its place in
    // the sequence.
    if (!items_.empty()) {
        VocItem& last = items_.back();
        if (last.kind == VocItem::Kind::Sound && last.rate.numerator == rate.numerator &&
            last.rate.denominator == rate.denominator) {
            return last;
        }
    }
    VocItem& item = items_.emplace_back();
    item.kind = VocItem::Kind::Sound;
    item.rate = rate;
    return item;
}

void VocOutput::add_samples(SampleRate rate, std::span<const int16_t> samples) {
    // Leaving before sound_item() avoids an empty sound item, for instance when a chunk held only
    // half of a 16-bit sample.
    if (samples.empty()) return;
    auto& v = sound_item(rate).samples;
    v.insert(v.end(), samples.begin(), samples.end());
    sample_count_ += samples.size();
}

void VocOutput::add_repeated(SampleRate rate, int16_t level, uint32_t count) {
    if (count == 0) return;
    auto& v = sound_item(rate).samples;
    v.insert(v.end(), count, level);
    sample_count_ += count;
}

void VocOutput::add_marker(uint16_t value) {
    VocItem& item = items_.emplace_back();
    item.kind = VocItem::Kind::Marker;
    item.marker = value;
}

void VocOutput::add_loop_back() { items_.emplace_back().kind = VocItem::Kind::LoopBack; }

// ---- the block stream ---------------------------------------------------------

namespace {

constexpr uint32_t kDataChunk = 4096;  // sound data is decoded in pieces of this

using base::load_le16;
using base::load_le24;
using base::load_le32;

// A time constant's rate: the DSP's 1 MHz timer reloaded with TC.
SampleRate rate_from_time_constant(uint8_t tc, uint8_t channels) {
    // The divisor runs from 1 to 256 and is never 0. The timer counts samples of all channels, so
    // multiplying by channels yields frames per second: TC 131 gives 1,000,000 / 125 = 8000 in
    // mono and half that in stereo.
    return SampleRate{kVocMaxRate, (256u - tc) * channels};
}

// A rate asked for in so many hertz, as the driver programs the DSP for it: the
// time constant whose rate is nearest, the DSP's timer counting for all channels.
SampleRate rate_the_dsp_makes(uint32_t rate, uint8_t channels) {
    // rate and channels must not be 0, since wanted is divided by below; the type 9 block checks
    // both before calling.
    const uint64_t wanted = uint64_t{rate} * channels;
    const auto off = [&](uint64_t periods) {  // |1 MHz / periods - wanted|, times periods
        const uint64_t made = wanted * periods;
        return made > kVocMaxRate ? made - kVocMaxRate : kVocMaxRate - made;
    };
    // Rounding down gives the candidate at or just above the wanted rate. The clamp covers both
    // ends: 2,000,000 samples per second would give 0 periods, and 1000 would give 1000, beyond
    // what a time constant can hold.
    uint64_t periods = std::clamp<uint64_t>(kVocMaxRate / wanted, 1, 256);
    // Compares the two rate errors by cross-multiplying instead of dividing, which needs 64 bits.
    // For 11025 Hz mono the candidates are 90 and 91: 3275 * 90 = 294,750 is less than 7750 * 91 =
    // 705,250, so 91 wins.
    if (periods < 256 && off(periods + 1) * periods < off(periods) * (periods + 1)) ++periods;
    return SampleRate{kVocMaxRate, static_cast<uint32_t>(periods) * channels};
}

std::optional<VocCodec> codec_from_pack(uint8_t pack) {
    switch (pack) {
        case voc::kPackPcm8: return VocCodec::Pcm8;
        case voc::kPackAdpcm4: return VocCodec::Adpcm4;
        case voc::kPackAdpcm26: return VocCodec::Adpcm26;
        case voc::kPackAdpcm2: return VocCodec::Adpcm2;
        default: return std::nullopt;
    }
}

std::optional<VocCodec> codec_from_format(uint16_t format) {
    switch (format) {
        case voc::kFormatPcm8: return VocCodec::Pcm8;
        case voc::kFormatAdpcm4: return VocCodec::Adpcm4;
        case voc::kFormatAdpcm26: return VocCodec::Adpcm26;
        case voc::kFormatAdpcm2: return VocCodec::Adpcm2;
        case voc::kFormatPcm16: return VocCodec::Pcm16;
        case voc::kFormatALaw: return VocCodec::ALaw;
        case voc::kFormatMuLaw: return VocCodec::MuLaw;
        default: return std::nullopt;  // 0x0200 among them: not publicly described
    }
}

bool is_adpcm(VocCodec c) {
    return c == VocCodec::Adpcm4 || c == VocCodec::Adpcm26 || c == VocCodec::Adpcm2;
}

}  // namespace

// Returns false so that callers can end with "return fail(...)". An error that comes after the
// stream has ended does not replace the earlier result. Clearing data_left_ drops whatever sound
// was pending.
bool VocStream::fail(VoiceError error, DosError dos) {
    if (!ended_) {
        error_ = error;
        dos_error_ = dos;
    }
    ended_ = true;
    data_left_ = 0;
    return false;
}

// An ordinary end: the same stop as fail(), but the recorded error is left untouched.
bool VocStream::finish() {
    ended_ = true;
    data_left_ = 0;
    return false;
}

bool VocStream::read_exact(uint32_t position, std::span<uint8_t> out) {
    const VocSource::Read r = source_.read(position, out);
    if (r.error != DosError::None) return fail(VoiceError::ReadFailed, r.error);
    if (r.count != out.size()) return fail(VoiceError::BadData);  // the file shrank
    return true;
}

VoiceError VocStream::start() {
    std::array<uint8_t, voc::kHeaderSize> header{};
    // Asking for no more than the file holds lets a file shorter than the header fail the header
    // parse, as NotVoiceFile, rather than as a read problem.
    const uint32_t want = std::min<uint32_t>(voc::kHeaderSize, source_.size());
    const VocSource::Read r = source_.read(0, std::span(header.data(), want));
    if (r.error != DosError::None) {
        fail(VoiceError::ReadFailed, r.error);
        return error_;
    }
    const auto parsed = parse_voc_header(std::span(header.data(), r.count));
    if (!parsed) {
        fail(VoiceError::NotVoiceFile);
        return error_;
    }
    // The first block is wherever the header says. An offset at or past the end of the file makes
    // the first pump() end the voice without an error.
    position_ = parsed->data_offset;
    started_ = true;
    return VoiceError::None;
}

bool VocStream::pump(VocOutput& out, Limits limits) {
    if (!started_ || ended_) return false;
    uint32_t used = 0;
    const uint64_t produced_at_entry = produced_;
    // The limits are tested between steps, so the last step may overshoot them: by up to 4096
    // input bytes for sound data, or by 65536 samples for one silence block.
    while (!ended_ && used < limits.input_bytes && produced_ - produced_at_entry < limits.samples) {
        if (data_left_ > 0) {
            stream_data(out, used);
        } else if (truncated_) {
            // Reached when a cut-off block had no sound bytes at all, so stream_data() never ran
            // to report it.
            fail(VoiceError::BadData);
        } else {
            next_block(out, used);
        }
    }
    return !ended_;
}

bool VocStream::begin_data(const Attributes& a, uint32_t length, bool continuation) {
    const bool same = attributes_ && attributes_->codec == a.codec &&
                      attributes_->channels == a.channels &&
                      attributes_->rate.numerator == a.rate.numerator &&
                      attributes_->rate.denominator == a.rate.denominator;
    // A continuation keeps the ADPCM state, a half-read 16-bit sample and a half-filled stereo
    // frame, so sound split between blocks joins without a break. A new sound block starts afresh
    // even with identical attributes.
    if (!continuation || !same) {
        // A new block: an ADPCM block starts with its reference byte, and a partial
        // frame of the previous block is dropped.
        need_reference_ = is_adpcm(a.codec);
        pcm16_half_ = false;
        frame_sum_ = 0;
        frame_count_ = 0;
    }
    attributes_ = a;
    const uint32_t size = source_.size();
    // The caller sets data_position_ beforehand. The comparison guards the unsigned subtraction
    // against wrapping.
    const uint32_t available = data_position_ <= size ? size - data_position_ : 0;
    // A block longer than the file is played as far as it goes before it counts as damaged: with
    // length 5000 and 3000 bytes left, 3000 are decoded and then BadData follows.
    truncated_ = length > available;
    data_left_ = std::min(length, available);
    return true;
}

bool VocStream::next_block(VocOutput& out, uint32_t& used) {
    const uint32_t size = source_.size();
    if (position_ >= size) return finish();  // the end of the file ends the voice too
    uint8_t header[voc::kBlockHeaderSize] = {};
    // Too little is left for a full block header. The terminator is a single byte without a
    // length, so it is the one block that can still be valid here.
    if (size - position_ < voc::kBlockHeaderSize) {
        if (!read_exact(position_, std::span(header, 1))) return false;
        used += 1;
        if (header[0] == voc::kTerminator) return finish();
        return fail(VoiceError::BadData);
    }
    if (!read_exact(position_, std::span(header, voc::kBlockHeaderSize))) return false;
    const uint8_t type = header[0];
    if (type == voc::kTerminator) {
        used += 1;
        return finish();
    }
    used += voc::kBlockHeaderSize;
    const uint32_t length = load_le24(header + 1);
    const uint32_t body = position_ + voc::kBlockHeaderSize;
    const uint32_t available = size - body;
    const bool sound = type == voc::kSound || type == voc::kContinuation || type == voc::kSoundWithRate;
    // Sound blocks may be cut short, since begin_data() deals with the missing part; other blocks
    // have to be whole.
    if (length > available && !sound) return fail(VoiceError::BadData);
    // Moved past the block before its type is handled, so the cases below need not do it, and a
    // repeat start can store this position as the beginning of its loop.
    position_ = body + std::min(length, available);

    uint8_t fields[voc::kRateFieldsSize] = {};
    auto read_fields = [&](uint32_t n) {
        // Checks the declared length as well as the bytes present, as a cut-off sound block may
        // declare more than the file has. It also ensures that subtracting the field size from
        // length later cannot wrap.
        if (length < n || available < n) return fail(VoiceError::BadData);
        if (!read_exact(body, std::span(fields, n))) return false;
        used += n;
        return true;
    };

    switch (type) {
        case voc::kSound: {
            if (!read_fields(voc::kSoundFieldsSize)) return false;
            Attributes a;
            if (extended_) {
                // The block's own rate and packing are read but ignored. The type 8 settings serve
                // one sound block and are then dropped; other blocks, such as markers, may stand
                // in between.
                a = *extended_;  // the type 8 before it decides
                extended_.reset();
            } else {
                const auto codec = codec_from_pack(fields[voc::kSoundPacking]);
                if (!codec) return fail(VoiceError::BadData);
                a.codec = *codec;
                a.channels = 1;
                a.rate = rate_from_time_constant(fields[voc::kSoundTimeConstant], 1);
            }
            data_position_ = body + voc::kSoundFieldsSize;
            return begin_data(a, length - voc::kSoundFieldsSize, false);
        }
        case voc::kContinuation:
            // A continuation has no format of its own, so without an earlier sound block there is
            // nothing to decode it with.
            if (!attributes_) return fail(VoiceError::BadData);
            data_position_ = body;
            return begin_data(*attributes_, length, true);
        case voc::kSilence: {  // the DAC holds its last level
            if (!read_fields(voc::kSilenceFieldsSize)) return false;
            // The field stores the length less one: 0 means one sample and 0xFFFF means 65536.
            const uint32_t count = uint32_t{load_le16(fields + voc::kSilenceLength)} + 1;
            out.add_repeated(rate_from_time_constant(fields[voc::kSilenceTimeConstant], 1), last_level_, count);
            produced_ += count;
            return true;
        }
        case voc::kMarker:
            if (!read_fields(2)) return false;
            out.add_marker(load_le16(fields));
            return true;
        case voc::kRepeatStart: {
            if (!read_fields(2)) return false;
            // Bounds the nesting, since a file could open repeats without ever closing them.
            if (repeats_.size() >= kMaxRepeatDepth) return fail(VoiceError::BadData);
            const uint16_t count = load_le16(fields);
            // count is the number of extra passes: 2 plays the section three times, and 0 plays it
            // once. The current sample total is kept so that the repeat end can tell whether the
            // pass produced sound.
            repeats_.push_back(Repeat{position_, count, count == 0xFFFF, produced_});
            return true;
        }
        case voc::kRepeatEnd: {
            // A repeat end with no open repeat is ignored, not treated as damage.
            if (repeats_.empty()) return true;
            Repeat& r = repeats_.back();
            // A pass that played nothing would play nothing again: leave the loop,
            // or a loop of markers alone would never end.
            const bool again = produced_ != r.samples_at_pass && (r.forever || r.remaining > 0);
            if (!again) {
                repeats_.pop_back();
                return true;
            }
            if (r.forever) out.add_loop_back();
            if (!r.forever) --r.remaining;
            // Taken anew for each pass, so the next repeat end judges that pass alone and not the
            // loop as a whole.
            r.samples_at_pass = produced_;
            position_ = r.start;
            return true;
        }
        case voc::kExtended: {
            if (!read_fields(voc::kExtendedFieldsSize)) return false;
            const uint16_t tc16 = load_le16(fields + voc::kExtendedTimeConstant);
            const auto codec = codec_from_pack(fields[voc::kExtendedPacking]);
            const uint8_t mode = fields[voc::kExtendedMode];
            if (!codec || mode > 1) return fail(VoiceError::BadData);
            Attributes a;
            a.codec = *codec;
            // Mode 0 is mono and 1 is stereo. With a high byte of 210 in stereo the divisor is 46
            // * 2 = 92, about 10,870 frames per second.
            a.channels = static_cast<uint8_t>(mode + 1);
            // The DSP takes only the high byte of the time constant, for all channels.
            a.rate = rate_from_time_constant(static_cast<uint8_t>(tc16 >> 8), a.channels);
            extended_ = a;
            return true;
        }
        case voc::kSoundWithRate: {
            if (!read_fields(voc::kRateFieldsSize)) return false;
            const uint32_t rate = load_le32(fields + voc::kRateHz);
            const uint8_t channels = fields[voc::kRateChannels];
            const auto codec = codec_from_format(load_le16(fields + voc::kRateFormat));
            // Besides rejecting bad formats, this keeps zero out of the divisions in
            // rate_the_dsp_makes() and emit_channel_sample().
            if (rate == 0 || rate > kVocMaxRate || channels == 0 || channels > 2 || !codec) {
                return fail(VoiceError::BadData);
            }
            // This block carries its full format, so a waiting type 8 is discarded; otherwise it
            // would apply to some later type 1 block.
            extended_.reset();
            Attributes a;
            a.codec = *codec;
            a.channels = channels;
            a.rate = rate_the_dsp_makes(rate, channels);
            data_position_ = body + voc::kRateFieldsSize;
            return begin_data(a, length - voc::kRateFieldsSize, false);
        }
        default:  // text and unknown types: skipped by their length
            return true;
    }
}

bool VocStream::stream_data(VocOutput& out, uint32_t& used) {
    std::array<uint8_t, kDataChunk> chunk{};
    const uint32_t n = std::min(data_left_, kDataChunk);
    if (!read_exact(data_position_, std::span(chunk.data(), n))) return false;
    data_position_ += n;
    data_left_ -= n;
    used += n;
    decode(std::span(chunk.data(), n), out);
    // Tested after decoding, so the samples of the last piece are already in the output when the
    // error is raised.
    if (data_left_ == 0 && truncated_) return fail(VoiceError::BadData);
    return true;
}

// Collects one sample per channel and emits the mean once the frame is full; 1000 and -500 give
// 250. Sum and count are members because a frame can straddle two chunks. The emitted level is
// also what a following silence block holds.
void VocStream::emit_channel_sample(int32_t value) {
    frame_sum_ += value;
    if (++frame_count_ < attributes_->channels) return;
    // PORT: the card is mono; stereo frames are mixed to their mean.
    const auto mono = static_cast<int16_t>(frame_sum_ / attributes_->channels);
    scratch_.push_back(mono);
    last_level_ = mono;
    frame_sum_ = 0;
    frame_count_ = 0;
}

void VocStream::decode(std::span<const uint8_t> bytes, VocOutput& out) {
    scratch_.clear();
    const VocCodec codec = attributes_->codec;
    // Centres unsigned 8-bit sound on zero and widens it: 0 gives -32768, 128 gives 0, 255 gives
    // 32512.
    auto from_u8 = [](uint8_t b) { return (int32_t{b} - 128) * 256; };
    std::array<uint8_t, 4> codes{};
    for (const uint8_t b : bytes) {
        switch (codec) {
            case VocCodec::Pcm8:
                emit_channel_sample(from_u8(b));
                break;
            case VocCodec::Pcm16:
                // The low byte comes first and waits in the stream for its partner, which may
                // arrive in a later call when a block of odd length is continued.
                if (!pcm16_half_) {
                    pcm16_low_[0] = b;
                    pcm16_half_ = true;
                } else {
                    // The cast restores the sign: low 0x00 with high 0x80 is 0x8000, hence -32768.
                    emit_channel_sample(static_cast<int16_t>(pcm16_low_[0] | (b << 8)));
                    pcm16_half_ = false;
                }
                break;
            case VocCodec::ALaw:
                emit_channel_sample(alaw_to_linear(b));
                break;
            case VocCodec::MuLaw:
                emit_channel_sample(mulaw_to_linear(b));
                break;
            case VocCodec::Adpcm4:
            case VocCodec::Adpcm26:
            case VocCodec::Adpcm2: {
                if (need_reference_) {
                    // The reference byte is a raw sample, shown for one period.
                    adpcm_.out = b;
                    adpcm_.step = 1;
                    need_reference_ = false;
                    emit_channel_sample(from_u8(b));
                    break;
                }
                const auto packing = codec == VocCodec::Adpcm4    ? AdpcmPacking::Bits4
                                     : codec == VocCodec::Adpcm26 ? AdpcmPacking::Bits26
                                                                  : AdpcmPacking::Bits2;
                const int n = adpcm_decode_byte(packing, adpcm_, b, codes);
                for (int i = 0; i < n; ++i) emit_channel_sample(from_u8(codes[i]));
                break;
            }
        }
    }
    // One rate fits the whole batch because attributes change only between blocks, never inside a
    // chunk.
    out.add_samples(attributes_->rate, scratch_);
    // Counts mono samples after mixing. Both the sample limit in pump() and the empty-pass test at
    // a repeat end depend on this total.
    produced_ += scratch_.size();
}

}  // namespace pc
