// The VGA module: BIOS mode sets, the cursor shape, the vertical retrace and the fade to black.
#pragma once
#include <cstdint>

// One int 10h call with AX = value: the callers pass mode numbers (high byte 0).
void SetVideoMode(uint16_t value);
// 1 full block, 2 underline, 3 hidden, 4 lower half block.
void SetCursorShape(int shape);
// Returns at the start of the next vertical retrace.
void WaitVerticalRetrace();
// Sixty steps, every DAC component one lower each step (not below 0), two retraces a step.
void FadeToBlack();
