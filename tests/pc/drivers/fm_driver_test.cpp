#include "pc/drivers/fm_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/drivers/cmf_sequencer.h"
#include "pc/drivers/fm_instruments.h"
#include "sound/sound.h"
#include "tests/pc/drivers/fake_sound_card.h"
#include "tests/pc/drivers/status_steps.h"
#include "tests/support/cmf_builder.h"

namespace pc {
namespace {

using testing::FakeSoundCard;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kImageSegment = 0x2000;
constexpr Cycles kDivisor = 12'428;  // 96 ticks a second, as the intro computes it

const FmInstrument kTestPatch = {0x01, 0x11, 0x8F, 0x06, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x01, 0x06};
const FmInstrument kAdditivePatch = {0x02, 0x03, 0x10, 0x08, 0xF4, 0xF5, 0x22, 0x33, 0x01, 0x02, 0x01};

// A CMF image of version 1.1: header, instrument table, music block.
Bytes cmf(const std::vector<FmInstrument>& instruments, const Bytes& music, uint16_t ticks = 96) {
    test_support::Cmf image;
    image.instruments = instruments;
    image.music = music;
    image.ticks_per_second = ticks;
    image.tempo = 0;
    return test_support::cmf_file(image);
}

class FmDriverTest : public ::testing::Test {
protected:
    FmDriverTest() {
        MachineConfig config;
        config.sound.present = false;
        machine_.emplace(std::move(config));
        scope_.emplace(*machine_);
        card_.emplace(*machine_, 0x220, 7, false);
        driver_.emplace(*machine_, DriverConfig{0x220, 7}, log_);
        entry_ = machine_->add_far_entry([this](Registers& r) { driver_->call(r); });
        status_ = ::music_status();  // the word the program registers
    }
    ~FmDriverTest() override {
        driver_.reset();
        card_.reset();
        scope_.reset();
        machine_.reset();
    }

    Machine& m() { return *machine_; }
    FakeSoundCard& card() { return *card_; }

    Registers call(FmFunction fn, uint16_t ax = 0, uint16_t dx = 0, uint16_t cx = 0) {
        Registers r;
        r.bx = static_cast<uint16_t>(static_cast<int16_t>(fn));
        r.ax = ax;
        r.cx = cx;
        r.dx = dx;
        m().far_call(entry_, r);
        return r;
    }

    // Runs fn inside a timed event at t, so that machine time is exactly t there.
    void at(Cycles t, std::function<void()> fn) {
        m().scheduler().at(t, [fn = std::move(fn)](Cycles) { fn(); });
        run_until(t);
    }
    void run_until(Cycles t) { m().wait(t > m().now() ? t - m().now() : 0); }

