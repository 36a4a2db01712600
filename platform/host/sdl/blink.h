// How a VGA blinks, by the frame: the cursor changes every 8 frames, blinking characters every
// 16, both on at the first frame. Time is what has passed since the picture started (the window
// follows the wall clock, as the monitor does, whatever the program's clock).
#pragma once
#include <cstdint>

namespace platform::screen {

struct BlinkPhase {
    bool cursorOn = true;
    bool blinkOn = true;
    friend bool operator==(const BlinkPhase&, const BlinkPhase&) = default;
};

// The phases `elapsed` microseconds in, at one frame every `framePeriod` microseconds.
BlinkPhase BlinkAt(int64_t elapsed, int64_t framePeriod);

// The first moment after `elapsed` at which a phase can change: the next 8-frame boundary, or
// without `cursor` (only blinking cells show) the next 16-frame one.
int64_t NextBlinkChange(int64_t elapsed, int64_t framePeriod, bool cursor = true);

}  // namespace platform::screen
