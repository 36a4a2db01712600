/*
 * Turns the name of a key's place into a PC scan code and a flag for the extended keys. Letters go
 * through a table indexed by letter, digits through arithmetic, and other names through a linear
 * search of a fixed list.
 */
#include "platform/host/web/dom_keys.h"

namespace platform::web {

namespace {

// Keys that share a code differ by the flag: Enter and NumpadEnter are both 0x1C, the second
// extended.
struct Entry {
    std::string_view code;
    PcScan scan;
};

// Letters and digits are worked out; the rest are listed.
constexpr Entry kKeys[] = {
    {"Escape", {0x01}},        {"Minus", {0x0C}},         {"Equal", {0x0D}},
    {"Backspace", {0x0E}},     {"Tab", {0x0F}},           {"BracketLeft", {0x1A}},
    {"BracketRight", {0x1B}},  {"Enter", {0x1C}},         {"ControlLeft", {0x1D}},
    {"Semicolon", {0x27}},     {"Quote", {0x28}},         {"Backquote", {0x29}},
    {"ShiftLeft", {0x2A}},     {"Backslash", {0x2B}},     {"Comma", {0x33}},
    {"Period", {0x34}},        {"Slash", {0x35}},         {"ShiftRight", {0x36}},
    {"NumpadMultiply", {0x37}}, {"AltLeft", {0x38}},      {"Space", {0x39}},
    {"CapsLock", {0x3A}},      {"F1", {0x3B}},            {"F2", {0x3C}},
    {"F3", {0x3D}},            {"F4", {0x3E}},            {"F5", {0x3F}},
    {"F6", {0x40}},            {"F7", {0x41}},            {"F8", {0x42}},
    {"F9", {0x43}},            {"F10", {0x44}},           {"NumLock", {0x45}},
    {"ScrollLock", {0x46}},    {"Numpad7", {0x47}},       {"Numpad8", {0x48}},
    {"Numpad9", {0x49}},       {"NumpadSubtract", {0x4A}}, {"Numpad4", {0x4B}},
    {"Numpad5", {0x4C}},       {"Numpad6", {0x4D}},       {"NumpadAdd", {0x4E}},
    {"Numpad1", {0x4F}},       {"Numpad2", {0x50}},       {"Numpad3", {0x51}},
    {"Numpad0", {0x52}},       {"NumpadDecimal", {0x53}}, {"IntlBackslash", {0x56}},
    {"F11", {0x57}},           {"F12", {0x58}},           {"NumpadEnter", {0x1C, true}},
    {"ControlRight", {0x1D, true}}, {"NumpadDivide", {0x35, true}},
    {"PrintScreen", {0x37, true}},  {"AltRight", {0x38, true}},
    {"Home", {0x47, true}},    {"ArrowUp", {0x48, true}}, {"PageUp", {0x49, true}},
    {"ArrowLeft", {0x4B, true}}, {"ArrowRight", {0x4D, true}}, {"End", {0x4F, true}},
    {"ArrowDown", {0x50, true}}, {"PageDown", {0x51, true}}, {"Insert", {0x52, true}},
    {"Delete", {0x53, true}},  {"MetaLeft", {0x5B, true}}, {"MetaRight", {0x5C, true}},
    {"ContextMenu", {0x5D, true}}, {"OSLeft", {0x5B, true}}, {"OSRight", {0x5C, true}},
};

}  // namespace

PcScan PcScanOfDomCode(std::string_view code) {
    // The length is tested first, so code[3] exists and longer names fall through to the list.
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
        // The PC numbers letters by their place on the keyboard.
        static constexpr uint8_t kLetters[26] = {
            0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        // "KeyQ" gives index 16, which holds 0x10.
        return {kLetters[code[3] - 'A']};
    }
    // The 0 key follows 9 on the keyboard, so it takes 0x0B after 9's 0x0A; "Digit1" gives 0x02.
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
        return {static_cast<uint8_t>(code[5] == '0' ? 0x0B : 0x02 + code[5] - '1')};
    for (const Entry& entry : kKeys)
        if (entry.code == code) return entry.scan;
    // Code 0 tells the caller there is no scan code. "Pause" ends here, and the web host
    // recognises it by name before it gives up on a zero code.
    return {};
}

}  // namespace platform::web
