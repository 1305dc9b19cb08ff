// Writes the demo's animation: the words KOLBRAND and TESSARI in stroked chrome
// letters with drop shadows, bobbing in a wave over a plasma whose colours cycle.
// Every motion and every colour turns a whole number of times in kFrames frames,
// so the image after the last frame is the first one again and the ring frame
// closes the loop without a seam. Written with the library's own writer on a
// headless virtual PC.
//
//   make_demo_fli OUT.fli
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/screen.h"
#include "animwrite/memory_screen.h"
#include "animwrite/writer.h"
#include "pc/core/machine.h"
#include "runtime/c_runtime.h"

namespace {

constexpr int kFrames = 96;
constexpr int16_t kSpeed = 5;  // 5 x 65 clock units: about 70 ms a frame
constexpr int kWidth = SCREEN_WIDTH;
constexpr int kHeight = SCREEN_HEIGHT;
constexpr double kTau = 2 * std::numbers::pi;
constexpr std::size_t kMaxPath = 4096;
constexpr pc::StaticBlock kPath{"demo.path", uint16_t(kMaxPath)};
constexpr pc::StaticBlock kHeader{"demo.header", ANIM_HEADER_SIZE};

// --- colours: 0..95 the plasma, 96..191 the same in shadow, 192..247 the chrome
// of the letters from top to bottom, 255 their outline.
constexpr int kPlasmaColours = 96;
constexpr int kShadowBase = 96;
constexpr int kChromeBase = 192;
constexpr int kChromeLevels = 56;
constexpr uint8_t kOutline = 255;

uint8_t dac(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 63L)); }

// A closed gradient of deep blues, violets and embers, t in [0, 1).
std::array<double, 3> plasma_colour(double t) {
    return {24 + 21 * std::cos(kTau * t), 10 + 9 * std::cos(kTau * (t + 0.62)),
            30 + 22 * std::cos(kTau * (t + 0.28))};
}

// Sky above the horizon, sunset below it, and a glint that sweeps down the letters
// once a loop, starting and ending out of sight.
std::array<double, 3> chrome_colour(int level, int frame) {
    const double t = static_cast<double>(level) / (kChromeLevels - 1);
    std::array<double, 3> c;
    if (t < 0.5) {
        const double u = t / 0.5;
        c = {58 - 50 * u, 62 - 50 * u, 63 - 30 * u};
    } else {
        const double u = (t - 0.5) / 0.5;
        c = {36 + 27 * u, 14 + 40 * u, 4 + 20 * u};
    }
    const double glint_at = -12.0 + (kChromeLevels + 24.0) * frame / kFrames;
    const double glint = std::exp(-std::pow((level - glint_at) / 3.0, 2));
    for (double& v : c) v += (63 - v) * glint;
    return c;
}

ColourMap palette(int frame) {
    ColourMap map{};
    auto set = [&](int index, std::array<double, 3> c) {
        for (int k = 0; k < 3; ++k) map[static_cast<std::size_t>(3 * index + k)] = dac(c[static_cast<std::size_t>(k)]);
    };
    for (int i = 0; i < kPlasmaColours; ++i) {
        const auto c = plasma_colour(static_cast<double>((i + frame) % kPlasmaColours) / kPlasmaColours);
        set(i, c);
        set(kShadowBase + i, {c[0] * 0.3, c[1] * 0.3, c[2] * 0.3});
    }
    for (int level = 0; level < kChromeLevels; ++level) set(kChromeBase + level, chrome_colour(level, frame));
    set(kOutline, {0, 0, 4});
    return map;
}

// --- the plasma: a fixed field of colour indices; only its colours move.
std::vector<uint8_t> plasma() {
    std::vector<uint8_t> field(static_cast<std::size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double v = std::sin(x / 23.0) + std::sin(y / 15.0 + 1.3) + std::sin((x + 1.6 * y) / 37.0) +
                             std::sin(std::hypot(x - 190.0, y - 80.0) / 14.0);
            // Two turns of the gradient across the field's range of -4..4.
            const int index = static_cast<int>(std::floor((v + 4.0) / 8.0 * 2 * kPlasmaColours));
            field[static_cast<std::size_t>(y * kWidth + x)] =
                static_cast<uint8_t>(((index % kPlasmaColours) + kPlasmaColours) % kPlasmaColours);
        }
    }
    return field;
}

// --- the letters: polylines on a grid 4 units wide and 6 high, y downwards.
struct Point {
    double x, y;
};
using Stroke = std::vector<Point>;
struct Glyph {
    char letter;
    std::vector<Stroke> strokes;
};

