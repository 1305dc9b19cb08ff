// The CMF event stream on the OPL2: delta times, channel messages, the driver's
// controllers (marker, rhythm mode, transpose), voice allocation and the
// percussion voices. Timing is the caller's: it calls tick() once per clock tick.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "pc/core/memory.h"
#include "pc/drivers/fm_instruments.h"

namespace pc {

// The music image as the driver may read it: from the music pointer to the end of
// its 64 KB segment (or of the address space), and no further than limit, nothing
// beyond.
class MusicReader {
public:
    MusicReader() = default;
    MusicReader(const Memory& memory, FarPtr start, std::optional<LinearAddress> limit = {});
    std::optional<uint8_t> byte();
    // A variable-length quantity of at most four bytes; nothing when the fourth
    // still has its top bit set.
    std::optional<uint32_t> quantity();
    bool skip(uint32_t count);
    uint32_t position() const { return position_; }  // linear

private:
    const Memory* memory_ = nullptr;
    uint32_t position_ = 0;
    uint32_t end_ = 0;
};

class CmfSequencer {
public:
    using OplWrite = std::function<void(uint8_t reg, uint8_t value)>;
    using MarkerSink = std::function<void(uint8_t value)>;

    explicit CmfSequencer(OplWrite write);

    // The silent reset of the chip, then the default instruments in every slot.
    void reset();
    // Copies count records into the program slots from 0 (at most 128). Each byte is
    // read through the far pointer with a 16-bit offset, as a string copy would.
    void load_instruments(const Memory& memory, FarPtr table, uint8_t count);
    const FmInstrument& instrument(uint8_t program) const { return programs_[program & 0x7F]; }
    // Semitones added to every note from the next note on.
    void set_transpose(int16_t semitones) { driver_transpose_ = semitones; }

    // Takes the first delta time; false when even that cannot be read. Nothing at
    // or after limit is read.
    bool start(const Memory& memory, FarPtr music, std::optional<LinearAddress> limit = {});
    // One tick of the music clock. False once the music has ended (end event, or
    // data that runs out, cannot be read or is damaged: a byte with its top bit
    // set where a data byte belongs); the caller stops ticking then.
    bool tick(const MarkerSink& marker);
    // Keys every voice and drum off.
    void silence();
    bool playing() const { return playing_; }

    // The tick the music at music ends on (1 for an end on the first tick), found by
    // playing it through once without a chip; 0 when not even a first delta can be
    // read. Long delays are stepped over whole, so this costs one pass of the events.
    static uint64_t length_in_ticks(const Memory& memory, FarPtr music);
    // The same, and each marker the music reaches with the tick it falls on (its
    // time from the start, in ticks), as a run without sound finds them.
    struct Walk {
        uint64_t ticks = 0;
        std::vector<std::pair<uint64_t, uint8_t>> markers;
    };
    static Walk walk(const Memory& memory, FarPtr music);

    // The F-number and block for a pitch in 1/128 semitones (MIDI note × 128).
    static void frequency(int32_t pitch128, uint8_t& block, uint16_t& fnum);

private:
    struct Channel {
        uint8_t program = 0;
        uint8_t transpose_up = 0;
        uint8_t transpose_down = 0;
    };
    struct Voice {
        bool keyed = false;
        uint8_t channel = 0;
        uint8_t key = 0;
        uint64_t keyed_at = 0;
        uint64_t released_at = 0;
        std::optional<FmInstrument> loaded;
        uint8_t b0 = 0;  // block and F-number high bits last written, without the key
    };
    struct Drum {
        std::optional<FmInstrument> loaded;
        uint8_t key = 0;
    };

    bool event(const MarkerSink& marker);
    void note_on(uint8_t channel, uint8_t key, uint8_t velocity);
    void note_off(uint8_t channel, uint8_t key);
    void controller(uint8_t channel, uint8_t number, uint8_t value, const MarkerSink& marker);
    void set_rhythm(bool on);
    int drum_of(uint8_t channel) const;
    void drum_on(int drum, uint8_t channel, uint8_t key, uint8_t velocity);
    void drum_off(int drum, uint8_t key);
    void load_voice(uint8_t voice, const FmInstrument& record);
    void load_drum(int drum, const FmInstrument& record);
    void write_level(uint8_t op, uint8_t record_level, uint8_t velocity);
    void write_pitch(uint8_t opl_channel, uint8_t channel, uint8_t key, bool key_on);
    void write_bd() { write_(0xBD, bd_); }

    OplWrite write_;
    std::array<FmInstrument, kFmProgramSlots> programs_{};
    std::array<Channel, 16> channels_{};
    std::array<Voice, 9> voices_{};
    std::array<Drum, 5> drums_{};
    uint64_t clock_ = 0;  // orders key-ons and releases
    uint8_t bd_ = 0;
    bool rhythm_ = false;
    int16_t driver_transpose_ = 0;

    MusicReader reader_;
    bool playing_ = false;
    uint32_t countdown_ = 0;
    uint8_t running_status_ = 0;
};

}  // namespace pc
