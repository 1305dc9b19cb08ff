// The host side of the sound: the rate converter and the audio outputs, through
// SDL's file-writing driver where no real device is wanted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/audio/audio_convert.h"
#include "host/audio/audio_out.h"
#include "host/audio/audio_out_feed.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/sound_card.h"

namespace {

using sound_test::CardMachine;
using sound_test::frequency;
using sound_test::rms;
using sound_test::sine16;

using test_support::read_bytes;


TEST(RateConverter, BringsTheCardsRateToTheDevicesKeepingPitchAndLength) {
    host::RateConverter converter(pc::kOplHz, 48'000);
    ASSERT_TRUE(converter.ok());
    const auto in = sine16(pc::kOplHz, 1000, pc::kOplHz, 10000);
    std::vector<int16_t> out;
    // In pieces of odd sizes, as the ring gives them.
    for (std::size_t at = 0; at < in.size(); at += 777) {
        converter.convert(std::span(in).subspan(at, std::min<std::size_t>(777, in.size() - at)), out);
    }
    EXPECT_NEAR(static_cast<double>(out.size()), 48'000.0, 64.0);
    EXPECT_NEAR(frequency(out, 500, out.size() - 500, 48'000), 1000.0, 0.2);
    EXPECT_NEAR(rms(out, 500, out.size() - 500), 10000 / std::sqrt(2.0), 100);
    // A trim of +0.3 % makes that much more.
    std::vector<int16_t> more;
    host::RateConverter trimmed(pc::kOplHz, 48'000);
    trimmed.convert(in, more, 1.003);
    EXPECT_NEAR(static_cast<double>(more.size()) / out.size(), 1.003, 0.0015);
}

pc::MachineConfig real_time() {
    pc::MachineConfig config;
    config.time_base = pc::TimeBase::Real;
    config.console_out = [](std::string_view) {};
    return config;
}

// Runs a real-time machine for ms, servicing it as a program would.
void run_for(pc::Machine& m, int ms) { m.wait(pc::cycles_from_ms(static_cast<uint64_t>(ms))); }

TEST(AudioOut, WithoutADeviceASilentSinkTakesTheSoundAwayInRealTime) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    pc::Machine m(real_time());
    pc::MachineScope scope(m);
    std::ostringstream notices;
    auto out = host::open_audio_out(m, notices, "sbplay");
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->is_device());
    const std::string text = notices.str();
    EXPECT_EQ(text.rfind("sbplay: no audio device", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    run_for(m, 300);
    m.flush_devices();
    // What the card made goes at the pace of the host's clock: once the machine
    // stops, all of it, however busy the host is.
    const pc::AudioRing& ring = *m.sound_card()->output();
    for (int i = 0; i < 6000 && ring.available() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ring.available(), 0u);
}

TEST(AudioOut, WithoutACardThereIsNothingToPlayAndNothingToSay) {
    pc::MachineConfig config = real_time();
    config.sound.present = false;
    pc::Machine m(config);
    pc::MachineScope scope(m);
    std::ostringstream notices;
    auto out = host::open_audio_out(m, notices);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->is_device());
    EXPECT_EQ(notices.str(), "");
}

// The device path on machine time: each device buffer the machine runs that long,
// the converter step takes what the card made, and the device takes one buffer.
// stall_ms: from stall_at on, for that long, the machine makes nothing (a host that
// stops it), then catches up at once; the device plays on meanwhile.
struct FeedRun {
    std::vector<int16_t> played;
    double voice_start = 0, voice_end = 0;  // seconds
    uint64_t produced = 0;                  // card samples made after the feed began
    uint64_t taken = 0, made = 0, dropped = 0, underruns = 0;
    double latency = 0;
};

FeedRun run_feed(int rate, double stall_at = 0, int stall_ms = 0) {
    // The voice ends where its samples do: no card's capacitor to let its last level go.
    CardMachine m(sound_test::bare_card());
    auto& card = m.card();
    const int buffer = rate * 5 / 1000;
    host::DeviceFeed feed(card.mixer().ring(), rate, buffer);
    const uint64_t position0 = card.mixer().position();
    m.machine.port_out8(sound_test::ports::kDspWrite, 0xD1);
    FeedRun r;
    r.voice_start = 0.1;
    r.voice_end = 1.1;
    card.voice_submit(pc::kPitHz / 10, pc::SampleRate{8000, 1}, sine16(8000, 500, 8000, 12000));
    std::vector<int16_t> block(static_cast<std::size_t>(buffer));
    const uint64_t periods = static_cast<uint64_t>(1.3 * rate / buffer);
    const uint64_t stall_from = static_cast<uint64_t>(stall_at * rate / buffer);
    const uint64_t stall_to = stall_from + static_cast<uint64_t>(stall_ms) * rate / 1000 / buffer;
    for (uint64_t i = 1; i <= periods; ++i) {
        if (stall_ms == 0 || i < stall_from || i >= stall_to) {
            // Exactly i buffers of device time, carried.
            const pc::Cycles due = i * static_cast<uint64_t>(buffer) * pc::kPitHz / static_cast<uint64_t>(rate);
            if (due > m.machine.now()) m.machine.wait(due - m.machine.now());
            m.machine.flush_devices();
            feed.convert();
        }
        feed.play(block);
        r.played.insert(r.played.end(), block.begin(), block.end());
    }
    r.produced = card.mixer().position() - position0;
    r.taken = feed.taken();
    r.made = feed.made();
    r.dropped = feed.dropped();
    r.underruns = feed.underruns();
    r.latency = feed.latency_seconds();
    return r;
}

TEST(AudioOut, TheDevicePlaysTheCardAtItsRateWithLowLatency) {
    constexpr double kSourceRate = pc::kPitHz / 24.0;
    for (const int rate : {44'100, 48'000, 96'000}) {
        SCOPED_TRACE(rate);
        const FeedRun r = run_feed(rate);
        EXPECT_LT(r.latency, 0.030);
        // All the card made went to the device, at the device's rate.
        EXPECT_EQ(r.taken, r.produced);
        EXPECT_EQ(r.dropped, 0u);
        EXPECT_EQ(r.underruns, 0u);
        EXPECT_NEAR(static_cast<double>(r.made), static_cast<double>(r.taken) * rate / kSourceRate,
                    0.001 * static_cast<double>(r.made) + 64);
        const auto [first, last] = sound_test::extent(r.played, 500);
        ASSERT_LT(first, r.played.size());
        // A wrong rate anywhere on the way is 3 % off at least (49,716 Hz taken for 48,000).
        EXPECT_NEAR(frequency(r.played, first + 100, last - 100, rate), 500.0, 0.5);
        const double delay = static_cast<double>(first) / rate - r.voice_start;
        EXPECT_GT(delay, 0.0);
        EXPECT_LE(delay, r.latency);
        EXPECT_NEAR(static_cast<double>(last) / rate - r.voice_end, delay, 0.002);
    }
}

TEST(AudioOut, AfterAStallTheDeviceLetsTheBurstGoAndIsBackToItsLatency) {
    const int rate = 48'000;
    const FeedRun r = run_feed(rate, 0.4, 200);
    EXPECT_GT(r.underruns, 0u);
    EXPECT_GT(r.dropped, 0u);
    EXPECT_EQ(r.taken + r.dropped, r.produced);
    // The voice's end is heard no later than the device's latency after it.
    const std::size_t last = sound_test::extent(r.played, 500).second;
    EXPECT_LE(static_cast<double>(last) / rate - r.voice_end, r.latency);
    EXPECT_GT(static_cast<double>(last) / rate - r.voice_end, 0.0);
}

// The real device path, through SDL's file-writing driver, on a real-time machine:
// what it is given is held against the machine time that made it, so a busy host
// changes nothing (the pace of the run is the benchmark's).
TEST(AudioOut, TheDeviceIsGivenWhatTheCardMadeAtItsRate) {
    constexpr double kSourceRate = pc::kPitHz / 24.0;
    const test_support::TempDir dir;
    const auto file = dir.path() / "device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::shared_ptr<const host::DeviceFeed> feed;
    uint64_t produced = 0;
    {
        pc::Machine m(real_time());
        pc::MachineScope scope(m);
        std::ostringstream notices;
        auto out = host::open_audio_out(m, notices);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->is_device()) << notices.str();
        feed = out->feed();
        ASSERT_NE(feed, nullptr);
        auto& card = *pc::sound_blaster(m);
        const uint64_t position0 = card.mixer().position();
        m.port_out8(sound_test::ports::kDspWrite, 0xD1);
        card.voice_submit(m.now(), pc::SampleRate{8000, 1}, sine16(8000, 500, 8000, 12000));
        // Until the device has been given a fifth of a second of sound, however
        // long the host takes for it.
        for (int i = 0; i < 3000 && feed->made() < static_cast<uint64_t>(feed->rate()) / 5; ++i) run_for(m, 20);
        m.flush_devices();
        produced = card.mixer().position() - position0;
        // The machine makes nothing more now; the converter step takes the rest.
        for (int i = 0; i < 6000 && feed->taken() + feed->dropped() < produced; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        out.reset();  // closed: what the device was given is all in the file
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_EQ(feed->taken() + feed->dropped(), produced);
    const int rate = feed->rate();
    // At the device's rate, within the drift trim's 0.3 %.
    EXPECT_NEAR(static_cast<double>(feed->made()), static_cast<double>(feed->taken()) * rate / kSourceRate,
                0.004 * static_cast<double>(feed->made()) + 64);
    // The file holds what the device was given, after the silence SDL plays while
    // the device opens paused.
    const auto bytes = read_bytes(file);
    std::vector<int16_t> written(bytes.size() / 2);
    std::memcpy(written.data(), bytes.data(), written.size() * 2);
    ASSERT_GE(written.size(), feed->played());
    const std::size_t before = written.size() - feed->played();
    EXPECT_LE(before, static_cast<std::size_t>(rate) / 20);
    EXPECT_GE(sound_test::extent(written, 0).first, before);
    EXPECT_LT(sound_test::extent(written, 500).first, written.size()) << "the voice reached the device";
}

}  // namespace

namespace {

// Opening and closing the device must leave SDL's heap whole, whatever buffer size
// the device's rate makes (SDL 2.26 once broke its heap closing a 240-frame one).
TEST(AudioOut, ADeviceOpensAndClosesCleanlyAtCommonRates) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (int round = 0; round < 2; ++round) {
        pc::Machine m(real_time());
        pc::MachineScope scope(m);
        std::ostringstream notices;
        auto out = host::open_audio_out(m, notices);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->is_device()) << notices.str();
        run_for(m, 30);
    }
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
