// Small value types shared by the emulated PC and the programs on it.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

// One DAC entry: red, green, blue, 6 bits each (0-63).
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One text cell as video memory holds it: character, then attribute.
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kScreenImageBytes = kTextColumns * kTextRows * 2;  // 4,000

// An 80x25 screen as stored: character and attribute bytes, row by row.
using ScreenImage = std::array<uint8_t, kScreenImageBytes>;

}  // namespace platform
