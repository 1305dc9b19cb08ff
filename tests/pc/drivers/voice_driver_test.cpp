/*
 * Runs the resident voice driver as a program would, through register calls to a far entry, and
 * checks it against machine time on a fake card. The fixture builds a machine, card and driver for
 * each test; play opens the driver, writes a file, starts it and returns the time of the card's
 * first block. Tests then let time pass and compare the status word, the last error and the card's
 * record of blocks, samples and cancels. The driver must be initialised before it will play, and
 * times are checked forwards, since the machine cannot go back.
 */
#include "pc/drivers/voice_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pc/dos/dos.h"
#include "pc/drivers/voc_decoder.h"
#include "sound/sound.h"
#include "tests/pc/drivers/fake_sound_card.h"
#include "tests/pc/drivers/status_steps.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using testing::FakeSoundCard;
using test_support::VocFile;

// While a voice plays, the word is FFFFh until the first marker is reached, then holds the latest
// marker's number. It returns to zero when the voice ends or is stopped.
constexpr uint16_t kStopped = 0x0000;
constexpr uint16_t kPlaying = 0xFFFF;
constexpr SampleRate k10kHz{1'000'000, 100};  // TC 9Ch

// Rounds up, so the result is the first whole cycle at which the samples are over: 1,500 samples
// at 10,000 a second take 0.15 * kPitHz cycles, rounded up. The 128-bit product keeps long voices
// from overflowing before the division.
Cycles duration(uint64_t samples, SampleRate rate) {
    const uint128_t scaled = static_cast<uint128_t>(samples) * kPitHz * rate.denominator;
    return static_cast<Cycles>((scaled + rate.numerator - 1) / rate.numerator);
}

std::vector<uint8_t> ramp(std::size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    // Multiples of 13 alone would repeat after 256 bytes. The added i >> 8 shifts each run of 256
    // by one, so v[0] is 0 but v[256] is 1, and a buffer played twice or left out does not match.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return v;
}

std::vector<int16_t> as_samples(const std::vector<uint8_t>& u8) {
    std::vector<int16_t> s;
    for (uint8_t b : u8) s.push_back(static_cast<int16_t>((b - 128) * 256));
    return s;
}

class VoiceDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        MachineConfig config;
        config.sound.present = false;  // our own card below
        // Files written to the temporary directory can then be opened by their bare names through
        // DOS.
        config.current_directory = dir_;
        machine_.emplace(std::move(config));
        scope_.emplace(*machine_);
        card_.emplace(*machine_);
        driver_.emplace(*machine_, *card_, DriverConfig{0x220, 7}, log_);
        // The handler gets the registers by reference, so whatever the driver writes into them is
        // what call returns.
        entry_ = machine_->add_far_entry([this](Registers& r) { driver_->call(r); });
        status_ = ::voice_status();  // the word the program registers
    }
    // Taken down in the reverse of the order in SetUp, so that the driver goes while the card and
    // machine it was given still exist.
    void TearDown() override {
        driver_.reset();
        card_.reset();
        scope_.reset();
        machine_.reset();
    }

    Machine& m() { return *machine_; }
    FakeSoundCard& card() { return *card_; }

    // The function number goes in BX and the arguments in AX and DX. The registers come back as
    // the driver left them, with its result in AX.
    Registers call(VoiceFunction fn, uint16_t ax = 0, uint16_t dx = 0) {
        Registers r;
        r.bx = static_cast<uint16_t>(fn);
        r.ax = ax;
        r.dx = dx;
        m().far_call(entry_, r);
        return r;
    }

    // What the intro does before it plays: port, line, buffer, status word.
    void open_driver() {
        call(VoiceFunction::SetBasePort, 0x220);
        call(VoiceFunction::SetIrq, 7);
        // 16 is the disk buffer's size in KB. A failed ASSERT leaves only this helper, and the
        // calling test carries on.
        ASSERT_EQ(call(VoiceFunction::Initialise, 16).ax, 0);
        call(VoiceFunction::SetStatusAddress, status_.offset, status_.segment);
    }

    uint16_t file(const std::vector<uint8_t>& bytes, const std::string& name = "VOICE.VOC") {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before DOS opens the file.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto h = m().dos().open(name, 0);
        EXPECT_TRUE(h.ok());
        return h.value;
    }

    // Opens, plays, and gives the time the voice started.
    Cycles play(const std::vector<uint8_t>& bytes) {
        open_driver();
        handle_ = file(bytes);
        EXPECT_EQ(call(VoiceFunction::PlayHandle, handle_).ax, 0);
        EXPECT_FALSE(card().blocks.empty());
        // The start is read from the card and not from the clock after the call, which has already
        // moved on. The empty case falls back to the current time because the EXPECT above does
        // not stop the function, and front() needs a block.
        return card().blocks.empty() ? m().now() : card().blocks.front().start;
    }

    uint16_t status() const { return machine_->memory().read16(status_); }
    // Steps must be in ascending order. run_until does nothing for a time already past, so the
    // word would then be checked at the current time instead.
    void expect_status(std::initializer_list<testing::StatusStep> steps) {
        testing::expect_status_steps(steps, [this](Cycles t) { run_until(t); }, [this] { return status(); });
    }
    // AX gives the driver's own error and DX the DOS error behind it, or 0 when DOS was not the
    // cause.
    std::pair<uint16_t, uint16_t> last_error() {
        const Registers r = call(VoiceFunction::LastError);
        return {r.ax, r.dx};
    }
    // Lets machine time pass up to t (events at t included).
    void run_until(Cycles t) { m().wait(t > m().now() ? t - m().now() : 0); }
    // Looks every 50 ms, so it can return up to that much after the voice ended; tests of exact
    // times use run_until. The limit is an absolute machine time that stops a voice which never
    // ends.
    void run_to_end(Cycles limit = cycles_from_ms(600'000)) {
        while (status() != kStopped && m().now() < limit) m().wait(cycles_from_ms(50));
    }

    // Declared before dir_, which is initialised from it.
    const test_support::TempDir temp_{"kb_voice"};
    const fs::path dir_ = temp_.path();
    std::optional<Machine> machine_;
    std::optional<MachineScope> scope_;
    std::optional<FakeSoundCard> card_;
    DriverLog log_;
    std::optional<VoiceDriver> driver_;
    FarPtr entry_{};
    FarPtr status_{};
    uint16_t handle_ = 0;
};

// ---- opening the driver ---------------------------------------------------------

TEST_F(VoiceDriverTest, InitialiseResetsTheDspAndSwitchesTheSpeakerThroughIt) {
    open_driver();
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{0}, uint16_t{0}));
    call(VoiceFunction::Speaker, 1);
    call(VoiceFunction::Speaker, 0);
    // D1h and D3h are the DSP's speaker on and off commands. The whole list is compared, so
    // opening the driver must not add a command of its own to it.
    EXPECT_THAT(card().dsp_commands, ElementsAreArray({0xD1, 0xD3}));
}

struct InitCase {
    const char* name;
    uint16_t port;
    uint8_t irq;
    uint16_t kb;
    uint16_t error;
    uint16_t dos_error;
};

