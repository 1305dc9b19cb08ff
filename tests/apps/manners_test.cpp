// The three programs as people expect them, beside ffmpeg, sox and the rest: an
// output that is there is replaced only with -y, a folder of frames holds one run's
// frames, "-" is standard input or output wherever a file goes, --json output that
// holds its schema, words that say what is wrong, and a progress line on a
// terminal that -q silences, with a closing line that says what was written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files/png_writer.h"
#include "tests/support/bytes.h"
#include "tests/support/cmf_builder.h"
#include "tests/support/flc_builder.h"
#include "tests/support/fli_clip.h"
#include "tests/support/files.h"
#include "tests/support/intro_sounds.h"
#include "tests/support/json_schema.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::Bytes;

const std::string kFli = FLI_PATH;
const std::string kSbplay = SBPLAY_PATH;
const std::string kKolbrand = KOLBRAND_PATH;

flitest::Clip clip_of(int frames) {
    flitest::Clip clip;
    for (int i = 0; i < frames; ++i) {
        clip.images.push_back(flitest::pattern(i));
        clip.colours.push_back(flitest::colours(i / 2));
    }
    return clip;
}

// Music of 3 s at 96 ticks a second with markers 1 at 1 s and 2 at 2 s, its title,
// composer and remarks in its header.
Bytes marked_tune() {
    test_support::Cmf cmf;
    cmf.instruments.push_back({0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x55, 0x55, 0x00, 0x00, 0x0E});
    cmf.channels_in_use[0] = 1;
    cmf.music = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x45, 0x7F, 0x60, 0xB0, 0x66, 0x01, 0x60, 0xB0,
                 0x66, 0x02, 0x60, 0x80, 0x45, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    Bytes tune = test_support::cmf_file(cmf);
    const auto text_at = [&](std::size_t field, const std::string& text) {
        test_support::poke16(tune, field, uint16_t(tune.size()));
        tune.insert(tune.end(), text.begin(), text.end());
        tune.push_back(0);
    };
    text_at(0x0E, "A Tune");
    text_at(0x10, "Some One");
    text_at(0x12, "For the tests");
    return tune;
}

// A voice: half a second of sound at 10 kHz, marker 7, a tenth of a second of
// silence, marker 8, a fifth of a second more sound.
Bytes marked_voice() {
    // Time constant 156: 10,000 samples a second; then the packing, then the data.
    const auto sound = [](std::size_t samples, uint8_t value) {
        std::vector<uint8_t> body(2 + samples, value);
        body[0] = 156;
        body[1] = pc::voc::kPackPcm8;
        return body;
    };
    test_support::VocFile voc;
    voc.block(pc::voc::kSound, sound(5000, 0x90)).marker(7).silence(999, 156).marker(8);
    voc.block(pc::voc::kSound, sound(2000, 0x70)).end();
    return voc.bytes;
}

