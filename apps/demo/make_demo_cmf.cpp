// Writes the demo's music: an FM tune of our own in A minor, about a minute long,
// as a CMF 1.1 file with its own instrument table and rhythm-mode drums.
//
//   make_demo_cmf OUT.cmf
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/little_endian.h"

#include "pc/drivers/cmf_format.h"

namespace cmf = pc::cmf;

namespace {

// --- timing: 96 ticks a second at 120 beats a minute
constexpr uint16_t kTicksPerSecond = 96;
constexpr uint16_t kTempo = 120;
constexpr uint16_t kTicksPerQuarter = kTicksPerSecond * 60 / kTempo;  // 48
// With 48 ticks to the quarter, an eighth is 24 ticks, a sixteenth 12 and a bar 192, which lasts
// two seconds at 96 ticks a second.
constexpr uint32_t kEighth = kTicksPerQuarter / 2;
constexpr uint32_t kSixteenth = kTicksPerQuarter / 4;
constexpr uint32_t kBar = 4 * kTicksPerQuarter;

// --- MIDI channels (status nibbles) and programs
enum Channel : uint8_t {
    // The values are zero-based, so MIDI channel 12 is 11 here. They are ORed into the low nibble
    // of the status byte and index used_, so they must stay within 0..15.
    kLead = 0, kBass = 1, kPad = 2, kArp = 3,
    // Rhythm mode: MIDI channels 12..16 are the five drums.
    kBassDrum = 11, kSnare = 12, kTom = 13, kCymbal = 14, kHiHat = 15,
};

// The 16-byte instrument records: registers 20h, 40h, 60h, 80h, E0h of modulator
// then carrier, C0h, and five reserved bytes. The single-operator drums carry the
// same values in both halves, so they sound alike whichever half a driver loads.
struct Patch {
    const char* name;
    // Eleven bytes in the order of the column heads below; cmf_file appends five zeros to fill the
    // 16-byte record.
    std::array<uint8_t, 11> regs;
};
constexpr std::array<Patch, 9> kPatches{{
    //              20m   20c   40m   40c   60m   60c   80m   80c   E0m   E0c   C0
    {"lead",       {0x61, 0x61, 0x1C, 0x00, 0xF2, 0xF3, 0x24, 0x26, 0x01, 0x00, 0x0A}},
    {"bass",       {0x01, 0x21, 0x16, 0x00, 0xF4, 0xF2, 0x5A, 0x27, 0x00, 0x00, 0x06}},
    {"pad",        {0x62, 0x61, 0x24, 0x0A, 0x53, 0x52, 0x24, 0x14, 0x00, 0x00, 0x04}},
    {"bell",       {0x07, 0x01, 0x22, 0x06, 0xF5, 0xF4, 0x34, 0x45, 0x00, 0x00, 0x06}},
    {"bass drum",  {0x00, 0x00, 0x0D, 0x00, 0xF8, 0xF6, 0x6F, 0x48, 0x00, 0x00, 0x08}},
    {"snare",      {0x00, 0x00, 0x02, 0x02, 0xF8, 0xF8, 0x56, 0x56, 0x00, 0x00, 0x00}},
    {"tom",        {0x01, 0x01, 0x00, 0x00, 0xF6, 0xF6, 0x47, 0x47, 0x00, 0x00, 0x00}},
    {"cymbal",     {0x01, 0x01, 0x04, 0x04, 0xF4, 0xF4, 0x55, 0x55, 0x00, 0x00, 0x00}},
    {"hi-hat",     {0x00, 0x00, 0x06, 0x06, 0xF9, 0xF9, 0x6A, 0x6A, 0x00, 0x00, 0x00}},
}};
// The values are row numbers in kPatches, because a program change selects an instrument by its
// place in the file's table. Reordering the rows means reordering these names too.
enum Program : uint8_t { kLeadPatch, kBassPatch, kPadPatch, kBellPatch, kBassDrumPatch,
                         kSnarePatch, kTomPatch, kCymbalPatch, kHiHatPatch };

// --- the event list
struct Event {
    uint32_t tick = 0;
    // Offs must come before ons because notes may touch: the pad holds key 57 for a whole bar of A
    // minor and strikes it again on the first tick of F, and an off sorted after that on would
    // silence the new note.
    int order = 0;     // at one tick: set-up, then note offs, then note ons
    uint32_t seq = 0;  // then in the order they were made
    std::vector<uint8_t> bytes;
};

// Collects events in whatever order the parts are composed, a whole tune before its accompaniment
// for instance, with absolute ticks. Sorting and the change to delta times wait until music(), so
// the helpers below can write over the same bars independently.
class Score {
public:
    void control(uint32_t tick, uint8_t channel, uint8_t controller, uint8_t value) {
        add(tick, 0, {static_cast<uint8_t>(0xB0 | channel), controller, value});
    }
    void program(uint32_t tick, uint8_t channel, uint8_t program) {
        add(tick, 0, {static_cast<uint8_t>(0xC0 | channel), program});
    }
    // Makes both the on and the off event, so no note is left hanging. The channel is marked as
    // used here and not by control or program changes, which makes the header's channel table list
    // the channels that really sound.
    void note(uint32_t tick, uint8_t channel, uint8_t key, uint32_t length, uint8_t velocity) {
        add(tick, 2, {static_cast<uint8_t>(0x90 | channel), key, velocity});
        add(tick + length, 1, {static_cast<uint8_t>(0x80 | channel), key, 0x40});
        used_[channel] = true;
    }
    // The music block: delta times as variable-length quantities, the end of track
    // at end.
    std::vector<uint8_t> music(uint32_t end) {
        // Sorts the stored events in place. The sequence number settles the remaining ties, so the
        // same score gives the same bytes on every run.
        std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            if (a.tick != b.tick) return a.tick < b.tick;
            if (a.order != b.order) return a.order < b.order;
            return a.seq < b.seq;
        });
        std::vector<uint8_t> out;
        uint32_t now = 0;
        for (const Event& e : events_) {
            // The sort guarantees that the tick is not before now, so this unsigned difference
            // cannot wrap. Events at the same tick get a delta of 0, and each carries its own
            // status byte, without running status.
            put_delta(out, e.tick - now);
            now = e.tick;
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        }
        // If the last event lies after end, the track ends right at that event; without the max
        // the subtraction would wrap to a huge delta.
        put_delta(out, std::max(end, now) - now);
        out.insert(out.end(), {0xFF, 0x2F, 0x00});
        return out;
    }
    const std::array<bool, 16>& used() const { return used_; }

