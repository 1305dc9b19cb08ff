/*
 * Runs the machine without a window and, where standard input is a foreground terminal, feeds
 * typed keys to its keyboard. The constructor switches the terminal to unbuffered input without
 * echo, and the destructor or a second interrupt puts it back from the settings saved at file
 * level. on_service polls the terminal, TerminalKeyDecoder turns each read into BIOS words, and
 * Esc or an interrupt ends the run by throwing pc::PowerOff.
 */
#include "host/front_end/headless.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "pc/core/host.h"
#include "pc/devices/keyboard.h"

namespace host {

namespace {

// Standard input is read for keys this often.
constexpr int64_t kReadIntervalNs = 10'000'000;

// The terminal as we found it, for the destructor and for a second Ctrl-C.
struct termios g_saved_terminal {};
// True only while g_saved_terminal holds settings that must be put back.
bool g_terminal_changed = false;

// Called from the signal handler as well as the destructor; tcsetattr is among the calls POSIX
// allows there.
extern "C" void restore_terminal() {
    if (g_terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The US layout's printable characters and the keys they are on.
struct KeyRow {
    const char* normal;
    const char* shifted;
    // The scan code of the row's first character; the others count up from it.
    uint8_t first_scan;
};
constexpr KeyRow kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\", "|", 0x2B},
    {"zxcvbnm,./", "ZXCVBNM<>?", 0x2C},
    {" ", " ", 0x39},
};

// The column is added to the row's first code: 'e' is third in its row, so 0x10 + 2 = 0x12, and
// '@' gives 0x02 + 1 = 0x03, the same key as '2'. A character in no row gives 0.
uint8_t scan_of(char ch) {
    for (const KeyRow& row : kRows) {
        // strchr also finds the terminating zero, so a zero character has to be ruled out.
        if (const char* p = std::strchr(row.normal, ch); p != nullptr && ch != '\0') {
            return uint8_t(row.first_scan + (p - row.normal));
        }
        if (const char* p = std::strchr(row.shifted, ch); p != nullptr && ch != '\0') {
            return uint8_t(row.first_scan + (p - row.shifted));
        }
    }
    return 0;
}

// Scan code in the high byte, character in the low one: 0x1E with 'a' is 0x1E61. Keys without a
// character have 0 there.
constexpr uint16_t word(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }

// The key of "ESC [ ... final" or "ESC O final", or 0.
uint16_t sequence_key(std::string_view params, char final) {
    switch (final) {
        case 'A': return word(0x48, 0);
        case 'B': return word(0x50, 0);
        case 'C': return word(0x4D, 0);
        case 'D': return word(0x4B, 0);
        case 'H': return word(0x47, 0);
        case 'F': return word(0x4F, 0);
        case 'P': return word(0x3B, 0);
        case 'Q': return word(0x3C, 0);
        case 'R': return word(0x3D, 0);
        case 'S': return word(0x3E, 0);
        case '~': break;
        default: return 0;
    }
    // What follows a semicolon is dropped, so "5;2" before the tilde gives the same key as "5".
    const std::string_view number = params.substr(0, params.find(';'));
    struct Tilde {
        std::string_view n;
        uint16_t key;
    };
    static constexpr Tilde kTilde[] = {
        {"1", word(0x47, 0)},  {"2", word(0x52, 0)},  {"3", word(0x53, 0)},  {"4", word(0x4F, 0)},
        {"5", word(0x49, 0)},  {"6", word(0x51, 0)},  {"7", word(0x47, 0)},  {"8", word(0x4F, 0)},
        {"11", word(0x3B, 0)}, {"12", word(0x3C, 0)}, {"13", word(0x3D, 0)}, {"14", word(0x3E, 0)},
        {"15", word(0x3F, 0)}, {"17", word(0x40, 0)}, {"18", word(0x41, 0)}, {"19", word(0x42, 0)},
        {"20", word(0x43, 0)}, {"21", word(0x44, 0)}, {"23", word(0x85, 0)}, {"24", word(0x86, 0)},
    };
    for (const Tilde& t : kTilde) {
        if (t.n == number) return t.key;
    }
    return 0;
}

}  // namespace

// Each branch moves i past the bytes it used. An escape byte is judged by what follows it:
// nothing, or a second escape, sets escape; [ or O opens a sequence; another character counts as
// that key with Alt.
TerminalKeyDecoder::Result TerminalKeyDecoder::decode(std::string_view bytes) {
    Result r;
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = uint8_t(bytes[i]);
        if (b == 0x1B) {
            if (i + 1 == bytes.size()) {
                r.escape = true;
                ++i;
                continue;
            }
            const char next = bytes[i + 1];
            if (next == '[' || next == 'O') {
                // Parameters, then one final byte from 40h to 7Eh.
                size_t j = i + 2;
                while (j < bytes.size() && (uint8_t(bytes[j]) < 0x40 || uint8_t(bytes[j]) > 0x7E)) ++j;
                if (j < bytes.size()) {
                    if (const uint16_t key = sequence_key(bytes.substr(i + 2, j - i - 2), bytes[j])) {
                        r.keys.push_back(key);
                    }
                }
                // Without a final byte j is the size, so i passes the end, the loop stops and the
                // cut-off sequence gives no key.
                i = j + 1;
                continue;
            }
            if (next == 0x1B) {  // Esc pressed twice
                r.escape = true;
                i += 2;
                continue;
            }
            // Esc and a character: the character with Alt.
            if (const uint8_t scan = scan_of(next)) r.keys.push_back(word(scan, 0));
            i += 2;
            continue;
        }
        if (b == 0x7F || b == 0x08) {
            r.keys.push_back(word(0x0E, 0x08));
        } else if (b == '\r' || b == '\n') {
            r.keys.push_back(word(0x1C, 0x0D));
        } else if (b == '\t') {
            r.keys.push_back(word(0x0F, 0x09));
        } else if (b >= 0x01 && b <= 0x1A) {  // Ctrl and a letter
            // Byte 1 becomes 'a', so Ctrl-A gives 0x1E01. Bytes 8, 9, 10 and 13 never get here:
            // the branches above took them as Backspace, Tab and Enter.
            r.keys.push_back(word(scan_of(char('a' + b - 1)), b));
        } else if (b >= 0x20 && b < 0x7F) {
            r.keys.push_back(word(scan_of(char(b)), b));
        }
        // Anything else (the bytes of other characters) has no key of its own.
        ++i;
    }
    return r;
}

Headless::Headless() {
    // Only a terminal in the foreground: reading one from the background would
    // stop the process.
    if (isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    struct termios raw {};
    if (tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return;
    raw = g_saved_terminal;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // ISIG stays: Ctrl-C is still SIGINT
    // With VMIN and VTIME both zero, read returns at once even when nothing was typed, so polling
    // does not hold up the machine.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    g_terminal_changed = true;
    terminal_ = true;
    // From here on a second interrupt puts the terminal back before the process dies.
    InterruptWatch::set_last_words(restore_terminal);
}

// The body runs before watch_ is destroyed, so a first signal still cannot kill the process while
// the terminal is being put back.
Headless::~Headless() {
    if (!terminal_) return;
    InterruptWatch::set_last_words(nullptr);
    restore_terminal();
    g_terminal_changed = false;
}

void Headless::on_service(pc::Machine& machine) {
    if (InterruptWatch::interrupted()) throw pc::PowerOff();
    if (terminal_) read_terminal(machine);
}

void Headless::on_retrace(pc::Machine&) {
    if (InterruptWatch::interrupted()) throw pc::PowerOff();
}

void Headless::read_terminal(pc::Machine& machine) {
    const int64_t now = steady_ns();
    if (now - last_read_ns_ < kReadIntervalNs) return;
    last_read_ns_ = now;
    char buffer[64];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // Nothing typed, end of input and a failed read are all passed over alike.
    if (n <= 0) return;
    const TerminalKeyDecoder::Result r = TerminalKeyDecoder::decode({buffer, size_t(n)});
    for (const uint16_t key : r.keys) machine.keyboard().push(key);
    // Thrown last, so that the other keys of the same read are in the buffer already.
    if (r.escape) throw pc::PowerOff();
}

}  // namespace host