class Manners : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = write("clip.fli", flitest::clip_file(clip_of(3), 5));
        long_clip_ = write("long.fli", flitest::clip_file(clip_of(30), 5));
        ASSERT_TRUE(host::write_indexed_png(path("image.png"), 320, 200, flitest::pattern(1),
                                            std::vector<uint8_t>(768, 40)));
        voice_ = write("voice.voc", marked_voice());
        tune_ = write("tune.cmf", marked_tune());
    }
    std::string write(const std::string& name, const Bytes& bytes) { return temp_.write(name, bytes).string(); }
    std::string write(const std::string& name, const std::string& text) {
        return write(name, Bytes(text.begin(), text.end()));
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string read(const std::string& name) const { return testproc::read_file(path(name)); }
    static testproc::Result run(std::vector<std::string> args, const testproc::Options& o = {}) {
        testproc::Options options = o;
        options.unset_env.insert(options.unset_env.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
        return testproc::run(args, options);
    }
    // A shell line with the test's files at hand: $FLI, $SBPLAY and the folder as $DIR.
    testproc::Result shell(const std::string& line) const {
        return testproc::run({"/bin/sh", "-c", "cd \"$DIR\" && " + line},
                             {{"DIR=" + dir_.string(), "FLI=" + kFli, "SBPLAY=" + kSbplay}});
    }
    std::vector<std::string> files_in(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path(folder))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const test_support::TempDir temp_{"manners"};
    const fs::path dir_ = temp_.path();
    std::string clip_, long_clip_, voice_, tune_;
};

// --- outputs are never lost or mixed

TEST_F(Manners, AnOutputThatIsThereIsReplacedOnlyWithYes) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{kFli, "convert", clip_, path("out.gif")}, "out.gif"},
        {{kFli, "convert", clip_, path("out.fli")}, "out.fli"},
        {{kFli, "encode", path("out.fli"), path("image.png")}, "out.fli"},
        {{kFli, "convert", clip_, path("out.flc")}, "out.flc"},
        {{kFli, "frames", clip_, "--raw", path("out.rgb")}, "out.rgb"},
        {{kFli, "frames", clip_, "--sheet", path("sheet.png")}, "sheet.png"},
        {{kSbplay, voice_, "--wav", path("out.wav")}, "out.wav"},
        {{kSbplay, tune_, "--wav", "/dev/null", "--vgm", path("out.vgm")}, "out.vgm"},
        {{kSbplay, voice_, "--picture", path("sound.png")}, "sound.png"},
        {{kSbplay, voice_, "--labels", path("labels.txt")}, "labels.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.output);
        write(c.output, "old");
        const testproc::Result refused = run(c.args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(path(c.output) + ": it is there already (-y replaces it)"), std::string::npos)
            << refused.err;
        EXPECT_EQ(read(c.output), "old");
        std::vector<std::string> yes = c.args;
        yes.push_back("-y");
        const testproc::Result replaced = run(yes);
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        EXPECT_NE(read(c.output), "old");
    }
    // A device is written as it stands, -y or not.
    EXPECT_EQ(run({kFli, "convert", clip_, "/dev/null", "--to", "gif"}).status, 0);
    EXPECT_EQ(run({kSbplay, voice_, "--wav", "/dev/null"}).status, 0);
    EXPECT_EQ(test_support::working_files(dir_), std::vector<fs::path>{});
}

// Frames of one file never mix with another's: a folder that holds frames is
// refused, and -y replaces them all, touching nothing else. fli frames and fli
// convert to a folder keep one rule: the frames of one loop, without the ring frame.
TEST_F(Manners, AFolderOfFramesHoldsOneRunsFramesAndNothingElse) {
    ASSERT_EQ(run({kFli, "frames", long_clip_, path("out")}).status, 0);
    EXPECT_EQ(files_in("out").size(), 30u);
    write("out/notes.txt", "mine");
    write("out/frame-12.png", "not one of ours");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kFli, "frames", clip_, path("out")}, {kFli, "convert", clip_, path("out/")}}) {
        SCOPED_TRACE(args[1]);
        const testproc::Result refused = run(args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(": it holds frames already (30 of them; -y replaces them)"), std::string::npos)
            << refused.err;
        EXPECT_EQ(files_in("out").size(), 32u);
    }
    ASSERT_EQ(run({kFli, "frames", clip_, path("out"), "-y"}).status, 0);
    const std::vector<std::string> three = {"frame-0001.png", "frame-0002.png", "frame-0003.png", "frame-12.png",
                                            "notes.txt"};
    EXPECT_EQ(files_in("out"), three);
    EXPECT_EQ(read("out/notes.txt"), "mine");
    ASSERT_EQ(run({kFli, "convert", clip_, path("converted/")}).status, 0);
    for (const char* frame : {"frame-0001.png", "frame-0002.png", "frame-0003.png"}) {
        EXPECT_TRUE(read(std::string("out/") + frame) == read(std::string("converted/") + frame)) << frame;
    }
    EXPECT_EQ(files_in("converted").size(), 3u);
}

TEST_F(Manners, SbplayWritesTheKindItsOptionAndTheNameSay) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--wav", path("out.mp3")}, 1, path("out.mp3") + ": --wav writes wav files only: give a name that ends in .wav"},
        {{"--wav", path("out")}, 1, "--wav writes wav files only"},
        {{"--wav", "/dev/null", "--vgm", path("out.wav")}, 1, "--vgm writes vgm files only"},
        {{"--wav", "-", "--vgm", "-"}, 2, "sbplay: --wav and --vgm cannot both be standard output"},
        {{"--wav", path("OUT.WAV")}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {kSbplay, voice_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testproc::Result r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(path("out.mp3")));
    EXPECT_FALSE(fs::exists(path("out")));
}

// --- "-" is standard input or output

