// The whole intro on virtual time through the recorder: the console's bytes, the
// timeline of modes and status words, the pictures and the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/record/recorder.h"
#include "intro/intro.h"
#include "intro/texts.h"
#include "pc/core/machine.h"
#include "pc/drivers/driver_abi.h"
#include "sound/sound.h"
#include "tests/support/files.h"
#include "tests/support/fli_builder.h"
#include "tests/support/intro_sounds.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using introtest::cmf_file;
using introtest::silent_music;
using introtest::voc_file;

// What one run leaves behind, copied into memory so that a later run can reuse the directory. In a
// timeline row the tests read field 0 as the time in milliseconds, 1 as the video mode in hex, 2
// as the picture's file name, empty where there is none, and 3 as the music status in hex. Row 0
// is the header, so loops over the data start at 1.
struct Recording {
    std::string console;
    std::vector<std::vector<std::string>> timeline;  // rows of fields, header first
    std::vector<int16_t> audio;
    pc::DisplaySnapshot screen;
    std::map<std::string, Bytes> files;  // every file of the recording
};


class IntroTest : public ::testing::Test {
protected:
    // The three inputs of a normal run. The music outlasts the voice by a second, so it is the
    // music that decides how long the animation goes on.
    void SetUp() override {
        write("anim.fli", test_support::anim_file_of({test_support::pattern(1), test_support::pattern(2),
                                                      test_support::pattern(3)},
                                                     test_support::ramp_colours(0), 2));
        write("music.cmf", cmf_file(silent_music(1.5)));
        write("voice.voc", voc_file(0.5));
    }

    void write(const std::string& name, const Bytes& bytes) { test_support::write_bytes(dir_ / name, bytes); }