    // The intro's attach and start: port, initialise, status, reset, clock,
    // instruments, play. Returns the image's address.
    FarPtr load(const Bytes& image, uint16_t offset = 0) {
        const FarPtr base{offset, kImageSegment};
        auto span = m().memory().bytes(base, static_cast<uint32_t>(image.size()));
        std::copy(image.begin(), image.end(), span.begin());
        return base;
    }
    void attach() {
        call(FmFunction::SetBasePort, 0x220);
        call(FmFunction::Initialise);
        call(FmFunction::SetStatusAddress, status_.offset, status_.segment);
    }
    void start(FarPtr image) {
        const uint16_t instruments = m().memory().read16(FarPtr{static_cast<uint16_t>(image.offset + 6), image.segment});
        const uint16_t music = m().memory().read16(FarPtr{static_cast<uint16_t>(image.offset + 8), image.segment});
        const int16_t ticks = static_cast<int16_t>(m().memory().read16(FarPtr{static_cast<uint16_t>(image.offset + 12), image.segment}));
        call(FmFunction::Reset);
        call(FmFunction::SetClock, static_cast<uint16_t>(1'193'180 / ticks));
        if (instruments != 0) {
            call(FmFunction::SetInstruments, static_cast<uint16_t>(image.offset + instruments), image.segment,
                 m().memory().read8(FarPtr{static_cast<uint16_t>(image.offset + 36), image.segment}));
        }
        first_write_ = card().opl.size();
        EXPECT_EQ(call(FmFunction::Play, static_cast<uint16_t>(image.offset + music), image.segment).ax, 0);
    }
    // Attaches and plays the image from inside an event at t0.
    void play_at(Cycles t0, const Bytes& image) {
        attach();
        const FarPtr base = load(image);
        at(t0, [&] { start(base); });
    }
    uint8_t status() const { return machine_->memory().read8(status_); }
    void expect_status(std::initializer_list<testing::StatusStep> steps) {
        testing::expect_status_steps(steps, [this](Cycles t) { run_until(t); }, [this] { return status(); });
    }
    std::string log() const { return card_->opl_log(first_write_); }
    void run_to_end(Cycles limit = cycles_from_ms(600'000)) {
        while (status() != 0 && m().now() < limit) m().wait(cycles_from_ms(100));
    }
    // The writes to one register after play started.
    std::vector<uint8_t> writes_to(uint8_t reg) const {
        std::vector<uint8_t> v;
        for (std::size_t i = first_write_; i < card_->opl.size(); ++i) {
            if (card_->opl[i].reg == reg) v.push_back(card_->opl[i].value);
        }
        return v;
    }

    std::optional<Machine> machine_;
    std::optional<MachineScope> scope_;
    std::optional<FakeSoundCard> card_;
    DriverLog log_;
    std::optional<FmDriver> driver_;
    FarPtr entry_{};
    FarPtr status_{};
    std::size_t first_write_ = 0;
};

// ---- timing: golden log ---------------------------------------------------------

TEST_F(FmDriverTest, FirstNoteFallsOnTheFirstTickAndTheNoteOffDeltaTicksLater) {
    // Program 0, C4 at full velocity, 96 ticks later its note off, then the end.
    const Bytes music = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    constexpr Cycles t0 = 24'000;  // sample 1000
    play_at(t0, cmf({kTestPatch}, music));
    EXPECT_EQ(status(), 0xFF);
    run_to_end();
    // Tick 1 at t0 + 12,428 (sample 1517): the patch, the level, the pitch.
    // Tick 97 at t0 + 97 * 12,428 (sample 51229): the key off, keeping the pitch.
    EXPECT_EQ(log(),
              "1517 20 01\n"
              "1517 23 11\n"
              "1517 40 8F\n"
              "1517 43 06\n"
              "1517 60 F1\n"
              "1517 63 F2\n"
              "1517 80 53\n"
              "1517 83 74\n"
              "1517 E0 00\n"
              "1517 E3 01\n"
              "1517 C0 06\n"
              "1517 43 06\n"
              "1517 A0 B2\n"
              "1517 B0 2E\n"
              "51229 B0 0E\n");
    EXPECT_EQ(card().opl.back().time, t0 + 97 * kDivisor);
    EXPECT_EQ(status(), 0);
}

TEST_F(FmDriverTest, TicksEveryDivisorCyclesExactlyAndADivisorOfZeroIs65536) {
    const Bytes music = {0x00, 0x90, 0x40, 0x7F, 0x03, 0x80, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    attach();
    const FarPtr base = load(cmf({kTestPatch}, music));
    at(1000, [&] {
        start(base);
        call(FmFunction::SetClock, 1000);  // from the next tick on
    });
    run_to_end();
    // The tick under way at play keeps the file's period; the next ones are 1000 apart.
    EXPECT_EQ(card().opl[first_write_].time, 1000 + 1'193'180 / 96);
    EXPECT_EQ(card().opl.back().time, 1000 + 1'193'180 / 96 + 3 * 1000);

    call(FmFunction::SetClock, 0);
    const Cycles t1 = m().now() + 5;
    at(t1, [&] { EXPECT_EQ(call(FmFunction::Play, base.offset + 0x38, base.segment).ax, 0); });
    const std::size_t before = card().opl.size();
    run_to_end();
    ASSERT_GT(card().opl.size(), before);
    EXPECT_EQ(card().opl[before].time, t1 + 65'536);
}

TEST_F(FmDriverTest, ItsWritesLeaveThroughTheCardsPortsInTheTimeOfTheCall) {
    // The initialise's writes reach the chip's ports at base + 8 / 9, all on the
    // moment of the far call: the call's cost is all the time they take.
    call(FmFunction::SetBasePort, 0x220);
    const Cycles before = m().now();
    call(FmFunction::Initialise);
    EXPECT_EQ(m().now(), before + kFarCallCost);
    ASSERT_FALSE(card().opl.empty());
    for (const FakeSoundCard::OplWrite& w : card().opl) EXPECT_EQ(w.time, before + kFarCallCost);
    EXPECT_EQ(card().opl.front().reg, 0x01);
    EXPECT_EQ(card().opl.front().value, 0x20);
}

TEST_F(FmDriverTest, AWrongBasePortReachesNoChip) {
    call(FmFunction::SetBasePort, 0x240);
    EXPECT_EQ(call(FmFunction::Initialise).ax, 1);
    call(FmFunction::SetStatusAddress, status_.offset, status_.segment);
    load(cmf({}, {0x00, 0x90, 0x40, 0x7F, 0x00, 0xFF, 0x2F, 0x00}));
    call(FmFunction::Play, 0x28, kImageSegment);
    EXPECT_EQ(status(), 0xFF);  // it plays all the same, unheard
    run_to_end();
    EXPECT_TRUE(card().opl.empty());
    call(FmFunction::SetBasePort, 0x220);
    EXPECT_EQ(call(FmFunction::Initialise).ax, 0);
    EXPECT_FALSE(card().opl.empty());
}

TEST_F(FmDriverTest, DefaultClockIs96HzBeforeItIsSet) {
    const Bytes music = {0x00, 0x90, 0x40, 0x7F, 0x00, 0xFF, 0x2F, 0x00};
    attach();
    load(cmf({}, music));
    at(500, [&] { call(FmFunction::Play, 0x28, kImageSegment); });
    run_to_end();
    ASSERT_FALSE(card().opl.empty());
    EXPECT_EQ(card().opl.back().time, 500 + kDefaultMusicDivisor);
}

// ---- the status byte ------------------------------------------------------------

TEST_F(FmDriverTest, MarkersReachTheStatusByteOnTheirTickAndTheEndWritesZero) {
    const Bytes music = {0x00, 0xB0, 0x66, 0x05, 0x10, 0xB1, 0x66, 0x07, 0x10, 0xFF, 0x2F, 0x00};
    constexpr Cycles t0 = 10'000;
    play_at(t0, cmf({}, music));
    m().memory().write8(LinearAddress{linear(status_).value + 1}, 0xAB);
    const Cycles tick1 = t0 + kDivisor;
    const Cycles tick17 = t0 + 17 * kDivisor;
    const Cycles tick33 = t0 + 33 * kDivisor;
    expect_status({
        {tick1 - 1, 0xFF},
        {tick1, 5},
        {tick17 - 1, 5},
        {tick17, 7},
        {tick33 - 1, 7},
        {tick33, 0},
    });
    // The driver writes the low byte only.
    EXPECT_EQ(m().memory().read8(LinearAddress{linear(status_).value + 1}), 0xAB);
}

TEST_F(FmDriverTest, RegisteringTheStatusWritesZeroAndGivesBackTheOldAddress) {
    m().memory().write16(status_, 0x4242);
    Registers r = call(FmFunction::SetStatusAddress, status_.offset, status_.segment);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(m().memory().read16(status_), 0x4200);
    r = call(FmFunction::SetStatusAddress, 0x1234, 0x0100);
    EXPECT_EQ(r.ax, status_.offset);
    EXPECT_EQ(r.dx, status_.segment);
}

TEST_F(FmDriverTest, PlayWhilePlayingIsRefused) {
    const Bytes music = {0x00, 0x90, 0x40, 0x7F, 0x7F, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({}, music));
    EXPECT_EQ(call(FmFunction::Play, 0x28, kImageSegment).ax, 1);
    EXPECT_EQ(status(), 0xFF);
}

TEST_F(FmDriverTest, DetachStopsTheMusicAndTheStatusWrites) {
    const Bytes music = {0x00, 0x90, 0x40, 0x7F, 0x60, 0xB0, 0x66, 0x09, 0x60, 0x90, 0x41, 0x7F, 0x00, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({}, music));
    run_until(100 + 10 * kDivisor);
    EXPECT_EQ(status(), 0xFF);
    const Registers r = call(FmFunction::Detach);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(status(), 0);
    // The sounding note was keyed off.
    EXPECT_EQ(card().opl.back().reg, 0xB0);
    EXPECT_EQ(card().opl.back().value & 0x20, 0);
    const std::size_t writes = card().opl.size();
    m().memory().write8(status_, 0x55);
    run_until(100 + 300 * kDivisor);
    EXPECT_EQ(status(), 0x55);
    EXPECT_EQ(card().opl.size(), writes);
}

// ---- reset and instruments ------------------------------------------------------

TEST_F(FmDriverTest, ResetStopsTheMusicAndSilencesTheChip) {
    const Bytes music = {0x00, 0x90, 0x40, 0x7F, 0x7F, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({kTestPatch}, music));
    run_until(100 + 5 * kDivisor);
    const std::size_t from = card().opl.size();
    EXPECT_EQ(call(FmFunction::Reset).ax, 0);
    EXPECT_EQ(status(), 0);
    std::vector<std::pair<uint8_t, uint8_t>> w;
    for (std::size_t i = from; i < card().opl.size(); ++i) w.emplace_back(card().opl[i].reg, card().opl[i].value);
    // The key off of the note first, then the silent reset.
    ASSERT_GE(w.size(), 1u + 7 + 27 + 90);
    EXPECT_EQ(w[0].first, 0xB0);
    EXPECT_EQ(w[0].second & 0x20, 0);
    const std::vector<std::pair<uint8_t, uint8_t>> head(w.begin() + 1, w.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::pair<uint8_t, uint8_t>>{
                        {0x01, 0x20}, {0x04, 0x60}, {0x04, 0x80}, {0x02, 0x00}, {0x03, 0x00}, {0x08, 0x00}, {0xBD, 0x00}}));
    std::set<std::pair<uint8_t, uint8_t>> rest(w.begin() + 8, w.end());
    for (uint8_t ch = 0; ch < 9; ++ch) {
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0xB0 + ch), 0}));
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0xA0 + ch), 0}));
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0xC0 + ch), 0}));
    }
    for (uint8_t op : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0x40 + op), 0x3F}));
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0x80 + op), 0x0F}));
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0x60 + op), 0xFF}));
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0x20 + op), 0x00}));
        EXPECT_TRUE(rest.count({static_cast<uint8_t>(0xE0 + op), 0x00}));
    }
    const std::size_t after = card().opl.size();
    run_until(100 + 300 * kDivisor);
    EXPECT_EQ(card().opl.size(), after);
}

