// How a VGA blinks, by the frame: the cursor changes every 8 frames, blinking characters every
// 16, both on at the first frame. Time is what has passed since the picture started (the window
// follows the wall clock, as the monitor does, whatever the program's clock).
#pragma once
#include <cstdint>

#include "platform/hardware/video.h"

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

// Whether the screen shown has anything that blinks: a text page with a blinking cell (blink on),
// and a cursor in sight.
bool PageBlinks(const Video& video);
bool CursorShows(const Video& video);

// When the picture of `video` next changes by itself, in wall time, blinking since `opened`; far
// off when nothing on it blinks.
int64_t NextBlinkChange(const Video& video, int64_t opened, int64_t now);

}  // namespace platform::screen
