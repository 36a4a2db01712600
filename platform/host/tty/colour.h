// Colours for the terminal: 24-bit SGR where the terminal says it takes them; else the nearest
// entry of the xterm 256-colour cube and grey ramp (never 0-15, which users re-theme); on the
// Linux console and other terminals of 8 or 16 colours, the nearest of the 16 ANSI colours.
#pragma once
#include <cstdint>
#include <string>

namespace platform::tty {

enum class ColourDepth { TrueColour, Palette256, Ansi16 };

// What a terminal's terminfo entry says about colours.
struct TerminfoColours {
    bool found = false;   // the entry is there
    bool direct = false;  // RGB or Tc: 24-bit colour
    int colours = -1;     // the number of palette colours; -1 when the entry does not say
};

// The terminfo entry of the terminal type `term` (which may be null or empty: none is found).
TerminfoColours LookUpTerminfo(const char* term);

// What the terminal takes, from COLORTERM, TERM and the terminfo entry of TERM (either string may
// be null). COLORTERM's "truecolor" or "24bit" settles it; then the terminfo entry; a terminal
// type without an entry is judged by its name.
ColourDepth ChooseDepth(const char* colorterm, const char* term, const TerminfoColours& terminfo);

// 0xRRGGBB to the nearest of entries 16-255 of the xterm palette.
int Nearest256(uint32_t rgb);

// 0xRRGGBB to the nearest ANSI colour 0-15 (0-7 as SGR 30-37, 8-15 their bright forms), the
// colours taken as the Linux console and the VGA show them.
int Nearest16(uint32_t rgb);

// The SGR parameters that set the foreground or background: "38;2;R;G;B", "48;5;N", or for the
// 16 colours "22;3N", "9N", "4N" and "10N" (22 ends the bold that the Linux console's 9N leaves).
void AppendColourParameters(std::string& out, bool background, uint32_t rgb, ColourDepth depth);

}  // namespace platform::tty
