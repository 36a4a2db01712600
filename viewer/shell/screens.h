// The viewer's two stored screens, made at build time from viewer/art/ by
// tools/make_screen_image, and the routines that show them.
#pragma once
#include "platform/machine/types.h"

using platform::ScreenImage;

extern const ScreenImage BrowserScreen;
extern const ScreenImage ExitScreen;

// Each sets text mode 3 (default palette and font) and copies its image to B800:0000.
void DrawBrowserScreen();
void DrawExitScreen();
