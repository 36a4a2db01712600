// What a PC keyboard and its BIOS make of a key press: set-1 scan codes (the numbers port 60h
// shows) and the (character, scan code) pairs the BIOS puts in its buffer, as int 16h AH=00h gives
// them. Nothing here knows the host: the window turns its key events into these numbers.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/hardware/keyboard.h"

namespace platform::pckbd {

// Set-1 make codes of the keys that matter here (the E0-prefixed keys share the numbers of the
// keypad keys they duplicate; `extended` tells them apart).
namespace scan {
inline constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kCtrl = 0x1D,
                         kLeftShift = 0x2A, kRightShift = 0x36, kAlt = 0x38, kSpace = 0x39,
                         kCapsLock = 0x3A, kF1 = 0x3B, kF10 = 0x44, kNumLock = 0x45,
                         kScrollLock = 0x46, kHome = 0x47, kUp = 0x48, kPgUp = 0x49,
                         kKeypadMinus = 0x4A, kLeft = 0x4B, kKeypad5 = 0x4C, kRight = 0x4D,
                         kKeypadPlus = 0x4E, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52,
                         kDel = 0x53, kF11 = 0x57, kF12 = 0x58;
}  // namespace scan

struct Modifiers {
    bool shift = false, ctrl = false, alt = false;
};

// True when the key's character is best taken from the text the host produces for it (the
// keyboard layout, Shift, Caps Lock and dead keys are the host's business): printable keys with
// neither Ctrl nor Alt, and the keypad's digits with Num Lock.
bool TypesText(uint8_t scanCode, bool extended, Modifiers mods, bool numLock);

// The BIOS buffer entry for a key press that is not taken as text: Enter, Esc, Backspace, Tab,
// arrows and the other extended keys (0 and the scan code), F1-F12, Ctrl and Alt combinations.
// Nothing for a key alone a modifier, or a combination only the enhanced BIOS services give.
std::optional<Key> KeyPress(uint8_t scanCode, bool extended, Modifiers mods, bool numLock);

// The scan code of the key that types `ch` on a US keyboard (0 when none): text typed by the
// host gets the scan code a PC would give with it.
uint8_t ScanOfCharacter(uint8_t ch);

// The keypad digit of a scan code (Alt and the keypad type a character by its number), or -1.
int KeypadDigit(uint8_t scanCode, bool extended);

}  // namespace platform::pckbd
