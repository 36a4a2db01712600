#include "viewer/shell/screens.h"

#include <algorithm>

#include "common/vga.h"
#include "platform/hardware/video.h"

namespace {
void Draw(const ScreenImage& image) {
    SetVideoMode(3);
    std::copy(image.begin(), image.end(), vram::Text().begin());
}
}  // namespace

void DrawBrowserScreen() {
    Draw(BrowserScreen);
}

void DrawExitScreen() {
    Draw(ExitScreen);
}