TEST_F(FmDriverTest, ResetBringsTheDefaultsBackInEverySlotModulo16) {
    // Programs 0 and 17 after a reset: defaults 0 and 1, although a table was loaded.
    const Bytes music = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x40, 0x7F, 0x00, 0xC1, 0x11, 0x00, 0x91, 0x40, 0x7F,
                         0x00, 0xFF, 0x2F, 0x00};
    attach();
    const FarPtr base = load(cmf({kTestPatch, kTestPatch}, music));
    call(FmFunction::SetInstruments, 0x28, base.segment, 2);
    at(100, [&] {
        call(FmFunction::Reset);
        first_write_ = card().opl.size();
        call(FmFunction::Play, 0x48, base.segment);
    });
    run_to_end();
    const auto& defaults = fm_default_instruments();
    EXPECT_EQ(writes_to(0x20), (std::vector<uint8_t>{defaults[0][0]}));
    EXPECT_EQ(writes_to(0x21), (std::vector<uint8_t>{defaults[1][0]}));
    EXPECT_EQ(writes_to(0xC0), (std::vector<uint8_t>{defaults[0][10]}));
    EXPECT_EQ(writes_to(0xC1), (std::vector<uint8_t>{defaults[1][10]}));
}

TEST_F(FmDriverTest, InstrumentTableFillsSlotsFromZero) {
    CmfSequencer seq([](uint8_t, uint8_t) {});
    Memory& mem = m().memory();
    for (int i = 0; i < 32; ++i) mem.write8(FarPtr{static_cast<uint16_t>(0x100 + i), 0x3000}, static_cast<uint8_t>(0xA0 + i));
    seq.load_instruments(mem, FarPtr{0x100, 0x3000}, 2);
    EXPECT_EQ(seq.instrument(0)[0], 0xA0);
    EXPECT_EQ(seq.instrument(1)[15], 0xBF);
    EXPECT_EQ(seq.instrument(2), fm_default_instruments()[2]);
    EXPECT_EQ(seq.instrument(127), fm_default_instruments()[15]);
}

