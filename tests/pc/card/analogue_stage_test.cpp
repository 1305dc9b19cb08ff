// The card models' analogue stage: the voice held on the DAC at the DSP's sample
// times, its images and its filter, the FM's filter, the output capacitor, held to
// the figures each model documents; and nothing of the staircase above half the
// output's rate folded back.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <span>
#include <vector>

#include "pc/card/card_model.h"
#include "pc/card/output_stage.h"
#include "pc/drivers/voc_decoder.h"
#include "tests/support/files.h"
#include "tests/support/sound_card.h"
#include "tests/support/spectrum.h"

namespace {

using sound_test::CardMachine;
using test_support::decibels;
using test_support::tone_amplitude;

constexpr double kOutRate = static_cast<double>(pc::kPitHz) / 24;  // 49,715.9

// The models with an analogue stage.
std::vector<pc::CardModel> card_models() {
    std::vector<pc::CardModel> models;
    for (const pc::CardModel m : pc::card_models()) {
        if (m != pc::CardModel::None) models.push_back(m);
    }
    return models;
}

// The analogue filters as the models document them.
double second_order_low_pass(double hz, double corner_hz, double q) {
    if (corner_hz <= 0) return 1;
    const double r = hz / corner_hz;
    return 1 / std::abs(std::complex<double>(1 - r * r, r / q));
}
double first_order_low_pass(double hz, double corner_hz) {
    return corner_hz <= 0 ? 1 : 1 / std::sqrt(1 + (hz / corner_hz) * (hz / corner_hz));
}
double first_order_high_pass(double hz, double corner_hz) {
    if (corner_hz <= 0) return 1;
    const double r = hz / corner_hz;
    return r / std::sqrt(1 + r * r);
}
// A level held for each sample period: |sin(pi f / fs) / (pi f / fs)|.
double held(double hz, double dsp_hz) {
    const double x = std::numbers::pi * hz / dsp_hz;
    return std::abs(std::sin(x) / x);
}
// What the card makes of the voice at hz, the DAC running at dsp_hz.
double voice_response(const pc::AnalogueStage& s, double hz, double dsp_hz) {
    return s.voice_gain * held(hz, dsp_hz) * second_order_low_pass(hz, s.voice_corner_hz, s.voice_q) *
           first_order_high_pass(hz, s.coupling_hz);
}

void speaker_on(CardMachine& m) { m.machine.port_out8(sound_test::ports::kDspWrite, 0xD1); }

std::vector<int16_t> run_to(CardMachine& m, pc::Cycles t) {
    if (t > m.machine.now()) m.machine.wait(t - m.machine.now());
    m.machine.service();
    return m.drain();
}

// One second of a tone at hz from 0.1 s, played by the DSP at 1 MHz / periods;
// returns the output's middle 0.6 s.
std::vector<int16_t> voice_tone(pc::CardModel model, uint32_t periods, double hz, double amplitude) {
    CardMachine m(pc::SoundCardConfig{.model = model});
    speaker_on(m);
    const double dsp_hz = 1e6 / periods;
    const auto samples = sound_test::sine16(static_cast<std::size_t>(dsp_hz), hz, dsp_hz, amplitude);
    m.card().voice_submit(pc::kPitHz / 10, pc::SampleRate{1'000'000, periods}, samples);
    const auto out = run_to(m, pc::kPitHz * 12 / 10);
    const auto from = static_cast<std::ptrdiff_t>(0.3 * kOutRate);
    return {out.begin() + from, out.begin() + from + static_cast<std::ptrdiff_t>(0.6 * kOutRate)};
}

TEST(AnalogueStage, TheVoiceFilterOfEveryModelIsItsDocumentedResponse) {
    // At 22,222 Hz (time constant 211), a tone well inside the band, at the corner,
    // an octave above and near the voice's Nyquist frequency.
    constexpr uint32_t kPeriods = 45;
    constexpr double kAmplitude = 12000;
    for (const pc::CardModel model : card_models()) {
        const pc::AnalogueStage& s = pc::analogue_stage(model);
        SCOPED_TRACE(pc::card_model_name(model));
        ASSERT_GT(s.voice_corner_hz, 0);
        for (const double hz : {500.0, s.voice_corner_hz, 2 * s.voice_corner_hz, 10'000.0}) {
            SCOPED_TRACE(hz);
            const auto out = voice_tone(model, kPeriods, hz, kAmplitude);
            const double measured = tone_amplitude(std::span<const int16_t>(out), hz, kOutRate) / kAmplitude;
            EXPECT_NEAR(decibels(measured), decibels(voice_response(s, hz, 1e6 / kPeriods)), 0.05);
        }
    }
}

TEST(AnalogueStage, ATonesImagesAreTheHeldStaircasesThroughTheFilter) {
    // 1 kHz at 8 kHz (time constant 131): the DAC's hold leaves its images at
    // 8k -+ 1k and 16k -+ 1k, each as far down as the hold and the filter take it.
    constexpr uint32_t kPeriods = 125;
    constexpr double kAmplitude = 20000;
    constexpr double kDspHz = 8000;
    for (const pc::CardModel model : card_models()) {
        const pc::AnalogueStage& s = pc::analogue_stage(model);
        SCOPED_TRACE(pc::card_model_name(model));
        const auto out = voice_tone(model, kPeriods, 1000, kAmplitude);
        for (const double hz : {1000.0, 7000.0, 9000.0, 15000.0, 17000.0}) {
            SCOPED_TRACE(hz);
            const double measured = tone_amplitude(std::span<const int16_t>(out), hz, kOutRate) / kAmplitude;
            EXPECT_NEAR(decibels(measured), decibels(voice_response(s, hz, kDspHz)), 0.1);
        }
        // Between the images, nothing: the staircase has no other lines.
        for (const double hz : {4000.0, 12000.0}) {
            EXPECT_LT(decibels(tone_amplitude(std::span<const int16_t>(out), hz, kOutRate) / kAmplitude), -90);
        }
    }
}

TEST(AnalogueStage, NothingAboveHalfTheOutputsRateFoldsBack) {
    // 20 kHz at 45,455 Hz: its first image, at 25,455 Hz, is above the output's
    // 24,858 Hz. Sampled as it is, it would come back at 49,716 - 25,455 = 24,261 Hz,
    // only some 30 dB below the tone on the 2.0; band-limited, it does not.
    constexpr uint32_t kPeriods = 22;
    constexpr double kAmplitude = 20000;
    for (const pc::CardModel model : card_models()) {
        const pc::AnalogueStage& s = pc::analogue_stage(model);
        SCOPED_TRACE(pc::card_model_name(model));
        const auto out = voice_tone(model, kPeriods, 20'000, kAmplitude);
        const std::span<const int16_t> all(out);
        const double image = 1e6 / kPeriods - 20'000;
        const double folded = tone_amplitude(all, kOutRate - image, kOutRate) / kAmplitude;
        EXPECT_GT(decibels(voice_response(s, image, 1e6 / kPeriods)), -50) << "the image it would leave";
        EXPECT_LT(decibels(folded), -95);
    }
}

TEST(AnalogueStage, TheFmFilterOfEveryModelIsItsDocumentedResponse) {
    constexpr double kAmplitude = 16000;
    for (const pc::CardModel model : card_models()) {
        const pc::AnalogueStage& s = pc::analogue_stage(model);
        SCOPED_TRACE(pc::card_model_name(model));
        ASSERT_GT(s.fm_corner_hz, 0);
        for (const double hz : {200.0, 1000.0, s.fm_corner_hz / 2, s.fm_corner_hz, 20'000.0}) {
            SCOPED_TRACE(hz);
            pc::OutputStage stage(s, kOutRate);
            const std::size_t n = static_cast<std::size_t>(kOutRate);  // a second
            const auto fm = sound_test::sine16(n, hz, kOutRate, kAmplitude);
            std::vector<int16_t> out(n);
            stage.mix(fm, {}, out);
            const std::span<const int16_t> settled = std::span<const int16_t>(out).subspan(n / 2);
            const double expected = s.fm_gain * first_order_low_pass(hz, s.fm_corner_hz) *
                                    first_order_high_pass(hz, s.coupling_hz);
            // A first-order filter on the samples is the analogue one at 0 Hz, at the
            // corner and at half the rate; between them it strays, most near 20 kHz.
            const double tolerance = hz == s.fm_corner_hz ? 0.01 : hz < s.fm_corner_hz ? 0.15 : 0.8;
            EXPECT_NEAR(decibels(tone_amplitude(settled, hz, kOutRate) / kAmplitude), decibels(expected), tolerance);
        }
    }
}

TEST(AnalogueStage, AHeldLevelDecaysWithTheModelsTimeConstant) {
    // The direct DAC set to +64 of 128 and left there: through the capacitor the
    // output steps to it and falls by e in each time constant; with no card's stage
    // it stays.
    constexpr double kLevel = 64 * 256;
    for (const pc::CardModel model : pc::card_models()) {
        const pc::AnalogueStage& s = pc::analogue_stage(model);
        SCOPED_TRACE(pc::card_model_name(model));
        CardMachine m(pc::SoundCardConfig{.model = model});
        speaker_on(m);
        // Late enough that the chip's own DC, let through at power-on, has gone.
        const pc::Cycles at = pc::kPitHz / 2;
        auto out = run_to(m, at);
        m.machine.port_out8(sound_test::ports::kDspWrite, 0x10);
        m.machine.port_out8(sound_test::ports::kDspWrite, 0xC0);
        const pc::Cycles written = m.machine.now();
        const auto rest = run_to(m, at + pc::kPitHz / 2);
        out.insert(out.end(), rest.begin(), rest.end());
        const double start = static_cast<double>(written) / 24;  // in output samples
        const double tau = s.coupling_hz > 0 ? 1 / (2 * std::numbers::pi * s.coupling_hz) : 0;
        const auto at_time = [&](double seconds) {
            const auto k = static_cast<std::size_t>(std::ceil(start + seconds * kOutRate));
            return std::pair{static_cast<double>(out.at(k)), (static_cast<double>(k) - start) / kOutRate};
        };
        // The filters before the capacitor delay the step by a fraction of a
        // millisecond: the level at first is the step's to half a percent, and from
        // there on each falls from the one before by the time constant.
        const auto [first, t0] = at_time(0.002);
        EXPECT_NEAR(first, tau > 0 ? kLevel * std::exp(-t0 / tau) : kLevel, 0.005 * kLevel);
        double before = first, t_before = t0;
        for (const double seconds : {0.01, 0.04, 0.1, 0.2, 0.3}) {
            SCOPED_TRACE(seconds);
            const auto [level, t] = at_time(seconds);
            const double expected = tau > 0 ? before * std::exp(-(t - t_before) / tau) : kLevel;
            EXPECT_NEAR(level, expected, 0.002 * before + 1);
            before = level;
            t_before = t;
        }
        EXPECT_NEAR(tau, model == pc::CardModel::None ? 0 : 0.0398, 0.0001);
    }
}

TEST(AnalogueStage, TheDacHoldsItsLastLevelThroughAPause) {
    // A level held for 0.3 s, the DMA paused 0.1 s in for 0.1 s: the DAC keeps the
    // level, so through the capacitor the output falls as if nothing had paused it
    // (with the bare samples it drops to silence).
    constexpr int16_t kLevel = 16000;
    const pc::Cycles start = pc::kPitHz / 2;
    const auto run = [&](bool paused) {
        CardMachine m;
        speaker_on(m);
        m.card().voice_submit(start, pc::SampleRate{10'000, 1}, std::vector<int16_t>(3000, kLevel));
        if (paused) {
            m.machine.scheduler().at(start + pc::kPitHz / 10, [&m](pc::Cycles) {
                m.machine.driver_out8(sound_test::ports::kDspWrite, 0xD0);
            });
            m.machine.scheduler().at(start + pc::kPitHz / 5, [&m](pc::Cycles) {
                m.machine.driver_out8(sound_test::ports::kDspWrite, 0xD4);
            });
        }
        return run_to(m, start + pc::kPitHz / 2);
    };
    const auto plain = run(false);
    const auto paused = run(true);
    const std::size_t from = start / 24;
    const std::size_t to = (start + pc::kPitHz * 3 / 10) / 24;
    for (std::size_t k = from + 100; k < to; k += 100) EXPECT_NEAR(paused.at(k), plain.at(k), 1) << k - from;
    EXPECT_GT(paused.at(from + static_cast<std::size_t>(0.15 * kOutRate)), 0.02 * kLevel) << "held, not dropped";
}

#ifdef KOLBRAND_DEMO_DIR
// The demo voice, as the voice driver's decoder gives it.
class BytesSource : public pc::VocSource {
public:
    explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
    uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }
    Read read(uint32_t position, std::span<uint8_t> out) override {
        const std::size_t n = position < bytes_.size() ? std::min(out.size(), bytes_.size() - position) : 0;
        std::memcpy(out.data(), bytes_.data() + position, n);
        return {static_cast<uint32_t>(n)};
    }

private:
    std::string bytes_;
};

TEST(AnalogueStage, TheDemoVoiceAboveItsNyquistFrequencyIsWhatTheModelLetsThrough) {
    // At 11,111 Hz (time constant 166): above 5,556 Hz all that sounds is the held
    // staircase's images, each band as loud as the samples' own spectrum there times
    // the hold, the filter and the capacitor. Band by band (100 Hz each, so that no
    // null of the voice's spectrum decides), the output's energy and that figure.
    BytesSource source(test_support::read_text(std::filesystem::path(KOLBRAND_DEMO_DIR) / "kolbrand.voc"));
    pc::VocStream stream(source);
    ASSERT_EQ(stream.start(), pc::VoiceError::None);
    pc::VocOutput decoded;
    while (stream.pump(decoded, {})) {
    }
    ASSERT_EQ(stream.error(), pc::VoiceError::None);
    std::vector<int16_t> voice;
    pc::SampleRate rate{};
    for (const pc::VocItem& item : decoded.items()) {
        if (item.kind != pc::VocItem::Kind::Sound) continue;
        voice.insert(voice.end(), item.samples.begin(), item.samples.end());
        rate = item.rate;
    }
    ASSERT_EQ(rate.numerator, 1'000'000u);
    ASSERT_EQ(rate.denominator, 90u);
    ASSERT_EQ(voice.back(), 0) << "the DAC is left at the zero level";
    const double dsp_hz = 1e6 / 90;

    for (const pc::CardModel model : card_models()) {
        const pc::AnalogueStage& s = pc::analogue_stage(model);
        SCOPED_TRACE(pc::card_model_name(model));
        CardMachine m(pc::SoundCardConfig{.model = model});
        speaker_on(m);
        const pc::Cycles start = pc::kPitHz / 2;
        m.card().voice_submit(start, rate, voice);
        const auto out = run_to(m, m.card().voice_queued_until() + pc::kPitHz / 2);
        // The voice alone: from just before it starts, past the capacitor's last.
        const std::span<const int16_t> heard = std::span<const int16_t>(out).subspan(start / 24 - 10);
        for (const double band : {1'000.0, 6'000.0, 7'500.0, 9'000.0, 12'500.0, 14'000.0, 16'000.0}) {
            SCOPED_TRACE(band);
            double measured = 0, expected = 0;
            for (double hz = band; hz < band + 100; hz += 10) {
                // The held output's transform is the samples' times the hold's
                // period: in its own samples, dsp_hz / kOutRate.
                measured += std::norm(test_support::fourier_at(heard, hz, kOutRate) * (dsp_hz / kOutRate));
                const double through = voice_response(s, hz, dsp_hz);
                expected += std::norm(test_support::fourier_at(std::span<const int16_t>(voice), hz, dsp_hz)) *
                            through * through;
            }
            EXPECT_NEAR(10 * std::log10(measured / expected), 0, 0.1);
        }
    }
}
#endif

}  // namespace