const std::vector<Glyph>& font() {
    static const std::vector<Glyph> glyphs{
        {'A', {{{0, 6}, {0, 1.5}, {1.5, 0}, {2.5, 0}, {4, 1.5}, {4, 6}}, {{0, 3.6}, {4, 3.6}}}},
        {'B', {{{0, 0}, {0, 6}},
               {{0, 0}, {3, 0}, {4, 0.8}, {4, 2.2}, {3, 3}, {0, 3}},
               {{0, 3}, {3, 3}, {4, 3.8}, {4, 5.2}, {3, 6}, {0, 6}}}},
        {'D', {{{0, 0}, {2.5, 0}, {4, 1.5}, {4, 4.5}, {2.5, 6}, {0, 6}, {0, 0}}}},
        {'E', {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}}},
        {'I', {{{2, 0}, {2, 6}}, {{1, 0}, {3, 0}}, {{1, 6}, {3, 6}}}},
        {'K', {{{0, 0}, {0, 6}}, {{4, 0}, {0, 4}}, {{1.4, 2.6}, {4, 6}}}},
        {'L', {{{0, 0}, {0, 6}, {4, 6}}}},
        {'N', {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},
        {'O', {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}}},
        {'R', {{{0, 6}, {0, 0}, {3, 0}, {4, 0.8}, {4, 2.4}, {3, 3.2}, {0, 3.2}}, {{2, 3.2}, {4, 6}}}},
        {'S', {{{4, 0.8}, {3, 0}, {1, 0}, {0, 0.8}, {0, 2.2}, {1, 3}, {3, 3}, {4, 3.8}, {4, 5.2}, {3, 6},
                {1, 6}, {0, 5.2}}}},
        {'T', {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}}},
    };
    return glyphs;
}

constexpr double kUnit = 7.0;        // pixels per grid unit
constexpr double kPen = 3.9;         // stroke half-width in pixels
constexpr double kRim = 1.7;         // outline width
constexpr int kMargin = 6;           // pixels around the grid in a letter's box
constexpr int kBoxWidth = static_cast<int>(4 * kUnit) + 2 * kMargin;
constexpr int kBoxHeight = static_cast<int>(6 * kUnit) + 2 * kMargin;
constexpr int kAdvance = 36;
constexpr int kShadowDx = 5;
constexpr int kShadowDy = 6;

// A letter drawn once into its box: 0 outside, 1 outline, 2 body.
struct Sprite {
    std::vector<uint8_t> cover;
};

double segment_distance(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

Sprite draw_letter(char letter) {
    const auto& glyphs = font();
    const auto it = std::find_if(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return g.letter == letter; });
    Sprite sprite{std::vector<uint8_t>(static_cast<std::size_t>(kBoxWidth * kBoxHeight), 0)};
    if (it == glyphs.end()) return sprite;
    for (int y = 0; y < kBoxHeight; ++y) {
        for (int x = 0; x < kBoxWidth; ++x) {
            const Point p{x + 0.5 - kMargin, y + 0.5 - kMargin};
            double d = 1e9;
            for (const Stroke& stroke : it->strokes)
                for (std::size_t k = 0; k + 1 < stroke.size(); ++k)
                    d = std::min(d, segment_distance(p, {stroke[k].x * kUnit, stroke[k].y * kUnit},
                                                     {stroke[k + 1].x * kUnit, stroke[k + 1].y * kUnit}));
            sprite.cover[static_cast<std::size_t>(y * kBoxWidth + x)] = d <= kPen ? 2 : d <= kPen + kRim ? 1 : 0;
        }
    }
    return sprite;
}

struct Word {
    std::string_view text;
    int top;
    int turns;      // bobbing cycles per loop
    double phase;   // of the first letter, in turns
    double spread;  // phase step from letter to letter, in turns
    int height;     // bobbing amplitude in pixels
};
constexpr std::array<Word, 2> kWords{{
    {"KOLBRAND", 22, 2, 0.0, 0.125, 9},
    {"TESSARI", 112, 2, 0.5, -0.14, 9},
}};

// --- one image of the loop
class Scene {
public:
    Scene() : plasma_(plasma()) {
        for (const Word& word : kWords)
            for (char c : word.text) sprites_.push_back(draw_letter(c));
    }

