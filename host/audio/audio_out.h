// Where the card's sound goes on a real-time run: the default audio device through
// SDL2, or, where there is none, a silent sink that takes the sound away at the pace
// of the host's clock. Both work on their own thread and touch nothing of the
// machine but its audio ring, so the front ends need do nothing after opening one.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "pc/core/audio_ring.h"
#include "pc/core/machine.h"

namespace host {

class DeviceFeed;

class AudioOut {
public:
    virtual ~AudioOut() = default;
    // True for a real device; false for the silent sink.
    virtual bool is_device() const = 0;
    // The rate the output runs at: the device's, or the OPL2's for the sink.
    virtual int rate() const = 0;
    // Times the output found nothing to play (and played silence).
    virtual uint64_t underruns() const = 0;
    // Samples of the card's output let go because too much was waiting (after a
    // stall of the machine, say).
    virtual uint64_t dropped() const { return 0; }
    // From the card's output to what leaves the computer, in seconds: what the
    // output aims for.
    virtual double latency_seconds() const = 0;
    // The way to a real device and its counts; null for the silent sink.
    virtual std::shared_ptr<const DeviceFeed> feed() const { return nullptr; }
};

// A silent sink for source (which may be null): drains it in real time.
std::unique_ptr<AudioOut> make_null_audio_out(pc::AudioRing* source);

// The device for the machine's card; where SDL has no audio device, the silent sink
// after a one-line notice on notices, that starts with program.
std::unique_ptr<AudioOut> open_audio_out(pc::Machine& machine, std::ostream& notices,
                                         const std::string& program = "kolbrand");

}  // namespace host
