/*
 * Shows the virtual PC's screen in an SDL window and passes the window's keys to its keyboard. The
 * machine calls on_service and on_retrace; these poll events and, when a picture is due and
 * differs from the one shown, take a snapshot, render it to RGB, upload it to a texture and draw.
 * draw works from the textures alone, so a resized or uncovered window is repainted without the
 * machine. A picture given to show_picture takes the place of the VGA's from then on. While the
 * machine runs, the user's wish to stop leaves the hooks as pc::PowerOff; in linger it is a return
 * value.
 */
#include "host/front_end/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/front_end/window_keys.h"
#include "host/front_end/window_sdl.h"
#include "host/system/quiet_stderr.h"
#include "pc/core/host.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/vga.h"

namespace host {

namespace {

// Events are read this often while the machine runs.
constexpr int64_t kPumpIntervalNs = 4'000'000;
// When no retrace has brought a new picture for this long, a service shows one
// (the cursor's blink in text mode, a program that keeps the VGA idle).
constexpr int64_t kIdlePresentNs = 50'000'000;
// The longest time the last picture stays up after the program has ended.
constexpr int64_t kLingerNs = 2'000'000'000;

// Steady time, so a change of the system clock cannot stall or hurry the intervals measured with
// it.
int64_t host_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Builds the window step by step into w. Each failure returns through cannot, which fills in
// error, and w's destructor then frees just what had been made by that point.
std::unique_ptr<Window> Window::open(const FrontEndOptions& options, Error& error) {
    auto cannot = [&error](std::string why) {
        error = {"cannot open a window", std::move(why)};
        return nullptr;
    };
    Error loading;
    const SdlVideo* sdl = load_sdl_video(loading);
    if (sdl == nullptr) return cannot(loading.reason);
    std::unique_ptr<Window> w(new Window());
    w->sdl_ = sdl;
    // Ctrl-C is ours (InterruptWatch), and presents must never wait for vsync.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The machine's hooks draw on its own thread, so a present that waited for the display would
    // hold the machine up.
    sdl->SetHint(SDL_HINT_RENDER_VSYNC, "0");
    sdl->SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    int started = 0;
    {
        // The libraries SDL probes print their own complaints when a display cannot
        // be reached; the notice of the caller says it in one line.
        const QuietStderr quiet;
        started = sdl->InitSubSystem(SDL_INIT_VIDEO);
    }
    if (started != 0) {
        return cannot(sdl->GetError());
    }
    // Set only once the subsystem has started, so that the destructor does not quit one that never
    // did.
    w->video_started_ = true;
    // Where the display named cannot be reached SDL falls back to drawing off
    // screen, or on the console's own device: no window anyone would see. Those are
    // taken only when asked for by name.
    const char* driver = sdl->GetCurrentVideoDriver();
    const std::string chosen = driver != nullptr ? driver : "";
    // SDL_VIDEODRIVER being set at all lets any driver through; otherwise only x11 and wayland
    // pass.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && chosen != "x11" && chosen != "wayland") {
        return cannot("the display cannot be reached; SDL offers only its \"" + chosen + "\" driver");
    }

