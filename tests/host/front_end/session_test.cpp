// A launcher's session: what it brings up comes in order and goes in the reverse
// one, and a signal during it ends the run instead of the process.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <stdexcept>

#include "host/front_end/session.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace {

pc::MachineConfig quiet_config() {
    pc::MachineConfig config;
    config.sound.present = false;
    config.console_out = [](std::string_view) {};
    return config;
}

// A host that notes, when it goes, whether a machine was still there to call it.
struct NotingHost : pc::Host {
    bool* machine_left = nullptr;
    ~NotingHost() override { *machine_left = pc::has_machine(); }
};

TEST(Session, TheMachineIsCurrentAndGoesBeforeItsHost) {
    bool machine_left = true;
    {
        std::ostringstream notices;
        host::Session session("tool", notices);
        auto made = std::make_unique<NotingHost>();
        made->machine_left = &machine_left;
        NotingHost& kept = session.adopt_host(std::move(made));
        pc::Machine& machine = session.start(quiet_config());
        EXPECT_EQ(&pc::machine(), &machine);
        EXPECT_EQ(machine.host(), &kept);
        EXPECT_EQ(session.audio(), nullptr);  // none until asked for
        EXPECT_EQ(notices.str(), "");
    }
    EXPECT_FALSE(machine_left);
    EXPECT_FALSE(pc::has_machine());
}

TEST(Session, RunSaysWhetherTheProgramRanToItsEnd) {
    EXPECT_TRUE(host::Session::run([] {}));
    EXPECT_FALSE(host::Session::run([] { throw pc::PowerOff(); }));
    // Anything else is not the end of a run: it goes on to the program's edge.
    EXPECT_THROW(host::Session::run([] { throw std::runtime_error("fault"); }), std::runtime_error);
}

TEST(Session, ASignalEndsTheRunAndTheWatchEndsWithTheSession) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
        std::ostringstream notices;
        host::Session session("tool", notices);
        host::FrontEndOptions options;
        options.kind = host::FrontEndKind::Headless;
        session.open_front_end(options);
        pc::Machine& machine = session.start(quiet_config());
        session.open_audio();  // no card: the silent sink, with nothing to say
        ASSERT_NE(session.audio(), nullptr);
        EXPECT_FALSE(session.audio()->is_device());
        raise(SIGTERM);  // noted, not the end of the process
        EXPECT_TRUE(host::InterruptWatch::interrupted());
        EXPECT_FALSE(host::Session::run([&] { machine.wait(pc::kPitHz); }));
        EXPECT_LT(machine.now(), pc::kPitHz);
        EXPECT_EQ(notices.str(), "");
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
