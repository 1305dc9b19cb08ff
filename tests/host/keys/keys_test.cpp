// Keys as the BIOS keyboard buffer holds them, from the window's SDL keys and from
// the bytes a terminal sends.
#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include "host/front_end/headless.h"
#include "host/front_end/window_keys.h"

namespace {

using host::KeyModifiers;

// A key word holds the scan code in its high byte and the character in its low byte: 0x1E61 is
// scan code 0x1E with 'a' (0x61). Caps Lock and Shift cancel out on a letter, and Caps Lock leaves
// a digit alone. With Alt the low byte is 0. The word 0x0000 means the key puts nothing in the
// buffer, as for a bare Shift or the keypad's 5 without Num Lock.
TEST(BiosKey, TheWordsOfAnAtKeyboard) {
    KeyModifiers none, shift, ctrl, alt, caps, num;
    shift.shift = true;
    ctrl.ctrl = true;
    alt.alt = true;
    caps.caps_lock = true;
    num.num_lock = true;
    KeyModifiers caps_shift = caps;
    caps_shift.shift = true;
    const struct {
        int scancode;
        KeyModifiers m;
        uint16_t want;
    } cases[] = {
        {SDL_SCANCODE_A, none, 0x1E61},      {SDL_SCANCODE_A, shift, 0x1E41},
        {SDL_SCANCODE_A, caps, 0x1E41},      {SDL_SCANCODE_A, caps_shift, 0x1E61},
        {SDL_SCANCODE_C, ctrl, 0x2E03},      {SDL_SCANCODE_X, alt, 0x2D00},
        {SDL_SCANCODE_1, none, 0x0231},      {SDL_SCANCODE_1, shift, 0x0221},
        {SDL_SCANCODE_1, caps, 0x0231},      {SDL_SCANCODE_1, alt, 0x7800},
        {SDL_SCANCODE_2, ctrl, 0x0300},      {SDL_SCANCODE_MINUS, ctrl, 0x0C1F},
        {SDL_SCANCODE_RETURN, none, 0x1C0D}, {SDL_SCANCODE_RETURN, ctrl, 0x1C0A},
        {SDL_SCANCODE_KP_ENTER, none, 0x1C0D}, {SDL_SCANCODE_BACKSPACE, none, 0x0E08},
        {SDL_SCANCODE_TAB, none, 0x0F09},    {SDL_SCANCODE_TAB, shift, 0x0F00},
        {SDL_SCANCODE_SPACE, none, 0x3920},  {SDL_SCANCODE_ESCAPE, none, 0x011B},
        {SDL_SCANCODE_F1, none, 0x3B00},     {SDL_SCANCODE_F10, shift, 0x5D00},
        {SDL_SCANCODE_F2, ctrl, 0x5F00},     {SDL_SCANCODE_F3, alt, 0x6A00},
        {SDL_SCANCODE_F11, none, 0x8500},    {SDL_SCANCODE_F12, alt, 0x8C00},
        {SDL_SCANCODE_UP, none, 0x4800},     {SDL_SCANCODE_LEFT, ctrl, 0x7300},
        {SDL_SCANCODE_KP_8, none, 0x4800},   {SDL_SCANCODE_KP_8, num, 0x4838},
        {SDL_SCANCODE_KP_5, none, 0x0000},   {SDL_SCANCODE_KP_5, num, 0x4C35},
        {SDL_SCANCODE_KP_PERIOD, num, 0x532E}, {SDL_SCANCODE_DELETE, num, 0x5300},
        {SDL_SCANCODE_LSHIFT, none, 0x0000}, {SDL_SCANCODE_LALT, alt, 0x0000},
        {SDL_SCANCODE_SEMICOLON, shift, 0x273A}, {SDL_SCANCODE_BACKSLASH, none, 0x2B5C},
    };
    for (const auto& c : cases) {
        // The scancode goes out before std::hex, so it reads in decimal as SDL lists it, while the
        // wanted word reads in hexadecimal.
        EXPECT_EQ(host::bios_key(c.scancode, c.m), c.want)
            << "scancode " << c.scancode << std::hex << " want " << c.want;
    }
}

// The two Shift keys have separate bits. Held states add up in one byte: Num Lock 0x20 and Caps
// Lock 0x40 together give 0x60.
TEST(BiosKey, ShiftStateBits) {
    EXPECT_EQ(host::bios_shift_state(KMOD_NONE), 0x00);
    EXPECT_EQ(host::bios_shift_state(KMOD_RSHIFT), 0x01);
    EXPECT_EQ(host::bios_shift_state(KMOD_LSHIFT), 0x02);
    EXPECT_EQ(host::bios_shift_state(KMOD_RCTRL), 0x04);
    EXPECT_EQ(host::bios_shift_state(KMOD_LALT), 0x08);
    EXPECT_EQ(host::bios_shift_state(KMOD_NUM | KMOD_CAPS), 0x60);
    EXPECT_EQ(host::bios_shift_state(KMOD_SCROLL), 0x10);
}

// An escape byte that starts no sequence sets the flag and gives no key word, while one that opens
// a known sequence becomes that key and leaves the flag clear. An unknown sequence is consumed
// through its final byte, so in ESC [99~q the q still arrives as 0x1071.
TEST(TerminalKeys, BytesAndEscapeSequences) {
    using R = host::TerminalKeyDecoder::Result;
    const struct {
        const char* bytes;
        std::vector<uint16_t> keys;
        bool escape;
    } cases[] = {
        {"a", {0x1E61}, false},
        {"Az ", {0x1E41, 0x2C7A, 0x3920}, false},
        {"!", {0x0221}, false},
        {"\r", {0x1C0D}, false},
        {"\n", {0x1C0D}, false},
        {"\x7f", {0x0E08}, false},
        {"\t", {0x0F09}, false},
        {"\x01", {0x1E01}, false},      // Ctrl-A
        {"\x1b", {}, true},              // Esc alone
        {"\x1b\x1b", {}, true},
        {"\x1b[A\x1b[D", {0x4800, 0x4B00}, false},
        {"\x1bOP", {0x3B00}, false},     // F1
        {"\x1b[15~", {0x3F00}, false},   // F5
        {"\x1b[24~", {0x8600}, false},   // F12
        {"\x1b[1;5C", {0x4D00}, false},  // Ctrl-Right, as a plain Right
        {"\x1bx", {0x2D00}, false},      // Alt-x
        {"\x1b[99~q", {0x1071}, false},  // an unknown sequence is dropped
        {"\xc3\xa9", {}, false},         // é in UTF-8 has no key of its own
    };
    for (const auto& c : cases) {
        const R r = host::TerminalKeyDecoder::decode(c.bytes);
        // Comparing whole vectors checks the order and number of the words too, so a byte that
        // should give nothing cannot slip in an extra key.
        EXPECT_EQ(r.keys, c.keys) << c.bytes;
        EXPECT_EQ(r.escape, c.escape) << c.bytes;
    }
}

}  // namespace
