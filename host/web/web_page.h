// The web page as the machine's front end (its script is apps/web/page.js): the
// picture to the page's canvas at the screen's rate, the page's keys to the BIOS,
// the card's sound to Web Audio, and the console's bytes to the page's text.
//
// The machine runs on virtual time, as the recorder's does, so that the page shows
// the same pictures and plays the same sound at the same machine times; the page's
// clock paces it (the audio clock, or the host's where there is no sound; it stands
// still while the page is hidden). The page has one thread, the browser's, and the
// machine runs on it in turns: a turn runs until the machine is a long lead ahead
// of the clock, hands the sound over, and sleeps (emscripten_sleep, Asyncify) until
// only a short lead is left; while it catches up it sleeps every few milliseconds,
// so that the browser can draw, play and take input meanwhile. The page shows each
// picture when the clock reaches its machine time. The chip renders in place.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "host/audio/audio_convert.h"
#include "host/keys/key_table.h"
#include "host/screen/shown_picture.h"
#include "host/screen/window_pacer.h"
#include "host/screen/window_render.h"
#include "pc/core/audio_ring.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace host {

class WebPage final : public pc::Host {
public:
    WebPage();
    ~WebPage() override;
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // Starts the run: the card's sound to the page's audio output, at its rate,
    // and the page's clock on the audio clock; where the page has no sound (refused
    // by the browser) or the machine no card, on the host's clock.
    void start(pc::Machine& machine);

    void on_service(pc::Machine& machine) override;
    void on_retrace(pc::Machine& machine) override;

    // After the run: the last picture stays up, so that its closing lines can be read.
    void show_last(pc::Machine& machine);

    // From the page, while the machine waits. Esc ends the run, as in the window.
    void key_down(int usage, const KeyModifiers& modifiers, const ShiftKeys& shift);
    void key_up(const ShiftKeys& shift);
    // The visitor ended the run: the next hook throws pc::PowerOff.
    void stop() { stop_ = true; }

    // The page's current run, for the calls that come from its script.
    static WebPage* current();

    // The program's standard output, as the page's console text.
    static void console(std::string_view bytes);
    // Lets the browser run for ms milliseconds.
    static void yield(int ms);

private:
    void present(const pc::DisplaySnapshot& snapshot);
    void pump_audio();
    void keep_pace(pc::Machine& machine);

    ShownPicture shown_;
    RgbImage picture_;
    std::vector<uint8_t> rgba_;
    PresentPacer pacer_{60};
    int64_t last_yield_ns_ = 0;
    pc::Cycles next_look_ = 0;

    struct Key {
        uint16_t word = 0;
        uint8_t shift_state = 0;
        bool shift_only = false;  // a key up: only the shift state changes
    };
    std::deque<Key> keys_;
    bool stop_ = false;

    pc::AudioRing* ring_ = nullptr;  // the card's output, when it is heard
    int audio_rate_ = 0;
    std::unique_ptr<RateConverter> converter_;  // where the output has another rate
    std::vector<int16_t> samples_;
    std::vector<int16_t> converted_;
    std::vector<float> floats_;
};

}  // namespace host