    // 320 x 240 (the 4:3 picture) times the scale, smaller if the desktop is.
    int scale = std::clamp(options.scale, 1, 16);
    // At scale 4 the window wants 1280 x 960; on a usable area of 1024 x 768 the scale drops to 3,
    // which gives 960 x 720. If the bounds cannot be read the scale stays as asked, and it does
    // not go below 1.
    SDL_Rect usable{};
    if (sdl->GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        while (scale > 1 && (320 * scale > usable.w || 240 * scale > usable.h)) --scale;
    }
    // With high DPI allowed, the renderer may have more pixels than the window's size says, which
    // is why draw asks for the renderer's output size.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w->scaler_ = options.scaler;
    w->crt_ = options.crt;
    // Kept beyond creation: toggle_fullscreen goes back to this size when the window started full
    // screen.
    w->window_width_ = 320 * scale;
    w->window_height_ = 240 * scale;
    w->window_ = sdl->CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, w->window_width_, w->window_height_, flags);
    if (w->window_ == nullptr) {
        return cannot(sdl->GetError());
    }
    sdl->SetWindowMinimumSize(w->window_, 320, 240);
    w->renderer_ = sdl->CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED);
    // Without an accelerated renderer, whichever one SDL offers is taken.
    if (w->renderer_ == nullptr) w->renderer_ = sdl->CreateRenderer(w->window_, -1, 0);
    if (w->renderer_ == nullptr) {
        return cannot(sdl->GetError());
    }
    // Graphics and text pictures differ in size, so each has a texture of its own, and a change of
    // mode needs no new one.
    w->graphics_texture_ = sdl->CreateTexture(w->renderer_, SDL_PIXELFORMAT_RGB24,
                                             SDL_TEXTUREACCESS_STREAMING, kGraphicsPictureWidth,
                                             kGraphicsPictureHeight);
    w->text_texture_ = sdl->CreateTexture(w->renderer_, SDL_PIXELFORMAT_RGB24,
                                         SDL_TEXTUREACCESS_STREAMING, kTextPictureWidth,
                                         kTextPictureHeight);
    if (w->graphics_texture_ == nullptr || w->text_texture_ == nullptr) {
        return cannot(sdl->GetError());
    }
    // Nearest here keeps the source pixels hard-edged; smoothing, where it is wanted, happens in
    // the second step of draw_scaled.
    sdl->SetTextureScaleMode(w->graphics_texture_, SDL_ScaleModeNearest);
    sdl->SetTextureScaleMode(w->text_texture_, SDL_ScaleModeNearest);
    // Needs window_, since the rate is that of the display the window is on.
    w->read_refresh_rate();

    // A black window until the machine shows something.
    sdl->SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
    sdl->RenderClear(w->renderer_);
    sdl->RenderPresent(w->renderer_);
    return w;
}

