// How a picture reaches a screen of another size, and the CRT look over it: the
// rules the window keeps (on the GPU), the same as the web page's (apps/web/page.js,
// drawPicture and scanLines), so that the two show a picture alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/screen/window_render.h"

namespace host {

enum class Scaler {
    // Every source pixel the same size: whole multiples where they fill the output
    // exactly; else up by the smallest whole multiples that reach or pass it
    // (without smoothing) and then linearly down, so that no row or column is a
    // pixel taller than the next with a hard edge.
    sharp,
    // Nearest pixels straight to the output: rows and columns of uneven size (at
    // 1280x960, rows of 4 and 5 pixels). The scaler of earlier versions, kept so
    // that their recordings can be made again.
    nearest,
};

constexpr std::string_view scaler_name(Scaler s) { return s == Scaler::sharp ? "sharp" : "nearest"; }
std::optional<Scaler> scaler_named(std::string_view name);

// The sharp scaler's first step for a picture of pw x ph on an output of w x h:
// the whole multiples it is scaled up by, and whether they fill the output exactly
// (then there is no second step).
struct SharpScale {
    int kx = 1;
    int ky = 1;
    bool exact = false;
};
SharpScale sharp_scale(int w, int h, int pw, int ph);

// The CRT look: mode 13h was shown double-scanned, 400 lines on a 4:3 tube, as text
// mode's are. Each line is a beam, bright in its middle and dark between lines.
constexpr int kTubeLines = 400;
// Fewer screen pixels than this to a line, and the lines would only beat against the
// pixels: there are none then.
constexpr int kLeastPixelsPerScanLine = 3;
// What each row of a picture height pixels tall is multiplied by (255: unchanged),
// top to bottom; empty where the picture is too small for scan lines.
std::vector<uint8_t> scan_line_mask(int height);

// picture brought to width x height by the mean of what each new pixel covers (an
// area average, in the picture's own values): for pictures larger than their
// output, where a linear step would skip pixels.
void area_scale(const RgbImage& picture, int width, int height, RgbImage& out);

}  // namespace host
