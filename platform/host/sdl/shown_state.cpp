/*
 * Gathers the video, palette and cursor values into one snapshot for a given time since opening.
 */
#include "platform/host/sdl/shown_state.h"

#include "platform/host/sdl/blink.h"
#include "platform/machine/machine.h"

namespace platform::screen {

ShownState ShownStateOf(const Machine& machine, int64_t sinceOpened) {
    const Video& video = machine.video;
    ShownState s;
    s.videoGeneration = video.generation;
    s.dacGeneration = machine.dac.generation();
    s.mode = video.info.mode;
    s.page = video.activePage;
    // The modulo keeps the index below kPages, while s.page holds the number as it was.
    const auto& cursor = video.cursor[video.activePage % Video::kPages];
    s.cursorRow = cursor.row;
    s.cursorColumn = cursor.column;
    s.cursorStart = video.cursorStart;
    s.cursorEnd = video.cursorEnd;
    s.blinkEnabled = video.blinkEnabled;
    s.palette = video.attributePalette;
    const BlinkPhase phase = BlinkAt(sinceOpened, video.FramePeriodMicros());
    // Held at true when nothing blinks, so the passing phase alone leaves the snapshot unchanged;
    // cursorOn follows the same rule.
    s.blinkOn = PageBlinks(video) ? phase.blinkOn : true;
    s.cursorOn = CursorShows(video) ? phase.cursorOn : true;
    return s;
}

}  // namespace platform::screen