    // Runs the intro once under a recorder and reads the result back from disk. The prepare hook
    // sees the finished machine before the intro starts, which is the moment to put a driver of
    // the test's own in place.
    Recording record(std::vector<std::string> names, pc::MachineConfig config = {},
                     const std::function<void(pc::Machine&)>& prepare = {}) {
        const fs::path rec = dir_ / "rec";
        // A test may record several times, and a file left by the previous run would otherwise be
        // read back as part of this one.
        fs::remove_all(rec);
        Recording result;
        {
            host::Error error;
            const std::unique_ptr<host::Recorder> made = host::Recorder::open({rec, false, {}}, error);
            if (!made) {
                // A fatal assertion cannot be used in a function that returns a value, so the
                // failure is noted by hand and the caller gets an empty recording.
                ADD_FAILURE() << error.text();
                return result;
            }
            // The recorder is created before the machine in this block and so destroyed after it:
            // the machine holds a pointer to the recorder as its host, and its console output goes
            // there too.
            host::Recorder& recorder = *made;
            // On virtual time the recorded times do not depend on how fast the test computer is,
            // which lets the tests compare milliseconds between runs.
            config.time_base = pc::TimeBase::Virtual;
            config.current_directory = dir_;
            config.console_out = recorder.console_sink();
            pc::Machine machine(config);
            pc::MachineScope scope(machine);
            recorder.follow_status(music_status(), voice_status());
            machine.set_host(&recorder);
            if (prepare) prepare(machine);
            intro_main(names);
            // The recording is finished before its files are read below. The screen is copied
            // after that but inside the block, while the machine still exists.
            recorder.finish(machine);
            result.screen = machine.display_snapshot();
        }
        result.console = test_support::read_text(rec / "console.txt");
        std::istringstream lines(test_support::read_text(rec / "timeline.tsv"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream f(line);
            // An empty field between two tabs stays in the row as an empty string, so the later
            // columns keep their numbers. A tab at the very end of a line adds no field.
            for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
            result.timeline.push_back(fields);
        }
        const std::string wav = test_support::read_text(rec / "audio.wav");
        // The samples follow a 44-byte header, two bytes each. A file of no more than the header
        // leaves the audio empty, which also keeps the unsigned subtraction from wrapping.
        if (wav.size() > 44) {
            result.audio.resize((wav.size() - 44) / 2);
            std::memcpy(result.audio.data(), wav.data() + 44, result.audio.size() * 2);
        }
        for (const auto& entry : fs::recursive_directory_iterator(rec)) {
            if (!entry.is_regular_file()) continue;
            const std::string data = test_support::read_text(entry.path());
            // The names are kept relative to the recording's directory, so two recordings can be
            // compared by name, and a picture is found under "frames/" plus its timeline field.
            result.files[fs::relative(entry.path(), rec).string()] = Bytes(data.begin(), data.end());
        }
        return result;
    }

    // Members are initialised in the order they are declared, so the temporary directory must stay
    // above the path taken from it.
    const test_support::TempDir temp_{"kolbrand-intro"};
    const fs::path dir_ = temp_.path();
};

std::string banner() {
    std::string s;
    // The first kBannerFormattedLines entries carry whatever line ends they need in their own
    // text; the entries after them get a newline added here.
    for (int i = 0; i < 9; ++i) s += std::string(kUsageBanner[static_cast<std::size_t>(i)]) + (i >= kBannerFormattedLines ? "\n" : "");
    return s;
}

std::string credits() {
    std::string s;
    // The entries are joined with nothing between them, since their line breaks are part of the
    // text: entry 1 is just four newlines.
    for (const char* line : kCredits) s += line;
    return s;
}

std::string closing(const std::string& first = kClosingVennstrom) {
    return first + "\n" + kClosingMadeIn + "\n" + kClosingAddress + "\n" + kClosingRights + "\n";
}

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // The search resumes one character past the start of a match, so overlapping matches would
    // count separately. The messages counted here end in a newline and cannot overlap themselves,
    // which makes the count times the length equal to the space they fill.
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

double ms_of(const std::string& field) { return std::stod(field); }

std::string screen_row(const pc::DisplaySnapshot& s, int row) {
    std::string text;
    // A text cell is two bytes, the character and then its attribute, so row 3 begins at byte 3 *
    // 80 * 2 = 480. Trailing blanks are cut off afterwards, and an empty row gives "".
    for (int c = 0; c < 80; ++c) text.push_back(static_cast<char>(s.text[static_cast<std::size_t>(row * 80 + c) * 2]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(IntroTexts, TheBannerAndTheCreditsHaveTheirLayout) {
    EXPECT_EQ(std::string(kUsageBanner[2]).size(), 51u);
    EXPECT_EQ(std::string(kUsageBanner[3]), std::string(50, ' ') + "\n");
    EXPECT_EQ(std::string(kUsageBanner[5]), std::string(43, ' ') + "\n");
    EXPECT_EQ(std::string(kUsageBanner[6]), std::string(42, ' ') + "\n");
    EXPECT_EQ(std::string(kUsageBanner[8]), "To start type: KOLBRAND.EXE" + std::string(16, ' ') + "\n ");
    const std::string greetings = kCredits[11];
    // The last 25 characters are the four of " ...", twenty spaces and the newline.
    EXPECT_EQ(greetings.substr(greetings.size() - 25), " ..." + std::string(20, ' ') + "\n");
    EXPECT_EQ(std::string(kCredits[1]), "\n\n\n\n");
}

TEST_F(IntroTest, FewerThanThreeNamesGiveTheUsageBannerAlone) {
    // The first element spells out its type so that the braced lists after it are taken as vectors
    // of names too: none, one and two.
    for (const auto& names : {std::vector<std::string>{}, {"anim.fli"}, {"anim.fli", "music.cmf"}}) {
        const Recording r = record(names);
        EXPECT_EQ(r.console, banner()) << names.size() << " names";
        EXPECT_EQ(delay_count(), 0u);  // set to 0 on entry, and no pause
        // The mode was never set: the text screen of power-on throughout.
        ASSERT_GE(r.timeline.size(), 2u);
        for (std::size_t i = 1; i < r.timeline.size(); ++i) EXPECT_EQ(r.timeline[i][1], "03");
        // The banner went to the screen too: it is the last picture.
        EXPECT_EQ(screen_row(r.screen, 0), "The Vennstrom Presents: KOLBRAND TESSARI");
    }
}

TEST_F(IntroTest, ANameLongerThanItsBufferGivesTheUsageBanner) {
    // There are enough names here, so it is the 64 characters that bring up the banner. No credits
    // are printed first.
    const Recording r = record({"anim.fli", std::string(64, 'm'), "voice.voc"});
    EXPECT_EQ(r.console, banner());
}

TEST_F(IntroTest, TheNormalRunShowsCreditsAnimationAndClosingLines) {
    // The bare samples: through a card's DAC the voice's last level would be held
    // through the pause, fading with the output capacitor.
    pc::MachineConfig config;
    config.sound.model = pc::CardModel::None;
    // The fourth name belongs to no file and changes nothing: names after the third are ignored.
    const Recording r = record({"anim.fli", "music.cmf", "voice.voc", "ignored.extra"}, config);
    EXPECT_EQ(r.console, credits() + closing());
    EXPECT_EQ(delay_count(), 1'929'001u);  // the pause counted in full
    // The closing lines stand at the top of a fresh text screen.
    EXPECT_EQ(screen_row(r.screen, 0), kClosingVennstrom);
    EXPECT_EQ(screen_row(r.screen, 3), kClosingRights);
    EXPECT_EQ(screen_row(r.screen, 4), "");

    double mode13_on = -1, mode13_off = -1, music_end = -1;
    // The loop starts at 2 because it compares neighbouring data rows and row 0 is the header. The
    // first entry into mode 13h is kept, but the last exit from it. The music's status also reads
    // 0000 before it starts, so a change to 0000 counts only once the mode has been seen.
    for (std::size_t i = 2; i < r.timeline.size(); ++i) {
        const auto& row = r.timeline[i];
        const auto& before = r.timeline[i - 1];
        if (row[1] == "13" && before[1] != "13" && mode13_on < 0) mode13_on = ms_of(row[0]);
        if (row[1] != "13" && before[1] == "13") mode13_off = ms_of(row[0]);
        if (row[3] == "0000" && before[3] != "0000" && mode13_on >= 0) music_end = ms_of(row[0]);
    }
    ASSERT_GE(mode13_on, 0);
    ASSERT_GE(music_end, mode13_on);
    // The animation leaves mode 13h within one frame delay (speed 2: 130 clock
    // units, about 28 ms) of the music's end.
    EXPECT_GE(mode13_off, music_end);
    // One frame delay is 2 * 65 * 256 = 33,280 ticks of the 1,193,182 Hz timer, or 27.9 ms.
    EXPECT_LE(mode13_off - music_end, 2 * 65 * 256 * 1000.0 / 1'193'182);
    // Music of 1.5 s plays for that long.
    EXPECT_NEAR(music_end - mode13_on, 1500, 40);

    // The voice is paused while the music loads and resumed with mode 13h: before
    // it the card is silent, after it the square wave sounds.
    const auto sample_at = [](double ms) { return static_cast<std::size_t>(ms * 49.716); };
    // The windows below index the samples without a bounds check, and this is the furthest point
    // they reach.
    ASSERT_GT(r.audio.size(), sample_at(mode13_on + 400));
    // The mean distance from zero over a stretch of time. A plain mean would come out near 0 for a
    // square wave, whose halves cancel.
    auto loudness = [&](double from, double to) {
        double sum = 0;
        for (std::size_t i = sample_at(from); i < sample_at(to); ++i) sum += std::abs(r.audio[i]);
        return sum / static_cast<double>(sample_at(to) - sample_at(from));
    };
    // The lower bound is held at 0 because a negative time cannot be turned into a sample index.
    EXPECT_LT(loudness(std::max(0.0, mode13_on - 200), mode13_on - 1), 50);
    // The voice lasts half a second from here, so 50 to 400 ms lies well inside it.
    EXPECT_GT(loudness(mode13_on + 50, mode13_on + 400), 1000);
}

TEST_F(IntroTest, TheCreditsStayUpForAsLongAsThePauseTookThen) {
    // From the credits' first picture to the animation's mode.
    struct Shown {
        double from = -1, to = -1;
        std::set<std::string> pictures;  // what the frames between showed, as PNG bytes
    };
    const auto credits_shown = [&](uint32_t cpu_hz) {
        pc::MachineConfig config;
        config.cpu_hz = cpu_hz;
        const Recording r = record({"anim.fli", "music.cmf", "voice.voc"}, config);
        EXPECT_EQ(r.console, credits() + closing());
        Shown s;
        // The loop ends at the first row in mode 13h, so the closing screen's pictures stay out of
        // the set.
        for (std::size_t i = 1; i < r.timeline.size() && s.to < 0; ++i) {
            const auto& row = r.timeline[i];
            if (row[1] == "13") {
                s.to = ms_of(row[0]);
            } else if (!row[2].empty()) {
                if (s.from < 0) s.from = ms_of(row[0]);
                const Bytes& png = r.files.at("frames/" + row[2]);
                // The set keeps one copy of identical pictures, so its size says how many
                // different ones were shown, not how many frames.
                s.pictures.emplace(png.begin(), png.end());
            }
        }
        return s;
    };
    // With a clock rate of 0 the pause takes no machine time. What remains is the time the sound
    // needs to start, and it is subtracted below so that the pause can be measured alone.
    const Shown at_once = credits_shown(0);
    ASSERT_GE(at_once.from, 0);
    ASSERT_GT(at_once.to, at_once.from);
    EXPECT_LT(at_once.to - at_once.from, 50);  // the sound's start-up only
    for (const uint32_t hz : {pc::kDefaultCpuHz, 25'000'000u}) {
        SCOPED_TRACE(hz);
        const Shown s = credits_shown(hz);
        // At 25 MHz this is 1,929,001 * 22 = 42,438,022 clocks, or about 1,697.5 ms.
        const double pause_ms = 1'929'001.0 * 22 * 1000 / hz;  // 22 clocks a pass, as documented
        EXPECT_NEAR((s.to - s.from) - (at_once.to - at_once.from), pause_ms, 0.01);
        // The credits all the while, their cursor blinking.
        EXPECT_EQ(s.pictures.size(), 2u);
        EXPECT_TRUE(s.pictures.count(*at_once.pictures.begin()));
    }
}

TEST_F(IntroTest, WithoutACardOnlyTheCreditsAndOneLineAppear) {
    pc::MachineConfig config;
    // The closing lines are missing from the expected text: without a card the run stops at the
    // message.
    config.sound.present = false;
    EXPECT_EQ(record({"anim.fli", "music.cmf", "voice.voc"}, config).console,
              credits() + "Sound Blaster card not found\n");
}

TEST_F(IntroTest, ACardWhoseInterruptReachesNoLineGivesTheInterruptError) {
    pc::MachineConfig config;
    config.sound.irq = 0;
    EXPECT_EQ(record({"anim.fli", "music.cmf", "voice.voc"}, config).console,
              credits() + "Interrupt error\n");
}

TEST_F(IntroTest, TheProbesFindTheCardOnEitherLine) {
    for (uint8_t irq : {5, 7}) {
        pc::MachineConfig config;
        config.sound.irq = irq;
        EXPECT_EQ(record({"anim.fli", "music.cmf", "voice.voc"}, config).console, credits() + closing())
            << "IRQ " << int(irq);
    }
}

// A voice driver that fails as told: its initialisation, its start, or later, with
// the error and DOS error it reports.
struct FailingVoiceDriver {
    uint16_t fail_function = 0;  // 3 initialise, 6 play, 0 none
    uint16_t error = 0;          // what function 14 reports once failed
    uint16_t dos_error = 0;
    bool error_after_music = false;
    bool failed = false;

    // The entry captures this object's address, so the driver must stay where it is, and alive,
    // until the machine has made its last call.
    void install(pc::Machine& machine) {
        const pc::FarPtr entry = machine.add_far_entry([this](pc::Registers& r) { call(r); });
        // An interrupt vector is a four-byte far pointer in low memory, so vector n lies at
        // address 4n.
        machine.memory().write_far(pc::LinearAddress{4u * pc::kVoiceDriverVector}, entry);
    }
    // The function number arrives in BX and the result goes back in AX, where 0 is success. The
    // chosen function fails at once with the error; function 14 reports it again afterwards, with
    // the DOS error in DX.
    void call(pc::Registers& r) {
        const uint16_t function = r.bx;
        if (function == fail_function) {
            failed = true;
            r.ax = error;
            return;
        }
        // The pause itself still succeeds and returns 0. The error shows up when function 14 is
        // next asked.
        if (function == 10 && error_after_music) failed = true;  // the pause, at the music
        if (function == 14) {
            r.ax = failed ? error : 0;
            r.dx = failed ? dos_error : 0;
            return;
        }
        r.ax = 0;
    }
};

TEST_F(IntroTest, DriverErrorsTwoAndSixPrintOneLineAndOthersTwo) {
    struct Case {
        const char* what;
        FailingVoiceDriver driver;
        std::string expected;
    };
    // The driver's values are the failing function, its error, the DOS error and whether it fails
    // at the music. For errors 2 and 6 the DOS error is 9 or 0 and must not appear. Numbers are
    // padded to two places. In the last case the two error lines take the place of the first
    // closing line.
    const std::vector<Case> cases = {
        {"opening fails with 2", {3, 2, 9}, credits() + "Driver error =  2\n"},
        {"opening fails with 6", {3, 6, 9}, credits() + "Driver error =  6\n"},
        {"opening fails with 3", {3, 3, 5}, credits() + "Driver error =  3\nDOS error =  5\n"},
        {"the start fails with 6", {6, 6, 0}, credits() + "Driver error =  6\n"},
        {"the start fails with 12", {6, 12, 30}, credits() + "Driver error = 12\nDOS error = 30\n"},
        {"an error after the music", {0, 5, 0, true},
         credits() + "Driver error =  5\nDOS error =  0\n" + kClosingMadeIn + "\n" + kClosingAddress +
             "\n" + kClosingRights + "\n"},
    };
    // Taken by value because a run changes the driver's failed flag and needs a driver that can be
    // modified. The copy lives to the end of the pass, past the recording that calls it.
    for (Case c : cases) {
        const Recording r = record({"anim.fli", "music.cmf", "voice.voc"}, {},
                                   [&](pc::Machine& m) { c.driver.install(m); });
        EXPECT_EQ(r.console, c.expected) << c.what;
    }
}

TEST_F(IntroTest, AFileThatIsNoVoiceIsTheDriversErrorWithItsDosError) {
    write("notvoice.voc", Bytes(100, 'x'));
    const Recording r = record({"anim.fli", "music.cmf", "notvoice.voc"});
    // The driver's own table: 4, a file that is not a voice file, with no DOS error.
    EXPECT_EQ(r.console, credits() + "Driver error =  4\nDOS error =  0\n");
}

TEST_F(IntroTest, AMissingVoiceFileStopsBeforeTheMusic) {
    const Recording r = record({"anim.fli", "music.cmf", "nothere.voc"});
    EXPECT_EQ(r.console, credits() + "Open nothere.voc file error\n");
    // Mode 13h never appears, so neither the animation nor the music's part of the run was
    // reached.
    for (const auto& row : r.timeline) EXPECT_NE(row[1], "13");
}

TEST_F(IntroTest, AMissingMusicFileRunsOnIntoTheClosingLines) {
    const Recording r = record({"anim.fli", "nothere.cmf", "voice.voc"});
    // The message has no newline of its own, so the first closing line follows on the same screen
    // line.
    EXPECT_EQ(r.console, credits() + "Error in openning nothere.cmf." + closing());
}

TEST_F(IntroTest, AMissingAnimationIsReportedUntilTheMusicEnds) {
    const Recording r = record({"nothere.fli", "music.cmf", "voice.voc"});
    const std::string tail = closing();
    // Guards the lengths subtracted below, which are unsigned and would wrap if the console held
    // less than the credits and the closing lines.
    ASSERT_GE(r.console.size(), credits().size() + tail.size());
    EXPECT_EQ(r.console.substr(0, credits().size()), credits());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    const std::string middle =
        r.console.substr(credits().size(), r.console.size() - credits().size() - tail.size());
    // Two mode sets of about 10 ms a pass: some 75 passes in 1.5 s.
    EXPECT_GE(count(middle, "Can't find file\n"), 20u);
    // If the copies of the line fill the whole middle, nothing else was printed there: 75 passes
    // would be 75 * 16 = 1,200 characters.
    EXPECT_EQ(count(middle, "Can't find file\n") * std::string("Can't find file\n").size(), middle.size());
}

TEST_F(IntroTest, AnAdapterWithoutMode13hRepeatsItsLineUntilTheMusicEnds) {
    pc::MachineConfig config;
    config.mode13h = false;
    const Recording r = record({"anim.fli", "music.cmf", "voice.voc"}, config);
    const std::string line = "Not a vga/mcga display\n";
    const std::string middle = r.console.substr(
        credits().size(), r.console.size() - credits().size() - closing().size());
    EXPECT_GE(count(middle, line), 20u);
    // As with a missing animation, the copies of the line must account for the whole middle part.
    EXPECT_EQ(count(middle, line) * line.size(), middle.size());
    EXPECT_EQ(r.console.substr(r.console.size() - closing().size()), closing());
}

TEST_F(IntroTest, MusicFilesTheDriverCannotPlayAreRefusedBeforeAnythingStarts) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes huge = cmf_file(silent_music(1));
    // One byte more than 65,536, the smallest size that is too long.
    huge.resize(65'537, 0);
    Bytes music_outside = cmf_file(silent_music(1));
    // Bytes 8 and 9 hold the music's offset, low byte first, so it becomes 0x7FFF = 32,767, beyond
    // the end of this short file.
    music_outside[8] = 0xFF;
    music_outside[9] = 0x7F;
    const std::vector<Case> cases = {
        {"longer than 64 KB", huge},
        {"too short for its header", Bytes(20, 0)},
        {"tick rate 0", cmf_file(silent_music(1), 0)},
        {"tick rate 18", cmf_file(silent_music(1), 18)},
        {"negative tick rate", cmf_file(silent_music(1), -96)},
        {"music outside the file", music_outside},
    };
    for (const Case& c : cases) {
        write("bad.cmf", c.file);
        const Recording r = record({"anim.fli", "bad.cmf", "voice.voc"});
        // A refused file does not stop the program, which goes on to its closing lines.
        EXPECT_EQ(r.console, credits() + "Load file error.\n" + closing()) << c.what;
    }
}

// When the music status first took a value, and when the mode left 13h last.
struct MusicTimes {
    std::map<std::string, double> status;
    double mode13_off = -1;
};

MusicTimes music_times(const Recording& r) {
    MusicTimes t;
    for (std::size_t i = 1; i < r.timeline.size(); ++i) {
        const auto& row = r.timeline[i];
        // The status is 0000 before the music starts as well, so that value is taken only after
        // 00FF has been seen and then marks the music's end. For the others the first row showing
        // them counts.
        if (!t.status.count(row[3]) && (row[3] != "0000" || t.status.count("00FF"))) t.status[row[3]] = ms_of(row[0]);
        if (i > 1 && row[1] != "13" && r.timeline[i - 1][1] == "13") t.mode13_off = ms_of(row[0]);
    }
    return t;
}

TEST_F(IntroTest, MusicCutShortEndsWhereItsFileEnds) {
    // Markers 5, 6 and 7 at ticks 1, 49 and 177, the end 48 ticks later.
    const Bytes whole = cmf_file({0x00, 0xB0, 0x66, 0x05, 0x30, 0xB0, 0x66, 0x06, 0x81, 0x00, 0xB0, 0x66, 0x07,
                                  0x30, 0xFF, 0x2F, 0x00});
    write("whole.cmf", whole);
    const MusicTimes full = music_times(record({"anim.fli", "whole.cmf", "voice.voc"}));
    // The five are 00FF, the three markers and the closing 0000. The cases below look up their
    // times, so they must be there.
    ASSERT_EQ(full.status.size(), 5u);
    struct Case {
        const char* what;
        std::size_t cut;      // bytes taken off the end
        Bytes added;          // then these put on
        // The last marker the timeline shows: one on the music's last tick gives
        // way to the end at once.
        std::string last;
        std::string end_at;   // the end comes when this status came in the whole file
    };
    // Taking 4 bytes off removes the last delta and the end event, so the music stops on marker
    // 7's tick and 6 is the last one seen. Taking off 3 leaves the delta, whose 48 ticks still
    // pass, and the end comes where it does in the whole file. Taking off 8 leaves half of the
    // two-byte delta, so the music stops at marker 6.
    const std::vector<Case> cases = {
        {"at an event boundary", 4, {}, "0006", "0007"},
        {"after the last delta", 3, {}, "0007", "0000"},
        {"after a controller's number", 5, {}, "0006", "0007"},
        {"after a status byte", 6, {}, "0006", "0007"},
        {"inside a delta", 8, {}, "0005", "0006"},
        {"in a meta event whose length runs past the end", 4, {0x00, 0xFF, 0x01, 0x10, 'a', 'b'}, "0006", "0007"},
        {"in a system exclusive", 4, {0x00, 0xF0, 0x01}, "0006", "0007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.cut));
        file.insert(file.end(), c.added.begin(), c.added.end());
        write("cut.cmf", file);
        const Recording r = record({"anim.fli", "cut.cmf", "voice.voc"});
        EXPECT_EQ(r.console, credits() + closing());
        const MusicTimes t = music_times(r);
        ASSERT_TRUE(t.status.count("0000"));
        std::string last;
        for (const auto& [value, ms] : t.status) {
            // The values are hex strings of equal width, so comparing them as text orders them as
            // numbers. The markers rise through the file, and the highest is the last.
            if (value != "0000" && value != "00FF" && value > last) last = value;
        }
        EXPECT_EQ(last, c.last);
        // Times from two separate runs can be compared directly because both runs are on virtual
        // time and have the same start.
        EXPECT_NEAR(t.status.at("0000"), full.status.at(c.end_at), 0.5);
        // The animation leaves mode 13h within one frame delay of the music's end.
        EXPECT_GE(t.mode13_off, t.status.at("0000"));
        EXPECT_LE(t.mode13_off - t.status.at("0000"), 2 * 65 * 256 * 1000.0 / 1'193'182);
    }
}

TEST_F(IntroTest, AMusicFileWithoutInstrumentsPlaysOnTheDefaults) {
    write("plain.cmf", cmf_file(silent_music(0.5), 96, false));
    EXPECT_EQ(record({"anim.fli", "plain.cmf", "voice.voc"}).console, credits() + closing());
}

TEST_F(IntroTest, TheSameInputsGiveTheSameRecording) {
    const Recording a = record({"anim.fli", "music.cmf", "voice.voc"});
    const Recording b = record({"anim.fli", "music.cmf", "voice.voc"});
    ASSERT_FALSE(a.files.empty());
    EXPECT_EQ(a.files.size(), b.files.size());
    // Equal file counts, together with each of the first run's names being found in the second,
    // mean that the two sets of names are the same.
    for (const auto& [name, bytes] : a.files) {
        ASSERT_TRUE(b.files.count(name)) << name;
        EXPECT_TRUE(bytes == b.files.at(name)) << name;
    }
    // Frames were recorded: the credits, the animation's pictures, the closing screen.
    const auto frames = std::count_if(a.files.begin(), a.files.end(),
                                      [](const auto& f) { return f.first.rfind("frames/", 0) == 0; });
    EXPECT_GE(frames, 4);
}

}  // namespace

namespace {

// Where there are no threads the chip renders in place: the same sound, sample for
// sample, and the same everything else.
TEST_F(IntroTest, TheChipInPlaceGivesTheSameRecordingAsOnItsOwnThread) {
    // Selects instrument 0 on channel 0 and strikes note 0x3C at full velocity, both at tick 0.
    test_support::Bytes music = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x7F};
    for (const uint8_t note : {0x3C, 0x40, 0x43}) {
        const test_support::Bytes held = test_support::cmf_delta(40);
        music.insert(music.end(), held.begin(), held.end());
        // After 40 ticks a note is released and, on the same tick, the one four semitones higher
        // is struck: 0x3C gives way to 0x40.
        music.insert(music.end(), {0x80, note, 0x00, 0x00, 0x90, uint8_t(note + 4), 0x70});
    }
    music.insert(music.end(), {0x30, 0x80, 0x47, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    write("notes.cmf", cmf_file(music));
    pc::MachineConfig in_place;
    in_place.sound.chip_thread = false;
    const Recording threaded = record({"anim.fli", "notes.cmf", "voice.voc"});
    const Recording alone = record({"anim.fli", "notes.cmf", "voice.voc"}, in_place);
    ASSERT_FALSE(threaded.audio.empty());
    // Two silent recordings would also be equal, so the notes must first be heard. The emptiness
    // check above it is needed because max_element of an empty range cannot be dereferenced.
    EXPECT_GT(*std::max_element(threaded.audio.begin(), threaded.audio.end()), 1000);
    EXPECT_TRUE(threaded.audio == alone.audio);
    EXPECT_EQ(threaded.files.size(), alone.files.size());
    for (const auto& [name, bytes] : threaded.files) {
        ASSERT_TRUE(alone.files.count(name)) << name;
        EXPECT_TRUE(bytes == alone.files.at(name)) << name;
    }
}

}  // namespace
