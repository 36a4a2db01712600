#include "common/vga.h"

#include "platform/hardware/ports.h"
#include "platform/hardware/video.h"

void SetVideoMode(uint16_t value) {
    // Function 00h is the only one the programs ask for through here.
    if ((value >> 8) == 0) bios::SetMode(static_cast<uint8_t>(value));
}

void SetCursorShape(int shape) {
    struct Lines {
        uint8_t start, end;
    };
    static constexpr Lines kShapes[] = {{0x00, 0x07}, {0x06, 0x07}, {0x20, 0x00}, {0x04, 0x07}};
    if (shape < 1 || shape > 4) return;
    bios::SetCursorShape(kShapes[shape - 1].start, kShapes[shape - 1].end);
}

void WaitVerticalRetrace() {
    // Let a retrace in progress end first, so the wait ends at the start of a fresh one.
    while (ports::In(0x3DA) & 0x08) {
    }
    while (!(ports::In(0x3DA) & 0x08)) {
    }
}

void FadeToBlack() {
    for (int step = 0; step < 60; ++step) {
        for (int entry = 255; entry >= 0; --entry) {
            ports::Out(0x3C7, static_cast<uint8_t>(entry));
            uint8_t rgb[3];
            for (auto& c : rgb) c = ports::In(0x3C9);
            ports::Out(0x3C8, static_cast<uint8_t>(entry));
            for (auto c : rgb) ports::Out(0x3C9, c ? c - 1 : 0);
        }
        WaitVerticalRetrace();
        WaitVerticalRetrace();
    }
}
