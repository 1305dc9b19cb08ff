/*
 * Hands each write to the host in one piece, through the configured sink or else stdout, then
 * feeds it byte by byte to the BIOS teletype.
 */
#include "pc/bios/console.h"

#include <cstdio>

#include "pc/bios/bios.h"

namespace pc {

Console::Console(Machine& machine) : machine_(machine) {}

void Console::write(std::span<const uint8_t> bytes) {
    const auto& out = machine_.config().console_out;
    if (out) {
        out(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    Bios& bios = machine_.bios();
    for (uint8_t b : bytes) {
        switch (b) {
            case '\t':
                // The console expands a tab to the next multiple of eight columns.
                do {
                    // At least one space goes out: a tab at column 5 runs to 8, one at column 8 to
                    // 16.
                    bios.teletype(' ');
                } while (bios.cursor_column() % 8 != 0);
                break;
            case '\n':
                // A line feed alone keeps the column, so the screen gets a carriage return first.
                bios.teletype('\r');
                bios.teletype('\n');
                break;
            default: bios.teletype(b); break;
        }
    }
}

}  // namespace pc