// ---- notes ----------------------------------------------------------------------

TEST_F(FmDriverTest, VelocityLowersTheCarrierAndBothOperatorsOfAnAdditivePatch) {
    const Bytes music = {0x00, 0x90, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({kAdditivePatch}, music));
    run_to_end();
    const uint8_t a = fm_velocity_attenuation(0x40);
    EXPECT_EQ(a, 8);
    // The patch's own levels, then the levels with the velocity.
    EXPECT_EQ(writes_to(0x43), (std::vector<uint8_t>{0x08, static_cast<uint8_t>(0x08 + a)}));
    EXPECT_EQ(writes_to(0x40), (std::vector<uint8_t>{0x10, static_cast<uint8_t>(0x10 + a)}));
}

TEST(FmVelocity, TableFollowsTheLawExhaustively) {
    EXPECT_EQ(fm_velocity_attenuation(0), 63);
    for (int v = 1; v < 128; ++v) {
        const long expected = std::lround(20.0 * std::log10(127.0 / v) / 0.75);
        EXPECT_EQ(fm_velocity_attenuation(static_cast<uint8_t>(v)), expected) << v;
    }
}

TEST(FmFrequency, EveryNoteWithinHalfAStepOfTheFinestBlock) {
    for (int n = 0; n <= 114; ++n) {
        uint8_t block = 0;
        uint16_t fnum = 0;
        CmfSequencer::frequency(n * 128, block, fnum);
        const double hz = fnum * 49716.0 / std::pow(2.0, 20 - block);
        const double want = 440.0 * std::pow(2.0, (n - 69) / 12.0);
        EXPECT_NEAR(hz / want, 1.0, 0.5 / fnum + 1e-6) << n;  // half an F-number step
        EXPECT_LE(fnum, 1023);
        if (block > 0) {
            EXPECT_GT(fnum, 511) << n;  // a lower block would not have fitted
        }
    }
    uint8_t block = 0;
    uint16_t fnum = 0;
    CmfSequencer::frequency(69 * 128, block, fnum);
    EXPECT_EQ(block, 4);
    EXPECT_EQ(fnum, 0x244);
    CmfSequencer::frequency(127 * 128, block, fnum);  // beyond the chip: its top
    EXPECT_EQ(block, 7);
    EXPECT_EQ(fnum, 1023);
}

