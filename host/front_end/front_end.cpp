#include "host/front_end/front_end.h"

#include <cstdlib>

#include "host/front_end/headless.h"
#include "host/front_end/window.h"

namespace host {

namespace {

bool display_named() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

std::unique_ptr<FrontEnd> open_front_end(const FrontEndOptions& options, std::ostream& notices) {
    if (options.kind == FrontEndKind::Headless) return std::make_unique<Headless>();
    if (!display_named()) {
        notices << options.program
                << ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running without a window\n";
        return std::make_unique<Headless>();
    }
    Error error;
    if (auto window = Window::open(options, error)) return window;
    notices << options.program << ": " << error.what << " (" << error.reason
            << "); running without a window\n";
    return std::make_unique<Headless>();
}

}  // namespace host
