// Colours for the terminal: 24-bit SGR where the terminal says it takes them, else the nearest
// entry of the xterm 256-colour cube and grey ramp (never 0-15, which users re-theme).
#pragma once
#include <cstdint>
#include <string>

namespace platform::tty {

enum class ColourDepth { TrueColour, Palette256 };

// What COLORTERM (which may be null) says the terminal takes.
ColourDepth DepthFromColorTerm(const char* colorterm);

// 0xRRGGBB to the nearest of entries 16-255 of the xterm palette.
int Nearest256(uint32_t rgb);

// The SGR parameters that set the foreground or background: "38;2;R;G;B" or "48;5;N".
void AppendColourParameters(std::string& out, bool background, uint32_t rgb, ColourDepth depth);

}  // namespace platform::tty
