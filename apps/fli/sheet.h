// fli frames --sheet OUT.png: a contact sheet, every Nth frame of an animation as a
// picture at its shape on the screen, each under its number and the time it is
// shown at, with a title line saying what the file is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "apps/fli/flic_file.h"
#include "host/screen/window_render.h"

namespace fli {

struct SheetLayout {
    uint32_t every = 0;   // every Nth frame; 0: as many as fill about 48 places
    uint32_t columns = 6;
};

class ContactSheet {
public:
    // frames: how many the walk gives (the ring frame, which shows frame 1 again,
    // is left out); frame_ms: the delay between them; shape: theirs on the screen.
    ContactSheet(std::string title, int width, int height, Shape shape, uint32_t frames, double frame_ms,
                 SheetLayout layout);

    // Whether frame n (1 first) goes on the sheet.
    bool wants(uint32_t n) const;
    // Frame n as RGB24, width x height.
    void add(uint32_t n, std::span<const uint8_t> rgb);
    const host::RgbImage& picture() const { return picture_; }
    uint32_t every() const { return every_; }

private:
    int width_, height_;
    uint32_t frames_;
    double frame_ms_;
    uint32_t every_;
    uint32_t columns_;
    int cell_width_ = 0, cell_height_ = 0;  // the thumbnail's
    host::RgbImage picture_;
};

}  // namespace fli
