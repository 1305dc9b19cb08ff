// The sbplay tool as a user runs it: what it refuses before it plays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/intro_sounds.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The piece is never replaced by what is rendered from it, by any of its names.
TEST(SbplayTool, AnOutputIsNeverThePiece) {
    const test_support::TempDir temp("sbplay_tool");
    const fs::path& dir = temp.path();
    const std::vector<uint8_t> tune = introtest::cmf_file(introtest::silent_music(0.2));
    const fs::path piece = dir / "tune.cmf";
    std::ofstream(piece, std::ios::binary).write(reinterpret_cast<const char*>(tune.data()),
                                                 static_cast<std::streamsize>(tune.size()));
    fs::create_hard_link(piece, dir / "hard.wav");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--wav", piece.string()},
                                                 {"--wav", (dir / "hard.wav").string()},
                                                 {"--wav", (dir / "out.wav").string(), "--vgm", (dir / "." / "tune.cmf").string()}}) {
        std::vector<std::string> argv = {SBPLAY_PATH, piece.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const testproc::Result r = testproc::run(argv);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("would overwrite"), std::string::npos) << r.err;
        EXPECT_EQ(testproc::read_file(piece.string()), std::string(tune.begin(), tune.end())) << args.back();
    }
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

}  // namespace
