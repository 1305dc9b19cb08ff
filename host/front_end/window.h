// The window front end (SDL2): shows what the VGA shows, at most once per host
// refresh and paced by machine time, feeds keys to the BIOS keyboard buffer, and
// turns Esc, closing the window and Ctrl-C into pc::PowerOff. The picture reaches
// the window as the scaler says (host/screen/picture_scale.h), on the GPU: up by
// whole multiples into a texture of their size, then linearly down; with the CRT
// look, a column of scan lines multiplies it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/front_end/front_end.h"
#include "host/screen/shown_picture.h"
#include "host/screen/window_pacer.h"
#include "host/screen/window_render.h"
#include "host/system/error.h"
#include "pc/core/display_snapshot.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

struct SdlVideo;

class Window final : public FrontEnd {
public:
    // Null, with the reason in error, when no window can be opened.
    static std::unique_ptr<Window> open(const FrontEndOptions& options, Error& error);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool has_window() const override { return true; }
    void on_service(pc::Machine& machine) override;
    void on_retrace(pc::Machine& machine) override;
    void linger(pc::Machine& machine) override;
    void show_picture(const RgbImage& picture, int shape_w, int shape_h) override;

    // Shows snapshot now, whatever the pacing.
    void present(const pc::DisplaySnapshot& snapshot);
    // The picture last uploaded, as RGB.
    const RgbImage& picture() const { return picture_; }

private:
    Window() = default;
    // Handles what the window system sent. In a run it feeds keys and throws
    // PowerOff; lingering, it only says whether to stop.
    enum class Pump { Go, Stop };
    Pump pump_events(pc::Machine* machine);
    void toggle_fullscreen();
    void read_refresh_rate();
    void draw();
    // texture (pw x ph) onto r of the window, as scaler says.
    void draw_scaled(SDL_Texture* texture, int pw, int ph, const Rect& r, Scaler scaler);
    // The texture of width x height that the sharp scaler's first step draws into;
    // null where the renderer has none of that size.
    SDL_Texture* whole_multiples(int width, int height);
    // The CRT look over r.
    void draw_scan_lines(const Rect& r);
    void present_from(pc::Machine& machine);

    InterruptWatch watch_;
    const SdlVideo* sdl_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* graphics_texture_ = nullptr;  // 320 x 200
    SDL_Texture* text_texture_ = nullptr;      // 720 x 400
    SDL_Texture* scaled_ = nullptr;            // the picture at whole multiples
    int scaled_width_ = 0;
    int scaled_height_ = 0;
    SDL_Texture* scan_lines_ = nullptr;        // 1 x scan_lines_height_, or none
    int scan_lines_height_ = -1;
    Scaler scaler_ = Scaler::sharp;
    bool crt_ = false;
    bool video_started_ = false;

    // A picture of the program's own (show_picture), shown instead of the VGA's.
    SDL_Texture* own_texture_ = nullptr;
    int own_width_ = 0;
    int own_height_ = 0;
    int own_shape_w_ = 0;
    int own_shape_h_ = 0;
    bool showing_own_ = false;

    RgbImage picture_;
    ShownPicture shown_;  // the last snapshot presented

    PresentPacer pacer_;
    int64_t last_present_ns_ = 0;
    int64_t last_pump_ns_ = 0;
    int window_width_ = 0;  // before full screen
    int window_height_ = 0;
};

}  // namespace host