private:
    void add(uint32_t tick, int order, std::vector<uint8_t> bytes) {
        events_.push_back(Event{tick, order, next_seq_++, std::move(bytes)});
    }
    // Splits delta into 7-bit groups, lowest first, then writes them highest first with the top
    // bit set on all but the last. 192 gives the groups 40h and 1 and is written as 81h 40h; 0
    // still takes one byte. Four groups hold 28 bits, so a delta must stay below 2^28.
    static void put_delta(std::vector<uint8_t>& out, uint32_t delta) {
        std::array<uint8_t, 4> groups{};
        int n = 0;
        do {
            groups[n++] = static_cast<uint8_t>(delta & 0x7F);
            delta >>= 7;
        } while (delta != 0 && n < 4);
        while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }

    std::vector<Event> events_;
    std::array<bool, 16> used_{};
    uint32_t next_seq_ = 0;
};

// --- notation: "E5/2 C5 A4 r D#5/3": a pitch (or r for a rest), then /n eighths
// (one when left out).
uint8_t key_of(std::string_view name) {
    // Indexed by letter from A, while the octave number changes at C, so A and B hold the highest
    // values.
    static constexpr std::array<int, 7> kSemitones{9, 11, 0, 2, 4, 5, 7};  // A..G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument(std::string(name));
    int key = kSemitones[static_cast<std::size_t>(name[0] - 'A')];
    std::size_t at = 1;
    if (name[at] == '#') { ++key; ++at; }
    else if (name[at] == 'b') { --key; ++at; }
    // The length is tested first, so a name that ends after its accidental, such as "A#", throws
    // before the missing octave digit is read.
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '8') throw std::invalid_argument(std::string(name));
    // For "G#5" the key is 7 + 1 = 8 and the result 12 * 6 + 8 = 80. The accepted names give keys
    // from 11 (Cb0) to 120 (B#8).
    return static_cast<uint8_t>(12 * (name[at] - '0' + 1) + key);  // C4 = 60
}

// Plays a line from tick on; returns the tick after its last note.
uint32_t melody(Score& score, uint32_t tick, uint8_t channel, std::string_view line,
                uint8_t velocity, int transpose = 0) {
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') { ++at; continue; }
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        std::string_view word = line.substr(at, end - at);
        at = end;
        uint32_t eighths = 1;
        if (const std::size_t slash = word.find('/'); slash != std::string_view::npos) {
            // A count that is not a number makes stoul throw, which ends in main's error message.
            // The count must be at least 1, since 3 ticks are taken off the unsigned length below.
            eighths = static_cast<uint32_t>(std::stoul(std::string(word.substr(slash + 1))));
            word = word.substr(0, slash);
        }
        const uint32_t length = eighths * kEighth;
        // A rest makes no event and just moves tick on.
        if (word != "r") {
            // A little air between notes; the longest ones swell a touch.
            const uint8_t v = static_cast<uint8_t>(std::min(127u, velocity + (eighths >= 3 ? 6u : 0u)));
            // An eighth sounds for 21 of its 24 ticks, yet tick advances by the full 24, so the
            // gap does not shift the notes that follow.
            score.note(tick, channel, static_cast<uint8_t>(key_of(word) + transpose), length - 3, v);
        }
        tick += length;
    }
    return tick;
}

