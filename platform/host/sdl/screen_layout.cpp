#include "platform/host/sdl/screen_layout.h"

#include <algorithm>
#include <cmath>

namespace platform::screen {

namespace {

// Close enough to 4:3 that nobody sees the difference (a 320x200 screen repeated 5x6 is exact,
// 720x400 repeated 3x4 is 1.3% wide).
constexpr double kAspectTolerance = 0.015;
// A pure repeat is taken only when it fills most of what a smoothed picture would.
constexpr double kMinCoverage = 0.7;

}  // namespace

Layout Fit(int windowWidth, int windowHeight, int frameWidth, int frameHeight) {
    Layout layout;
    if (windowWidth <= 0 || windowHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) return layout;
    // The largest 4:3 rectangle in the window.
    int w = windowWidth, h = windowWidth * 3 / 4;
    if (h > windowHeight) h = windowHeight, w = windowHeight * 4 / 3;
    w = std::max(w, 1), h = std::max(h, 1);

    // The best whole repeat near 4:3 that fits.
    int bestX = 0, bestY = 0;
    long bestArea = 0;
    for (int ry = 1; ry * frameHeight <= windowHeight; ++ry)
        for (int rx = 1; rx * frameWidth <= windowWidth; ++rx) {
            double aspect = static_cast<double>(rx * frameWidth) / (ry * frameHeight);
            if (std::abs(aspect / (4.0 / 3.0) - 1.0) > kAspectTolerance) continue;
            long area = static_cast<long>(rx) * frameWidth * ry * frameHeight;
            if (area > bestArea) bestArea = area, bestX = rx, bestY = ry;
        }
    if (bestArea > 0 && bestArea >= kMinCoverage * w * h) {
        layout.dest.w = bestX * frameWidth;
        layout.dest.h = bestY * frameHeight;
        layout.repeatX = bestX;
        layout.repeatY = bestY;
    } else {
        layout.dest.w = w;
        layout.dest.h = h;
        layout.repeatX = std::max(1, (w + frameWidth - 1) / frameWidth);
        layout.repeatY = std::max(1, (h + frameHeight - 1) / frameHeight);
        layout.smooth = layout.repeatX * frameWidth != w || layout.repeatY * frameHeight != h;
    }
    layout.dest.x = (windowWidth - layout.dest.w) / 2;
    layout.dest.y = (windowHeight - layout.dest.h) / 2;
    return layout;
}

void DefaultWindowSize(int frameWidth, int frameHeight, int desktopWidth, int desktopHeight,
                       int& width, int& height) {
    // The mode at 4:3, never smaller than its dots.
    int baseW = std::max(frameWidth, (frameHeight * 4 + 2) / 3);
    int baseH = baseW * 3 / 4;
    if (baseH < frameHeight) baseH = frameHeight, baseW = (frameHeight * 4 + 2) / 3;
    int times = 1;
    if (desktopWidth > 0 && desktopHeight > 0) {
        // Room for the panels and the title bar.
        double room = std::min(desktopWidth * 0.9 / baseW, desktopHeight * 0.85 / baseH);
        times = std::clamp(static_cast<int>(room), 1, 3);
    }
    width = baseW * times;
    height = baseH * times;
}

}  // namespace platform::screen
