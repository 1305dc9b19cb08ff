// The silent sink: the card's output is taken away as fast as a device would play
// it, by the host's steady clock, and dropped.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/audio/audio_out.h"
#include "pc/core/rate.h"
#include "pc/core/time.h"

namespace host {

namespace {

class NullAudioOut final : public AudioOut {
public:
    explicit NullAudioOut(pc::AudioRing* source) : source_(source) {
        if (source_ != nullptr) {
            source_->skip(source_->available());  // what was made before we listened is late
            worker_ = std::thread([this] { run(); });
        }
    }
    ~NullAudioOut() override {
        stop_.store(true);
        if (worker_.joinable()) worker_.join();
    }

    bool is_device() const override { return false; }
    int rate() const override { return static_cast<int>(pc::kOplHz); }
    uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }
    double latency_seconds() const override { return 0.030; }

private:
    void run() {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        uint64_t taken = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A device's worth of delay, so that the card's catch-ups are in time.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start - kLag).count();
            if (ns <= 0) continue;
            // The samples of the machine's rate, kPitHz / 24, that this host time holds.
            const uint64_t due = pc::scale_down(static_cast<uint64_t>(ns), pc::kOplRate.numerator,
                                                pc::uint128_t{pc::kOplRate.denominator} * 1'000'000'000u);
            if (due <= taken) continue;
            const uint64_t want = due - taken;
            const std::size_t got = source_->skip(static_cast<std::size_t>(want));
            // A device would have played silence for what was missing.
            if (got < want) underruns_.fetch_add(1, std::memory_order_relaxed);
            taken = due;
        }
    }

    static constexpr std::chrono::milliseconds kLag{30};

    pc::AudioRing* source_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> underruns_{0};
    std::thread worker_;
};

}  // namespace

std::unique_ptr<AudioOut> make_null_audio_out(pc::AudioRing* source) {
    return std::make_unique<NullAudioOut>(source);
}

}  // namespace host
