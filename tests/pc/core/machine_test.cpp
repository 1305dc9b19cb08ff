#include "pc/core/machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/bios/console.h"
#include "pc/board.h"
#include "pc/card/sound_blaster.h"
#include "pc/core/host.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/pic.h"
#include "pc/devices/pit.h"
#include "pc/devices/vga.h"
#include "pc/dos/dos.h"
#include "pc/drivers/fm_driver.h"
#include "pc/drivers/voice_driver.h"
#include "tests/pc/machine_fixture.h"
#include "tests/support/voc_builder.h"

namespace pc {
namespace {

using testing::Fixture;
using testing::int10;

TEST(Scheduler, EventsRunInTimeOrderAndSeeTheirOwnTime) {
    Fixture f;
    std::vector<std::pair<int, Cycles>> seen;
    f.machine.scheduler().at(300, [&](Cycles) { seen.push_back({3, f.machine.now()}); });
    f.machine.scheduler().at(100, [&](Cycles) { seen.push_back({1, f.machine.now()}); });
    f.machine.scheduler().at(100, [&](Cycles) { seen.push_back({2, f.machine.now()}); });
    const auto cancelled = f.machine.scheduler().at(200, [&](Cycles) { seen.push_back({9, 0}); });
    f.machine.scheduler().cancel(cancelled);
    f.machine.wait(1000);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::pair<int, Cycles>{1, 100}));
    EXPECT_EQ(seen[1], (std::pair<int, Cycles>{2, 100}));
    EXPECT_EQ(seen[2], (std::pair<int, Cycles>{3, 300}));
    EXPECT_EQ(f.machine.now(), 1000u);
}

TEST(VirtualTime, EveryPortAccessAndInterruptCostsAFixedAmount) {
    Fixture f;
    const Cycles t0 = f.machine.now();
    f.machine.port_in8(0x3DA);
    f.machine.port_out8(0x80, 0);
    EXPECT_EQ(f.machine.now() - t0, 2 * kPortAccessCost);
    Registers r;
    r.ax = 0x0F00;
    f.machine.interrupt(0x10, r);
    EXPECT_EQ(f.machine.now() - t0, 2 * kPortAccessCost + kInterruptCost);
}

TEST(VirtualTime, TwoRunsAreIdentical) {
    auto run = [] {
        Fixture f;
        std::vector<uint8_t> trace;
        for (int i = 0; i < 20000; ++i) {
            trace.push_back(f.machine.port_in8(0x3DA));
            f.machine.port_out8(0x43, 0);
            trace.push_back(f.machine.port_in8(0x40));
            trace.push_back(f.machine.port_in8(0x40));
        }
        return trace;
    };
    EXPECT_EQ(run(), run());
}

TEST(Machine, UnknownInterruptsAndEntryPointsFailWithCarry) {
    Fixture f;
    Registers r;
    EXPECT_TRUE(f.machine.interrupt(0x99, r) & Registers::kCarryFlag);
    Registers c;
    EXPECT_FALSE(f.machine.far_call(FarPtr{0x1234, 0x5678}, c));
    EXPECT_TRUE(c.carry());
    int calls = 0;
    const FarPtr entry = f.machine.add_far_entry([&](Registers& regs) {
        ++calls;
        regs.ax = 42;
    });
    Registers ok;
    EXPECT_TRUE(f.machine.far_call(entry, ok));
    EXPECT_EQ(ok.ax, 42);
    EXPECT_EQ(calls, 1);
}

// The core alone answers nothing; the board makes it a PC, the drivers resident.
TEST(Machine, TheBoardInstallsTheDevicesAndTheDrivers) {
    MachineConfig config;
    config.console_out = [](std::string_view) {};
    Machine m(config, nullptr);
    MachineScope scope(m);
    const auto fm_entry = [&] { return m.memory().read_far(LinearAddress{4u * kFmDriverVector}); };
    auto current_drive = [&] {
        Registers r;
        r.ax = 0x1900;
        return m.interrupt(0x21, r) & Registers::kCarryFlag ? -1 : int{r.al()};
    };
    EXPECT_EQ(m.port_in8(0x3DA), 0xFF);
    EXPECT_EQ(m.port_in8(0x40), 0xFF);
    EXPECT_EQ(current_drive(), -1);
    EXPECT_EQ(m.sound_card(), nullptr);
    EXPECT_TRUE(fm_entry().is_null());
    EXPECT_EQ(m.display_snapshot().time, 0u);

    install_board(m);
    EXPECT_EQ(current_drive(), 2);  // C:
    EXPECT_EQ(m.vga().mode(), 3);
    ASSERT_NE(m.sound_card(), nullptr);
    EXPECT_EQ(sound_blaster(m)->base_port(), 0x220);
    // The FM driver answers at its vector: a card at 220h has a chip.
    Registers set_base;
    set_base.bx = static_cast<uint16_t>(FmFunction::SetBasePort);
    set_base.ax = 0x220;
    EXPECT_TRUE(m.far_call(fm_entry(), set_base));
    Registers init;
    init.bx = static_cast<uint16_t>(FmFunction::Initialise);
    EXPECT_TRUE(m.far_call(fm_entry(), init));
    EXPECT_FALSE(init.carry());
    EXPECT_EQ(init.ax, 0);
    EXPECT_FALSE(m.memory().read_far(LinearAddress{4u * kVoiceDriverVector}).is_null());
    EXPECT_EQ(m.display_snapshot().mode, 3);
}

