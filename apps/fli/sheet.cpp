/*
 * Lays out a grid of thumbnails on one picture and fills it frame by frame. The constructor fixes
 * the step between frames, the cell size and the grid, then draws the title on a blank sheet large
 * enough for every place. Each added frame finds its place from its number alone, so frames may
 * come in any order, and those off the step are ignored.
 */
#include "apps/fli/sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "host/screen/drawing.h"

namespace fli {

namespace {

constexpr int kThumbWidth = 160;  // at most, and so tall as its shape asks
constexpr int kGap = 8;
constexpr int kTitleHeight = host::kTextHeight + 2 * kGap;
constexpr int kLabelHeight = host::kTextHeight + 4;
constexpr uint32_t kPlaces = 48;
constexpr host::Rgb kBackground{32, 32, 36};
constexpr host::Rgb kText{220, 220, 210};
constexpr host::Rgb kDim{150, 150, 160};

std::string ordinal(uint32_t n) {
    // 11 to 13 take "th" whatever their last digit, in every hundred: 112th, but 121st.
    const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return fmt::format("{}{}", n, suffix);
}

std::string seconds(double s) {
    if (s < 60) return fmt::format("{:.2f} s", s);
    return fmt::format("{}:{:05.2f}", int(s / 60), std::fmod(s, 60.0));
}

}  // namespace

// With no step given, the division rounds up so that at most 48 places are used: 100 frames give a
// step of 3. Counts of 0 for frames or columns become 1, which keeps the divisions below from
// dividing by zero.
ContactSheet::ContactSheet(std::string title, int width, int height, Shape shape, uint32_t frames, double frame_ms,
                           SheetLayout layout)
    : width_(width), height_(height), frames_(std::max(frames, 1u)), frame_ms_(frame_ms),
      every_(layout.every ? layout.every : (frames_ + kPlaces - 1) / kPlaces), columns_(std::max(layout.columns, 1u)) {
    // The thumbnail: the frame's shape on the screen, no wider than the frame nor
    // than kThumbWidth, no smaller than a pixel.
    const double aspect = double(shape.width) / double(shape.height);
    cell_width_ = std::min(width, kThumbWidth);
    // A 4:3 shape at 160 wide is 120 tall. A very tall one is held to 320 and narrowed instead: at
    // 1:4, 640 tall becomes 80x320.
    cell_height_ = std::max(1, int(std::lround(cell_width_ / aspect)));
    if (cell_height_ > 2 * kThumbWidth) {
        cell_height_ = 2 * kThumbWidth;
        cell_width_ = std::max(1, int(std::lround(cell_height_ * aspect)));
    }
    // Both counts round up, so a part-filled last row has room: 100 frames at a step of 3 show 34,
    // in 6 rows of 6 columns.
    const uint32_t shown = (frames_ + every_ - 1) / every_;
    const uint32_t columns = std::min(columns_, shown);
    const uint32_t rows = (shown + columns - 1) / columns;
    const int label_width = host::text_width("0000000 00:00.00 s");
    // add() works out the same pitch and row height again; a change to one must be made in the
    // other, or cells miss their places.
    const int pitch = std::max(cell_width_, label_width) + kGap;
    const double loop = frames_ * frame_ms_ / 1000.0;
    title += fmt::format(": {} frame{} of {}x{}", frames_, frames_ == 1 ? "" : "s", width, height);
    if (frame_ms_ > 0) title += fmt::format(", {:.2f} frames a second, {} a loop", 1000.0 / frame_ms_, seconds(loop));
    if (every_ > 1) title += fmt::format("; every {} frame", ordinal(every_));
    const int sheet_width = std::max(kGap + int(columns) * pitch, host::text_width(title) + 2 * kGap);
    const int sheet_height = kTitleHeight + int(rows) * (cell_height_ + kLabelHeight + kGap);
    picture_ = host::blank_picture(sheet_width, sheet_height, kBackground);
    columns_ = columns;
    host::draw_text(picture_, kGap, kGap, title, kText);
}

// The test for n >= 1 comes first because n - 1 would wrap round for 0. A step of 3 takes frames
// 1, 4, 7 and on.
bool ContactSheet::wants(uint32_t n) const { return n >= 1 && n <= frames_ && (n - 1) % every_ == 0; }

void ContactSheet::add(uint32_t n, std::span<const uint8_t> rgb) {
    if (!wants(n)) return;
    const uint32_t place = (n - 1) / every_;
    const int label_width = host::text_width("0000000 00:00.00 s");
    const int pitch = std::max(cell_width_, label_width) + kGap;
    const int x = kGap + int(place % columns_) * pitch;
    const int y = kTitleHeight + int(place / columns_) * (cell_height_ + kLabelHeight + kGap);
    host::draw_scaled(picture_, x, y, cell_width_, cell_height_, rgb, width_, height_);
    const int at = host::draw_text(picture_, x, y + cell_height_ + 2, fmt::format("{}", n), kText);
    // Frame n appears after n - 1 delays: frame 1 at 0.00 s, and at 70 ms a frame, frame 11 at
    // 0.70 s.
    host::draw_text(picture_, x + at + 8, y + cell_height_ + 2, seconds((n - 1) * frame_ms_ / 1000.0), kDim);
}

}  // namespace fli
