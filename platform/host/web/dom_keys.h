// The page's keys as a PC keyboard gives them: a KeyboardEvent's `code` (the key's place, whatever
// the layout) to its set-1 make code, as the window maps SDL's scancodes.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform::web {

struct PcScan {
    uint8_t code = 0;  // 0: no such key on a PC
    bool extended = false;  // sent with the E0 prefix
};

PcScan PcScanOfDomCode(std::string_view code);

}  // namespace platform::web
