// Where the emulated display goes in a window of any size: as a VGA monitor shows it, 4:3 whatever
// the mode's dots, centred, sharp. When whole multiples of the dots fit at (nearly) 4:3 the dots
// are simply repeated; otherwise they are first repeated to at least the size shown and then
// smoothed down to it, so edges stay crisp without uneven rows.
#pragma once

namespace platform::screen {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Layout {
    Rect dest;                     // in the window's pixels
    int repeatX = 1, repeatY = 1;  // how often each dot is repeated first
    bool smooth = false;           // the repeated picture is then scaled to `dest` with filtering
    friend bool operator==(const Layout&, const Layout&) = default;
};

Layout Fit(int windowWidth, int windowHeight, int frameWidth, int frameHeight);

// The window size a mode opens with: the mode at 4:3, as large as fits comfortably on a desktop of
// the given size (0 = unknown), at least once its native height.
void DefaultWindowSize(int frameWidth, int frameHeight, int desktopWidth, int desktopHeight,
                       int& width, int& height);

}  // namespace platform::screen
