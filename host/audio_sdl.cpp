// The device path: the card's ring -> a converter thread (libsamplerate, the
// device's rate, a small trim against clock drift) -> a second ring at the device's
// rate -> SDL's callback, which only copies.
#include "host/audio_sdl.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/audio_convert.h"
#include "host/quiet_stderr.h"
#include "pc/time.h"

namespace host {

namespace {

// The card's output rate in samples per second of machine (= host) time.
constexpr double kSourceRate = static_cast<double>(pc::kPitHz) / pc::kCyclesPerOplSample;
constexpr int kWantedBufferMs = 5;
constexpr int kConverterPeriodMs = 2;

class SdlAudioOut final : public AudioOut {
public:
    explicit SdlAudioOut(pc::AudioRing& source) : source_(source) {}

    ~SdlAudioOut() override {
        stop_.store(true);
        if (worker_.joinable()) worker_.join();
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    // Opens the default device at its own rate and starts playing.
    bool open(std::string& why) {
        // PORT: where there is no sound card, alsa-lib says so on standard error
        // in many lines of its own; the caller's notice says it in one.
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = 48'000;
        SDL_AudioSpec preferred{};
        char* name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &preferred, 0) == 0) {
            if (preferred.freq > 0) want.freq = preferred.freq;
            SDL_free(name);
        }
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = static_cast<Uint16>(want.freq * kWantedBufferMs / 1000);
        want.callback = &SdlAudioOut::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Format, channels and buffer size are SDL's to convert; the rate is the
        // device's. (Letting SDL 2.26 change the buffer size as well corrupts its
        // heap when the device is closed, seen with its dummy driver.)
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0 || have.freq <= 0) {
            why = SDL_GetError();
            if (device_ != 0) SDL_CloseAudioDevice(device_);
            device_ = 0;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // The device starts paused: the callback does not run while these are set.
        rate_ = have.freq;
        buffer_frames_ = have.samples;
        // The callback starts once a buffer and a margin are there ...
        prime_level_ = static_cast<std::size_t>(have.samples) + static_cast<std::size_t>(have.freq) * 6 / 1000;
        // ... and more than this waiting means the machine made a burst: it is dropped.
        drop_level_ = prime_level_ + static_cast<std::size_t>(have.freq) * 30 / 1000;
        converter_ = std::make_unique<RateConverter>(kSourceRate, have.freq);
        source_.skip(source_.available());  // what was made before the device opened is late
        worker_ = std::thread([this] { run(); });
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool is_device() const override { return true; }
    int rate() const override { return rate_; }
    uint64_t underruns() const override { return device_ring_.underruns(); }
    uint64_t dropped() const override { return dropped_.load(std::memory_order_relaxed); }
    double latency_seconds() const override {
        // The device's buffer (and the one it plays), the fill kept here, one
        // converter period.
        return (2.0 * buffer_frames_ + static_cast<double>(prime_level_)) / rate_ + kConverterPeriodMs / 1000.0;
    }

private:
    static void callback(void* user, Uint8* stream, int bytes) {
        // Only copies: no emulation, no locks, no allocation.
        auto* self = static_cast<SdlAudioOut*>(user);
        const std::span<int16_t> out(reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(bytes) / 2);
        if (self->priming_.load(std::memory_order_relaxed)) {
            if (self->device_ring_.available() < self->prime_level_) {
                std::fill(out.begin(), out.end(), int16_t{0});
                return;
            }
            self->priming_.store(false, std::memory_order_relaxed);
        }
        if (self->device_ring_.read_or_silence(out) < out.size()) {
            self->priming_.store(true, std::memory_order_relaxed);  // build the margin up again
        }
    }

    void run() {
        std::vector<int16_t> in(4096);
        std::vector<int16_t> out;
        out.reserve(8192);
        double average_fill = static_cast<double>(prime_level_);
        while (!stop_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kConverterPeriodMs));
            for (;;) {
                const std::size_t n = source_.read(in);
                if (n == 0) break;
                const std::size_t fill = device_ring_.available();
                const double aim = static_cast<double>(prime_level_) + buffer_frames_ / 2.0;
                std::size_t skip = 0;
                if (fill > drop_level_) {
                    // A burst after a stall: what is over the aim is let go.
                    const double excess = (static_cast<double>(fill) - aim) / converter_->ratio();
                    skip = std::min(n, static_cast<std::size_t>(excess));
                    dropped_.fetch_add(skip, std::memory_order_relaxed);
                }
                // Keep the fill near its aim: a device clock a little fast or slow
                // is followed by at most 0.3 % of pitch.
                average_fill += (static_cast<double>(fill) - average_fill) * 0.02;
                const double error_seconds = (average_fill - aim) / rate_;
                const double trim = 1.0 - std::clamp(error_seconds * 0.1, -0.003, 0.003);
                out.clear();
                converter_->convert(std::span<const int16_t>(in.data() + skip, n - skip), out, trim);
                device_ring_.write(out);
            }
        }
    }

    pc::AudioRing& source_;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0;
    int buffer_frames_ = 0;
    std::size_t prime_level_ = 0;
    std::size_t drop_level_ = 0;
    pc::AudioRing device_ring_{1u << 16};
    std::unique_ptr<RateConverter> converter_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> priming_{true};
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace

std::unique_ptr<AudioOut> open_sdl_audio_out(pc::AudioRing& source, std::string& why) {
    auto out = std::make_unique<SdlAudioOut>(source);
    if (!out->open(why)) return nullptr;
    return out;
}

}  // namespace host