TEST_F(FmDriverTest, RunningStatusRetriggerAndStealing) {
    Bytes music = {0x00, 0x90, 0x30, 0x7F};
    for (uint8_t k = 0x31; k < 0x39; ++k) music.insert(music.end(), {0x00, k, 0x7F});  // running status
    music.insert(music.end(), {0x01, 0x30, 0x7F});   // the same note again: retrigger on voice 0
    music.insert(music.end(), {0x01, 0x40, 0x7F});   // a tenth note: voice 1 (keyed longest ago) gives way
    music.insert(music.end(), {0x01, 0xFF, 0x2F, 0x00});
    play_at(100, cmf({kTestPatch}, music));
    run_to_end();
    const auto key_ons = [&](uint8_t reg) {
        int n = 0;
        for (uint8_t v : writes_to(reg)) n += (v & 0x20) != 0;
        return n;
    };
    for (uint8_t ch = 0; ch < 9; ++ch) EXPECT_GE(key_ons(static_cast<uint8_t>(0xB0 + ch)), 1) << int{ch};
    EXPECT_EQ(key_ons(0xB0), 2);
    EXPECT_EQ(key_ons(0xB1), 2);
    // Voice 0: on, off, on again. Voice 1: on, off for the steal, on with the new note.
    const std::vector<uint8_t> b0 = writes_to(0xB0);
    ASSERT_GE(b0.size(), 3u);
    EXPECT_NE(b0[0] & 0x20, 0);
    EXPECT_EQ(b0[1] & 0x20, 0);
    EXPECT_NE(b0[2] & 0x20, 0);
    // The patch went into each voice once only.
    EXPECT_EQ(writes_to(0x20).size(), 1u);
}