    void render(int frame, std::span<uint8_t> pixels) const {
        std::copy(plasma_.begin(), plasma_.end(), pixels.begin());
        const auto boxes = layout(frame);
        // Shadows first, all of them, so that no shadow falls on a letter.
        for (std::size_t i = 0; i < boxes.size(); ++i)
            blit(sprites_[i], boxes[i].x + kShadowDx, boxes[i].y + kShadowDy, pixels, true);
        for (std::size_t i = 0; i < boxes.size(); ++i) blit(sprites_[i], boxes[i].x, boxes[i].y, pixels, false);
    }

private:
    struct Box {
        int x, y;
    };

    static std::vector<Box> layout(int frame) {
        std::vector<Box> boxes;
        for (const Word& word : kWords) {
            const int width = static_cast<int>(word.text.size()) * kAdvance - (kAdvance - kBoxWidth);
            const int left = (kWidth - width) / 2;
            for (std::size_t i = 0; i < word.text.size(); ++i) {
                const double turn = static_cast<double>(word.turns) * frame / kFrames + word.phase +
                                    word.spread * static_cast<double>(i);
                const int bob = static_cast<int>(std::lround(word.height * std::sin(kTau * turn)));
                boxes.push_back({left + static_cast<int>(i) * kAdvance, word.top + word.height + bob});
            }
        }
        return boxes;
    }

    void blit(const Sprite& sprite, int left, int top, std::span<uint8_t> pixels, bool shadow) const {
        for (int y = 0; y < kBoxHeight; ++y) {
            const int sy = top + y;
            if (sy < 0 || sy >= kHeight) continue;
            const int level = std::min(kChromeLevels - 1, y * kChromeLevels / kBoxHeight);
            for (int x = 0; x < kBoxWidth; ++x) {
                const int sx = left + x;
                if (sx < 0 || sx >= kWidth) continue;
                const uint8_t cover = sprite.cover[static_cast<std::size_t>(y * kBoxWidth + x)];
                if (cover == 0) continue;
                uint8_t& pixel = pixels[static_cast<std::size_t>(sy * kWidth + sx)];
                if (shadow) {
                    const uint8_t under = plasma_[static_cast<std::size_t>(sy * kWidth + sx)];
                    pixel = static_cast<uint8_t>(kShadowBase + under);
                } else {
                    pixel = cover == 2 ? static_cast<uint8_t>(kChromeBase + level) : kOutline;
                }
            }
        }
    }

    std::vector<uint8_t> plasma_;
    std::vector<Sprite> sprites_;
};

// The file through the library's writer, on a headless virtual PC. Returns 0 or an
// ANIM_ERR code.
int16_t write_animation(const std::filesystem::path& out) {
    pc::Machine machine;
    pc::MachineScope scope(machine);

    // C: is the host's root, so an absolute host path is a DOS path as it stands.
    const std::string host_path = std::filesystem::absolute(out).lexically_normal().string();
    if (host_path.size() >= kMaxPath) return ANIM_ERR_CREATE;
    const pc::FarPtr path = machine.static_block(kPath);
    const pc::FarPtr header = machine.static_block(kHeader);
    if (path.is_null() || header.is_null()) return ANIM_ERR_NO_MEMORY;
    runtime::strcpy(path, host_path.c_str());

    const pc::FarPtr now = screen_alloc_320x200();
    const pc::FarPtr before = screen_alloc_320x200();
    const pc::FarPtr work = screen_alloc_320x200();
    int16_t result = now.is_null() || before.is_null() || work.is_null() ? ANIM_ERR_NO_MEMORY : ANIM_OK;

    if (result == ANIM_OK) {
        const int16_t handle = anim_create(path, header, kSpeed);
        if (handle < 0) {
            result = handle;
        } else {
            const Scene scene;
            const auto h = static_cast<uint16_t>(handle);
            for (int frame = 0; frame < kFrames && result == ANIM_OK; ++frame) {
                scene.render(frame, machine.memory().bytes(screen_pixels(now), SCREEN_PIXELS));
                colour_map_store(screen_colour_map(now), palette(frame));
                result = anim_write_next_frame(h, header, now, frame == 0 ? pc::FarPtr{} : before);
                screen_copy(now, before);
            }
            if (result == ANIM_OK) result = anim_finish(h, header, now, work);
            file_close(h);
        }
    }
    screen_free(work);
    screen_free(before);
    screen_free(now);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: make_demo_fli OUT.fli\n", stderr);
        return 2;
    }
    const int16_t result = write_animation(argv[1]);
    if (result < 0) {
        std::fprintf(stderr, "make_demo_fli: %s: %s\n", argv[1], anim_error_text(result));
        return 1;
    }
    return 0;
}
