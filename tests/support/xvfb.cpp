/*
 * Runs an X server as a child process and turns dumps of its windows into RGB pixels. The Xvfb
 * constructor learns the display number through a pipe, dump_window runs xwd on that display and
 * gives its output to parse_xwd, and the destructor stops the server.
 */
#include "tests/support/xvfb.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/process.h"

namespace xtest {

namespace {

// The casts to uint8_t keep a char above 0x7F from sign-extending into the higher bytes. The
// caller must make sure that at + 3 is within s.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

bool parse_xwd(const std::string& d, XwdImage& image) {
    if (d.size() < 100) return false;
    const uint32_t header = be32(d, 0), width = be32(d, 16), height = be32(d, 20);
    const uint32_t byte_order = be32(d, 28), bits = be32(d, 44), stride = be32(d, 48);
    const uint32_t masks[3] = {be32(d, 56), be32(d, 60), be32(d, 64)};
    const uint32_t colours = be32(d, 76);
    // Pixels follow the header and 12 bytes per colour map entry: a header of 107 and 256 entries
    // put them at 3179.
    const size_t start = size_t(header) + size_t(colours) * 12;
    if (bits % 8 != 0 || bits < 24 || d.size() < start + size_t(stride) * height) return false;
    image.width = int(width);
    image.height = int(height);
    image.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = start + size_t(y) * stride + size_t(x) * (bits / 8);
            uint32_t v = 0;
            for (uint32_t k = 0; k < bits / 8; ++k) {
                const uint32_t byte = uint8_t(d[at + k]);
                // Byte order 0 means lowest byte first; otherwise the first of 4 bytes is shifted
                // up by 24.
                v |= byte_order == 0 ? byte << (8 * k) : byte << (8 * (bits / 8 - 1 - k));
            }
            for (int c = 0; c < 3; ++c) {
                uint32_t m = masks[c], shift = 0;
                // A mask of 0xFF0000 gives a shift of 16. The test for 0 ends the loop on an empty
                // mask.
                while (m != 0 && (m & 1) == 0) {
                    m >>= 1;
                    ++shift;
                }
                image.rgb[(size_t(y) * width + x) * 3 + size_t(c)] = uint8_t((v >> shift) & 0xFF);
            }
        }
    }
    return true;
}

bool dump_window(const std::string& display, const std::string& title, XwdImage& image) {
    const testproc::Result dump = testproc::run({"xwd", "-silent", "-display", display, "-name", title});
    return dump.status == 0 && parse_xwd(dump.out, image);
}

std::string without_leak_check() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0";
}

bool have_xvfb() { return !testproc::find_program("Xvfb").empty() && !testproc::find_program("xwd").empty(); }

Xvfb::Xvfb(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string log = (log_ / "xvfb").string();
    pid_ = testproc::start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
                           {}, log, log + ".err");
    // The parent's write end must be closed before the read, or a server that dies early would
    // leave the read waiting forever.
    close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    std::string number(buffer, n > 0 ? size_t(n) : 0);
    // Keeps the leading digits only: "99" and a newline become ":99".
    number = number.substr(0, number.find_first_not_of("0123456789"));
    if (!number.empty()) display_ = std::string(1, ':').append(number);
}

Xvfb::~Xvfb() {
    // With pid_ still at -1, kill would signal every process it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        testproc::wait_for(pid_, 5000);
    }
}

}  // namespace xtest
