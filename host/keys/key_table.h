// Host keys as the BIOS keyboard buffer holds them: scan code in the high byte,
// character in the low byte, as an IBM PC/AT keyboard with the US layout gives them.
// Keys are named by their USB HID usage (keyboard page), which SDL's scan codes and
// the browser's KeyboardEvent.code both stand for.
#pragma once

#include <cstdint>

namespace host {

// The USB HID usages of the keys the BIOS knows.
namespace key_usage {
constexpr int kA = 4;
constexpr int kB = 5;
constexpr int kC = 6;
constexpr int kD = 7;
constexpr int kE = 8;
constexpr int kF = 9;
constexpr int kG = 10;
constexpr int kH = 11;
constexpr int kI = 12;
constexpr int kJ = 13;
constexpr int kK = 14;
constexpr int kL = 15;
constexpr int kM = 16;
constexpr int kN = 17;
constexpr int kO = 18;
constexpr int kP = 19;
constexpr int kQ = 20;
constexpr int kR = 21;
constexpr int kS = 22;
constexpr int kT = 23;
constexpr int kU = 24;
constexpr int kV = 25;
constexpr int kW = 26;
constexpr int kX = 27;
constexpr int kY = 28;
constexpr int kZ = 29;
constexpr int k1 = 30;
constexpr int k2 = 31;
constexpr int k3 = 32;
constexpr int k4 = 33;
constexpr int k5 = 34;
constexpr int k6 = 35;
constexpr int k7 = 36;
constexpr int k8 = 37;
constexpr int k9 = 38;
constexpr int k0 = 39;
constexpr int kRETURN = 40;
constexpr int kESCAPE = 41;
constexpr int kBACKSPACE = 42;
constexpr int kTAB = 43;
constexpr int kSPACE = 44;
constexpr int kMINUS = 45;
constexpr int kEQUALS = 46;
constexpr int kLEFTBRACKET = 47;
constexpr int kRIGHTBRACKET = 48;
constexpr int kBACKSLASH = 49;
constexpr int kSEMICOLON = 51;
constexpr int kAPOSTROPHE = 52;
constexpr int kGRAVE = 53;
constexpr int kCOMMA = 54;
constexpr int kPERIOD = 55;
constexpr int kSLASH = 56;
constexpr int kF1 = 58;
constexpr int kF12 = 69;
constexpr int kINSERT = 73;
constexpr int kHOME = 74;
constexpr int kPAGEUP = 75;
constexpr int kDELETE = 76;
constexpr int kEND = 77;
constexpr int kPAGEDOWN = 78;
constexpr int kRIGHT = 79;
constexpr int kLEFT = 80;
constexpr int kDOWN = 81;
constexpr int kUP = 82;
constexpr int kKP_DIVIDE = 84;
constexpr int kKP_MULTIPLY = 85;
constexpr int kKP_MINUS = 86;
constexpr int kKP_PLUS = 87;
constexpr int kKP_ENTER = 88;
constexpr int kKP_1 = 89;
constexpr int kKP_2 = 90;
constexpr int kKP_3 = 91;
constexpr int kKP_4 = 92;
constexpr int kKP_5 = 93;
constexpr int kKP_6 = 94;
constexpr int kKP_7 = 95;
constexpr int kKP_8 = 96;
constexpr int kKP_9 = 97;
constexpr int kKP_0 = 98;
constexpr int kKP_PERIOD = 99;
}  // namespace key_usage

// The modifier and lock keys that change what a key gives.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

// The BIOS word for the key of HID usage `usage`, or 0 for keys the BIOS's own
// keyboard service drops (lone modifiers, Ctrl or Alt with keys that have no such
// combination).
uint16_t bios_key(int usage, const KeyModifiers& modifiers);

// The shift and lock keys as the BIOS's shift-state byte (0040:0017) holds them.
struct ShiftKeys {
    bool right_shift = false;
    bool left_shift = false;
    bool ctrl = false;
    bool alt = false;
    bool scroll_lock = false;
    bool num_lock = false;
    bool caps_lock = false;
};
uint8_t bios_shift_state(const ShiftKeys& keys);

}  // namespace host
