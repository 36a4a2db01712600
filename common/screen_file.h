// ANSI screen files: a stored screen is written to "ansi.ans" line by line, read back and handed
// character by character to DOS fast console output, where the ANSI driver draws it. Every file
// operation goes through the program's I/O check: a failure ends the program with its number.
#pragma once
#include <span>
#include <string_view>

#include "common/palette_fade.h"

// The stored lines of one ANSI art screen, each at most 68 characters of code page 437 (printable
// ASCII, ESC and the block and shade characters). Each is followed by CR LF in the screen file,
// and the lines are joined so that the line breaks do not disturb the drawing.
using AnsiScreen = std::span<const std::string_view>;

inline constexpr std::string_view kScreenFileName = "ansi.ans";
inline constexpr size_t kAnsiLineMax = 68;

// Creates "ansi.ans" (truncating one left behind) and writes the screen's lines, each with CR LF.
// With `textModeBeforeClose` (the title screen) text mode 3 is set after the last line and before
// the file is closed, so the replay starts on a clean screen with the default palette.
void WriteScreenFile(AnsiScreen screen, bool textModeBeforeClose = false);
// Hands every character of "ansi.ans" to int 29h, up to the end or a Ctrl-Z (not sent).
void ReplayScreenFile();
// Closes a screen: clears to the end of the cursor's row, captures the palette into `block`, fades
// it out (halves rounded up), sets text mode 3 and leaves the console writing black on the
// background, so that nothing shows until the caller picks a colour.
void EndScreen(PaletteBlock& block);
// Deletes "ansi.ans".
void DeleteScreenFile();

// Text mode 3 as the run-time console sets it: screen cleared, default palette, and the console's
// colour back to the attribute found at program start.
void SetTextMode80x25();
