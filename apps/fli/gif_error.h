// giflib's error codes in words, for the GIF reader and writer alike.
#pragma once

#include <gif_lib.h>

#include <string>

namespace fli {

// giflib has no text for some codes (it returns none for them).
inline std::string gif_error_text(int code) {
    const char* text = GifErrorString(code);
    return text ? std::string(text) : "giflib error " + std::to_string(code);
}

}  // namespace fli