// Textures go before the renderer that made them, the renderer before its window, and the
// subsystem last. The null checks matter because open may have stopped halfway: when no window
// could be created, only the subsystem is shut down.
Window::~Window() {
    if (own_texture_ != nullptr) sdl_->DestroyTexture(own_texture_);
    if (scan_lines_ != nullptr) sdl_->DestroyTexture(scan_lines_);
    if (scaled_ != nullptr) sdl_->DestroyTexture(scaled_);
    if (text_texture_ != nullptr) sdl_->DestroyTexture(text_texture_);
    if (graphics_texture_ != nullptr) sdl_->DestroyTexture(graphics_texture_);
    if (renderer_ != nullptr) sdl_->DestroyRenderer(renderer_);
    if (window_ != nullptr) sdl_->DestroyWindow(window_);
    if (video_started_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::read_refresh_rate() {
    SDL_DisplayMode mode{};
    // SDL gives a negative index on failure; the first display is used then. A mode that cannot be
    // read passes 0 as the rate.
    const int display = std::max(0, sdl_->GetWindowDisplayIndex(window_));
    pacer_.set_refresh_rate(sdl_->GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0);
}

// Called often, so the costly work is spaced out: events at most every 4 ms, and a look at the
// screen only when 50 ms have passed since the last. Handling events may throw pc::PowerOff, and
// then nothing more is drawn.
void Window::on_service(pc::Machine& machine) {
    if (InterruptWatch::interrupted()) throw pc::PowerOff();
    const int64_t now = host_now_ns();
    if (now - last_pump_ns_ >= kPumpIntervalNs) {
        last_pump_ns_ = now;
        pump_events(&machine);
    }
    if (now - last_present_ns_ >= kIdlePresentNs) present_from(machine);
}

void Window::on_retrace(pc::Machine& machine) {
    if (InterruptWatch::interrupted()) throw pc::PowerOff();
    // The pacer is asked in machine time, whereas the idle check in on_service goes by host time.
    if (pacer_.due(machine.now())) present_from(machine);
}

void Window::present_from(pc::Machine& machine) {
    // Stamped even when nothing is drawn after all, so that on_service waits a full idle interval
    // before it takes another snapshot.
    last_present_ns_ = host_now_ns();
    if (showing_own_) return;
    const pc::DisplaySnapshot snapshot = machine.display_snapshot();
    // A picture equal to the one shown is neither rendered nor uploaded again.
    if (shown_.differs(snapshot)) present(snapshot);
}

void Window::present(const pc::DisplaySnapshot& snapshot) {
    // Taken before drawing, because draw picks the texture by the mode of shown_; it must be the
    // same texture that is updated here.
    shown_.take(snapshot);
    render_snapshot(snapshot, picture_);
    SDL_Texture* texture = snapshot.mode == 0x13 ? graphics_texture_ : text_texture_;
    // Rows lie back to back at three bytes a pixel, so the pitch is three times the width.
    sdl_->UpdateTexture(texture, nullptr, picture_.pixels.data(), picture_.width * 3);
    draw();
}

void Window::show_picture(const RgbImage& picture, int shape_w, int shape_h) {
    if (picture.width <= 0 || picture.height <= 0) return;
    // The texture is reused while the size stays the same, so a program that shows frame after
    // frame pays only for the upload.
    if (own_texture_ == nullptr || own_width_ != picture.width || own_height_ != picture.height) {
        if (own_texture_ != nullptr) sdl_->DestroyTexture(own_texture_);
        own_texture_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                           picture.width, picture.height);
        if (own_texture_ == nullptr) return;  // too large for the renderer: the VGA's stays
        // Pixels stay sharp, as the VGA's do.
        sdl_->SetTextureScaleMode(own_texture_, SDL_ScaleModeNearest);
        own_width_ = picture.width;
        own_height_ = picture.height;
    }
    sdl_->UpdateTexture(own_texture_, nullptr, picture.pixels.data(), picture.width * 3);
    picture_ = picture;
    own_shape_w_ = shape_w;
    own_shape_h_ = shape_h;
    // From here on present_from leaves the screen to this picture, and draw no longer looks at the
    // VGA's textures.
    showing_own_ = true;
    last_present_ns_ = host_now_ns();
    draw();
}

// Clears and redraws the whole window each time, so the bars beside the picture stay black. With
// no picture of either kind yet, the window is just black. Scan lines are laid over the VGA's
// picture only.
void Window::draw() {
    int out_w = 0, out_h = 0;
    sdl_->GetRendererOutputSize(renderer_, &out_w, &out_h);
    sdl_->SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_->RenderClear(renderer_);
    if (showing_own_) {
        draw_scaled(own_texture_, own_width_, own_height_, letterbox(out_w, out_h, own_shape_w_, own_shape_h_),
                    scaler_);
    } else if (shown_.any()) {
        const Rect r = letterbox_4_3(out_w, out_h);
        if (shown_.snapshot().mode == 0x13) {
            draw_scaled(graphics_texture_, kGraphicsPictureWidth, kGraphicsPictureHeight, r, scaler_);
        } else {
            // Text has always been drawn sharply, with either scaler.
            draw_scaled(text_texture_, kTextPictureWidth, kTextPictureHeight, r, Scaler::sharp);
        }
        if (crt_) draw_scan_lines(r);
    }
    sdl_->RenderPresent(renderer_);
}

// Where the picture does not fit r in whole multiples, the sharp scaler works in two steps:
// nearest pixels enlarge it by kx and ky into a texture, then that texture is stretched to r with
// linear filtering. A 320 x 200 picture with kx 4 and ky 5 passes through 1280 x 1000. Only the
// edges between source pixels are softened, and pixels keep an even size.
void Window::draw_scaled(SDL_Texture* texture, int pw, int ph, const Rect& r, Scaler scaler) {
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    const SharpScale s = sharp_scale(r.w, r.h, pw, ph);
    SDL_Texture* whole = scaler == Scaler::sharp && !s.exact ? whole_multiples(s.kx * pw, s.ky * ph) : nullptr;
    if (whole != nullptr && sdl_->SetRenderTarget(renderer_, whole) == 0) {
        sdl_->RenderCopy(renderer_, texture, nullptr, nullptr);
        // Drawing must be turned back to the window first, or the next copy would go into the
        // texture itself.
        sdl_->SetRenderTarget(renderer_, nullptr);
        sdl_->RenderCopy(renderer_, whole, nullptr, &dst);
        return;
    }
    // Whole multiples that fill r, the nearest scaler, or a renderer that cannot
    // draw into a texture: nearest pixels straight onto the window.
    sdl_->RenderCopy(renderer_, texture, nullptr, &dst);
}

// Gives the texture for the enlarged picture, kept until another size is asked for. The window
// owns it, so callers must not destroy it. Null means the renderer cannot draw into textures or
// could not make this one, and draw_scaled then copies directly.
SDL_Texture* Window::whole_multiples(int width, int height) {
    if (scaled_ != nullptr && scaled_width_ == width && scaled_height_ == height) return scaled_;
    if (scaled_ != nullptr) sdl_->DestroyTexture(scaled_);
    scaled_ = nullptr;
    scaled_width_ = width;
    scaled_height_ = height;
    if (sdl_->RenderTargetSupported(renderer_) != SDL_TRUE) return nullptr;
    scaled_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
    // Linear filtering applies when this texture is the source, which is the second step; the
    // first step follows the filter of the source picture.
    if (scaled_ != nullptr) sdl_->SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
    return scaled_;
}

void Window::draw_scan_lines(const Rect& r) {
    // The mask depends on the height alone, so a change of width or position keeps the texture.
    if (r.h != scan_lines_height_) {
        if (scan_lines_ != nullptr) sdl_->DestroyTexture(scan_lines_);
        scan_lines_ = nullptr;
        // Noted before the mask is made, so that a height with no mask, or a texture that failed,
        // is not tried again at each draw.
        scan_lines_height_ = r.h;
        const std::vector<uint8_t> mask = scan_line_mask(r.h);
        if (!mask.empty()) {
            std::vector<uint8_t> column;
            column.reserve(mask.size() * 3);
            // The texture is one pixel wide, and each brightness fills red, green and blue: a mask
            // of 255, 128 becomes 255, 255, 255, 128, 128, 128. When multiplied in, 255 leaves a
            // row as it is and 128 turns a value of 200 into about 100.
            for (uint8_t v : mask) column.insert(column.end(), {v, v, v});
            scan_lines_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC, 1, r.h);
            if (scan_lines_ != nullptr) {
                sdl_->UpdateTexture(scan_lines_, nullptr, column.data(), 3);
                // Each row of the picture times its line's brightness.
                sdl_->SetTextureBlendMode(scan_lines_, SDL_BLENDMODE_MOD);
                sdl_->SetTextureScaleMode(scan_lines_, SDL_ScaleModeNearest);
            }
        }
    }
    if (scan_lines_ == nullptr) return;
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    // The single column is stretched over the full width of the picture, while its rows match one
    // to one.
    sdl_->RenderCopy(renderer_, scan_lines_, nullptr, &dst);
}

