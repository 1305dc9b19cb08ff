// One run of a program on a virtual PC, as a launcher brings it up: the same for
// the intro, fli play and sbplay. What a session holds comes up in this order and
// goes in the reverse one, so that no thread outlives what it uses:
//   the interrupt watch  Ctrl-C, SIGTERM and SIGHUP are ours before SDL starts
//   the host             the front end (window or headless) or the caller's own
//                        (the recorder); it outlives the machine that calls it
//   the machine          current (pc::machine()) and linked to the host
//   the audio device     its thread reads the card's ring, so it stops first
// Whatever takes the card's output on the machine's thread (a WAV sink, through
// SoundCard::take_output) is made before the session, so that it outlives the
// machine that hands it samples.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/audio/audio_out.h"
#include "host/front_end/front_end.h"
#include "pc/core/machine.h"

namespace host {

class Session {
public:
    // program names the notices on notices (no display, no audio device).
    Session(std::string program, std::ostream& notices);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The front end that options ask for, as the machine's host.
    FrontEnd& open_front_end(FrontEndOptions options);
    // A host of the caller's making, kept until the machine has gone.
    template <typename H>
    H& adopt_host(std::unique_ptr<H> host) {
        H& kept = *host;
        host_ = std::move(host);
        front_end_ = nullptr;
        return kept;
    }
    // Before start: each retrace reaches each too, after the host (a progress line).
    void on_every_retrace(std::function<void(pc::Machine&)> each) { each_retrace_ = std::move(each); }
    // Powers the machine on, current and linked to the host (if any).
    pc::Machine& start(pc::MachineConfig config);
    // The card's sound to the audio device, or to the silent sink where there is none.
    AudioOut& open_audio();

    // Runs the program on the machine: true when it ran to its end, false when the
    // run was ended (pc::PowerOff from the host's hooks: Esc, the window closed, a
    // signal).
    static bool run(const std::function<void()>& program);
    // After a run that ended on its own: the front end keeps its last picture up
    // briefly (FrontEnd::linger).
    void linger();

    pc::Machine& machine() { return *machine_; }
    AudioOut* audio() { return audio_.get(); }

private:
    std::string program_;
    std::ostream& notices_;
    InterruptWatch watch_;
    std::unique_ptr<pc::Host> host_;
    FrontEnd* front_end_ = nullptr;  // host_, when it is a front end
    std::function<void(pc::Machine&)> each_retrace_;
    std::unique_ptr<pc::Host> following_;  // host_ and each_retrace_, as the machine's host
    std::unique_ptr<pc::Machine> machine_;
    std::optional<pc::MachineScope> scope_;
    std::unique_ptr<AudioOut> audio_;
};

}  // namespace host
