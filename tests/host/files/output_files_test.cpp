// Files the recorder and the tools write, when the host cannot take them: the
// host's reason is kept, a PNG cut short is removed, and a WAV's header counts its
// samples at every flush, so that what a killed process leaves is a whole file.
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

TEST_F(OutputFiles, APngThatCannotBeFinishedIsRemoved) {
    const std::vector<uint8_t> rgb(720 * 400 * 3, 0x55);
    host::Error error;
    const fs::path picture = full("00001234.png");
    EXPECT_FALSE(host::write_rgb_png(picture, 720, 400, rgb, &error));
    EXPECT_EQ(error.text(), picture.string() + ": " + std::strerror(ENOSPC));
    EXPECT_FALSE(fs::exists(fs::symlink_status(picture)));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(OutputFiles, AWavHeaderCountsTheSamplesAtEveryFlush) {
    const fs::path path = dir_ / "audio.wav";
    host::WavWriter wav(path, 49'716);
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
