// VOC files: the header, the block stream and the card's sample packings
// (8-bit PCM, the DSP's 4-bit, 2.6-bit and 2-bit ADPCM, 16-bit PCM, A-law and
// mu-law), decoded to mono signed 16-bit samples with their rates.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "pc/card/sound_card.h"
#include "pc/dos/dos.h"
#include "pc/drivers/voc_format.h"
#include "pc/drivers/voice_driver.h"

namespace pc {

constexpr uint32_t kVocMaxRate = 1'000'000;  // the DSP's own timer: 1 MHz

// ---- ADPCM as the DSP decodes it ----------------------------------------------

enum class AdpcmPacking : uint8_t { Bits4 = 1, Bits26 = 2, Bits2 = 3 };

struct AdpcmState {
    uint8_t out = 0x80;  // what the DAC shows
    uint8_t step = 1;    // always a power of two
};

// Decodes the codes of one byte (2, 3 or 4 of them) into samples; returns how many.
int adpcm_decode_byte(AdpcmPacking packing, AdpcmState& state, uint8_t byte,
                      std::span<uint8_t, 4> samples);

// CCITT G.711 expansions to signed 16-bit.
int16_t alaw_to_linear(uint8_t code);
int16_t mulaw_to_linear(uint8_t code);

// ---- the file -----------------------------------------------------------------

struct VocHeader {
    uint16_t data_offset = voc::kHeaderSize;
    uint16_t version = 0;
    uint16_t check = 0;
};

// The 26-byte header; nothing when the signature is not there. The version check
// word is not tested: files with a wrong one play all the same.
std::optional<VocHeader> parse_voc_header(std::span<const uint8_t> bytes);

// Where the decoder reads the file from: positions from the start of the voice data.
class VocSource {
public:
    struct Read {
        uint32_t count = 0;  // short only at the end of the file
        DosError error = DosError::None;
    };
    virtual ~VocSource() = default;
    virtual uint32_t size() const = 0;
    virtual Read read(uint32_t position, std::span<uint8_t> out) = 0;
};

// What the decoder hands on, in playing order: runs of samples at one rate, and
// markers that take effect once everything before them has played. A loop-back is
// the point where an endless repeat goes back for another pass.
struct VocItem {
    enum class Kind : uint8_t { Sound, Marker, LoopBack };
    Kind kind = Kind::Sound;
    SampleRate rate{};
    std::vector<int16_t> samples;
    uint16_t marker = 0;
};

class VocOutput {
public:
    void add_samples(SampleRate rate, std::span<const int16_t> samples);
    void add_repeated(SampleRate rate, int16_t level, uint32_t count);
    void add_marker(uint16_t value);
    void add_loop_back();
    std::deque<VocItem>& items() { return items_; }
    uint64_t sample_count() const { return sample_count_; }

private:
    VocItem& sound_item(SampleRate rate);
    std::deque<VocItem> items_;
    uint64_t sample_count_ = 0;
};

enum class VocCodec : uint8_t { Pcm8, Adpcm4, Adpcm26, Adpcm2, Pcm16, ALaw, MuLaw };

// The block stream as a state machine that can stop anywhere and go on later.
class VocStream {
public:
    explicit VocStream(VocSource& source) : source_(source) {}

    // Reads and checks the header. None, NotVoiceFile or ReadFailed.
    VoiceError start();

    struct Limits {
        uint32_t input_bytes = 16 * 1024;  // block bytes taken in, re-reads included
        uint32_t samples = 128 * 1024;     // samples handed on
    };
    // Decodes on until one limit is reached or the stream ends; false once it ended.
    bool pump(VocOutput& out, Limits limits);

    bool ended() const { return ended_; }
    VoiceError error() const { return error_; }
    DosError dos_error() const { return dos_error_; }

private:
    struct Repeat {
        uint32_t start = 0;      // the block after the repeat start
        uint16_t remaining = 0;  // passes still to come after this one
        bool forever = false;
        uint64_t samples_at_pass = 0;
    };
    struct Attributes {
        SampleRate rate{};
        VocCodec codec = VocCodec::Pcm8;
        uint8_t channels = 1;
    };

    bool fail(VoiceError error, DosError dos = DosError::None);
    bool finish();
    // Reads exactly out.size() bytes at position; false (the stream failed) if not.
    bool read_exact(uint32_t position, std::span<uint8_t> out);
    bool next_block(VocOutput& out, uint32_t& input_used);
    bool begin_data(const Attributes& attributes, uint32_t length, bool continuation);
    bool stream_data(VocOutput& out, uint32_t& input_used);
    void decode(std::span<const uint8_t> bytes, VocOutput& out);
    void emit_channel_sample(int32_t value);

    VocSource& source_;
    uint32_t position_ = 0;  // the next block header
    bool started_ = false;
    bool ended_ = false;
    VoiceError error_ = VoiceError::None;
    DosError dos_error_ = DosError::None;

    // The sound block being streamed.
    std::optional<Attributes> attributes_;  // of the last type 1 or 9
    uint32_t data_left_ = 0;
    uint32_t data_position_ = 0;
    bool need_reference_ = false;
    AdpcmState adpcm_{};
    std::array<uint8_t, 1> pcm16_low_{};
    bool pcm16_half_ = false;
    int32_t frame_sum_ = 0;
    uint8_t frame_count_ = 0;
    std::vector<int16_t> scratch_;

    // A type 8 block waiting for its type 1.
    std::optional<Attributes> extended_;
    int16_t last_level_ = 0;
    bool truncated_ = false;  // the sound block runs past the end of the file
    uint64_t produced_ = 0;   // samples handed on since the start
    std::vector<Repeat> repeats_;
    static constexpr std::size_t kMaxRepeatDepth = 8;
};

}  // namespace pc
