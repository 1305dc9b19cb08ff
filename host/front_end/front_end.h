// The front ends that connect one virtual PC to the real world: a window where a
// display exists, else headless. A launcher's Session (host/front_end/session.h)
// opens one, hands it to the machine with set_host, and catches the pc::PowerOff
// that its hooks throw when the user ends the run (Esc, closing the window, Ctrl-C).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "host/screen/picture_scale.h"
#include "host/screen/window_render.h"
#include "host/system/interruption.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace host {

enum class FrontEndKind {
    Automatic,  // the window where a display can be opened, else headless
    Window,     // the window, or headless with a notice when none can be opened
    Headless,   // no window, as asked
};

struct FrontEndOptions {
    FrontEndKind kind = FrontEndKind::Automatic;
    int scale = 4;           // the window shows 320 x 240 times this (4:3)
    bool fullscreen = false; // start full screen (desktop)
    Scaler scaler = Scaler::sharp;  // how the picture reaches the window
    bool crt = false;        // the scan lines of a VGA monitor, where the window is large enough
    std::string title = "kolbrand";
    std::string program = "kolbrand";  // names the notices on standard error
};

class FrontEnd : public pc::Host {
public:
    // True when the picture is shown in a window.
    virtual bool has_window() const = 0;
    // After the program has ended: keeps the last picture up briefly so that its
    // closing lines can be read, or until a key or the window is closed. Never
    // throws.
    virtual void linger(pc::Machine&) {}
    // Shows picture (of any size) in place of what the VGA shows, shaped shape_w :
    // shape_h on the screen, until the next call; for a program that draws on the
    // host rather than on the virtual PC's adapter. Headless: nothing is shown.
    virtual void show_picture(const RgbImage& /*picture*/, int /*shape_w*/, int /*shape_h*/) {}
};

// Opens the front end that options ask for. Where no display can be opened it
// says so in one line on notices and falls back to the headless one.
std::unique_ptr<FrontEnd> open_front_end(const FrontEndOptions& options,
                                         std::ostream& notices);

}  // namespace host
