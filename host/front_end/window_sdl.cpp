/*
 * Opens the SDL2 library at run time and fills one table of function pointers for the window to
 * make its SDL calls through. The first call of load_sdl_video does the work, and what it finds, a
 * full table or a reason for failure, is the answer to each later call too.
 */
#include "host/front_end/window_sdl.h"

#include <dlfcn.h>

#include <mutex>

namespace host {

namespace {

// The soname, which comes with the library itself; the plain libSDL2.so usually needs the
// development package.
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

// Function is deduced from the field, so the cast gives the pointer the type that SDL's header
// declares. Of several names not found, missing keeps the first.
template <typename Function>
bool bind(void* library, Function& f, const char* name, std::string& missing) {
    f = reinterpret_cast<Function>(dlsym(library, name));
    if (f == nullptr && missing.empty()) missing = name;
    return f != nullptr;
}

}  // namespace

const SdlVideo* load_sdl_video(Error& error) {
    static SdlVideo api;
    static std::string failure;
    static std::once_flag once;
    // Threads that arrive together wait here until the one load is done, so none sees a
    // half-filled table. A failure is not tried again.
    std::call_once(once, [] {
        // Never closed: SDL keeps threads and handlers of its own once started.
        void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* why = dlerror();
            // dlerror may give null, but failure must not stay empty, because empty means success
            // below.
            failure = why != nullptr ? why : kLibrary;
            return;
        }
        std::string missing;
        SdlVideo& a = api;
        // dlsym knows no types: each field and its string must name the same function, and the
        // compiler cannot tell when they differ.
        bind(lib, a.GetError, "SDL_GetError", missing);
        bind(lib, a.SetHint, "SDL_SetHint", missing);
        bind(lib, a.InitSubSystem, "SDL_InitSubSystem", missing);
        bind(lib, a.QuitSubSystem, "SDL_QuitSubSystem", missing);
        bind(lib, a.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver", missing);
        bind(lib, a.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds", missing);
        bind(lib, a.GetCurrentDisplayMode, "SDL_GetCurrentDisplayMode", missing);
        bind(lib, a.CreateWindow, "SDL_CreateWindow", missing);
        bind(lib, a.DestroyWindow, "SDL_DestroyWindow", missing);
        bind(lib, a.SetWindowMinimumSize, "SDL_SetWindowMinimumSize", missing);
        bind(lib, a.GetWindowDisplayIndex, "SDL_GetWindowDisplayIndex", missing);
        bind(lib, a.GetWindowFlags, "SDL_GetWindowFlags", missing);
        bind(lib, a.SetWindowFullscreen, "SDL_SetWindowFullscreen", missing);
        bind(lib, a.GetWindowSize, "SDL_GetWindowSize", missing);
        bind(lib, a.SetWindowSize, "SDL_SetWindowSize", missing);
        bind(lib, a.CreateRenderer, "SDL_CreateRenderer", missing);
        bind(lib, a.DestroyRenderer, "SDL_DestroyRenderer", missing);
        bind(lib, a.GetRendererOutputSize, "SDL_GetRendererOutputSize", missing);
        bind(lib, a.RenderTargetSupported, "SDL_RenderTargetSupported", missing);
        bind(lib, a.SetRenderTarget, "SDL_SetRenderTarget", missing);
        bind(lib, a.SetRenderDrawColor, "SDL_SetRenderDrawColor", missing);
        bind(lib, a.RenderClear, "SDL_RenderClear", missing);
        bind(lib, a.RenderCopy, "SDL_RenderCopy", missing);
        bind(lib, a.RenderPresent, "SDL_RenderPresent", missing);
        bind(lib, a.CreateTexture, "SDL_CreateTexture", missing);
        bind(lib, a.DestroyTexture, "SDL_DestroyTexture", missing);
        bind(lib, a.SetTextureScaleMode, "SDL_SetTextureScaleMode", missing);
        bind(lib, a.SetTextureBlendMode, "SDL_SetTextureBlendMode", missing);
        bind(lib, a.UpdateTexture, "SDL_UpdateTexture", missing);
        bind(lib, a.PollEvent, "SDL_PollEvent", missing);
        if (!missing.empty()) failure = std::string(kLibrary) + " has no " + missing;
    });
    // This stands outside call_once so that later callers get the reason too, and a table with
    // gaps is not handed out.
    if (!failure.empty()) {
        error = {std::string("cannot load ") + kLibrary, failure};
        return nullptr;
    }
    return &api;
}

}  // namespace host
