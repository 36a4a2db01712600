// The intro's stored art, drawn at build time by tools/make_intro_picture from
// intro/art/intro_logo.txt.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// 320x200, one colour index a pixel, row by row; only rows 20-149, columns 34-265 hold artwork.
inline constexpr size_t kIntroPictureBytes = 64000;
extern const std::array<uint8_t, kIntroPictureBytes> IntroPicture;
// All 256 DAC entries, red, green, blue (0-63); entry 0 is the black background.
inline constexpr size_t kIntroPaletteBytes = 768;
extern const std::array<uint8_t, kIntroPaletteBytes> IntroPalette;
