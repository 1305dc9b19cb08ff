// A real window for tests: an X server of their own (Xvfb) and what it shows, read
// back with xwd.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace xtest {

struct XwdImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // red, green, blue per pixel, rows back to back

    const uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3]; }
};

// An X window dump of a TrueColor window: header, colour map entries, pixels.
bool parse_xwd(const std::string& dump, XwdImage& image);

// The window named title on display, as it shows now; false when there is none.
bool dump_window(const std::string& display, const std::string& title, XwdImage& image);

// The X and D-Bus libraries that SDL loads keep some memory to the end, which the
// leak checker of a sanitizer build would count against the program that opened
// them: ASAN_OPTIONS for such a program.
std::string without_leak_check();

// Whether Xvfb and xwd are installed.
bool have_xvfb();

// An X server on a display of its own, until it goes.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1024x768x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // ":N", or "" when it did not start.
    const std::string& display() const { return display_; }

private:
    const test_support::TempDir log_{"xvfb"};
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace xtest
