// The pack's VGA intro: the logo grows in 23 frames, the background flashes, a key fades it all to
// black, and the credits follow in text mode.
#pragma once
#include <cstdint>
#include <span>

#include "intro/intro_art.h"

// IntroPalette into the DAC through the ports, the index written again before every entry.
void LoadIntroPalette();
// The picture region reduced by `factor` (1-23) into the mode 13h screen: picture pixel (i, j)
// goes to screen row i div factor, column j div factor + 3 factor. Nothing is cleared first.
void ZoomFrame(std::span<const uint8_t, kIntroPictureBytes> picture, uint8_t factor);
// DAC entry 0 straight up to white, then down a level a retrace to (1, 1, 1).
void FlashBackground();

// The whole run, as main gives it to the run-time support; 0 after a complete run.
int IntroMain();
