// Choosing a front end, and Ctrl-C turned into the end of the run.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "host/front_end/front_end.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace {

TEST(FrontEnd, WithoutADisplayFallsBackToHeadlessWithANotice) {
    const char* display = getenv("DISPLAY");
    // Copied before the variable is unset, because the pointer from getenv need not stay valid
    // once the environment changes.
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::ostringstream notices;
    host::FrontEndOptions options;
    options.program = "tool";
    const auto automatic = host::open_front_end(options, notices);
    ASSERT_NE(automatic, nullptr);
    EXPECT_FALSE(automatic->has_window());
    const std::string text = notices.str();
    // A search from the end limited to position 0 can match only at the start, so the notice must
    // begin with the program's name.
    EXPECT_EQ(text.rfind("tool: ", 0), 0u) << text;
    EXPECT_NE(text.find("DISPLAY"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;

    std::ostringstream quiet;
    options.kind = host::FrontEndKind::Headless;
    EXPECT_FALSE(host::open_front_end(options, quiet)->has_window());
    EXPECT_EQ(quiet.str(), "");  // asked for: nothing to say
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(FrontEnd, CtrlCEndsTheRunAtTheNextHook) {
    pc::Machine machine;
    host::FrontEndOptions options;
    options.kind = host::FrontEndKind::Headless;
    std::ostringstream notices;
    const auto front = host::open_front_end(options, notices);
    // The same hook passes before the signal, which ties the throw below to the interrupt.
    EXPECT_NO_THROW(front->on_service(machine));
    // The handler has run by the time raise returns, so the flag can be checked at once.
    raise(SIGINT);  // the watch only notes it
    EXPECT_TRUE(host::InterruptWatch::interrupted());
    EXPECT_THROW(front->on_service(machine), pc::PowerOff);
    // The first throw does not use up the interrupt: the other hook ends the run as well.
    EXPECT_THROW(front->on_retrace(machine), pc::PowerOff);
}

}  // namespace