constexpr StaticBlock kFirstStatic{"first", 64};
constexpr StaticBlock kSecondStatic{"second", 64};
constexpr StaticBlock kSameName{"first", 64};
constexpr StaticBlock kTraceStatus{"trace.status", 4};

TEST(Machine, StaticsKeepTheirAddressAndStartZeroed) {
    Fixture f;
    bool created = false;
    const FarPtr a = f.machine.static_block(kFirstStatic, &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(a.segment, kProgramDataSegment);
    f.machine.memory().write8(a, 'x');
    EXPECT_EQ(f.machine.static_block(kFirstStatic, &created), a);
    EXPECT_FALSE(created);
    const FarPtr b = f.machine.static_block(kSecondStatic);
    EXPECT_GE(b.offset, a.offset + 64);
    // A static is its declaration, not its name.
    const FarPtr c = f.machine.static_block(kSameName, &created);
    EXPECT_TRUE(created);
    EXPECT_GE(c.offset, b.offset + 64);
}

// What a run leaves to be seen: the console bytes, the OPL writes with their
// samples, the card's output, the whole of memory, the time, and what DOS and
// the statics hand out.
struct RunTrace {
    std::string console, opl;
    std::vector<int16_t> audio;
    std::vector<uint8_t> memory;
    Cycles end = 0;
    uint16_t handle = 0, block = 0, first_static = 0;
    bool static_created = false;
    FarPtr entry{};
    bool operator==(const RunTrace&) const = default;
};

// A voice from a DOS file and a note of music on the resident drivers, in mode
// 13h, with the timer reprogrammed; it leaves its file open, its block
// allocated and both drivers playing.
RunTrace run_on(Fixture& f, const std::filesystem::path& voc) {
    Machine& m = f.machine;
    auto far_call = [&m](uint8_t vector, int16_t fn, uint16_t ax = 0, uint16_t dx = 0) {
        Registers r;
        r.bx = static_cast<uint16_t>(fn);
        r.ax = ax;
        r.dx = dx;
        m.far_call(m.memory().read_far(LinearAddress{4u * vector}), r);
        return r.ax;
    };
    RunTrace t;
    OplCapture& capture = sound_blaster(m)->start_capture();
    int10(m, 0x0013);
    t.first_static = m.static_block(kTraceStatus, &t.static_created).offset;
    const FarPtr status{t.first_static, kProgramDataSegment};
    t.handle = m.dos().open(voc.string(), 0).value;
    t.block = m.dos().allocate(0x100).value;
    constexpr uint8_t kMusic[] = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C,
                                  0x00, 0x00, 0x90, 0x40, 0x64, 0x81, 0x00, 0xFF, 0x2F, 0x00};
    std::copy(std::begin(kMusic), std::end(kMusic), m.memory().bytes(FarPtr{0, t.block}, sizeof kMusic).begin());

    const auto voice = static_cast<uint8_t>(kVoiceDriverVector);
    far_call(voice, static_cast<int16_t>(VoiceFunction::SetBasePort), 0x220);
    far_call(voice, static_cast<int16_t>(VoiceFunction::SetIrq), 7);
    EXPECT_EQ(far_call(voice, static_cast<int16_t>(VoiceFunction::Initialise), 4), 0);
    far_call(voice, static_cast<int16_t>(VoiceFunction::SetStatusAddress), status.offset, status.segment);
    far_call(voice, static_cast<int16_t>(VoiceFunction::Speaker), 1);
    EXPECT_EQ(far_call(voice, static_cast<int16_t>(VoiceFunction::PlayHandle), t.handle), 0);
    const auto fm = static_cast<uint8_t>(kFmDriverVector);
    far_call(fm, static_cast<int16_t>(FmFunction::Initialise));
    far_call(fm, static_cast<int16_t>(FmFunction::SetStatusAddress), status.offset + 2, status.segment);
    far_call(fm, static_cast<int16_t>(FmFunction::SetClock), kDefaultMusicDivisor);
    EXPECT_EQ(far_call(fm, static_cast<int16_t>(FmFunction::Play), 0, t.block), 0);
    m.wait(cycles_from_ms(300));
    m.run_processor(12'345'678);  // a remainder of a cycle carried on
    const std::string text = "done\r\n";
    m.dos().write_bytes(1, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));

    m.flush_devices();
    t.console = f.out;
    t.opl = capture.text_log();
    t.audio.resize(m.sound_card()->output()->available());
    m.sound_card()->output()->read(t.audio);
    const auto all = m.memory().bytes(LinearAddress{0}, kAddressSpaceSize);
    t.memory.assign(all.begin(), all.end());
    t.end = m.now();
    t.entry = m.add_far_entry([](Registers&) {});
    return t;
}

