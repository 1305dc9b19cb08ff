/*
 * Turns an SDL scan code and the modifiers held with it into one BIOS keyboard word, and SDL's
 * modifier mask into the BIOS shift-state byte. bios_key asks three sources in a fixed order:
 * arithmetic for F1 to F12, the table of cursor and keypad keys, then the table of character keys.
 * Each source has its own order of precedence among Ctrl, Alt and Shift. A result of 0 means the
 * key gives nothing. No state is kept between calls, so the same arguments give the same word.
 */
#include "host/window_keys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>


namespace host {

namespace {

// What one key gives in each state: the character with no modifier, with Shift,
// with Ctrl and with Alt, and the scan codes that change with them.
struct KeyCodes {
    // 0 marks a key that lookup does not know; bios_key tests this field before it reads the
    // others.
    uint8_t scan = 0;
    uint8_t normal = 0;
    uint8_t shifted = 0;
    uint16_t ctrl = 0;  // the whole BIOS word; 0 when the BIOS gives none
    // A whole word like ctrl, since its scan byte can differ from the key's own; 0 when Alt gives
    // nothing.
    uint16_t alt = 0;
    bool letter = false;  // Caps Lock swaps its cases
};

// The shift is done in int, so the scan code's high bits survive: word(0x1E, 'a') is 0x1E61.
constexpr uint16_t word(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }

// Derives the other characters from ASCII distances, so it needs a lower-case letter: 'a' is 0x61,
// minus 0x20 gives 'A' (0x41), minus 0x60 gives the control character 0x01. Alt keeps the scan
// code with character 0.
KeyCodes letter(uint8_t scan, char lower) {
    const auto l = uint8_t(lower);
    return {scan, l, uint8_t(l - 0x20), word(scan, uint8_t(l - 0x60)), word(scan, 0), true};
}

// For keys whose characters follow no rule. Ctrl and Alt come as finished words because the scan
// byte may change: the 1 key has scan code 0x02, but with Alt it gives 0x7800.
KeyCodes plain(uint8_t scan, char normal, char shifted, uint16_t ctrl, uint16_t alt) {
    return {scan, uint8_t(normal), uint8_t(shifted), ctrl, alt, false};
}

KeyCodes lookup(int sc) {
    switch (sc) {
        case SDL_SCANCODE_A: return letter(0x1E, 'a');
        case SDL_SCANCODE_B: return letter(0x30, 'b');
        case SDL_SCANCODE_C: return letter(0x2E, 'c');
        case SDL_SCANCODE_D: return letter(0x20, 'd');
        case SDL_SCANCODE_E: return letter(0x12, 'e');
        case SDL_SCANCODE_F: return letter(0x21, 'f');
        case SDL_SCANCODE_G: return letter(0x22, 'g');
        case SDL_SCANCODE_H: return letter(0x23, 'h');
        case SDL_SCANCODE_I: return letter(0x17, 'i');
        case SDL_SCANCODE_J: return letter(0x24, 'j');
        case SDL_SCANCODE_K: return letter(0x25, 'k');
        case SDL_SCANCODE_L: return letter(0x26, 'l');
        case SDL_SCANCODE_M: return letter(0x32, 'm');
        case SDL_SCANCODE_N: return letter(0x31, 'n');
        case SDL_SCANCODE_O: return letter(0x18, 'o');
        case SDL_SCANCODE_P: return letter(0x19, 'p');
        case SDL_SCANCODE_Q: return letter(0x10, 'q');
        case SDL_SCANCODE_R: return letter(0x13, 'r');
        case SDL_SCANCODE_S: return letter(0x1F, 's');
        case SDL_SCANCODE_T: return letter(0x14, 't');
        case SDL_SCANCODE_U: return letter(0x16, 'u');
        case SDL_SCANCODE_V: return letter(0x2F, 'v');
        case SDL_SCANCODE_W: return letter(0x11, 'w');
        case SDL_SCANCODE_X: return letter(0x2D, 'x');
        case SDL_SCANCODE_Y: return letter(0x15, 'y');
        case SDL_SCANCODE_Z: return letter(0x2C, 'z');
        // Alt with the top-row digits gives scan codes 78h..83h.
        case SDL_SCANCODE_1: return plain(0x02, '1', '!', 0, word(0x78, 0));
        // Ctrl+2 has character 0 but gives the word 0x0300, which is still distinct from the 0 for
        // no key.
        case SDL_SCANCODE_2: return plain(0x03, '2', '@', word(0x03, 0), word(0x79, 0));
        case SDL_SCANCODE_3: return plain(0x04, '3', '#', 0, word(0x7A, 0));
        case SDL_SCANCODE_4: return plain(0x05, '4', '$', 0, word(0x7B, 0));
        case SDL_SCANCODE_5: return plain(0x06, '5', '%', 0, word(0x7C, 0));
        case SDL_SCANCODE_6: return plain(0x07, '6', '^', word(0x07, 0x1E), word(0x7D, 0));
        case SDL_SCANCODE_7: return plain(0x08, '7', '&', 0, word(0x7E, 0));
        case SDL_SCANCODE_8: return plain(0x09, '8', '*', 0, word(0x7F, 0));
        case SDL_SCANCODE_9: return plain(0x0A, '9', '(', 0, word(0x80, 0));
        case SDL_SCANCODE_0: return plain(0x0B, '0', ')', 0, word(0x81, 0));
        case SDL_SCANCODE_MINUS: return plain(0x0C, '-', '_', word(0x0C, 0x1F), word(0x82, 0));
        case SDL_SCANCODE_EQUALS: return plain(0x0D, '=', '+', 0, word(0x83, 0));
        case SDL_SCANCODE_BACKSPACE: return plain(0x0E, 0x08, 0x08, word(0x0E, 0x7F), 0);
        // The shifted character is left 0 because bios_key answers Shift+Tab before it would read
        // it.
        case SDL_SCANCODE_TAB: return {0x0F, 0x09, 0x00, 0, 0, false};
        case SDL_SCANCODE_LEFTBRACKET: return plain(0x1A, '[', '{', word(0x1A, 0x1B), 0);
        case SDL_SCANCODE_RIGHTBRACKET: return plain(0x1B, ']', '}', word(0x1B, 0x1D), 0);
        case SDL_SCANCODE_RETURN: return plain(0x1C, 0x0D, 0x0D, word(0x1C, 0x0A), 0);
        case SDL_SCANCODE_SEMICOLON: return plain(0x27, ';', ':', 0, 0);
        case SDL_SCANCODE_APOSTROPHE: return plain(0x28, '\'', '"', 0, 0);
        case SDL_SCANCODE_GRAVE: return plain(0x29, '`', '~', 0, 0);
        case SDL_SCANCODE_BACKSLASH: return plain(0x2B, '\\', '|', word(0x2B, 0x1C), 0);
        case SDL_SCANCODE_COMMA: return plain(0x33, ',', '<', 0, 0);
        case SDL_SCANCODE_PERIOD: return plain(0x34, '.', '>', 0, 0);
        case SDL_SCANCODE_SLASH: return plain(0x35, '/', '?', 0, 0);
        // Alt keeps the character here, unlike the other Alt words in this table: Space gives
        // 0x3920 in every state.
        case SDL_SCANCODE_SPACE: return plain(0x39, ' ', ' ', word(0x39, ' '), word(0x39, ' '));
        case SDL_SCANCODE_ESCAPE: return plain(0x01, 0x1B, 0x1B, word(0x01, 0x1B), 0);
        // These keypad keys stand here and not in navigation_key because they have no second
        // meaning for Num Lock to choose.
        case SDL_SCANCODE_KP_MULTIPLY: return plain(0x37, '*', '*', 0, 0);
        case SDL_SCANCODE_KP_MINUS: return plain(0x4A, '-', '-', 0, 0);
        case SDL_SCANCODE_KP_PLUS: return plain(0x4E, '+', '+', 0, 0);
        // The keys of the enhanced keyboard, as service 00h hands them on.
        case SDL_SCANCODE_KP_DIVIDE: return plain(0x35, '/', '/', 0, 0);
        // Gives the same words as the main Enter key, so a reader of the buffer cannot tell the
        // two apart.
        case SDL_SCANCODE_KP_ENTER: return plain(0x1C, 0x0D, 0x0D, word(0x1C, 0x0A), 0);
        default: return {};
    }
}

// F1..F10 give 3Bh..44h, with Shift 54h..5Dh, Ctrl 5Eh..67h, Alt 68h..71h; F11 and
// F12 85h/86h, 87h/88h, 89h/8Ah, 8Bh/8Ch.
uint16_t function_key(int n, const KeyModifiers& m) {
    if (n <= 10) {
        // Alt wins over Ctrl, and Ctrl over Shift. n counts from 1, so Ctrl+F3 gives 0x5E + 3 - 1
        // = 0x60, the word 0x6000.
        const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
        return word(uint8_t(base + n - 1), 0);
    }
    // The bases lie two apart, one code for each of the two keys: Shift+F12 gives 0x87 + 12 - 11 =
    // 0x88, the word 0x8800.
    const int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
    return word(uint8_t(base + n - 11), 0);
}

// The cursor block and the keypad: scan code, the keypad's digit, and the scan code
// with Ctrl.
struct NavKey {
    uint8_t scan;
    char digit;  // 0: not on the keypad
    // Replaces scan when Ctrl is held: Ctrl+Home gives 0x7700 in place of 0x4700.
    uint8_t ctrl_scan;
};

// Fills key and returns true for a key of either group. On false key is untouched but keypad has
// been set to true, so keypad means something only after a true result.
bool navigation_key(int sc, NavKey& key, bool& keypad) {
    keypad = false;
    switch (sc) {
        case SDL_SCANCODE_HOME: key = {0x47, 0, 0x77}; return true;
        case SDL_SCANCODE_UP: key = {0x48, 0, 0x8D}; return true;
        case SDL_SCANCODE_PAGEUP: key = {0x49, 0, 0x84}; return true;
        case SDL_SCANCODE_LEFT: key = {0x4B, 0, 0x73}; return true;
        case SDL_SCANCODE_RIGHT: key = {0x4D, 0, 0x74}; return true;
        case SDL_SCANCODE_END: key = {0x4F, 0, 0x75}; return true;
        case SDL_SCANCODE_DOWN: key = {0x50, 0, 0x91}; return true;
        case SDL_SCANCODE_PAGEDOWN: key = {0x51, 0, 0x76}; return true;
        case SDL_SCANCODE_INSERT: key = {0x52, 0, 0x92}; return true;
        case SDL_SCANCODE_DELETE: key = {0x53, 0, 0x93}; return true;
        default: break;
    }
    // The keypad entries repeat the cursor block's scan codes, so this flag and the digit are what
    // tell keypad 7 from Home.
    keypad = true;
    switch (sc) {
        case SDL_SCANCODE_KP_7: key = {0x47, '7', 0x77}; return true;
        case SDL_SCANCODE_KP_8: key = {0x48, '8', 0x8D}; return true;
        case SDL_SCANCODE_KP_9: key = {0x49, '9', 0x84}; return true;
        case SDL_SCANCODE_KP_4: key = {0x4B, '4', 0x73}; return true;
        case SDL_SCANCODE_KP_5: key = {0x4C, '5', 0x8F}; return true;
        case SDL_SCANCODE_KP_6: key = {0x4D, '6', 0x74}; return true;
        case SDL_SCANCODE_KP_1: key = {0x4F, '1', 0x75}; return true;
        case SDL_SCANCODE_KP_2: key = {0x50, '2', 0x91}; return true;
        case SDL_SCANCODE_KP_3: key = {0x51, '3', 0x76}; return true;
        case SDL_SCANCODE_KP_0: key = {0x52, '0', 0x92}; return true;
        case SDL_SCANCODE_KP_PERIOD: key = {0x53, '.', 0x93}; return true;
        default: return false;
    }
}

}  // namespace

uint16_t bios_key(int scancode, const KeyModifiers& m) {
    // SDL numbers F1 to F12 consecutively, so a range test and a subtraction give the key's number
    // from 1 to 12.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return function_key(scancode - SDL_SCANCODE_F1 + 1, m);
    }
    NavKey nav{};
    bool keypad = false;
    if (navigation_key(scancode, nav, keypad)) {
        // With Ctrl and Alt both held Ctrl wins here, while the character keys below let Alt win.
        if (m.ctrl) return word(nav.ctrl_scan, 0);
        if (m.alt) return 0;
        // Num Lock (or Shift against it) turns the keypad into digits.
        if (keypad && nav.digit != 0 && m.num_lock != m.shift) return word(nav.scan, uint8_t(nav.digit));
        if (keypad && nav.scan == 0x4C) return 0;  // keypad 5 without Num Lock
        return word(nav.scan, 0);
    }
    const KeyCodes k = lookup(scancode);
    if (k.scan == 0) return 0;
    // The table's 0 passes straight through as no key, so Alt or Ctrl never falls back to the
    // plain character.
    if (m.alt) return k.alt;
    if (m.ctrl) return k.ctrl;
    if (scancode == SDL_SCANCODE_TAB && m.shift) return word(0x0F, 0);  // back tab
    bool upper = m.shift;
    // Caps Lock reverses Shift for letters alone: with both on, A gives 'a' (0x1E61), while Caps
    // Lock leaves 1 as '1'.
    if (k.letter && m.caps_lock) upper = !upper;
    return word(k.scan, upper ? k.shifted : k.normal);
}

// The two Shift keys have a bit each, while SDL's Ctrl and Alt masks cover the left and right key
// together. Left Shift with Caps Lock on gives 0x02 | 0x40 = 0x42. Bit 0x80 is left clear.
uint8_t bios_shift_state(uint16_t sdl) {
    uint8_t s = 0;
    if (sdl & KMOD_RSHIFT) s |= 0x01;
    if (sdl & KMOD_LSHIFT) s |= 0x02;
    if (sdl & KMOD_CTRL) s |= 0x04;
    if (sdl & KMOD_ALT) s |= 0x08;
    if (sdl & KMOD_SCROLL) s |= 0x10;
    if (sdl & KMOD_NUM) s |= 0x20;
    if (sdl & KMOD_CAPS) s |= 0x40;
    return s;
}

}  // namespace host
