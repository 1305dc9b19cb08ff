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
EM_JS(void, page_clock_start, (int audio, double machine_seconds, double lead_seconds), {
    KolbrandPage.clockStart(audio !== 0, machine_seconds, lead_seconds);
});
EM_JS(double, page_clock_seconds, (), { return KolbrandPage.clockSeconds(); });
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

// The machine computes for no longer than this before the browser gets a turn
// (half of what the browser counts as a long task).
constexpr int64_t kLongestTurnNs = 25'000'000;
// How far the machine runs ahead of the clock, in machine time: a turn ends at the
// long lead, and the next starts at the short one, so that the sound handed over
// and not played yet never falls below it. Each turn costs the page a wake-up
// (and Asyncify a stack to unwind and rewind): the fewer, the cheaper. A key takes
// effect on the screen as late as the lead at the most, so it stays well under a
// third of a second.
constexpr double kShortLeadSeconds = 0.08;
constexpr double kLongLeadSeconds = 0.28;
// The browser's timers take 4 ms at the least: waits shorter than that would only
// be rounded up.
constexpr int kShortestWaitMs = 4;
// The page's clocks are looked at this often, in machine time (each look is a call
// into the page's script): a turn overshoots its long lead by as much at most.
constexpr pc::Cycles kLookInterval = pc::kPitHz / 250;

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
    last_yield_ns_ = now_ns();
    pc::SoundCard* card = machine.sound_card();
    audio_rate_ = page_audio_rate();
    if (card != nullptr && card->output() != nullptr && audio_rate_ > 0) {
        ring_ = card->output();
        ring_->skip(ring_->available());
        if (audio_rate_ != static_cast<int>(pc::kOplHz)) {
            converter_ = std::make_unique<RateConverter>(pc::kOplSamplesPerSecond, audio_rate_);
        }
    }
    page_clock_start(ring_ != nullptr ? 1 : 0, pc::ms_from_cycles(machine.now()) / 1000.0, kShortLeadSeconds);
}

void WebPage::pump_audio() {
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
    const double machine_seconds = pc::ms_from_cycles(machine.now()) / 1000.0;
    double ahead = machine_seconds - page_clock_seconds();
    if (ahead >= kLongLeadSeconds) {
        // The turn's end: its sound to the page, then a sleep until the short lead
        // (for as long as the clock stands still, while the page is hidden).
        pump_audio();
        while (ahead > kShortLeadSeconds) {
            yield(std::max(static_cast<int>((ahead - kShortLeadSeconds) * 1000.0), kShortestWaitMs));
            if (stop_) return;  // the next hook ends the run
            ahead = machine_seconds - page_clock_seconds();
        }
        last_yield_ns_ = now_ns();
        return;
    }
    // A long turn (catching up after a stall): the browser still gets its turns,
    // and the sound so far.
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
    // looked at every 4 ms.
    if (machine.now() < next_look_) return;
    next_look_ = machine.now() + kLookInterval;
    keep_pace(machine);
}

void WebPage::on_retrace(pc::Machine& machine) {
    if (stop_) throw pc::PowerOff();
    if (!pacer_.due(machine.now())) return;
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