// Takes the parameter interface alone, as the fixture already derives from ::testing::Test and
// TestWithParam would bring in a second copy of it.
class VoiceInitFailure : public VoiceDriverTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(VoiceInitFailure, ReportsItsError) {
    const InitCase& c = GetParam();
    call(VoiceFunction::SetBasePort, c.port);
    call(VoiceFunction::SetIrq, c.irq);
    EXPECT_EQ(call(VoiceFunction::Initialise, c.kb).ax, c.error);
    EXPECT_EQ(last_error(), std::make_pair(c.error, c.dos_error));
    // Not initialised: nothing plays.
    EXPECT_EQ(call(VoiceFunction::PlayHandle, file(VocFile().sound(0x9C, 0, {1}).end().bytes)).ax, 2);
    EXPECT_TRUE(card().blocks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceInitFailure,
    ::testing::Values(InitCase{"no_dsp_at_port", 0x240, 7, 16, 2, 0},
                      InitCase{"wrong_interrupt_line", 0x220, 5, 16, 2, 0},
                      InitCase{"no_buffer", 0x220, 7, 0, 1, 8},
                      InitCase{"buffer_too_big", 0x220, 7, 65, 1, 8}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- playing --------------------------------------------------------------------

TEST_F(VoiceDriverTest, StatusWordIsFfffWhilePlayingAndZeroAtTheEnd) {
    const std::vector<uint8_t> data = ramp(1500);
    const Cycles start = play(VocFile().sound(0x9C, 0, data).end().bytes);
    const Cycles end = start + duration(1500, k10kHz);
    // Checks both sides of the edge: the word is still FFFFh one cycle before the last sample is
    // over and zero on the cycle itself.
    expect_status({{m().now(), kPlaying}, {end - 1, kPlaying}, {end, kStopped}});
    EXPECT_THAT(card().voice_samples(), ElementsAreArray(as_samples(data)));
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{0}, uint16_t{0}));
    EXPECT_FALSE(card().overlaps);
}

TEST_F(VoiceDriverTest, PlayWhileActiveIsRefused) {
    play(VocFile().sound(0x9C, 0, ramp(1000)).end().bytes);
    // A second name keeps the file that is being played from being overwritten.
    const uint16_t second = file(VocFile().sound(0x9C, 0, {1}).end().bytes, "OTHER.VOC");
    EXPECT_EQ(call(VoiceFunction::PlayHandle, second).ax, 6);
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{6}, uint16_t{0}));
}

TEST_F(VoiceDriverTest, MarkersReachTheStatusWordWhenPlaybackReachesThem) {
    VocFile f;
    f.marker(0x11).sound(0x9C, 0, ramp(1000)).marker(0x22).silence(499, 0x9C).marker(0x33).sound(0x9C, 0, ramp(10)).end();
    const Cycles start = play(f.bytes);
    const Cycles second = start + duration(1000, k10kHz);
    const Cycles third = second + duration(500, k10kHz);
    // The driver queues sound ahead of time, so a marker must wait for its own moment and not
    // appear when it is decoded. The first one stands before any sound and is due at the start
    // itself; the silence of 499 + 1 periods separates the second and third.
    expect_status({
        {start, 0x11},
        {second - 1, 0x11},
        {second, 0x22},
        {third - 1, 0x22},
        {third, 0x33},
    });
    run_to_end();
    EXPECT_EQ(status(), kStopped);
}

TEST_F(VoiceDriverTest, SilenceAndRepeatsLastTheirTime) {
    // Two passes of 300 samples and 200 silent periods, then 100 more samples.
    VocFile f;
    f.repeat(1).sound(0x9C, 0, ramp(300)).silence(199, 0x9C).repeat_end().sound(0x9C, 0, ramp(100)).end();
    const Cycles start = play(f.bytes);
    const Cycles end = start + duration(2 * 500 + 100, k10kHz);
    expect_status({{end - 1, kPlaying}, {end, kStopped}});
    // In the first pass the sound fills places 0 to 299 and the silence 300 to 499, so 300 and 499
    // are the first and last silent samples.
    const std::vector<int16_t> samples = card().voice_samples();
    ASSERT_EQ(samples.size(), 1100u);
    // Silence holds the level of the sample before it.
    EXPECT_EQ(samples[300], samples[299]);
    EXPECT_EQ(samples[499], samples[299]);
}

TEST_F(VoiceDriverTest, ExtendedAndNewFormatRatesReachTheCard) {
    VocFile f;
    f.extended(59'732, 0, 0).sound(0x9C, 0, ramp(10)).sound9(22'050, 16, 1, 4, {0x00, 0x01}).end();
    play(f.bytes);
    ASSERT_EQ(card().blocks.size(), 2u);
    // The extended block's rate wins over the sound's own time constant, 9Ch, which would have
    // given a denominator of 100.
    EXPECT_EQ(card().blocks[0].rate.numerator, 1'000'000u);
    EXPECT_EQ(card().blocks[0].rate.denominator, 23u);
    EXPECT_EQ(card().blocks[1].rate.numerator, 1'000'000u);  // 22,050 Hz as the DSP makes it: 22,222 Hz
    EXPECT_EQ(card().blocks[1].rate.denominator, 45u);
    // A change of rate needs a new block on the card, and it must begin on the very cycle the one
    // before it ends.
    EXPECT_EQ(card().blocks[1].start, card().blocks[0].end());
}

