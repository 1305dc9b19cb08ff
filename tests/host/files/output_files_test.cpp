// Files the recorder and the tools write: made fresh beside their names and named
// once whole, so that a failure keeps the host's reason and leaves what was there; a
// link planted where one goes is replaced, never written through; a WAV's header
// counts its samples at every flush, so that what a killed process leaves is a whole
// file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "host/files/png_writer.h"
#include "host/files/wav_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class OutputFiles : public ::testing::Test {
protected:
    std::string read(const fs::path& p) { return test_support::read_text(p); }
    fs::path full(const std::string& name) {
        const fs::path p = dir_ / name;
        fs::create_symlink("/dev/full", p);
        return p;
    }

    const test_support::TempDir temp_{"output-files"};
    const fs::path& dir_ = temp_.path();
};

TEST_F(OutputFiles, FailuresKeepTheHostsReason) {
    host::OutputFile missing;
    EXPECT_FALSE(missing.open(dir_ / "no-such-folder" / "x"));
    EXPECT_NE(missing.error().text().find(std::strerror(ENOENT)), std::string::npos) << missing.error().text();

    host::OutputFile file;
    ASSERT_TRUE(file.open(full("console.txt")));
    file.write("a line\n");
    EXPECT_TRUE(file.ok());  // still in the buffer
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(file.error().text(), (dir_ / "console.txt").string() + ": " + std::strerror(ENOSPC));
    EXPECT_FALSE(file.close());

    host::WavWriter wav(full("audio.wav"), 49'716);
    const std::vector<int16_t> samples(100'000, 7);
    wav.write(samples);
    EXPECT_FALSE(wav.close());
    EXPECT_NE(wav.error().text().find(std::strerror(ENOSPC)), std::string::npos) << wav.error().text();
}

TEST_F(OutputFiles, APictureCutShortLeavesTheOneThatWasThere) {
    const std::vector<uint8_t> rgb(720 * 400 * 3, 0x55);
    const fs::path picture = dir_ / "00001234.png";
    test_support::write_bytes(picture, std::vector<uint8_t>{1, 2, 3});
    host::Error error;
    {
        const test_support::FileSizeLimit disk(1000);
        EXPECT_FALSE(host::write_rgb_png(picture, 720, 400, rgb, &error));
    }
    EXPECT_EQ(error.text(), picture.string() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(read(picture), std::string("\1\2\3", 3));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // nothing else
}

// A link planted where a picture goes (one of a folder of frames) is replaced by the
// picture; what it led to is never written.
TEST_F(OutputFiles, APlantedLinkIsReplacedNeverFollowed) {
    const std::vector<uint8_t> rgb(16 * 16 * 3, 0x55);
    const fs::path outside = dir_ / "outside.txt";
    test_support::write_bytes(outside, std::vector<uint8_t>{'k', 'e', 'e', 'p'});
    fs::create_directories(dir_ / "frames");
    const fs::path planted = dir_ / "frames" / "frame-0002.png";
    fs::create_symlink(outside, planted);
    ASSERT_TRUE(host::write_rgb_png(planted, 16, 16, rgb));
    EXPECT_EQ(read(outside), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
    EXPECT_EQ(read(planted).substr(1, 3), "PNG");
    fs::create_symlink("/dev/full", dir_ / "frames" / "frame-0003.png");
    EXPECT_TRUE(host::write_rgb_png(dir_ / "frames" / "frame-0003.png", 16, 16, rgb));
}

// A file named when closed is not there by its name until it is whole; its name
// may be as long as a folder takes, and many may be made for one name at once.
TEST_F(OutputFiles, AFileTakesItsNameOnlyWhenWhole) {
    const fs::path path = dir_ / "out.wav";
    test_support::write_bytes(path, std::vector<uint8_t>{9});
    {
        host::WavWriter wav(path, 49'716);
        wav.write(std::vector<int16_t>(5000, 3));
        ASSERT_TRUE(wav.flush());
        EXPECT_EQ(read(path), "\x09");
        ASSERT_TRUE(wav.close());
    }
    EXPECT_EQ(fs::file_size(path), 44u + 10'000u);
    {
        host::WavWriter dropped(path, 49'716);
        dropped.write(std::vector<int16_t>(5000, 3));
    }  // never closed: not whole
    EXPECT_EQ(fs::file_size(path), 44u + 10'000u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    const fs::path longest = dir_ / std::string(251, 'n');
    host::OutputFile a, b;
    ASSERT_TRUE(a.open(longest)) << a.error().text();
    ASSERT_TRUE(b.open(longest)) << b.error().text();
    a.write("first");
    b.write("second");
    EXPECT_TRUE(a.close());
    EXPECT_TRUE(b.close());
    EXPECT_EQ(read(longest), "second");
}

TEST_F(OutputFiles, AWavHeaderCountsTheSamplesAtEveryFlush) {
    const fs::path path = dir_ / "audio.wav";
    host::WavWriter wav(path, 49'716, host::OutputFile::Naming::at_once);
    const auto data_size = [&] {
        const std::string b = read(path);
        return std::pair{b.size() - 44, static_cast<std::size_t>(uint8_t(b[40]) | uint8_t(b[41]) << 8 |
                                                                 uint8_t(b[42]) << 16 | uint8_t(b[43]) << 24)};
    };
    std::vector<int16_t> samples(3000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
    for (int round = 1; round <= 3; ++round) {
        wav.write(samples);
        ASSERT_TRUE(wav.flush());
        const auto [there, counted] = data_size();
        EXPECT_EQ(there, round * 6000u);
        EXPECT_EQ(counted, there);
    }
    EXPECT_TRUE(wav.close());
    EXPECT_EQ(data_size().second, 18'000u);
}

}  // namespace

namespace {

// A file that is there is refused when asked, and so is one made meanwhile by
// another, at the moment the new one would take its name; a device never is.
TEST_F(OutputFiles, AnOutputThatIsThereIsReplacedOnlyWhenAsked) {
    using Existing = host::NewFile::Existing;
    std::ofstream(dir_ / "kept.txt") << "mine";
    host::OutputFile refused;
    EXPECT_FALSE(refused.open(dir_ / "kept.txt", host::OutputFile::Naming::when_closed,
                              host::NewFile::Streams::written, Existing::refused));
    EXPECT_EQ(refused.error().text(), (dir_ / "kept.txt").string() + ": " + host::NewFile::kExists);
    EXPECT_EQ(read(dir_ / "kept.txt"), "mine");

    host::OutputFile late;
    ASSERT_TRUE(late.open(dir_ / "late.txt", host::OutputFile::Naming::when_closed, host::NewFile::Streams::written,
                          Existing::refused));
    late.write("new");
    std::ofstream(dir_ / "late.txt") << "theirs";
    EXPECT_FALSE(late.close());
    EXPECT_EQ(read(dir_ / "late.txt"), "theirs");
    EXPECT_EQ(test_support::working_files(dir_), std::vector<fs::path>{});

    host::OutputFile device;
    EXPECT_TRUE(device.open("/dev/null", host::OutputFile::Naming::when_closed, host::NewFile::Streams::written,
                            Existing::refused));
    EXPECT_TRUE(device.close());

    host::OutputFile replaced;
    ASSERT_TRUE(replaced.open(dir_ / "kept.txt", host::OutputFile::Naming::when_closed,
                              host::NewFile::Streams::written, Existing::replaced));
    replaced.write("new");
    EXPECT_TRUE(replaced.close());
    EXPECT_EQ(read(dir_ / "kept.txt"), "new");
}

}  // namespace
