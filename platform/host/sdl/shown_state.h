// What a front end last put on show, to tell whether anything changed since: the screen's mode,
// page, cursor and palette, the counts the video memory and the DAC keep of their changes, and the
// blink phases. The window and the page compare this before they render a frame.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

class Machine;

namespace screen {

struct ShownState {
    uint64_t videoGeneration = ~0ull, dacGeneration = ~0ull;
    uint8_t mode = 0xFF, page = 0, cursorRow = 0, cursorColumn = 0, cursorStart = 0, cursorEnd = 0;
    bool blinkEnabled = false, blinkOn = false, cursorOn = false;
    std::array<uint8_t, 16> palette{};
    friend bool operator==(const ShownState&, const ShownState&) = default;
};

// The state of the machine's display `sinceOpened` microseconds of wall time after the picture
// started: blinking follows the wall clock, as the monitor does, whatever the program's clock (a
// virtual one stands still while it waits). A phase counts only while something blinks.
ShownState ShownStateOf(const Machine& machine, int64_t sinceOpened);

}  // namespace screen
}  // namespace platform
