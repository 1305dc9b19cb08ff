/*
 * Checks at compile time that SDL numbers the keys as key_usage does, and turns SDL's modifier
 * mask into the BIOS shift-state byte. Because the numbers agree, an SDL scan code can go to
 * bios_key as it is, with no translation between them. The modifiers do need converting: the
 * function here sorts the mask's bits into a ShiftKeys, and the overload in key_table.cpp packs
 * that into the byte.
 */
#include "host/front_end/window_keys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

namespace host {

// SDL's scan codes are the HID usages the BIOS table is written in.
static_assert(SDL_SCANCODE_A == key_usage::kA);
// If one of these fails, the build stops; without them, the switches in key_table.cpp could
// silently take a press for another key or for none.
static_assert(SDL_SCANCODE_B == key_usage::kB);
static_assert(SDL_SCANCODE_C == key_usage::kC);
static_assert(SDL_SCANCODE_D == key_usage::kD);
static_assert(SDL_SCANCODE_E == key_usage::kE);
static_assert(SDL_SCANCODE_F == key_usage::kF);
static_assert(SDL_SCANCODE_G == key_usage::kG);
static_assert(SDL_SCANCODE_H == key_usage::kH);
static_assert(SDL_SCANCODE_I == key_usage::kI);
static_assert(SDL_SCANCODE_J == key_usage::kJ);
static_assert(SDL_SCANCODE_K == key_usage::kK);
static_assert(SDL_SCANCODE_L == key_usage::kL);
static_assert(SDL_SCANCODE_M == key_usage::kM);
static_assert(SDL_SCANCODE_N == key_usage::kN);
static_assert(SDL_SCANCODE_O == key_usage::kO);
static_assert(SDL_SCANCODE_P == key_usage::kP);
static_assert(SDL_SCANCODE_Q == key_usage::kQ);
static_assert(SDL_SCANCODE_R == key_usage::kR);
static_assert(SDL_SCANCODE_S == key_usage::kS);
static_assert(SDL_SCANCODE_T == key_usage::kT);
static_assert(SDL_SCANCODE_U == key_usage::kU);
static_assert(SDL_SCANCODE_V == key_usage::kV);
static_assert(SDL_SCANCODE_W == key_usage::kW);
static_assert(SDL_SCANCODE_X == key_usage::kX);
static_assert(SDL_SCANCODE_Y == key_usage::kY);
static_assert(SDL_SCANCODE_Z == key_usage::kZ);
// The digits run from 1 to 9 and then 0, as on the top row, so a usage cannot be had by adding to
// the character's ASCII value.
static_assert(SDL_SCANCODE_1 == key_usage::k1);
static_assert(SDL_SCANCODE_2 == key_usage::k2);
static_assert(SDL_SCANCODE_3 == key_usage::k3);
static_assert(SDL_SCANCODE_4 == key_usage::k4);
static_assert(SDL_SCANCODE_5 == key_usage::k5);
static_assert(SDL_SCANCODE_6 == key_usage::k6);
static_assert(SDL_SCANCODE_7 == key_usage::k7);
static_assert(SDL_SCANCODE_8 == key_usage::k8);
static_assert(SDL_SCANCODE_9 == key_usage::k9);
static_assert(SDL_SCANCODE_0 == key_usage::k0);
static_assert(SDL_SCANCODE_RETURN == key_usage::kRETURN);
static_assert(SDL_SCANCODE_ESCAPE == key_usage::kESCAPE);
static_assert(SDL_SCANCODE_BACKSPACE == key_usage::kBACKSPACE);
static_assert(SDL_SCANCODE_TAB == key_usage::kTAB);
static_assert(SDL_SCANCODE_SPACE == key_usage::kSPACE);
static_assert(SDL_SCANCODE_MINUS == key_usage::kMINUS);
static_assert(SDL_SCANCODE_EQUALS == key_usage::kEQUALS);
static_assert(SDL_SCANCODE_LEFTBRACKET == key_usage::kLEFTBRACKET);
static_assert(SDL_SCANCODE_RIGHTBRACKET == key_usage::kRIGHTBRACKET);
static_assert(SDL_SCANCODE_BACKSLASH == key_usage::kBACKSLASH);
static_assert(SDL_SCANCODE_SEMICOLON == key_usage::kSEMICOLON);
static_assert(SDL_SCANCODE_APOSTROPHE == key_usage::kAPOSTROPHE);
static_assert(SDL_SCANCODE_GRAVE == key_usage::kGRAVE);
static_assert(SDL_SCANCODE_COMMA == key_usage::kCOMMA);
static_assert(SDL_SCANCODE_PERIOD == key_usage::kPERIOD);
static_assert(SDL_SCANCODE_SLASH == key_usage::kSLASH);
// The two ends are enough here, since bios_key tests for a range and counts from kF1: F5 is kF1 +
// 4.
static_assert(SDL_SCANCODE_F1 == key_usage::kF1);
static_assert(SDL_SCANCODE_F12 == key_usage::kF12);
static_assert(SDL_SCANCODE_INSERT == key_usage::kINSERT);
static_assert(SDL_SCANCODE_HOME == key_usage::kHOME);
static_assert(SDL_SCANCODE_PAGEUP == key_usage::kPAGEUP);
static_assert(SDL_SCANCODE_DELETE == key_usage::kDELETE);
static_assert(SDL_SCANCODE_END == key_usage::kEND);
static_assert(SDL_SCANCODE_PAGEDOWN == key_usage::kPAGEDOWN);
static_assert(SDL_SCANCODE_RIGHT == key_usage::kRIGHT);
static_assert(SDL_SCANCODE_LEFT == key_usage::kLEFT);
static_assert(SDL_SCANCODE_DOWN == key_usage::kDOWN);
static_assert(SDL_SCANCODE_UP == key_usage::kUP);
// The keypad has usages of its own, which lets navigation_key tell keypad 7 from Home although
// both give scan code 47h.
static_assert(SDL_SCANCODE_KP_DIVIDE == key_usage::kKP_DIVIDE);
static_assert(SDL_SCANCODE_KP_MULTIPLY == key_usage::kKP_MULTIPLY);
static_assert(SDL_SCANCODE_KP_MINUS == key_usage::kKP_MINUS);
static_assert(SDL_SCANCODE_KP_PLUS == key_usage::kKP_PLUS);
static_assert(SDL_SCANCODE_KP_ENTER == key_usage::kKP_ENTER);
static_assert(SDL_SCANCODE_KP_1 == key_usage::kKP_1);
static_assert(SDL_SCANCODE_KP_2 == key_usage::kKP_2);
static_assert(SDL_SCANCODE_KP_3 == key_usage::kKP_3);
static_assert(SDL_SCANCODE_KP_4 == key_usage::kKP_4);
static_assert(SDL_SCANCODE_KP_5 == key_usage::kKP_5);
static_assert(SDL_SCANCODE_KP_6 == key_usage::kKP_6);
static_assert(SDL_SCANCODE_KP_7 == key_usage::kKP_7);
static_assert(SDL_SCANCODE_KP_8 == key_usage::kKP_8);
static_assert(SDL_SCANCODE_KP_9 == key_usage::kKP_9);
static_assert(SDL_SCANCODE_KP_0 == key_usage::kKP_0);
static_assert(SDL_SCANCODE_KP_PERIOD == key_usage::kKP_PERIOD);

// Left Shift with Num Lock on, for example, sets left_shift and num_lock, which come back as 02h |
// 20h = 22h. Bits of the mask that are not tested are dropped.
uint8_t bios_shift_state(uint16_t sdl) {
    ShiftKeys k;
    // The BIOS has a separate bit for each Shift key, so the two are tested apart.
    k.right_shift = (sdl & KMOD_RSHIFT) != 0;
    k.left_shift = (sdl & KMOD_LSHIFT) != 0;
    // KMOD_CTRL and KMOD_ALT each cover the left and the right key, so either one sets the flag.
    k.ctrl = (sdl & KMOD_CTRL) != 0;
    k.alt = (sdl & KMOD_ALT) != 0;
    // The locks are toggles: their flags say that the lock is on, not that its key is held down.
    k.scroll_lock = (sdl & KMOD_SCROLL) != 0;
    k.num_lock = (sdl & KMOD_NUM) != 0;
    k.caps_lock = (sdl & KMOD_CAPS) != 0;
    return bios_shift_state(k);
}

}  // namespace host
