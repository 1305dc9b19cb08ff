#include "host/web_page.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "pc/card/sound_card.h"
#include "pc/devices/keyboard.h"

// The page's side of the front end: the object KolbrandPage of apps/web/page.js.
// clang-format off
EM_JS(void, page_present, (const uint8_t* rgba, int width, int height, double time_ms, int mode), {
    KolbrandPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, time_ms, mode);
});
EM_JS(int, page_audio_rate, (), { return KolbrandPage.audioRate(); });
EM_JS(double, page_audio_frames, (), { return KolbrandPage.audioFrames(); });
EM_JS(void, page_audio_start, (double machine_side_seconds), { KolbrandPage.audioStart(machine_side_seconds); });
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
// Sound is handed to the page this often, and this far ahead of what it plays.
constexpr int64_t kAudioPumpNs = 8'000'000;
constexpr double kAudioLeadSeconds = 0.025;
constexpr int kAudioChunkFrames = 128;  // the output's own quantum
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

void WebPage::open_audio(pc::Machine& machine) {
    machine_ = &machine;
    pc::SoundCard* card = machine.sound_card();
    audio_rate_ = page_audio_rate();
    if (card == nullptr || card->output() == nullptr || audio_rate_ <= 0) return;
    feed_ = std::make_unique<DeviceFeed>(*card->output(), audio_rate_, kAudioChunkFrames);
    // What the machine's side holds: the feed's margin and the lead handed over.
    page_audio_start(feed_->latency_seconds() + kAudioLeadSeconds);
    sent_frames_ = 0;
}

void WebPage::pump_audio() {
    if (!feed_) return;
    last_pump_ns_ = now_ns();
    feed_->convert();
    // What the page's clock has played, and a lead over it: the audio clock paces
    // what is handed over, and the feed's trim keeps the machine's sound on it.
    const double wanted = page_audio_frames() + kAudioLeadSeconds * audio_rate_;
    if (sent_frames_ >= wanted) return;
    const auto chunks = static_cast<std::size_t>(std::ceil((wanted - sent_frames_) / kAudioChunkFrames));
    samples_.resize(chunks * kAudioChunkFrames);
    floats_.resize(samples_.size());
    feed_->play(samples_);
    for (std::size_t i = 0; i < samples_.size(); ++i) floats_[i] = static_cast<float>(samples_[i]) / 32768.0f;
    page_audio_post(floats_.data(), static_cast<int>(floats_.size()));
    sent_frames_ += static_cast<double>(samples_.size());
}

void WebPage::keep_browser_going() {
    if (now_ns() - last_yield_ns_ < kLongestTurnNs) return;
    yield(0);
    last_yield_ns_ = now_ns();
}

void WebPage::on_service(pc::Machine& machine) {
    if (stop_) throw pc::PowerOff();
    while (!keys_.empty()) {
        const Key key = keys_.front();
        keys_.pop_front();
        machine.keyboard().set_shift_state(key.shift_state);
        if (!key.shift_only && key.word != 0) machine.keyboard().push(key.word);  // full: dropped, as the BIOS beeps
    }
    const int64_t now = now_ns();
    if (now - last_pump_ns_ >= kAudioPumpNs) pump_audio();
    if (now - last_present_ns_ >= kIdlePresentNs) {
        last_present_ns_ = now;
        const pc::DisplaySnapshot snapshot = machine.display_snapshot();
        if (shown_.differs(snapshot)) present(snapshot);
    }
    keep_browser_going();
}

void WebPage::on_retrace(pc::Machine& machine) {
    if (stop_) throw pc::PowerOff();
    if (!pacer_.due(machine.now())) return;
    last_present_ns_ = now_ns();
    const pc::DisplaySnapshot snapshot = machine.display_snapshot();
    if (shown_.differs(snapshot)) present(snapshot);
}

bool WebPage::sleep_until(pc::Machine& machine, int64_t host_ns) {
    // The browser's timers wake late by a millisecond or more; the machine lets a
    // poller step through what it missed (pc::Machine::note_poll).
    // A long sleep goes in pieces, so that the sound is handed over in time.
    constexpr int64_t kLongestSleepMs = kAudioPumpNs / 1'000'000;
    for (int64_t left = host_ns - machine.host_ns(); left > 0; left = host_ns - machine.host_ns()) {
        if (now_ns() - last_pump_ns_ >= kAudioPumpNs) pump_audio();
        yield(static_cast<int>(std::clamp<int64_t>(left / 1'000'000, 1, kLongestSleepMs)));
        last_yield_ns_ = now_ns();
        if (stop_) break;  // the next hook ends the run
    }
    return true;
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