TEST_F(VoiceDriverTest, StreamsTheFileInBufferPiecesAsItPlays) {
    const std::vector<uint8_t> data = ramp(100'000, 5);
    const uint16_t free_before = m().dos().largest_free_block().value;
    const Cycles start = play(VocFile().sound(0x9C, 0, data).end().bytes);
    EXPECT_EQ(m().dos().largest_free_block().value, free_before) << "the disk buffer is the driver's own memory";
    // Far less than the file has been read and queued at the start...
    EXPECT_LE(card().voice_queued_until() - start, duration(2 * 16 * 1024, k10kHz));
    // ... and the queue never runs dry nor grows past two buffers while it plays.
    for (Cycles t = start; t < start + duration(90'000, k10kHz); t += cycles_from_ms(137)) {
        run_until(t);
        EXPECT_GT(card().voice_queued_until(), t);
        EXPECT_LE(card().voice_queued_until() - t, duration(2 * 16 * 1024 + 16, k10kHz));
    }
    run_to_end();
    EXPECT_THAT(card().voice_samples(), ElementsAreArray(as_samples(data)));
    EXPECT_FALSE(card().overlaps);
}

TEST_F(VoiceDriverTest, PauseKeepsTheExactPositionAndResumeGoesOnFromIt) {
    const std::vector<uint8_t> data = ramp(2000);
    VocFile f;
    f.sound(0x9C, 0, data).marker(9).sound(0x9C, 0, ramp(500, 77)).end();
    const Cycles start = play(f.bytes);
    const Cycles pause_at = start + 50'000;
    run_until(pause_at);
    call(VoiceFunction::Pause);
    // The call itself may take machine time, so the moment of the pause is read from the card's
    // record of the cancel.
    const Cycles paused = card().cancels.back();
    EXPECT_GE(paused, pause_at);
    // Rounded up, because a sample that has begun by the time of the cancel counts as played. The
    // same count gives the 2000 - played samples that are left for the marker's time below.
    const uint64_t played = (static_cast<uint64_t>(paused - start) * 10'000 + kPitHz - 1) / kPitHz;
    ASSERT_EQ(card().voice_samples().size(), played);
    run_until(paused + cycles_from_ms(500));
    EXPECT_EQ(status(), kPlaying);  // still playing, held
    // Blocks are appended, so the count before the call is the index of the first block that
    // Resume adds.
    const std::size_t before_resume = card().blocks.size();
    call(VoiceFunction::Resume);
    ASSERT_GT(card().blocks.size(), before_resume);
    const Cycles resumed = card().blocks[before_resume].start;
    EXPECT_GE(resumed, paused + cycles_from_ms(500));
    // The marker comes later by exactly the time spent paused (and the card's rounding).
    const Cycles marker = resumed + duration(2000 - played, k10kHz);
    run_until(marker - 1);
    EXPECT_EQ(status(), kPlaying);
    run_until(marker);
    EXPECT_EQ(status(), 9);
    run_to_end();
    // The card's samples from before and after the pause must join into exactly the file's data,
    // with none lost or played twice at the cut.
    std::vector<int16_t> expected = as_samples(data);
    const std::vector<int16_t> tail = as_samples(ramp(500, 77));
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_THAT(card().voice_samples(), ElementsAreArray(expected));
    EXPECT_FALSE(card().overlaps);
}

TEST_F(VoiceDriverTest, CloseStopsTheVoiceAndReleasesTheDriver) {
    const Cycles start = play(VocFile().sound(0x9C, 0, ramp(5000)).end().bytes);
    run_until(start + 1000);
    call(VoiceFunction::Close);
    EXPECT_EQ(status(), kStopped);
    ASSERT_FALSE(card().cancels.empty());
    // The voice would last half a second, so an end this early shows that Close cut off sound
    // already queued.
    EXPECT_LT(card().voice_queued_until(), start + 2000);
    // The file handle is still open; the call is refused because the driver is no longer
    // initialised.
    EXPECT_EQ(call(VoiceFunction::PlayHandle, handle_).ax, 2);
    // Nothing of it is left to run.
    const std::size_t blocks = card().blocks.size();
    // Two seconds is well past the voice's natural end, so any leftover refill would have run by
    // then.
    m().wait(cycles_from_ms(2000));
    EXPECT_EQ(card().blocks.size(), blocks);
}

TEST_F(VoiceDriverTest, EndlessRepeatPlaysUntilStopped) {
    VocFile f;
    f.repeat(0xFFFF).sound(0x9C, 0, ramp(100)).repeat_end().end();
    const Cycles start = play(f.bytes);
    // A pass of 100 samples lasts 10 ms, so this is about 3,000 passes, and the queue must still
    // be ahead of the clock.
    run_until(start + cycles_from_ms(30'000));
    EXPECT_EQ(status(), kPlaying);
    EXPECT_GT(card().voice_queued_until(), m().now());
    call(VoiceFunction::Stop);
    EXPECT_EQ(status(), kStopped);
}

// ---- errors ---------------------------------------------------------------------

TEST_F(VoiceDriverTest, FileWithoutHeaderIsNotAVoiceFile) {
    open_driver();
    const uint16_t h = file({'R', 'I', 'F', 'F', 0, 0, 0, 0});
    // A bad header is refused by the call itself, before the status word is ever set to playing.
    EXPECT_EQ(call(VoiceFunction::PlayHandle, h).ax, 4);
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{4}, uint16_t{0}));
    EXPECT_EQ(status(), kStopped);
}

TEST_F(VoiceDriverTest, BadHandleCarriesTheDosError) {
    open_driver();
    // Error 3 says that reading failed, and DX then tells why in DOS's own terms.
    EXPECT_EQ(call(VoiceFunction::PlayHandle, 77).ax, 3);
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{3}, static_cast<uint16_t>(DosError::InvalidHandle)));
}

TEST_F(VoiceDriverTest, TruncatedFilePlaysWhatItHasThenEndsWithAnError) {
    VocFile f;
    f.block(1, [] {
        std::vector<uint8_t> body{0x9C, 0x00};
        const auto r = ramp(300);
        body.insert(body.end(), r.begin(), r.end());
        return body;
    }(), 40'000);
    // play expects a result of 0 here: the damage lies behind 300 playable samples, so the call
    // succeeds. The error is found in LastError once they are over.
    const Cycles start = play(f.bytes);
    run_until(start + duration(300, k10kHz));
    EXPECT_EQ(status(), kStopped);
    EXPECT_EQ(card().voice_samples().size(), 300u);
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{5}, uint16_t{0}));
}