// --- the tune
struct Chord {
    uint8_t root;                 // bass key
    std::array<uint8_t, 3> pad;   // a close voicing around middle C
};
// In the numbering of key_of the root 45 is A2, and the pad keys 57, 60 and 64 are A3, C4 and E4.
constexpr Chord kAm{45, {57, 60, 64}};
constexpr Chord kF{41, {57, 60, 65}};
constexpr Chord kC{48, {55, 60, 64}};
constexpr Chord kG{43, {55, 59, 62}};
constexpr Chord kE{40, {56, 59, 64}};
// One chord to a bar. The intro takes the first four, and each tune runs through all eight.
constexpr std::array<Chord, 8> kProgression{kAm, kF, kC, kG, kAm, kF, kG, kE};

// Two eight-bar tunes over the progression.
constexpr std::string_view kTuneA =
    "E5/2 C5 A4 E5/2 D5 C5 "
    "A4/2 C5 F5 E5/2 D5/2 "
    "C5/2 E5 G5 G5/2 F5 E5 "
    "D5/3 B4 G4/2 B4/2 "
    "E5/2 A5/2 G5 E5 C5/2 "
    "F5/2 E5 D5 C5/2 A4/2 "
    "B4/2 D5 G5 F5/2 D5/2 "
    "E5/4 G#4/2 B4/2";
// Each row is one bar and must add up to eight eighths, as 3 + 1 + 2 + 2 in the first. compose
// checks just the total of 64, so a long row made up for by a short one would pass and drift from
// the chords.
constexpr std::string_view kTuneB =
    "A5/3 G5 E5/2 C5/2 "
    "F5/3 E5 C5/2 A4/2 "
    "G5/2 E5 C5 E5/2 G5/2 "
    "B5/3 A5 G5/2 D5/2 "
    "C6/2 B5 A5 E5/2 A5/2 "
    "A5/2 G5 F5 E5/2 C5/2 "
    "D5/2 G5/2 B5/2 D6/2 "
    "B5/4 G#5/2 E5/2";

void pad_bar(Score& score, uint32_t tick, const Chord& chord, uint8_t velocity) {
    for (uint8_t key : chord.pad) score.note(tick, kPad, key, kBar, velocity);
}

void bass_bar(Score& score, uint32_t tick, const Chord& chord, uint8_t velocity) {
    // Semitones above the root: root and octave alternate, with the fifth (7) in place of the root
    // on the third beat.
    static constexpr std::array<uint8_t, 8> kPattern{0, 12, 0, 12, 7, 12, 0, 12};
    for (std::size_t i = 0; i < kPattern.size(); ++i) {
        // Eighths on the beat get the full velocity and those between get 10 less: 110 and 100
        // when called with 110.
        const uint8_t accent = i % 2 == 0 ? 10 : 0;
        score.note(tick + static_cast<uint32_t>(i) * kEighth, kBass,
                   static_cast<uint8_t>(chord.root + kPattern[i]), kEighth - 4,
                   static_cast<uint8_t>(velocity - 10 + accent));
    }
}

// Plays the pad chord an octave higher, with its lowest key two octaves up as the fourth tone,
// running up and down in sixteenths. The notes have no gap, so each off falls on the tick of the
// next on.
void arp_bar(Score& score, uint32_t tick, const Chord& chord, uint8_t velocity) {
    static constexpr std::array<uint8_t, 16> kOrder{0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3};
    const std::array<uint8_t, 4> tones{static_cast<uint8_t>(chord.pad[0] + 12),
                                       static_cast<uint8_t>(chord.pad[1] + 12),
                                       static_cast<uint8_t>(chord.pad[2] + 12),
                                       static_cast<uint8_t>(chord.pad[0] + 24)};
    for (std::size_t i = 0; i < kOrder.size(); ++i)
        score.note(tick + static_cast<uint32_t>(i) * kSixteenth, kArp, tones[kOrder[i]], kSixteenth,
                   velocity);
}