TEST_F(FmDriverTest, FreeVoiceWithTheSameInstrumentIsPreferred) {
    // Voice 0 plays patch 1, voice 1 patch 0; both are released; a new patch-0 note
    // goes to voice 1, although voices never used would come first otherwise.
    const Bytes music = {0x00, 0xC0, 0x01, 0x00, 0x90, 0x30, 0x7F, 0x00, 0xC1, 0x00, 0x00, 0x91, 0x31, 0x7F,
                         0x01, 0x80, 0x30, 0x00, 0x00, 0x81, 0x31, 0x00, 0x01, 0x91, 0x32, 0x7F,
                         0x00, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({kTestPatch, kAdditivePatch}, music));
    run_to_end();
    EXPECT_EQ(writes_to(0xA1).size(), 2u);
    EXPECT_EQ(writes_to(0xA0).size(), 1u);
    EXPECT_EQ(writes_to(0xC1).size(), 1u);  // loaded once
}

TEST_F(FmDriverTest, TransposeIsPerChannelAndAbsolute) {
    const Bytes music = {0x00, 0xB0, 0x68, 0x40, 0x00, 0xB0, 0x68, 0x40,  // up half a semitone, twice
                         0x00, 0x90, 0x3C, 0x7F, 0x00, 0x91, 0x3C, 0x7F,  // channel 1 is not transposed
                         0x00, 0xB0, 0x69, 0x40, 0x00, 0x80, 0x3C, 0x00,  // down as much: net 0 on channel 0
                         0x00, 0x90, 0x3E, 0x7F, 0x00, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({kTestPatch}, music));
    run_to_end();
    uint8_t block = 0;
    uint16_t up = 0, plain = 0, d = 0;
    CmfSequencer::frequency(60 * 128 + 64, block, up);
    CmfSequencer::frequency(60 * 128, block, plain);
    CmfSequencer::frequency(62 * 128, block, d);
    ASSERT_NE(up, plain);
    EXPECT_EQ(writes_to(0xA0).front(), up & 0xFF);
    EXPECT_EQ(writes_to(0xA1).front(), plain & 0xFF);
    // The D4 after the note off reuses voice 0 (channel 0, same patch) at net zero.
    EXPECT_EQ(writes_to(0xA0).back(), d & 0xFF);
}

