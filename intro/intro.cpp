#include "intro/intro.h"

#include <string_view>

#include "common/keyboard.h"
#include "common/vga.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/video.h"

namespace {

constexpr int kScreenWidth = 320;
constexpr int kRegionTop = 20, kRegionBottom = 149, kRegionLeft = 34, kRegionRight = 265;
constexpr uint8_t kLargestFactor = 23;

// What a 486 of the day spent drawing one frame. The program itself does not pace the zoom; on
// this machine a frame would take no time at all and the growing logo would never be seen.
constexpr int64_t kFrameDrawMicros = 40'000;

constexpr std::string_view kCredits[] = {
    " .oO vlm -- velmora  Oo. ",
    "     whq -- saltmarsh [555]555-0143     ",
    "",
    "   coded by quillbarrow [ohx/kvr/vlm]        ",
    "    greets: fernwick, dustmote (where are you?)",
    "    marrowfenlake, tallowgrin, brambleshade",
};

}  // namespace

void LoadIntroPalette() {
    for (int entry = 0; entry < 256; ++entry) {
        ports::Out(0x3C8, static_cast<uint8_t>(entry));
        for (int c = 0; c < 3; ++c) ports::Out(0x3C9, IntroPalette[entry * 3 + c]);
    }
}

void ZoomFrame(std::span<const uint8_t, kIntroPictureBytes> picture, uint8_t factor) {
    if (factor == 0) return;
    const std::span<uint8_t> screen = vram::Graphics();
    // The farthest pixel a frame reaches is row 149, column 268 (factor 1).
    if (screen.size() < kIntroPictureBytes) return;
    const int shift = 3 * factor;
    for (int i = kRegionTop; i <= kRegionBottom; ++i) {
        const int row = i / factor * kScreenWidth;
        for (int j = kRegionLeft; j <= kRegionRight; ++j)
            screen[row + j / factor + shift] = picture[i * kScreenWidth + j];
    }
}

void FlashBackground() {
    for (int level = 0; level <= 63; ++level) {
        ports::Out(0x3C8, 0);
        for (int c = 0; c < 3; ++c) ports::Out(0x3C9, static_cast<uint8_t>(level));
    }
    for (int level = 63; level >= 1; --level) {
        ports::Out(0x3C8, 0);
        for (int c = 0; c < 3; ++c) ports::Out(0x3C9, static_cast<uint8_t>(level));
        WaitVerticalRetrace();
    }
}

int IntroMain() {
    platform::Machine& pc = platform::Current();
    SetVideoMode(0x13);
    LoadIntroPalette();
    for (uint8_t factor = kLargestFactor; factor >= 1; --factor) {
        ZoomFrame(IntroPicture, factor);
        pc.WaitMicros(kFrameDrawMicros);
    }
    WaitVerticalRetrace();
    FlashBackground();
    WaitVerticalRetrace();

    // The key stays in the buffer after the program ends.
    while (!KeyWaiting()) {
    }
    FadeToBlack();
    SetVideoMode(0x03);

    for (std::string_view line : kCredits) platform::CheckIo(dos::WriteStdoutLine(line));
    return 0;
}
