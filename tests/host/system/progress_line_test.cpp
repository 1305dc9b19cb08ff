// The progress line's words: how far, of how much, at what rate, and how long is
// left, in frames or in seconds of machine time; nothing at all off a terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "host/system/progress_line.h"

namespace {

TEST(ProgressLine, SaysHowFarOfHowMuchTheRateAndTheTimeLeft) {
    std::ostringstream err;
    host::ProgressLine frames("fli convert", host::ProgressLine::Unit::frames, true, err);
    struct Case {
        double done, total, elapsed;
        const char* want;
    };
    for (const Case& c : {
             Case{12, 480, 0.2, "fli convert: frame 12/480"},  // too soon for a rate
             Case{120, 480, 3.0, "fli convert: frame 120/480, 40.0 frames/s, 9 s left"},
             Case{120, 0, 3.0, "fli convert: frame 120, 40.0 frames/s"},  // a total not known
             Case{60, 4860, 1.0, "fli convert: frame 60/4860, 60.0 frames/s, 1:20 left"},
             Case{480, 480, 12.0, "fli convert: frame 480/480, 40.0 frames/s"},
         }) {
        EXPECT_EQ(frames.text(c.done, c.total, "frame", c.elapsed), c.want);
    }
    host::ProgressLine seconds("sbplay", host::ProgressLine::Unit::seconds, true, err);
    seconds.set_about("A Tune - Some One");
    EXPECT_EQ(seconds.text(83, 225, "rendering", 2.0),
              "sbplay: rendering 1:23/3:45, 41.5x real time, 4 s left  A Tune - Some One");
    // Off a terminal (the test's standard error is not one under ctest) or with -q,
    // nothing is drawn.
    host::ProgressLine quiet("fli frames", host::ProgressLine::Unit::frames, false, err);
    quiet.show(1, 2, "frame");
    quiet.clear();
    EXPECT_FALSE(quiet.on());
    EXPECT_EQ(err.str(), "");
}

}  // namespace
