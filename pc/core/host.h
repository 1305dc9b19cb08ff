// The machine's link to its front end: the hooks the machine calls, and the one
// exception a front end's hook may throw to switch the machine off.
#pragma once

#include <cstdint>
#include <exception>

namespace pc {

class Machine;

// The front end as the machine sees it.
class Host {
public:
    virtual ~Host() = default;
    // From the machine's service: on real time at most about once a millisecond of
    // host time, on virtual time every 256 cycles or so. May feed keys, present a
    // picture, or throw PowerOff.
    virtual void on_service(Machine&) {}
    // At the start of every vertical retrace: the picture the VGA scanned out is whole.
    virtual void on_retrace(Machine&) {}
    // On real time, when the machine has nothing to do until host_ns (host_ns()):
    // a host whose thread must not block waits its own way and returns true (it may
    // wake late: a poller steps through what it missed). False: the machine sleeps.
    virtual bool sleep_until(Machine&, int64_t /*host_ns*/) { return false; }
};

// The machine was switched off mid-run (window closed, Ctrl-C). Thrown from a
// front end's hook and caught by the launcher.
struct PowerOff : std::exception {
    const char* what() const noexcept override { return "the machine was switched off"; }
};

}  // namespace pc