TEST_F(Manners, DashIsStandardInputAndOutputWhereverAFileGoes) {
    ASSERT_EQ(run({kFli, "convert", clip_, path("clip.gif")}).status, 0);
    ASSERT_EQ(run({kFli, "convert", clip_, path("again.fli")}).status, 0);
    ASSERT_EQ(run({kFli, "convert", clip_, path("clip.flc")}).status, 0);
    ASSERT_EQ(run({kFli, "encode", path("image.fli"), path("image.png")}).status, 0);
    ASSERT_EQ(run({kFli, "frames", clip_, "--raw", path("clip.rgb"), "--ring"}).status, 0);
    ASSERT_EQ(run({kFli, "frames", clip_, "--sheet", path("sheet.png")}).status, 0);
    ASSERT_EQ(run({kSbplay, voice_, "--picture", path("sound.png"), "--labels", path("labels.txt")}).status, 0);
    struct Case {
        std::string line;     // a shell line whose standard output is compared
        std::string same_as;  // with this file
    };
    const std::vector<Case> cases = {
        {"cat clip.fli | \"$FLI\" convert - - --to gif", "clip.gif"},
        {"cat clip.gif | \"$FLI\" convert - - --to fli", "again.fli"},  // the GIF's frames are the FLI's
        {"cat clip.fli | \"$FLI\" convert - - --to flc", "clip.flc"},
        {"\"$FLI\" convert clip.fli -", "again.fli"},  // an FLI when nothing else is asked for
        {"cat image.png | \"$FLI\" encode - -", "image.fli"},
        {"cat clip.fli | \"$FLI\" frames - --raw - --ring", "clip.rgb"},
        {"\"$FLI\" frames clip.fli --sheet -", "sheet.png"},
        {"\"$SBPLAY\" voice.voc --picture -", "sound.png"},
        {"\"$SBPLAY\" voice.voc --labels -", "labels.txt"},
    };
    for (const Case& c : cases) {
        const testproc::Result r = shell(c.line);
        EXPECT_EQ(r.status, 0) << c.line << ": " << r.err;
        const std::string want = read(c.same_as);
        EXPECT_TRUE(r.out == want) << c.line << ": " << r.out.size() << " bytes, not " << want.size();
    }
    // What standard output carries keeps the closing line off it.
    const testproc::Result gif = shell("\"$FLI\" convert clip.fli - --to gif > piped.gif");
    EXPECT_EQ(gif.err, "standard output: 3 frames as GIF, 0.21 s a loop\n");
    EXPECT_EQ(shell("cat clip.fli | \"$FLI\" frames - piped").status, 0);
    EXPECT_EQ(files_in("piped").size(), 3u);
    const testproc::Result folder = shell("\"$FLI\" convert clip.fli - --to png");
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("a folder of PNGs cannot go to standard output"), std::string::npos) << folder.err;
    // Played from standard input, and what is no FLIC there named as "-".
    const testproc::Result played = shell("cat clip.fli | \"$FLI\" play - --headless --once");
    EXPECT_EQ(played.status, 0) << played.err;
    const testproc::Result garbage = shell("cat image.png | \"$FLI\" play - --headless --once");
    EXPECT_EQ(garbage.status, 1);
    EXPECT_EQ(garbage.err.rfind("fli: -: ", 0), 0u) << garbage.err;

    // A voice from standard input to a WAV on standard output: into a file, the
    // WAV a name gets; into a pipe, its samples under a header that cannot be gone
    // back to, whose sizes say "to the end". The markers go to standard error then.
    ASSERT_EQ(run({kSbplay, voice_, "--wav", path("voice.wav")}).status, 0);
    const std::string file = read("voice.wav");
    const testproc::Result to_file = shell("cat voice.voc | \"$SBPLAY\" - --wav -");
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_TRUE(to_file.out == file);
    const testproc::Result piped = shell("cat voice.voc | \"$SBPLAY\" - --wav - | cat");
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(piped.out.size(), file.size());
    EXPECT_TRUE(piped.out.compare(44, std::string::npos, file, 44) == 0);
    EXPECT_EQ(test_support::le32(piped.out, 40), 0xFFFFFFFFu - 44);
    // 0.7 s of sound and 0.1 s of silence, at the card's 49,716 Hz.
    EXPECT_NE(piped.err.find("marker 7 at 0:00.500\nmarker 8 at 0:00.600\n"), std::string::npos) << piped.err;
    EXPECT_NE(piped.err.find("standard output: 0:00.800 of 16-bit mono at 49716 Hz (39773 samples)"),
              std::string::npos)
        << piped.err;
    if (!testproc::find_program("sox").empty()) {
        const testproc::Result sox = shell("\"$SBPLAY\" voice.voc --wav - -q | sox -t wav - -n stat");
        EXPECT_NE(sox.err.find("Samples read:             39773\n"), std::string::npos) << sox.err;
    }
    const testproc::Result empty = shell("\"$SBPLAY\" - --wav /dev/null < /dev/null");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("sbplay: -: neither a CMF music file, a VOC voice file nor a VGM file"),
              std::string::npos)
        << empty.err;
}

