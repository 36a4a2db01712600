// Code page 437, the PC's character set, as Unicode: the one table the display, the text dumps and
// the terminal share. 01h-1Fh and 7Fh are the graphic characters the VGA draws for them.
#pragma once
#include <cstdint>

namespace platform {

// The character the VGA shows for byte `ch`. 00h is a blank (U+0020), FFh is U+00A0.
char32_t Cp437ToUnicode(uint8_t ch);

// The byte that shows `c`, or -1 when code page 437 has none. Every result of Cp437ToUnicode maps
// back (a blank to 20h, not 00h); the C0 controls U+0000-U+001F and U+007F map to their own
// bytes, and a few look-alikes (Greek beta, micro sign, ohm sign...) to the glyph that shows them.
int UnicodeToCp437(char32_t c);

}  // namespace platform