// One bar of drums on the sixteenth grid: 'x' strikes, 'X' strikes harder.
void drum_line(Score& score, uint32_t tick, uint8_t channel, uint8_t key, std::string_view steps,
               uint8_t velocity) {
    // Step i falls i * 12 ticks into the bar, so step 8 is the third beat. Characters other than
    // 'x' and 'X' are silent, and steps past the sixteenth are ignored so that a line cannot spill
    // into the next bar.
    for (std::size_t i = 0; i < steps.size() && i < 16; ++i) {
        if (steps[i] != 'x' && steps[i] != 'X') continue;
        const uint8_t v = static_cast<uint8_t>(std::min(127, velocity + (steps[i] == 'X' ? 15 : 0)));
        score.note(tick + static_cast<uint32_t>(i) * kSixteenth, channel, key, kSixteenth / 2, v);
    }
}

constexpr uint8_t kBassDrumKey = 36;
constexpr uint8_t kSnareKey = 60;
constexpr uint8_t kCymbalKey = 72;
constexpr uint8_t kHiHatKey = 60;

void beat_bar(Score& score, uint32_t tick, bool busy) {
    // The busy form adds a bass drum stroke on step 10 and fills the hi-hat out to all sixteenths,
    // keeping its accents on the same steps. The snare stays on beats two and four in both.
    drum_line(score, tick, kBassDrum, kBassDrumKey, busy ? "X.....x.X.x....." : "X.....x.X.......", 110);
    drum_line(score, tick, kSnare, kSnareKey, "....X.......X...", 105);
    drum_line(score, tick, kHiHat, kHiHatKey, busy ? "xxXxxxXxxxXxxxXx" : "x.X.x.X.x.X.x.X.", 85);
}

void tom_fill(Score& score, uint32_t tick) {
    // Four falling strokes on steps 12 to 15, the last beat of the bar, leading into the crash
    // that opens the next section.
    static constexpr std::array<uint8_t, 4> kKeys{55, 52, 48, 45};
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        score.note(tick + (12 + static_cast<uint32_t>(i)) * kSixteenth, kTom, kKeys[i], kSixteenth, 115);
}

void crash(Score& score, uint32_t tick) { score.note(tick, kCymbal, kCymbalKey, kEighth, 112); }

// The score, section by section; returns the tick of the end of track.
uint32_t compose(Score& score) {
    constexpr uint8_t kMarker = 0x66;
    constexpr uint8_t kRhythm = 0x67;
    // Rhythm mode has to be on before the first drum note. Being the first event made at tick 0,
    // this stays ahead of the program changes and of every note after sorting.
    score.control(0, kBassDrum, kRhythm, 1);
    score.program(0, kLead, kLeadPatch);
    score.program(0, kBass, kBassPatch);
    score.program(0, kPad, kPadPatch);
    score.program(0, kArp, kBellPatch);
    score.program(0, kBassDrum, kBassDrumPatch);
    score.program(0, kSnare, kSnarePatch);
    score.program(0, kTom, kTomPatch);
    score.program(0, kCymbal, kCymbalPatch);
    score.program(0, kHiHat, kHiHatPatch);

    uint32_t bar = 0;
    // Turns a bar number into its first tick. The loops below advance bar themselves, so it stands
    // at the start of the next section when each one ends.
    auto at = [&](uint32_t b) { return b * kBar; };

    // Intro, four bars: pad and bells, the bass and hi-hat join halfway.
    score.control(at(bar), kLead, kMarker, 1);
    for (uint32_t i = 0; i < 4; ++i, ++bar) {
        const Chord& chord = kProgression[i];
        pad_bar(score, at(bar), chord, 88);
        // The bells grow from velocity 70 to 88 over the four bars, 6 at a time.
        arp_bar(score, at(bar), chord, 70 + 6 * static_cast<uint8_t>(i));
        if (i >= 2) {
            bass_bar(score, at(bar), chord, 100);
            drum_line(score, at(bar), kHiHat, kHiHatKey, "x.x.x.x.x.x.x.x.", 70);
        }
    }
    // First tune, then the second, then the first again with a busier beat.
    const std::array<std::string_view, 3> tunes{kTuneA, kTuneB, kTuneA};
    for (std::size_t part = 0; part < tunes.size(); ++part) {
        score.control(at(bar), kLead, kMarker, static_cast<uint8_t>(2 + part));
        crash(score, at(bar));
        // The melody is laid down for the whole section before bar moves. Eight bars are 64
        // eighths or 1536 ticks; a tune of another length would slide against the chords and the
        // next section, so it stops the program instead.
        if (melody(score, at(bar), kLead, tunes[part], 112) != at(bar + 8))
            throw std::logic_error("a tune that is not eight bars long");
        for (uint32_t i = 0; i < 8; ++i, ++bar) {
            const Chord& chord = kProgression[i];
            pad_bar(score, at(bar), chord, 80);
            bass_bar(score, at(bar), chord, 110);
            // The second tune goes without the bells, which return with the third part.
            if (part != 1) arp_bar(score, at(bar), chord, 72);
            beat_bar(score, at(bar), part == 2);
            // The last part has no fill, as the held closing chord follows it.
            if (i == 7 && part + 1 < tunes.size()) tom_fill(score, at(bar));
        }
    }
    // Close on A minor, held for two bars and left to ring out.
    score.control(at(bar), kLead, kMarker, 5);
    crash(score, at(bar));
    score.note(at(bar), kBassDrum, kBassDrumKey, kEighth, 120);
    // Held for 360 ticks, an eighth short of the two bars, as are the bass and pad below.
    score.note(at(bar), kLead, key_of("A5"), 2 * kBar - kEighth, 110);
    score.note(at(bar), kBass, kAm.root, 2 * kBar - kEighth, 110);
    for (uint8_t key : kAm.pad) score.note(at(bar), kPad, key, 2 * kBar - kEighth, 85);
    bar += 2;
    // The sections take 4 + 24 + 2 = 30 bars or 5760 ticks, and one more second for the release
    // gives 5856 ticks, 61 seconds.
    return at(bar) + kTicksPerSecond;
}

