// How a failure on the host reaches the program: what could not be done, and the
// host's own reason for it. A call that can fail hands one back (a null result with
// the Error beside it, or an object that keeps its first one); the program says it
// in one line after its name. host/ throws nothing of its own but pc::PowerOff,
// which ends a run as the user asked.
#pragma once

#include <string>

namespace host {

struct Error {
    std::string what;    // "cannot write out/console.txt"
    std::string reason;  // "No space left on device"; may be empty

    bool empty() const { return what.empty() && reason.empty(); }
    // "what: reason", or what alone when there is no reason.
    std::string text() const { return reason.empty() ? what : what + ": " + reason; }
};

}  // namespace host
