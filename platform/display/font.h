// The VGA's code page 437 fonts, made at build time from the fonts-pc package.
#pragma once
#include <cstdint>

namespace platform::font {
// 8x16 glyphs, one byte a row, bit 7 the leftmost dot. The 9th dot of the VGA's 9-dot cells
// repeats the 8th for C0h-DFh and is blank otherwise.
extern const uint8_t k8x16[256 * 16];
// The glyphs 9-dot text shows: k8x16 with the BIOS's 9-dot replacements for a few characters
// (M, W, 0...); the 9th dot follows the same rule.
extern const uint8_t k9x16[256 * 16];
// 8x8 glyphs for 43/50-row text and mode 0Eh.
extern const uint8_t k8x8[256 * 8];
}  // namespace platform::font
