// What a front end last put on the screen, to tell whether a new snapshot would
// look any different: the same rule the recorder keeps its pictures by
// (picture_key), so a front end shows a new picture exactly where a recording of
// the run has one.
#pragma once

#include <cstdint>
#include <vector>

#include "host/screen/window_render.h"
#include "pc/core/display_snapshot.h"

namespace host {

class ShownPicture {
public:
    bool any() const { return have_; }
    const pc::DisplaySnapshot& snapshot() const { return shown_; }

    bool differs(const pc::DisplaySnapshot& s) {
        if (!have_) return true;
        picture_key(s, candidate_);
        return candidate_ != key_;
    }
    void take(const pc::DisplaySnapshot& s) {
        shown_ = s;
        have_ = true;
        picture_key(s, key_);
    }

private:
    pc::DisplaySnapshot shown_;
    bool have_ = false;
    std::vector<uint8_t> key_;
    std::vector<uint8_t> candidate_;
};

}  // namespace host