TEST_F(Manners, AnMp4OnStandardOutputIsWholeAsItStreams) {
    if (testproc::find_program("ffmpeg").empty() || testproc::find_program("ffprobe").empty()) {
        GTEST_SKIP() << "video needs ffmpeg";
    }
    const testproc::Result r = shell(
        "\"$FLI\" convert long.fli - --to mp4 | ffprobe -v error -count_frames -select_streams v:0 "
        "-show_entries stream=nb_read_frames -of csv=p=0 -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "30\n") << r.err;
}

// --- machine-readable, and words people understand

TEST_F(Manners, FliInfoAsJsonHoldsItsSchemaAndTheListing) {
    const test_support::flc::Picture picture = test_support::flc::noise(33, 7, 1);
    const std::string flc = write(
        "clip.flc",
        test_support::flc::file(33, 7, 1,
                                {test_support::frame({test_support::chunk(test_support::flc::kBrun,
                                                                          test_support::flc::brun_body(picture))}),
                                 test_support::frame({})},
                                {}));
    const std::string other = write("photo.fli", "\x89PNG\r\n\x1a\n and the rest");
    const testproc::Result r = run({kFli, "info", "--json", clip_, flc, path("missing.fli"), other});
    EXPECT_EQ(r.status, 1);  // two of them cannot be listed
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(test_support::schema_failures(test_support::schema_file("fli-info.schema.json"), doc),
              std::vector<std::string>{});
    ASSERT_EQ(doc.size(), 4u);
    const Json& fli = doc[0];
    EXPECT_EQ(fli["file"], clip_);
    EXPECT_EQ(fli["reader"], "library");
    EXPECT_EQ(fli["header"]["frames"], 3);
    EXPECT_EQ(fli["header"]["speed"], 5);
    // The player's pace at speed 5: 1,193,182 / (5 x 65 x 256) frames a second.
    EXPECT_EQ(fli["pace"]["frames_per_second"], Json({{"numerator", 596591}, {"denominator", 41600}}));
    EXPECT_NEAR(fli["pace"]["frames_per_second_decimal"].get<double>(), 14.3411, 1e-4);
    EXPECT_NEAR(fli["pace"]["duration_seconds"].get<double>(), 3 * 41600.0 / 596591, 1e-9);
    EXPECT_EQ(fli["frame_count"], 3);
    EXPECT_EQ(fli["ring_frame"], true);
    ASSERT_EQ(fli["frames"].size(), 4u);
    EXPECT_EQ(fli["frames"][3]["ring"], true);
    EXPECT_EQ(fli["frames"][0]["chunks"][0]["name"], "FLI_COLOR");
    EXPECT_EQ(fli["frames"][0]["offset"], 128);
    EXPECT_EQ(fli["verdict"], Json({{"plays", true}, {"text", "plays through its ring frame"}}));
    EXPECT_EQ(doc[1]["kind"], "FLC (AF12)");
    EXPECT_EQ(doc[1]["header"]["width"], 33);
    EXPECT_EQ(doc[1]["frames"][0]["chunks"][0]["name"], "BRUN");
    EXPECT_EQ(doc[2]["error"], "Can't find file: No such file or directory");
    EXPECT_EQ(doc[3]["error"].get<std::string>().rfind("not an FLI or FLC file", 0), 0u);
    // The same listing from standard input, by the name "-".
    const testproc::Result piped = shell("cat clip.fli | \"$FLI\" info --json -");
    Json same = Json::parse(piped.out);
    same[0]["file"] = clip_;
    EXPECT_EQ(same[0], fli);
}

TEST_F(Manners, SbplayInfoSaysWhatAFileHoldsAsItPlays) {
    const Json schema = test_support::schema_file("sbplay-info.schema.json");
    const testproc::Result music = run({kSbplay, "--info", "--json", tune_});
    ASSERT_EQ(music.status, 0) << music.err;
    const Json cmf = Json::parse(music.out);
    EXPECT_EQ(test_support::schema_failures(schema, cmf), std::vector<std::string>{});
    EXPECT_EQ(cmf["kind"], "CMF");
    EXPECT_EQ(cmf["title"], "A Tune");
    EXPECT_EQ(cmf["composer"], "Some One");
    EXPECT_EQ(cmf["remarks"], "For the tests");
    EXPECT_EQ(cmf["ticks_per_second"], 96);
    EXPECT_EQ(cmf["channels_in_use"], Json::array({0}));
    EXPECT_EQ(cmf["instruments"].size(), 1u);
    EXPECT_NEAR(cmf["length_seconds"].get<double>(), 3.0, 0.02);
    // Its markers where playing it finds them.
    const testproc::Result played = run({kSbplay, tune_, "--wav", "/dev/null", "-q"});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.out, "marker 1 at 0:01.010\nmarker 2 at 0:02.010\n");
    ASSERT_EQ(cmf["markers"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cmf["markers"][i]["value"], i + 1);
        EXPECT_NEAR(cmf["markers"][i]["seconds"].get<double>(), 1.01 + i, 0.002);
    }

    const testproc::Result voice = run({kSbplay, "--info", "--json", voice_});
    ASSERT_EQ(voice.status, 0) << voice.err;
    const Json voc = Json::parse(voice.out);
    EXPECT_EQ(test_support::schema_failures(schema, voc), std::vector<std::string>{});
    EXPECT_EQ(voc["rates_hz"], Json::array({10000}));
    EXPECT_EQ(voc["packings"], Json::array({"8-bit PCM"}));
    EXPECT_EQ(voc["markers"], Json::parse(R"([{"value": 7, "seconds": 0.5}, {"value": 8, "seconds": 0.6}])"));
    EXPECT_NEAR(voc["length_seconds"].get<double>(), 0.8, 1e-9);
    ASSERT_EQ(voc["blocks"].size(), 6u);
    EXPECT_EQ(voc["blocks"][0]["samples"], 5000);  // its length less the time constant and the packing
    EXPECT_EQ(voc["blocks"][2]["name"], "silence");

    // A VGM that sbplay wrote, and the words without --json.
    ASSERT_EQ(run({kSbplay, tune_, "--wav", "/dev/null", "--vgm", path("tune.vgm")}).status, 0);
    const Json vgm = Json::parse(run({kSbplay, "--info", "--json", path("tune.vgm")}).out);
    EXPECT_EQ(test_support::schema_failures(schema, vgm), std::vector<std::string>{});
    EXPECT_EQ(vgm["kind"], "VGM");
    const testproc::Result text = run({kSbplay, "--info", tune_});
    EXPECT_NE(text.out.find("title             A Tune\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("marker            2 at 2.010 s\n"), std::string::npos) << text.out;
    const testproc::Result other = run({kSbplay, "--info", "--json", clip_});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(test_support::schema_failures(schema, Json::parse(other.out)), std::vector<std::string>{});
    EXPECT_NE(other.err.find("neither a CMF music file, a VOC voice file nor a VGM file"), std::string::npos);
}

TEST_F(Manners, MistakesAreSaidInWordsAfterTheProgramsName) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // how standard error starts
    };
    const std::vector<Case> cases = {
        {{kFli, "inf", clip_}, 2,
         "fli: unknown command 'inf': the commands are info, frames, play, encode or convert\n"},
        {{kFli}, 2, "fli: a command is needed: info, frames, play, encode or convert\n"},
        {{kFli, "convert", clip_}, 2, "fli: OUT is required\n"},
        {{kFli, "convert", "--to", "bmp", clip_, "x"}, 2, "fli: --to: bmp not in {"},
        {{kSbplay, "--irq", "9", voice_}, 2, "sbplay: --irq: 9 not in {"},
        {{kSbplay, "--json", voice_}, 2, "sbplay: --json requires --info\n"},
        {{kKolbrand, "--scale", "99", "a", "b", "c"}, 2, "kolbrand: --scale: Value 99 not in range"},
    };
    for (const Case& c : cases) {
        const testproc::Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The intro says on its own console what it cannot open, as it always did; the
// launcher names every such file on standard error too, with why, and the intro
// runs on as ever.
TEST_F(Manners, KolbrandNamesTheFilesItCannotReadAndPointsToHelp) {
    fs::create_directories(path("folder.cmf"));
    const testproc::Result r = run({kKolbrand, "--headless", path("gone.fli"), path("folder.cmf"), voice_});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("kolbrand: missing or unreadable: " + path("gone.fli") + " (No such file or directory), " +
                         path("folder.cmf") + " (it is a folder, not a file)\n"),
              std::string::npos)
        << r.err;
    // The intro's own line, with the name as its DOS sees it (a drive of the folder,
    // or of the file's own, as the path's length allows).
    const size_t said = r.out.find("Error in openning ");
    ASSERT_NE(said, std::string::npos) << r.out;
    const std::string line = r.out.substr(said, r.out.find('\n', said) - said);
    EXPECT_NE(line.find("folder.cmf"), std::string::npos) << line;
    const testproc::Result none = run({kKolbrand, "--headless"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.err.find("kolbrand: the intro needs three files, ANIM MUSIC VOICE (or --demo); see kolbrand --help\n"),
              std::string::npos)
        << none.err;
    EXPECT_NE(none.out.find("To start type: KOLBRAND.EXE"), std::string::npos);  // its banner, as ever
}

// --- feedback on long work

// On a terminal the long commands draw a progress line in place, then take it off
// and say what they wrote; -q leaves the terminal alone.
TEST_F(Manners, LongWorkShowsWhereItIsOnATerminal) {
    struct Case {
        std::vector<std::string> args;
        std::string progress;  // the line drawn, as far as it is sure
        std::string summary;
    };
    ASSERT_EQ(run({kFli, "frames", long_clip_, path("pngs")}).status, 0);
    std::vector<std::string> encode = {kFli, "encode", path("encoded.fli")};
    for (const std::string& png : files_in("pngs")) encode.push_back(path("pngs/" + png));
    const std::vector<Case> cases = {
        {{kFli, "convert", long_clip_, path("long.gif")}, "\r\033[Kfli convert: reading 1/30",
         path("long.gif") + ": 30 frames as GIF, 2.09 s a loop, "},
        {encode, "\r\033[Kfli encode: reading 1/30", path("encoded.fli") + ": 30 frames, speed "},
        {{kFli, "frames", long_clip_, path("frames")}, "\r\033[Kfli frames: frame 1/30",
         path("frames") + ": 30 frames of 320x200 as PNG (frame-0001.png to frame-0030.png), "},
        {{kSbplay, tune_, "--wav", path("tune.wav")}, "\r\033[Ksbplay: rendering 0:00/0:03",
         path("tune.wav") + ": 0:03."},
        {{kKolbrand, "--record", path("rec"), "--max-seconds", "2", clip_, tune_, voice_},
         "\r\033[Kkolbrand: recording 0:00/0:02", path("rec") + ": 2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const testproc::Result shown = testproc::run_on_terminal(c.args, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
        EXPECT_EQ(shown.status, 0) << shown.out;
        EXPECT_NE(shown.out.find(c.progress), std::string::npos) << shown.out;
        // Taken off before the closing line, which says what was written on a line of
        // its own.
        const std::size_t summary = shown.out.find(c.summary);
        ASSERT_NE(summary, std::string::npos) << shown.out;
        EXPECT_TRUE(shown.out.compare(summary - 4, 4, "\r\033[K") == 0 || shown.out[summary - 1] == '\n')
            << shown.out;
        EXPECT_EQ(shown.out.find("\033[K", summary), std::string::npos) << shown.out;
        // Before the names: kolbrand hands what follows them to the intro.
        std::vector<std::string> quiet = c.args;
        quiet.insert(quiet.begin() + (c.args[0] == kFli ? 2 : 1), {"-q", "-y"});
        const testproc::Result silent = testproc::run_on_terminal(quiet, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
        EXPECT_EQ(silent.status, 0) << silent.out;
        EXPECT_EQ(silent.out.find("\033[K"), std::string::npos) << silent.out;
        EXPECT_EQ(silent.out.find(c.summary), std::string::npos) << silent.out;
    }
    // The intro without a window, on the host's clock: where the music is of its
    // length (-q is kolbrand's as for --record above).
    const testproc::Result played =
        testproc::run_on_terminal({kKolbrand, "--headless", clip_, tune_, voice_}, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(played.status, 0) << played.out;
    EXPECT_NE(played.out.find("\r\033[Kkolbrand: playing 0:00/0:03"), std::string::npos) << played.out;
}

}  // namespace
