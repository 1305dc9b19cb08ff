// The three programs end alike: --version says the project's version, a mistake in
// the command line exits with 2 and a failure with 1, each said on standard error
// alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Starts the built programs as child processes and compares what a run leaves behind: its exit
// status, its standard output and its standard error. Both tests go through this wrapper, so their
// runs share one set of options, which names DISPLAY and WAYLAND_DISPLAY. One test asks for the
// version, the other walks a table of command lines with the status and the phrase each must give.
testproc::Result run(std::vector<std::string> argv) {
    return testproc::run(argv, {{}, {"DISPLAY", "WAYLAND_DISPLAY"}});
}

TEST(Programs, VersionIsTheProjects) {
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {KOLBRAND_PATH, "kolbrand"}, {FLI_PATH, "fli"}, {SBPLAY_PATH, "sbplay"}}) {
        const testproc::Result r = run({path, "--version"});
        EXPECT_EQ(r.status, 0) << name;
        // Compared whole, so a missing newline or an extra line fails as well.
        EXPECT_EQ(r.out, name + " " + PROJECT_VERSION + "\n");
        EXPECT_EQ(r.err, "") << name;
    }
}

TEST(Programs, MistakesExit2AndFailuresExit1) {
    const test_support::TempDir temp("programs");
    // A name in the test's own folder that nothing creates, so opening it has to fail.
    const std::string missing = (temp.path() / "missing").string();
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string said;  // part of what standard error says
    };
    const std::vector<Case> cases = {
        {{KOLBRAND_PATH, "--bogus"}, 2, "--bogus"},
        {{KOLBRAND_PATH, "--window", "--headless", "a", "b", "c"}, 2, "exclude each other"},
        {{FLI_PATH}, 2, "fli: a command is needed: info, frames, play, encode or convert"},
        {{FLI_PATH, "inf", "x.fli"}, 2, "fli: unknown command 'inf': the commands are info, frames"},
        {{FLI_PATH, "info"}, 2, "FILE"},
        {{SBPLAY_PATH, "--irq", "9", "x.cmf"}, 2, "--irq"},
        {{SBPLAY_PATH}, 2, "FILE"},
        // A folder for the recording that cannot be made.
        {{KOLBRAND_PATH, "--record", "/proc/no/such/place", "a", "b", "c"}, 1,
         "cannot make /proc/no/such/place: "},
        {{FLI_PATH, "info", missing}, 1, missing},
        {{FLI_PATH, "play", "--headless", missing}, 1, missing},
        {{SBPLAY_PATH, missing}, 1, "cannot open " + missing},
    };
    for (const Case& c : cases) {
        const testproc::Result r = run(c.argv);
        // The label for a failed check. A case may hold the program alone, and then there is no
        // argv[1] to read.
        const std::string line = c.argv.size() > 1 ? c.argv[0] + " " + c.argv[1] : c.argv[0];
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.out, "") << line;
    }
    // The refused recording must not have left its folder behind.
    EXPECT_FALSE(fs::exists("/proc/no/such/place"));
}

}  // namespace