TEST_F(FmDriverTest, RhythmModeDrivesThePercussionFromChannels12To16) {
    const FmInstrument drum = {0x11, 0x22, 0x05, 0x06, 0xF7, 0xF8, 0x33, 0x44, 0x01, 0x02, 0x0A};
    const Bytes music = {0x00, 0xB0, 0x67, 0x01,              // rhythm on
                         0x00, 0xCB, 0x00, 0x00, 0xCC, 0x00,  // the drum patch on channels 12 and 13
                         0x00, 0x9B, 0x24, 0x7F,              // bass drum
                         0x00, 0x9C, 0x26, 0x7F,              // snare
                         0x02, 0x8B, 0x24, 0x00,              // bass drum off
                         0x00, 0x9C, 0x26, 0x7F,              // snare struck again
                         0x00, 0xB0, 0x67, 0x00,              // rhythm off
                         0x00, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({drum}, music));
    run_to_end();
    EXPECT_EQ(writes_to(0xBD), (std::vector<uint8_t>{0x20, 0x30, 0x38, 0x28, 0x20, 0x28, 0x00}));
    // Bass drum: the whole record into channel 6.
    EXPECT_EQ(writes_to(0x30).front(), 0x11);
    EXPECT_EQ(writes_to(0x33).front(), 0x22);
    EXPECT_EQ(writes_to(0xC6).front(), 0x0A);
    // Snare, on channel 7's carrier: the record's first half.
    EXPECT_EQ(writes_to(0x34).front(), 0x11);
    EXPECT_EQ(writes_to(0x74).front(), 0xF7);
    EXPECT_EQ(writes_to(0x54).front(), 0x05);
    // Drum pitch goes to A6/B6 and A7/B7 without a key bit.
    for (uint8_t v : writes_to(0xB6)) EXPECT_EQ(v & 0x20, 0);
    for (uint8_t v : writes_to(0xB7)) EXPECT_EQ(v & 0x20, 0);
    EXPECT_FALSE(writes_to(0xA7).empty());
}

TEST_F(FmDriverTest, RhythmModeLeavesSixMelodicVoices) {
    Bytes music = {0x00, 0xB0, 0x67, 0x01};
    for (uint8_t k = 0; k < 8; ++k) music.insert(music.end(), {0x00, 0x90, static_cast<uint8_t>(0x30 + k), 0x7F});
    music.insert(music.end(), {0x00, 0xFF, 0x2F, 0x00});
    play_at(100, cmf({kTestPatch}, music));
    run_to_end();
    for (uint8_t ch = 6; ch < 9; ++ch) {
        for (uint8_t v : writes_to(static_cast<uint8_t>(0xB0 + ch))) EXPECT_EQ(v & 0x20, 0) << int{ch};
    }
}

// ---- the stream -----------------------------------------------------------------

TEST_F(FmDriverTest, SysexAndMetaEventsAreSkipped) {
    const Bytes music = {0x00, 0xF0, 0x7E, 0x01, 0x02, 0xF7,              // system exclusive
                         0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tempo: not ours
                         0x00, 0xFF, 0x01, 0x02, 'h', 'i',                // text
                         0x00, 0x90, 0x40, 0x7F, 0x00, 0xFF, 0x2F, 0x00};
    play_at(100, cmf({kTestPatch}, music));
    run_to_end();
    EXPECT_EQ(writes_to(0xB0).size(), 2u);  // on, and off at the end
}

TEST_F(FmDriverTest, MusicThatRunsOffItsSegmentEndsAsIfItHadEnded) {
    // The music starts 12 bytes before the end of its 64 KB and has no end event.
    attach();
    const Bytes tail = {0x00, 0x90, 0x40, 0x7F, 0x05, 0x90, 0x41, 0x7F, 0x05, 0x90, 0x42, 0x7F};
    const FarPtr at_end{static_cast<uint16_t>(0x10000 - tail.size()), kImageSegment};
    std::copy(tail.begin(), tail.end(), m().memory().bytes(at_end, static_cast<uint32_t>(tail.size())).begin());
    // What lies beyond the segment would read as more notes: it must not be played.
    m().memory().write8(LinearAddress{linear(at_end).value + static_cast<uint32_t>(tail.size())}, 0x00);
    m().memory().write8(LinearAddress{linear(at_end).value + static_cast<uint32_t>(tail.size()) + 1}, 0x43);
    m().memory().write8(LinearAddress{linear(at_end).value + static_cast<uint32_t>(tail.size()) + 2}, 0x7F);
    at(100, [&] {
        first_write_ = card().opl.size();
        call(FmFunction::Play, at_end.offset, at_end.segment);
    });
    run_to_end();
    EXPECT_EQ(status(), 0);
    int key_ons = 0;
    for (std::size_t i = first_write_; i < card().opl.size(); ++i) {
        key_ons += (card().opl[i].reg & 0xF0) == 0xB0 && (card().opl[i].value & 0x20);
    }
    EXPECT_EQ(key_ons, 3);
}

