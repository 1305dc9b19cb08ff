// What a front end last put on the screen, to tell whether a new snapshot would
// look any different: the mode, the DAC and the memory it shows, and in text mode
// the cursor and the blink, which change with time alone.
#pragma once

#include "host/screen/window_render.h"
#include "pc/core/display_snapshot.h"

namespace host {

class ShownPicture {
public:
    bool any() const { return have_; }
    const pc::DisplaySnapshot& snapshot() const { return shown_; }

    bool differs(const pc::DisplaySnapshot& s) const {
        if (!have_ || s.mode != shown_.mode || s.dac != shown_.dac) return true;
        if (s.mode == 0x13) return s.graphics != shown_.graphics;
        return s.text != shown_.text || s.cursor_row != shown_.cursor_row ||
               s.cursor_column != shown_.cursor_column || s.cursor_visible != shown_.cursor_visible ||
               cursor_shown(s.time) != cursor_ || blinking_shown(s.time) != blinking_;
    }
    void take(const pc::DisplaySnapshot& s) {
        shown_ = s;
        have_ = true;
        cursor_ = cursor_shown(s.time);
        blinking_ = blinking_shown(s.time);
    }

private:
    pc::DisplaySnapshot shown_;
    bool have_ = false;
    bool cursor_ = false;
    bool blinking_ = false;
};

}  // namespace host
