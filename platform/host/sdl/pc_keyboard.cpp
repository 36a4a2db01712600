#include "platform/host/sdl/pc_keyboard.h"

#include <array>

namespace platform::pckbd {

namespace {

constexpr uint16_t kNone = 0xFFFF;

// One key's BIOS entries, scan code in the high byte and character in the low byte.
struct Entries {
    uint16_t normal = kNone, shift = kNone, ctrl = kNone, alt = kNone;
};

constexpr uint16_t K(uint8_t scanCode, uint8_t ch) {
    return static_cast<uint16_t>(scanCode << 8 | ch);
}

constexpr const char* kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr uint8_t kLetterRowStart[] = {0x10, 0x1E, 0x2C};

// The main keys without the E0 prefix, from the PC BIOS tables.
constexpr std::array<Entries, 0x59> MakeTable() {
    std::array<Entries, 0x59> t{};
    for (int row = 0; row < 3; ++row)
        for (int i = 0; kLetterRows[row][i]; ++i) {
            auto s = static_cast<uint8_t>(kLetterRowStart[row] + i);
            auto ch = static_cast<uint8_t>(kLetterRows[row][i]);
            t[s] = {K(s, ch), K(s, ch - 0x20), K(s, ch - 'a' + 1), K(s, 0)};
        }
    constexpr const char* digits = "1234567890";
    constexpr const char* shifted = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i) {
        auto s = static_cast<uint8_t>(0x02 + i);
        t[s] = {K(s, digits[i]), K(s, shifted[i]), kNone, K(0x78 + i, 0)};
    }
    t[0x03].ctrl = K(0x03, 0x00);  // Ctrl-2 is NUL
    t[0x07].ctrl = K(0x07, 0x1E);  // Ctrl-6 is RS
    t[scan::kEsc] = {K(0x01, 0x1B), K(0x01, 0x1B), K(0x01, 0x1B), kNone};
    t[0x0C] = {K(0x0C, '-'), K(0x0C, '_'), K(0x0C, 0x1F), K(0x82, 0)};
    t[0x0D] = {K(0x0D, '='), K(0x0D, '+'), kNone, K(0x83, 0)};
    t[scan::kBackspace] = {K(0x0E, 0x08), K(0x0E, 0x08), K(0x0E, 0x7F), kNone};
    t[scan::kTab] = {K(0x0F, 0x09), K(0x0F, 0x00), kNone, kNone};
    t[0x1A] = {K(0x1A, '['), K(0x1A, '{'), K(0x1A, 0x1B), kNone};
    t[0x1B] = {K(0x1B, ']'), K(0x1B, '}'), K(0x1B, 0x1D), kNone};
    t[scan::kEnter] = {K(0x1C, 0x0D), K(0x1C, 0x0D), K(0x1C, 0x0A), kNone};
    t[0x27] = {K(0x27, ';'), K(0x27, ':'), kNone, kNone};
    t[0x28] = {K(0x28, '\''), K(0x28, '"'), kNone, kNone};
    t[0x29] = {K(0x29, '`'), K(0x29, '~'), kNone, kNone};
    t[0x2B] = {K(0x2B, '\\'), K(0x2B, '|'), K(0x2B, 0x1C), kNone};
    t[0x33] = {K(0x33, ','), K(0x33, '<'), kNone, kNone};
    t[0x34] = {K(0x34, '.'), K(0x34, '>'), kNone, kNone};
    t[0x35] = {K(0x35, '/'), K(0x35, '?'), kNone, kNone};
    t[0x37] = {K(0x37, '*'), K(0x37, '*'), kNone, kNone};  // keypad *
    t[scan::kSpace] = {K(0x39, ' '), K(0x39, ' '), K(0x39, ' '), K(0x39, ' ')};
    for (int i = 0; i < 10; ++i) {
        auto s = static_cast<uint8_t>(scan::kF1 + i);
        t[s] = {K(s, 0), K(0x54 + i, 0), K(0x5E + i, 0), K(0x68 + i, 0)};
    }
    t[scan::kF11] = {K(0x85, 0), K(0x87, 0), K(0x89, 0), K(0x8B, 0)};
    t[scan::kF12] = {K(0x86, 0), K(0x88, 0), K(0x8A, 0), K(0x8C, 0)};
    // The keypad as cursor keys (Num Lock off); Ctrl gives the word and page moves.
    t[scan::kHome] = {K(0x47, 0), K(0x47, '7'), K(0x77, 0), kNone};
    t[scan::kUp] = {K(0x48, 0), K(0x48, '8'), kNone, kNone};
    t[scan::kPgUp] = {K(0x49, 0), K(0x49, '9'), K(0x84, 0), kNone};
    t[scan::kKeypadMinus] = {K(0x4A, '-'), K(0x4A, '-'), kNone, kNone};
    t[scan::kLeft] = {K(0x4B, 0), K(0x4B, '4'), K(0x73, 0), kNone};
    t[scan::kKeypad5] = {kNone, K(0x4C, '5'), kNone, kNone};
    t[scan::kRight] = {K(0x4D, 0), K(0x4D, '6'), K(0x74, 0), kNone};
    t[scan::kKeypadPlus] = {K(0x4E, '+'), K(0x4E, '+'), kNone, kNone};
    t[scan::kEnd] = {K(0x4F, 0), K(0x4F, '1'), K(0x75, 0), kNone};
    t[scan::kDown] = {K(0x50, 0), K(0x50, '2'), kNone, kNone};
    t[scan::kPgDn] = {K(0x51, 0), K(0x51, '3'), K(0x76, 0), kNone};
    t[scan::kIns] = {K(0x52, 0), K(0x52, '0'), kNone, kNone};
    t[scan::kDel] = {K(0x53, 0), K(0x53, '.'), kNone, kNone};
    return t;
}

constexpr auto kTable = MakeTable();

bool IsKeypadKey(uint8_t s) {
    return s >= scan::kHome && s <= scan::kDel;
}

Entries EntriesOf(uint8_t s, bool extended) {
    if (!extended) return s < kTable.size() ? kTable[s] : Entries{};
    switch (s) {
        case scan::kEnter:  // keypad Enter
            return kTable[scan::kEnter];
        case 0x35:  // keypad /
            return {K(0x35, '/'), K(0x35, '/'), kNone, kNone};
        default:
            break;
    }
    // The grey cursor keys: the same as the keypad's without Num Lock, Shift or not.
    if (IsKeypadKey(s) && s != scan::kKeypadMinus && s != scan::kKeypadPlus &&
        s != scan::kKeypad5) {
        Entries e = kTable[s];
        e.shift = e.normal;
        return e;
    }
    return {};
}

}  // namespace

