// The page's key codes as the PC's set-1 make codes: the same key wherever the layout puts its
// letter, the duplicated keys told apart by the E0 prefix.
#include "platform/host/web/dom_keys.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using platform::web::PcScanOfDomCode;

TEST(DomKeys, CodesGiveTheMakeCodeOfTheKeyAtThatPlace) {
    struct Case {
        std::string_view code;
        uint8_t make;
        bool extended;
    };
    const Case cases[] = {
        {"KeyQ", 0x10, false},       {"KeyA", 0x1E, false},       {"KeyZ", 0x2C, false},
        {"KeyM", 0x32, false},       {"KeyP", 0x19, false},       {"Digit1", 0x02, false},
        {"Digit9", 0x0A, false},     {"Digit0", 0x0B, false},     {"Escape", 0x01, false},
        {"Enter", 0x1C, false},      {"NumpadEnter", 0x1C, true}, {"ArrowUp", 0x48, true},
        {"Numpad8", 0x48, false},    {"Delete", 0x53, true},      {"NumpadDecimal", 0x53, false},
        {"ControlLeft", 0x1D, false}, {"ControlRight", 0x1D, true}, {"AltLeft", 0x38, false},
        {"AltRight", 0x38, true},    {"NumpadDivide", 0x35, true}, {"Slash", 0x35, false},
        {"F10", 0x44, false},        {"F11", 0x57, false},        {"F12", 0x58, false},
        {"IntlBackslash", 0x56, false}, {"MetaLeft", 0x5B, true},
    };
    for (const Case& c : cases) {
        const auto scan = PcScanOfDomCode(c.code);
        EXPECT_EQ(scan.code, c.make) << c.code;
        EXPECT_EQ(scan.extended, c.extended) << c.code;
    }
}

TEST(DomKeys, KeysAPcDoesNotHaveGiveNothing) {
    for (std::string_view code : {"", "Key", "KeyAA", "Keya", "Digit", "Digit10", "Fn", "Pause",
                                  "F13", "AudioVolumeUp", "Unidentified"})
        EXPECT_EQ(PcScanOfDomCode(code).code, 0) << code;
}

}  // namespace