TEST_F(FmDriverTest, ADamagedEventEndsTheMusicOnItsTick) {
    // A note at tick 1, the damaged event 16 ticks on, then a note that must not sound.
    struct Case {
        const char* what;
        Bytes damaged;
        Cycles end_tick;
    };
    const std::vector<Case> cases = {
        {"a velocity with its top bit", {0x10, 0x90, 0x41, 0x80}, 17},
        {"a key with its top bit", {0x10, 0x90, 0x80, 0x00}, 17},
        {"a program with its top bit", {0x10, 0xC0, 0x80}, 17},
        {"a controller value with its top bit", {0x10, 0xB0, 0x66, 0x80}, 17},
        {"a meta type with its top bit", {0x10, 0xFF, 0x80, 0x00}, 17},
        {"a delta of five bytes", {0x80, 0x80, 0x80, 0x80, 0x00}, 1},
        {"a meta length of five bytes", {0x10, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00}, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card().opl.clear();
        Bytes music = {0x00, 0x90, 0x40, 0x7F};
        music.insert(music.end(), c.damaged.begin(), c.damaged.end());
        music.insert(music.end(), {0x00, 0x90, 0x42, 0x7F, 0x00, 0xFF, 0x2F, 0x00});
        const Cycles t0 = m().now() + 100;
        play_at(t0, cmf({kTestPatch}, music));
        expect_status({{t0 + c.end_tick * kDivisor - 1, 0xFF}, {t0 + c.end_tick * kDivisor, 0}});
        // The first note only, keyed on and then off at the end.
        EXPECT_EQ(writes_to(0xB0).size(), 2u);
        EXPECT_TRUE(writes_to(0xB1).empty());
    }
}

TEST_F(FmDriverTest, WhatTheDriverReadsEndsWithTheDosBlockThatHoldsTheMusic) {
    // The music lies at the start of a block of two paragraphs. After the block's
    // end and the next block's control block lie bytes that read as notes.
    struct Case {
        const char* what;
        Bytes music;
    };
    const std::vector<Case> cases = {
        {"a meta event whose length runs past the block", {0x00, 0x90, 0x40, 0x7F, 0x00, 0xFF, 0x01, 0x29}},
        {"a system exclusive without its F7h in the block", {0x00, 0x90, 0x40, 0x7F, 0x00, 0xF0, 0x01, 0x02}},
        {"music that runs to the end of the block", {0x00, 0x90, 0x40, 0x7F}},
    };
    const auto block = m().dos().allocate(2);
    ASSERT_EQ(block.error, DosError::None);
    const FarPtr start{0, block.value};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card().opl.clear();
        Bytes image = c.music;
        image.resize(32, 0x00);  // the rest of the block: zero deltas and running status
        const Bytes after = {0xF7, 0x00, 0x90, 0x41, 0x7F, 0x00, 0x90, 0x42, 0x7F, 0x00, 0xFF, 0x2F, 0x00};
        auto span = m().memory().bytes(start, static_cast<uint32_t>(image.size()));
        std::copy(image.begin(), image.end(), span.begin());
        span = m().memory().bytes(FarPtr{48, start.segment}, static_cast<uint32_t>(after.size()));
        std::copy(after.begin(), after.end(), span.begin());
        attach();
        const Cycles t0 = m().now() + 100;
        at(t0, [&] {
            first_write_ = card().opl.size();
            call(FmFunction::Play, start.offset, start.segment);
        });
        run_until(t0 + kDivisor);
        EXPECT_EQ(status(), 0);
        EXPECT_EQ(writes_to(0xB0).size(), 2u);
        EXPECT_TRUE(writes_to(0xB1).empty());
        EXPECT_TRUE(writes_to(0xB2).empty());
    }
}

TEST_F(FmDriverTest, DataWithoutAStatusEndsTheMusic) {
    play_at(100, cmf({}, Bytes{0x00, 0x40, 0x7F, 0x00, 0x90, 0x40, 0x7F}));
    run_until(100 + kDivisor);
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace pc
