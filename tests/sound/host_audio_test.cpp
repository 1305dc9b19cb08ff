// The host side of the sound: the rate converter, the WAV writer, and the audio
// outputs, through SDL's file-writing driver where no real device is wanted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "host/audio_convert.h"
#include "host/audio_out.h"
#include "host/wav_writer.h"

namespace {

using sound_test::frequency;
using sound_test::rms;
using sound_test::sine16;

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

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

TEST(WavWriter, WritesAMono16BitFileWithItsSizes) {
    const auto path = std::filesystem::temp_directory_path() / "kb_sound_test.wav";
    {
        host::WavWriter wav(path, pc::kOplHz);
        ASSERT_TRUE(wav.ok());
        const int16_t samples[] = {0, 1, -1, 32767, -32768};
        wav.write(samples);
        wav.write(std::span(samples, 2));
        EXPECT_TRUE(wav.close());
        EXPECT_EQ(wav.samples_written(), 7u);
    }
    const auto b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 14u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);   // PCM
    EXPECT_EQ(b[22] | b[23] << 8, 1);   // mono
    EXPECT_EQ(le32(b, 24), 49'716u);
    EXPECT_EQ(le32(b, 28), 2u * 49'716u);
    EXPECT_EQ(b[32] | b[33] << 8, 2);
    EXPECT_EQ(b[34] | b[35] << 8, 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 14u);
    EXPECT_EQ(b[44 + 6], 0xFF);
    EXPECT_EQ(b[44 + 7], 0x7F);
    std::filesystem::remove(path);
}

TEST(WavWriter, SaysSoWhenItCannotWrite) {
    host::WavWriter wav("/nonexistent-directory/x.wav", pc::kOplHz);
    EXPECT_FALSE(wav.ok());
    EXPECT_FALSE(wav.close());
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
    // What the card made is gone, but for the sink's own delay.
    EXPECT_LT(m.sound_card()->output()->available(), pc::kOplHz / 10);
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

TEST(AudioOut, TheDevicePlaysTheCardAtItsRateWithLowLatency) {
    const auto file = std::filesystem::temp_directory_path() / ("kb_sound_sdl_" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    int rate = 0;
    uint64_t underruns = 0;
    {
        pc::Machine m(real_time());
        pc::MachineScope scope(m);
        std::ostringstream notices;
        auto out = host::open_audio_out(m, notices);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->is_device()) << notices.str();
        rate = out->rate();
        EXPECT_LT(out->latency_seconds(), 0.060);
        auto& card = *pc::sound_blaster(m);
        m.port_out8(0x22C, 0xD1);
        card.voice_submit(m.now(), pc::SampleRate{8000, 1}, sine16(8000, 500, 8000, 12000));
        run_for(m, 700);
        underruns = out->underruns();
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    const auto bytes = read_file(file);
    std::filesystem::remove(file);
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    ASSERT_GT(played.size(), static_cast<std::size_t>(rate) / 2);
    const auto [first, last] = sound_test::extent(played, 500);
    ASSERT_LT(first, played.size());
    // The file driver writes out what the callback is given at once, so this is
    // the way through the machine, the converter and the margin: far below the
    // device's share (the bound leaves room for a loaded host).
    EXPECT_LT(static_cast<double>(first) / rate, 0.250);
    // Within 1 %: a wrong rate anywhere on the way is 3 % off at least (49,716 Hz
    // taken for 48,000), while a host loaded by a parallel run can make the device
    // starve and the drift trim pull the pitch by a few tenths of a percent.
    EXPECT_NEAR(frequency(played, first + 100, last - 100, rate), 500.0, 5.0);
    EXPECT_LE(underruns, 6u) << "a loaded host (a parallel test run) may starve the device a few times, no more";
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
