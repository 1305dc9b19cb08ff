// The headless front end: no window. The machine runs on its own time base; Ctrl-C
// ends the run cleanly, and when standard input is the terminal in the foreground
// its keys reach the BIOS keyboard buffer (Esc alone ends the run, as in the window).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/front_end/front_end.h"

namespace host {

// Bytes typed on a terminal, turned into BIOS keyboard words. Esc followed by
// nothing is Esc; the common escape sequences are the cursor and function keys.
class TerminalKeyDecoder {
public:
    struct Result {
        std::vector<uint16_t> keys;
        bool escape = false;  // a lone Esc
    };
    // bytes: what one read gave; a sequence is never split across reads on a
    // terminal, so each read is decoded on its own.
    static Result decode(std::string_view bytes);
};

class Headless final : public FrontEnd {
public:
    Headless();
    ~Headless() override;
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    bool has_window() const override { return false; }
    void on_service(pc::Machine& machine) override;
    void on_retrace(pc::Machine& machine) override;

private:
    void read_terminal(pc::Machine& machine);

    InterruptWatch watch_;
    bool terminal_ = false;  // standard input is ours to read keys from
    int64_t last_read_ns_ = 0;
};

}  // namespace host
