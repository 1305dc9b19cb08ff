// The device path: the card's ring -> a converter thread -> SDL's callback, the two
// steps of a DeviceFeed.
#include "host/audio/audio_sdl.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/audio/audio_out_feed.h"
#include "host/system/quiet_stderr.h"

namespace host {

namespace {

constexpr int kWantedBufferMs = 5;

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
    bool open(Error& error) {
        // Where there is no sound card, alsa-lib says so on standard error
        // in many lines of its own; the caller's notice says it in one.
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = {"no audio device", SDL_GetError()};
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
            error = {"no audio device", SDL_GetError()};
            if (device_ != 0) SDL_CloseAudioDevice(device_);
            device_ = 0;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // The device starts paused: the callback does not run while this is set.
        feed_ = std::make_shared<DeviceFeed>(source_, have.freq, have.samples);
        worker_ = std::thread([this] {
            while (!stop_.load(std::memory_order_relaxed)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(DeviceFeed::kConverterPeriodMs));
                feed_->convert();
            }
        });
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool is_device() const override { return true; }
    int rate() const override { return feed_->rate(); }
    uint64_t underruns() const override { return feed_->underruns(); }
    uint64_t dropped() const override { return feed_->dropped(); }
    double latency_seconds() const override { return feed_->latency_seconds(); }
    std::shared_ptr<const DeviceFeed> feed() const override { return feed_; }

private:
    static void callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlAudioOut*>(user);
        self->feed_->play(std::span<int16_t>(reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(bytes) / 2));
    }

    pc::AudioRing& source_;
    SDL_AudioDeviceID device_ = 0;
    std::shared_ptr<DeviceFeed> feed_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace

std::unique_ptr<AudioOut> open_sdl_audio_out(pc::AudioRing& source, Error& error) {
    auto out = std::make_unique<SdlAudioOut>(source);
    if (!out->open(error)) return nullptr;
    return out;
}

}  // namespace host
