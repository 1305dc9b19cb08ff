/*
 * Turns a key, given as a USB HID usage, and its modifiers into a BIOS keyboard word: scan code in
 * the high byte, character in the low byte, 0 when the key gives nothing. bios_key tries three
 * sources in turn: the function keys, whose codes are computed; the cursor and keypad keys, some
 * of which depend on Num Lock; and the table in lookup for the rest. bios_shift_state stands apart
 * and packs the modifiers into the BIOS's flag byte. Nothing is kept between calls.
 */
#include "host/keys/key_table.h"

namespace host {

namespace {

// What one key gives in each state: the character with no modifier, with Shift,
// with Ctrl and with Alt, and the scan codes that change with them.
struct KeyCodes {
    uint8_t scan = 0;
    uint8_t normal = 0;
    uint8_t shifted = 0;
    uint16_t ctrl = 0;  // the whole BIOS word; 0 when the BIOS gives none
    uint16_t alt = 0;
    bool letter = false;  // Caps Lock swaps its cases
};

// The shift is done in int, so no bit of scan is lost: word(0x1E, 'a') is 1E61h.
constexpr uint16_t word(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }

// lower must be a to z in ASCII, as the other codes are offsets from it: 'a' (61h) gives 'A'
// (41h), Ctrl-A 01h in the word 1E01h, and Alt-A 1E00h, with no character.
KeyCodes letter(uint8_t scan, char lower) {
    const auto l = uint8_t(lower);
    return {scan, l, uint8_t(l - 0x20), word(scan, uint8_t(l - 0x60)), word(scan, 0), true};
}

// Ctrl and Alt come in as whole words because these keys follow no common rule for them.
KeyCodes plain(uint8_t scan, char normal, char shifted, uint16_t ctrl, uint16_t alt) {
    return {scan, uint8_t(normal), uint8_t(shifted), ctrl, alt, false};
}

KeyCodes lookup(int sc) {
    switch (sc) {
        case key_usage::kA: return letter(0x1E, 'a');
        case key_usage::kB: return letter(0x30, 'b');
        case key_usage::kC: return letter(0x2E, 'c');
        case key_usage::kD: return letter(0x20, 'd');
        case key_usage::kE: return letter(0x12, 'e');
        case key_usage::kF: return letter(0x21, 'f');
        case key_usage::kG: return letter(0x22, 'g');
        case key_usage::kH: return letter(0x23, 'h');
        case key_usage::kI: return letter(0x17, 'i');
        case key_usage::kJ: return letter(0x24, 'j');
        case key_usage::kK: return letter(0x25, 'k');
        case key_usage::kL: return letter(0x26, 'l');
        case key_usage::kM: return letter(0x32, 'm');
        case key_usage::kN: return letter(0x31, 'n');
        case key_usage::kO: return letter(0x18, 'o');
        case key_usage::kP: return letter(0x19, 'p');
        case key_usage::kQ: return letter(0x10, 'q');
        case key_usage::kR: return letter(0x13, 'r');
        case key_usage::kS: return letter(0x1F, 's');
        case key_usage::kT: return letter(0x14, 't');
        case key_usage::kU: return letter(0x16, 'u');
        case key_usage::kV: return letter(0x2F, 'v');
        case key_usage::kW: return letter(0x11, 'w');
        case key_usage::kX: return letter(0x2D, 'x');
        case key_usage::kY: return letter(0x15, 'y');
        case key_usage::kZ: return letter(0x2C, 'z');
        // Alt with the top-row digits gives scan codes 78h..83h.
        case key_usage::k1: return plain(0x02, '1', '!', 0, word(0x78, 0));
        // Ctrl-2 gives the character 0, but the word 0300h is not 0, so it still counts as a key.
        case key_usage::k2: return plain(0x03, '2', '@', word(0x03, 0), word(0x79, 0));
        case key_usage::k3: return plain(0x04, '3', '#', 0, word(0x7A, 0));
        case key_usage::k4: return plain(0x05, '4', '$', 0, word(0x7B, 0));
        case key_usage::k5: return plain(0x06, '5', '%', 0, word(0x7C, 0));
        // Ctrl takes 40h from the shifted character: '^' is 5Eh, which leaves 1Eh.
        case key_usage::k6: return plain(0x07, '6', '^', word(0x07, 0x1E), word(0x7D, 0));
        case key_usage::k7: return plain(0x08, '7', '&', 0, word(0x7E, 0));
        case key_usage::k8: return plain(0x09, '8', '*', 0, word(0x7F, 0));
        case key_usage::k9: return plain(0x0A, '9', '(', 0, word(0x80, 0));
        case key_usage::k0: return plain(0x0B, '0', ')', 0, word(0x81, 0));
        case key_usage::kMINUS: return plain(0x0C, '-', '_', word(0x0C, 0x1F), word(0x82, 0));
        case key_usage::kEQUALS: return plain(0x0D, '=', '+', 0, word(0x83, 0));
        case key_usage::kBACKSPACE: return plain(0x0E, 0x08, 0x08, word(0x0E, 0x7F), 0);
        // The shifted character is never read, because bios_key answers Shift-Tab itself.
        case key_usage::kTAB: return {0x0F, 0x09, 0x00, 0, 0, false};
        case key_usage::kLEFTBRACKET: return plain(0x1A, '[', '{', word(0x1A, 0x1B), 0);
        case key_usage::kRIGHTBRACKET: return plain(0x1B, ']', '}', word(0x1B, 0x1D), 0);
        case key_usage::kRETURN: return plain(0x1C, 0x0D, 0x0D, word(0x1C, 0x0A), 0);
        case key_usage::kSEMICOLON: return plain(0x27, ';', ':', 0, 0);
        case key_usage::kAPOSTROPHE: return plain(0x28, '\'', '"', 0, 0);
        case key_usage::kGRAVE: return plain(0x29, '`', '~', 0, 0);
        case key_usage::kBACKSLASH: return plain(0x2B, '\\', '|', word(0x2B, 0x1C), 0);
        case key_usage::kCOMMA: return plain(0x33, ',', '<', 0, 0);
        case key_usage::kPERIOD: return plain(0x34, '.', '>', 0, 0);
        case key_usage::kSLASH: return plain(0x35, '/', '?', 0, 0);
        case key_usage::kSPACE: return plain(0x39, ' ', ' ', word(0x39, ' '), word(0x39, ' '));
        case key_usage::kESCAPE: return plain(0x01, 0x1B, 0x1B, word(0x01, 0x1B), 0);
        // These keypad keys stand here and not in navigation_key because Num Lock does not change
        // them.
        case key_usage::kKP_MULTIPLY: return plain(0x37, '*', '*', 0, 0);
        case key_usage::kKP_MINUS: return plain(0x4A, '-', '-', 0, 0);
        case key_usage::kKP_PLUS: return plain(0x4E, '+', '+', 0, 0);
        // The keys of the enhanced keyboard, as service 00h hands them on.
        case key_usage::kKP_DIVIDE: return plain(0x35, '/', '/', 0, 0);
        case key_usage::kKP_ENTER: return plain(0x1C, 0x0D, 0x0D, word(0x1C, 0x0A), 0);
        default: return {};
    }
}

// F1..F10 give 3Bh..44h, with Shift 54h..5Dh, Ctrl 5Eh..67h, Alt 68h..71h; F11 and
// F12 85h/86h, 87h/88h, 89h/8Ah, 8Bh/8Ch.
uint16_t function_key(int n, const KeyModifiers& m) {
    if (n <= 10) {
        // Alt wins over Ctrl, and Ctrl over Shift. Ctrl-F3 gives 5Eh + 3 - 1 = 60h, so the word
        // 6000h.
        const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
        return word(uint8_t(base + n - 1), 0);
    }
    // F11 is the first of its pair, hence the 11: Shift-F12 gives 87h + 12 - 11 = 88h.
    const int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
    return word(uint8_t(base + n - 11), 0);
}

// The cursor block and the keypad: scan code, the keypad's digit, and the scan code
// with Ctrl.
struct NavKey {
    uint8_t scan;
    char digit;  // 0: not on the keypad
    uint8_t ctrl_scan;
};

// True when sc is such a key, with key filled in. On false, key is untouched but keypad has been
// left true, so test the result first.
bool navigation_key(int sc, NavKey& key, bool& keypad) {
    keypad = false;
    switch (sc) {
        case key_usage::kHOME: key = {0x47, 0, 0x77}; return true;
        case key_usage::kUP: key = {0x48, 0, 0x8D}; return true;
        case key_usage::kPAGEUP: key = {0x49, 0, 0x84}; return true;
        case key_usage::kLEFT: key = {0x4B, 0, 0x73}; return true;
        case key_usage::kRIGHT: key = {0x4D, 0, 0x74}; return true;
        case key_usage::kEND: key = {0x4F, 0, 0x75}; return true;
        case key_usage::kDOWN: key = {0x50, 0, 0x91}; return true;
        case key_usage::kPAGEDOWN: key = {0x51, 0, 0x76}; return true;
        case key_usage::kINSERT: key = {0x52, 0, 0x92}; return true;
        case key_usage::kDELETE: key = {0x53, 0, 0x93}; return true;
        default: break;
    }
    keypad = true;
    switch (sc) {
        case key_usage::kKP_7: key = {0x47, '7', 0x77}; return true;
        case key_usage::kKP_8: key = {0x48, '8', 0x8D}; return true;
        case key_usage::kKP_9: key = {0x49, '9', 0x84}; return true;
        case key_usage::kKP_4: key = {0x4B, '4', 0x73}; return true;
        case key_usage::kKP_5: key = {0x4C, '5', 0x8F}; return true;
        case key_usage::kKP_6: key = {0x4D, '6', 0x74}; return true;
        case key_usage::kKP_1: key = {0x4F, '1', 0x75}; return true;
        case key_usage::kKP_2: key = {0x50, '2', 0x91}; return true;
        case key_usage::kKP_3: key = {0x51, '3', 0x76}; return true;
        case key_usage::kKP_0: key = {0x52, '0', 0x92}; return true;
        case key_usage::kKP_PERIOD: key = {0x53, '.', 0x93}; return true;
        default: return false;
    }
}

}  // namespace

uint16_t bios_key(int usage, const KeyModifiers& m) {
    // The usages of F1 to F12 are consecutive, so the difference plus 1 is the key's number, 1 to
    // 12, which function_key relies on.
    if (usage >= key_usage::kF1 && usage <= key_usage::kF12) {
        return function_key(usage - key_usage::kF1 + 1, m);
    }
    NavKey nav{};
    bool keypad = false;
    if (navigation_key(usage, nav, keypad)) {
        // Ctrl comes before the Num Lock test, so Ctrl with keypad 7 gives 7700h whether Num Lock
        // is on or off.
        if (m.ctrl) return word(nav.ctrl_scan, 0);
        if (m.alt) return 0;
        // Num Lock (or Shift against it) turns the keypad into digits.
        if (keypad && nav.digit != 0 && m.num_lock != m.shift) return word(nav.scan, uint8_t(nav.digit));
        if (keypad && nav.scan == 0x4C) return 0;  // keypad 5 without Num Lock
        // With Num Lock on, keypad 7 alone has already given 4737h; with Shift as well it gets
        // here and gives 4700h, as Home does.
        return word(nav.scan, 0);
    }
    const KeyCodes k = lookup(usage);
    // Usages with no entry, such as those of the modifier keys themselves, end here.
    if (k.scan == 0) return 0;
    // Alt is tested before Ctrl, so Ctrl-Alt-A gives Alt's 1E00h. Either word may be 0, for a key
    // that gives none.
    if (m.alt) return k.alt;
    if (m.ctrl) return k.ctrl;
    if (usage == key_usage::kTAB && m.shift) return word(0x0F, 0);  // back tab
    bool upper = m.shift;
    // Caps Lock reverses Shift instead of adding to it: with both, A gives 1E61h, the small
    // letter. Digits and signs ignore it.
    if (k.letter && m.caps_lock) upper = !upper;
    return word(k.scan, upper ? k.shifted : k.normal);
}

// Bits 0 to 3 are keys held down, bits 4 to 6 locks that are on. Right Shift with Caps Lock gives
// 01h | 40h = 41h. Bit 7, the BIOS's Insert state, stays 0.
uint8_t bios_shift_state(const ShiftKeys& k) {
    uint8_t s = 0;
    if (k.right_shift) s |= 0x01;
    if (k.left_shift) s |= 0x02;
    if (k.ctrl) s |= 0x04;
    if (k.alt) s |= 0x08;
    if (k.scroll_lock) s |= 0x10;
    if (k.num_lock) s |= 0x20;
    if (k.caps_lock) s |= 0x40;
    return s;
}

}  // namespace host