void Window::toggle_fullscreen() {
    if ((sdl_->GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        sdl_->SetWindowFullscreen(window_, 0);
        sdl_->SetWindowSize(window_, window_width_, window_height_);
    } else {
        // The size has to be read before the switch; afterwards it would be that of the desktop.
        sdl_->GetWindowSize(window_, &window_width_, &window_height_);
        sdl_->SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

// Empties SDL's event queue. With a machine, a wish to stop is thrown as pc::PowerOff at once, and
// events behind it stay queued. With null, as linger calls it, nothing is thrown: Stop is
// remembered, the queue is emptied, and the caller decides.
Window::Pump Window::pump_events(pc::Machine* machine) {
    Pump result = Pump::Go;
    SDL_Event e;
    while (sdl_->PollEvent(&e) != 0) {
        switch (e.type) {
            case SDL_QUIT:
                if (machine != nullptr) throw pc::PowerOff();
                result = Pump::Stop;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    if (machine != nullptr) throw pc::PowerOff();
                    result = Pump::Stop;
                } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    // The textures still hold the last picture, so no snapshot is needed here.
                    draw();
                } else if (e.window.event == SDL_WINDOWEVENT_MOVED ||
                           e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                    // The window may now be on a display with another refresh rate.
                    read_refresh_rate();
                }
                break;
            case SDL_KEYDOWN: {
                const SDL_Keysym& k = e.key.keysym;
                if ((k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER) &&
                    (k.mod & KMOD_ALT) != 0) {
                    // Repeats are ignored, or holding the keys would switch back and forth. The
                    // break below keeps Alt+Enter from the machine in either case.
                    if (e.key.repeat == 0) toggle_fullscreen();
                    break;
                }
                if (k.scancode == SDL_SCANCODE_ESCAPE) {
                    if (machine != nullptr) throw pc::PowerOff();
                    result = Pump::Stop;
                    break;
                }
                if (machine == nullptr) {
                    // Only a key that has a BIOS code ends the wait; one for which bios_key gives
                    // 0 does not.
                    if (bios_key(k.scancode, {}) != 0) result = Pump::Stop;
                    break;
                }
                // Set before the key is pushed, so that the shift state is up to date by the time
                // the key can be read.
                machine->keyboard().set_shift_state(bios_shift_state(k.mod));
                KeyModifiers m;
                m.shift = (k.mod & KMOD_SHIFT) != 0;
                m.ctrl = (k.mod & KMOD_CTRL) != 0;
                m.alt = (k.mod & KMOD_ALT) != 0;
                m.caps_lock = (k.mod & KMOD_CAPS) != 0;
                m.num_lock = (k.mod & KMOD_NUM) != 0;
                if (const uint16_t key = bios_key(k.scancode, m); key != 0) {
                    machine->keyboard().push(key);  // a full buffer drops it, as the BIOS beeps
                }
                break;
            }
            case SDL_KEYUP:
                // A release pushes no key, but letting go of Shift, Ctrl or Alt has to clear its
                // state.
                if (machine != nullptr) {
                    machine->keyboard().set_shift_state(bios_shift_state(e.key.keysym.mod));
                }
                break;
            default:
                break;
        }
    }
    return result;
}

void Window::linger(pc::Machine& machine) {
    // The last output may have come after the last picture shown, so it is brought up to date
    // first.
    if (shown_.differs(machine.display_snapshot())) present(machine.display_snapshot());
    const int64_t start = host_now_ns();
    // Fixed before the loop because present replaces the snapshot in shown_. Adding the elapsed
    // time to the newest one instead would count it twice: redraws at 0.5 s and 1 s would put the
    // clock at 1.5 s.
    const pc::Cycles shown_at = shown_.snapshot().time;
    while (!InterruptWatch::interrupted()) {
        const int64_t elapsed = host_now_ns() - start;
        if (elapsed >= kLingerNs) break;
        // Null rather than the machine: keys no longer go to the program, and closing the window
        // ends the wait without a throw.
        if (pump_events(nullptr) == Pump::Stop) break;
        // The cursor goes on blinking while the picture stands.
        pc::DisplaySnapshot still = shown_.snapshot();
        // Only the time moves on; it is the elapsed host time turned into machine cycles, and a
        // redraw follows when differs says the picture has changed.
        still.time = shown_at + pc::cycles_from_ns(elapsed);
        if (shown_.differs(still)) present(still);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace host