TEST_F(VoiceDriverTest, NothingPlayableMeansOutputDidNotStart) {
    open_driver();
    // Packing 7 is unknown, so not one sample comes out. The error is the same 5 as for a
    // truncated file, but with nothing to play first the call returns it directly.
    const uint16_t h = file(VocFile().sound(0x9C, 7, {1, 2, 3}).end().bytes);
    EXPECT_EQ(call(VoiceFunction::PlayHandle, h).ax, 5);
    EXPECT_EQ(status(), kStopped);
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{5}, uint16_t{0}));
}

TEST_F(VoiceDriverTest, AReadThatFailsWhileStreamingEndsTheVoiceWithTheDosError) {
    const Cycles start = play(VocFile().sound(0x9C, 0, ramp(60'000)).end().bytes);
    // Closes the file behind the driver's back once the first data has been read, so a later
    // refill fails.
    EXPECT_EQ(m().dos().close(handle_), DosError::None);
    run_to_end();
    EXPECT_EQ(last_error(), std::make_pair(uint16_t{3}, static_cast<uint16_t>(DosError::InvalidHandle)));
    // What had been read before still played.
    EXPECT_GE(card().voice_samples().size(), 16'000u);
    // One 16 KB buffer less the file's headers still holds over 16,000 samples, and these must
    // play out in their full time before the voice ends.
    EXPECT_LT(card().voice_samples().size(), 60'000u);
    EXPECT_GT(m().now(), start + duration(16'000, k10kHz));
}

}  // namespace
}  // namespace pc
