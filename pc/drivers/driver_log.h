// What the resident drivers did with their status words, for a host that must see
// every change; and how the drivers were configured when they were installed.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pc/core/time.h"

namespace pc {

// The card a resident driver was installed for, as a driver of the time got it
// from its configuration (the card's jumpers, written down where the driver was
// loaded): the base port and the interrupt line. The driver reaches the card only
// through its ports.
struct DriverConfig {
    uint16_t base_port = 0x220;
    uint8_t irq = 7;  // 2, 3, 5 or 7; 0: the card's interrupt reaches no line
};

// What a resident driver did with its status word, at the machine time it did it.
// The program polls the word and sees only its latest value; a host that must see
// every marker (two alike in a row, one at the very end) reads this list instead.
struct DriverEvent {
    enum class Kind : uint8_t {
        Started,   // output begins: the first sample (voice) or the play call (music)
        Marker,    // value is the marker's
        LoopBack,  // an endless repeat of the voice goes back for another pass
        Ended,     // the status word became 0
    };
    Kind kind = Kind::Marker;
    Cycles time = 0;
    uint16_t value = 0;
};

// Off until a host asks for it, so that nobody's list grows unread.
class DriverLog {
public:
    void enable(bool on) {
        on_ = on;
        events_.clear();
    }
    void add(DriverEvent::Kind kind, Cycles time, uint16_t value = 0) {
        if (on_) events_.push_back(DriverEvent{kind, time, value});
    }
    // Everything since the last take, in order.
    std::vector<DriverEvent> take() { return std::exchange(events_, {}); }

private:
    bool on_ = false;
    std::vector<DriverEvent> events_;
};

}  // namespace pc
