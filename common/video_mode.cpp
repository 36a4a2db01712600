#include "common/video_mode.h"

#include <stdexcept>

#include "platform/hardware/video.h"

namespace {

thread_local VideoModeState* current = nullptr;

VideoModeState& State() {
    if (!current) throw std::logic_error("no video-mode state is current on this thread");
    return *current;
}

}  // namespace

VideoModeScope::VideoModeScope(VideoModeState& state) : previous_(current) {
    current = &state;
}

VideoModeScope::~VideoModeScope() {
    current = previous_;
}

void RecordStartMode() {
    const uint8_t mode = bios::GetMode();
    uint8_t rowsLessOne = bios::DataArea(0x84);
    // 25 rows, and the 43 of an EGA, come back as plain mode 3.
    if (rowsLessOne < 0x2B) rowsLessOne = 0;
    State().startMode = static_cast<uint16_t>(rowsLessOne << 8 | mode);
}

uint16_t StartMode() {
    return State().startMode;
}

void SetScreenMode(uint16_t modeWord) {
    if ((modeWord >> 8) == 0) {
        bios::SetMode(static_cast<uint8_t>(modeWord));
        return;
    }
    bios::SetMode(0x03);
    bios::LoadFont8x8(0);
    if (bios::GetFontInfo(0).rowsMinusOne == 42) {
        // An EGA with 43 rows: its cursor and print-screen need help.
        bios::SetCursorShape(0x06, 0x00);
        bios::SelectAlternatePrintScreen();
    }
}