TEST(Machine, AResetMachineRunsAsANewOne) {
    const std::filesystem::path voc = std::filesystem::temp_directory_path() /
                                      ("kb_reset_" + std::to_string(::getpid()) + ".voc");
    {
        std::vector<uint8_t> wave(4000);
        for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = (i / 20) % 2 ? 0x30 : 0xD0;
        test_support::VocFile file;
        file.sound(0x83, 0, wave).silence(999, 0x83).sound(0x83, 0, wave).end();
        std::ofstream(voc, std::ios::binary).write(reinterpret_cast<const char*>(file.bytes.data()),
                                                   static_cast<std::streamsize>(file.bytes.size()));
    }
    Fixture fresh;
    const RunTrace first = run_on(fresh, voc);
    EXPECT_NE(first.opl, "");
    EXPECT_NE(first.audio, std::vector<int16_t>(first.audio.size(), 0));

    Fixture used;
    run_on(used, voc);
    used.machine.keyboard().push(0x1C0D);
    used.machine.reset();
    used.out.clear();
    EXPECT_EQ(used.machine.now(), 0u);
    EXPECT_EQ(used.machine.dos().open_file_count(), fresh.machine.dos().open_file_count() - 1);
    const RunTrace again = run_on(used, voc);
    EXPECT_EQ(again.console, first.console);
    EXPECT_EQ(again.opl, first.opl);
    EXPECT_EQ(again.audio, first.audio);
    EXPECT_TRUE(again.memory == first.memory);
    EXPECT_TRUE(again == first);
    std::filesystem::remove(voc);
}

}  // namespace
}  // namespace pc

namespace {

// A host that takes the machine's sleeps over and always wakes late, as a browser's
// timers do.
struct LateWaker : pc::Host {
    std::chrono::nanoseconds late;
    int sleeps = 0;
    explicit LateWaker(std::chrono::nanoseconds l) : late(l) {}
    bool sleep_until(pc::Machine& m, int64_t host_ns) override {
        ++sleeps;
        const int64_t until = host_ns + late.count();
        while (m.host_ns() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
    }
};

// A machine on real time whose host wakes it late.
struct LatelyWoken {
    explicit LatelyWoken(std::chrono::milliseconds late) : host(late) { m.set_host(&host); }
    static pc::MachineConfig real_time() {
        pc::MachineConfig config;
        config.time_base = pc::TimeBase::Real;
        config.sound.present = false;
        return config;
    }
    pc::Machine m{real_time()};
    pc::MachineScope scope{m};
    LateWaker host;
};

TEST(RealTime, APollerSeesTheRetraceItSleptForHoweverLateTheHostWakesIt) {
    LatelyWoken run(std::chrono::milliseconds(3));  // the retrace lasts 64 us
    pc::Machine& m = run.m;
    // Counted, not timed: a poller woken 3 ms late without the machine's help sees a
    // retrace at its start about one time in seven; with it, every time but when
    // the host takes its thread away for a whole frame between two reads.
    constexpr int kRetraces = 20;
    int at_their_start = 0;
    for (int retrace = 0; retrace < kRetraces; ++retrace) {
        while ((m.port_in8(0x3DA) & 0x08) != 0) {
        }
        const pc::Cycles edge = m.vga().next_retrace_start(m.now());
        int polls = 0;
        // A bound on the polls, so that a poller that never sees it fails.
        while ((m.port_in8(0x3DA) & 0x08) == 0 && polls < 100'000) ++polls;
        ASSERT_LT(polls, 100'000) << "retrace " << retrace << " never seen";
        if (m.now() - edge <= 200) ++at_their_start;
    }
    EXPECT_GE(at_their_start, kRetraces * 3 / 4);
    EXPECT_GT(run.host.sleeps, 0);
}

// A wait after a poller's late wake-up still takes as long as it says, from the
// host's time, and does not spin on the moment the poller stepped back to.
TEST(RealTime, AWaitAfterALateWakeUpEndsOnTheHostsTime) {
    LatelyWoken run(std::chrono::milliseconds(5));
    pc::Machine& m = run.m;
    const LateWaker& host = run.host;
    while ((m.port_in8(0x3DA) & 0x08) == 0) {
    }
    const int sleeps = host.sleeps;
    m.wait(pc::cycles_from_us(3) + 1);
    // One sleep at most; a wait held at the poller's moment asks again and again.
    EXPECT_LE(host.sleeps - sleeps, 1);
}

}  // namespace