bool TypesText(uint8_t s, bool extended, Modifiers mods, bool numLock) {
    if (mods.ctrl || mods.alt) return false;
    if (extended) return s == 0x35;  // keypad /
    if (IsKeypadKey(s) && s != scan::kKeypadMinus && s != scan::kKeypadPlus)
        return numLock != mods.shift;  // Shift turns the keypad back into cursor keys
    if (s >= kTable.size()) return false;
    uint16_t e = kTable[s].normal;
    if (e == kNone) return false;
    uint8_t ch = e & 0xFF;
    return ch >= 0x20 && ch < 0x7F;
}

std::optional<Key> KeyPress(uint8_t s, bool extended, Modifiers mods, bool numLock) {
    Entries e = EntriesOf(s, extended);
    uint16_t v;
    if (mods.alt)
        v = e.alt;
    else if (mods.ctrl)
        v = e.ctrl;
    else if (!extended && IsKeypadKey(s) && s != scan::kKeypadMinus && s != scan::kKeypadPlus)
        v = numLock != mods.shift ? e.shift : e.normal;  // Num Lock swaps digits and moves
    else if (mods.shift)
        v = e.shift;
    else
        v = e.normal;
    if (v == kNone) return std::nullopt;
    return Key{static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

uint8_t ScanOfCharacter(uint8_t ch) {
    if (ch == 0x0D) return scan::kEnter;
    if (ch == 0x1B) return scan::kEsc;
    if (ch == 0x08) return scan::kBackspace;
    if (ch == 0x09) return scan::kTab;
    for (uint8_t s = 0; s < 0x37; ++s) {
        uint16_t normal = kTable[s].normal, shift = kTable[s].shift;
        if ((normal != kNone && (normal & 0xFF) == ch) || (shift != kNone && (shift & 0xFF) == ch))
            return s;
    }
    if (ch == ' ') return scan::kSpace;
    return 0;
}

int KeypadDigit(uint8_t s, bool extended) {
    if (extended) return -1;
    switch (s) {
        case 0x52:
            return 0;
        case 0x4F:
            return 1;
        case 0x50:
            return 2;
        case 0x51:
            return 3;
        case 0x4B:
            return 4;
        case 0x4C:
            return 5;
        case 0x4D:
            return 6;
        case 0x47:
            return 7;
        case 0x48:
            return 8;
        case 0x49:
            return 9;
        default:
            return -1;
    }
}

}  // namespace platform::pckbd
