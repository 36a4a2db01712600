// Palette capture and fade: the text screen's 64 DAC entries, faded to black or back from it in
// 101 steps of 30 ms.
#pragma once
#include <array>
#include <cstdint>

// DAC entries 0-63, red, green, blue each (0-63), entry 0 first: in text mode 3 every colour the
// attributes can show. The video BIOS takes it as it is.
inline constexpr int kPaletteBlockEntries = 64;
using PaletteBlock = std::array<uint8_t, kPaletteBlockEntries * 3>;

// How a product that lies exactly halfway between two integers is rounded. The generator takes
// halves up; the loader takes them to the even neighbour.
enum class HalfRounding { Up, ToEven };

// DAC entries 0-63 into `block` (int 10h, AX=1017h).
void CapturePalette(PaletteBlock& block);

// Fades entries 0-63 from `source` to black (`fadeOut`) or from black to `source`: 101 loads of
// the whole block (int 10h, AX=1012h), each followed by a 30 ms wait. `source` is only read.
void FadePalette(const PaletteBlock& source, bool fadeOut, HalfRounding rounding);

// One component of step `step` (0-100): what FadePalette loads for a source component.
uint8_t FadeComponent(uint8_t component, int step, bool fadeOut, HalfRounding rounding);