// The offset of whatever is appended next. The header's offset fields are 16 bits wide, so a
// larger file throws here rather than getting a truncated offset.
uint16_t here(const std::vector<uint8_t>& out) {
    if (out.size() > 0xFFFF) throw std::length_error("music file past 64 KB");
    return static_cast<uint16_t>(out.size());
}

std::vector<uint8_t> cmf_file() {
    Score score;
    // Must come before the header is filled in: the channel table is read from the marks that the
    // notes leave in score.
    const uint32_t end = compose(score);

    // The header is zeroed at full size first, so its fields can be stored by position while the
    // blocks grow behind it.
    std::vector<uint8_t> out(cmf::kHeaderSize, 0);
    std::copy(cmf::kSignature.begin(), cmf::kSignature.end(), out.begin());
    base::store_le16(out.data() + cmf::kVersion, 0x0101);
    base::store_le16(out.data() + cmf::kTicksPerQuarter, kTicksPerQuarter);
    base::store_le16(out.data() + cmf::kTicksPerSecond, kTicksPerSecond);
    // The offset is stored before the text is appended, as it must point at the first character.
    // out.data() is fetched anew each time because appending may move the buffer.
    auto add_string = [&](std::size_t field, std::string_view text) {
        base::store_le16(out.data() + field, here(out));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    };
    add_string(cmf::kTitleOffset, "Kolbrand Tessari");
    add_string(cmf::kComposerOffset, "The Vennstrom");
    add_string(cmf::kRemarksOffset, "Tune and patches of our own");
    for (std::size_t ch = 0; ch < 16; ++ch) out[cmf::kChannelsInUse + ch] = score.used()[ch] ? 1 : 0;
    base::store_le16(out.data() + cmf::kInstrumentCount, static_cast<uint16_t>(kPatches.size()));
    base::store_le16(out.data() + cmf::kTempo, kTempo);

    base::store_le16(out.data() + cmf::kInstrumentOffset, here(out));
    for (const Patch& patch : kPatches) {
        out.insert(out.end(), patch.regs.begin(), patch.regs.end());
        // Completes the record to 16 bytes; without these the second instrument would be read 5
        // bytes out of step.
        out.insert(out.end(), 5, 0);
    }
    base::store_le16(out.data() + cmf::kMusicOffset, here(out));
    const std::vector<uint8_t> music = score.music(end);
    out.insert(out.end(), music.begin(), music.end());
    // Called for its check alone: the music is appended after the last offset was taken, so the
    // final size has not been tested yet.
    here(out);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // A leading '-' is taken for an option, so "--help" prints the usage instead of creating a
    // file of that name.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: make_demo_cmf OUT.cmf\n", stderr);
        return 2;
    }
    try {
        // The whole file is built in memory before the output is opened, so an error in the score
        // leaves a file already at that path untouched.
        const std::vector<uint8_t> file = cmf_file();
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        // Closing flushes the buffered bytes, so a disk that fills up at the last moment still
        // shows in the test below.
        out.close();
        if (!out) {
            std::fprintf(stderr, "make_demo_cmf: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo_cmf: %s\n", e.what());
        return 1;
    }
    return 0;
}
