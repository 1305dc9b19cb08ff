#include "host/web/web_page.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "pc/card/sound_card.h"
#include "pc/core/audio_ring.h"
#include "pc/core/host.h"
#include "pc/core/rate.h"
#include "pc/devices/keyboard.h"

// The page's side of the front end: the object KolbrandPage of apps/web/page.js.
// clang-format off
EM_JS(void, page_present, (const uint8_t* rgba, int width, int height, double time_ms, int mode), {
    KolbrandPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, time_ms, mode);
});
EM_JS(int, page_audio_rate, (), { return KolbrandPage.audioRate(); });
EM_JS(double, page_audio_seconds, (), { return KolbrandPage.audioSeconds(); });
EM_JS(void, page_audio_start, (double lead_seconds), { KolbrandPage.audioStart(lead_seconds); });
EM_JS(void, page_audio_post, (const float* samples, int count), {
    KolbrandPage.audioPost(HEAPF32.slice(samples >> 2, (samples >> 2) + count));
});
EM_JS(void, page_console, (const char* bytes, int count), {
    KolbrandPage.console(HEAPU8.subarray(bytes, bytes + count));
});
// clang-format on

namespace host {

namespace {

WebPage* g_current = nullptr;

// The machine computes for no longer than this before the browser gets a turn.
constexpr int64_t kLongestTurnNs = 8'000'000;
// How far the machine runs ahead of the audio clock: the sound handed over and not
// played yet.
constexpr double kLeadSeconds = 0.04;
// The page's clocks are looked at this often, in machine time.
constexpr pc::Cycles kLookInterval = pc::kPitHz / 1000;
// Sound is handed to the page this often.
constexpr int64_t kAudioPumpNs = 8'000'000;
// When no retrace has brought a new picture for this long, a service shows one
// (the cursor's blink in text mode).
constexpr int64_t kIdlePresentNs = 50'000'000;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

WebPage::WebPage() {
    g_current = this;
    last_yield_ns_ = now_ns();
}

WebPage::~WebPage() {
    if (g_current == this) g_current = nullptr;
}

WebPage* WebPage::current() { return g_current; }

void WebPage::console(std::string_view bytes) { page_console(bytes.data(), static_cast<int>(bytes.size())); }

void WebPage::yield(int ms) { emscripten_sleep(static_cast<unsigned>(std::max(ms, 0))); }

void WebPage::start(pc::Machine& machine) {
    start_ns_ = now_ns();
    last_yield_ns_ = start_ns_;
    pc::SoundCard* card = machine.sound_card();
    audio_rate_ = page_audio_rate();
    if (card == nullptr || card->output() == nullptr || audio_rate_ <= 0) return;
    ring_ = card->output();
    ring_->skip(ring_->available());
    if (audio_rate_ != static_cast<int>(pc::kOplHz)) {
        converter_ = std::make_unique<RateConverter>(pc::kOplSamplesPerSecond, audio_rate_);
    }
    page_audio_start(kLeadSeconds);
}

double WebPage::pace_seconds() const {
    if (ring_ != nullptr) return page_audio_seconds();
    return static_cast<double>(now_ns() - start_ns_) / 1e9;
}

void WebPage::pump_audio() {
    last_pump_ns_ = now_ns();
    if (ring_ == nullptr) return;
    samples_.resize(ring_->available());
    samples_.resize(ring_->read(samples_));
    if (samples_.empty()) return;
    const std::vector<int16_t>* out = &samples_;
    if (converter_) {
        converted_.clear();
        converter_->convert(samples_, converted_);
        out = &converted_;
    }
    floats_.resize(out->size());
    for (std::size_t i = 0; i < out->size(); ++i) floats_[i] = static_cast<float>((*out)[i]) / 32768.0f;
    page_audio_post(floats_.data(), static_cast<int>(floats_.size()));
}

void WebPage::keep_pace(pc::Machine& machine) {
    // Ahead of the clock: wait for it, handing the sound over meanwhile.
    const double machine_seconds = pc::ms_from_cycles(machine.now()) / 1000.0;
    constexpr int kLongestWaitMs = static_cast<int>(kAudioPumpNs / 1'000'000);
    for (double ahead = machine_seconds - pace_seconds() - kLeadSeconds; ahead > 0;
         ahead = machine_seconds - pace_seconds() - kLeadSeconds) {
        if (now_ns() - last_pump_ns_ >= kAudioPumpNs) pump_audio();
        // The browser's timers take 4 ms at the least: waits shorter than that
        // would only be rounded up.
        yield(std::clamp(static_cast<int>(ahead * 1000.0), 4, kLongestWaitMs));
        last_yield_ns_ = now_ns();
        if (stop_) return;  // the next hook ends the run
    }
    // Behind it (catching up after a stall): the browser still gets its turns.
    if (now_ns() - last_yield_ns_ >= kLongestTurnNs) {
        pump_audio();
        yield(0);
        last_yield_ns_ = now_ns();
    }
}

void WebPage::on_service(pc::Machine& machine) {
    if (stop_) throw pc::PowerOff();
    while (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        machine.keyboard().set_shift_state(key.shift_state);
        if (!key.shift_only && key.word != 0) machine.keyboard().push(key.word);  // full: dropped, as the BIOS beeps
    }
    // A service comes every fifth of a millisecond of machine time: the clocks are
    // looked at once a millisecond.
    if (machine.now() < next_look_) return;
    next_look_ = machine.now() + kLookInterval;
    const int64_t now = now_ns();
    if (now - last_pump_ns_ >= kAudioPumpNs) pump_audio();
    if (now - last_present_ns_ >= kIdlePresentNs) {
        last_present_ns_ = now;
        const pc::DisplaySnapshot snapshot = machine.display_snapshot();
        if (shown_.differs(snapshot)) present(snapshot);
    }
    keep_pace(machine);
}

void WebPage::on_retrace(pc::Machine& machine) {
    if (stop_) throw pc::PowerOff();
    if (!pacer_.due(machine.now())) return;
    last_present_ns_ = now_ns();
    const pc::DisplaySnapshot snapshot = machine.display_snapshot();
    if (shown_.differs(snapshot)) present(snapshot);
}

void WebPage::show_last(pc::Machine& machine) {
    const pc::DisplaySnapshot snapshot = machine.display_snapshot();
    if (shown_.differs(snapshot)) present(snapshot);
}

void WebPage::present(const pc::DisplaySnapshot& snapshot) {
    shown_.take(snapshot);
    render_snapshot(snapshot, picture_);
    const std::size_t pixels = std::size_t(picture_.width) * std::size_t(picture_.height);
    rgba_.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgba_[i * 4 + 0] = picture_.pixels[i * 3 + 0];
        rgba_[i * 4 + 1] = picture_.pixels[i * 3 + 1];
        rgba_[i * 4 + 2] = picture_.pixels[i * 3 + 2];
        rgba_[i * 4 + 3] = 255;
    }
    page_present(rgba_.data(), picture_.width, picture_.height, pc::ms_from_cycles(snapshot.time),
                 snapshot.mode);
}

void WebPage::key_down(int usage, const KeyModifiers& modifiers, const ShiftKeys& shift) {
    if (usage == key_usage::kESCAPE) {
        stop_ = true;
        return;
    }
    keys_.push_back({bios_key(usage, modifiers), bios_shift_state(shift), false});
}

void WebPage::key_up(const ShiftKeys& shift) { keys_.push_back({0, bios_shift_state(shift), true}); }

}  // namespace host
