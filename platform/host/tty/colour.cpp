#include "platform/host/tty/colour.h"

#include <string_view>

namespace platform::tty {

namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int CubeIndex(int v) {
    return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
}

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    // Weighted a little towards green, as the eye is.
    int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

}  // namespace

ColourDepth DepthFromColorTerm(const char* colorterm) {
    std::string_view value = colorterm ? colorterm : "";
    return value == "truecolor" || value == "24bit" ? ColourDepth::TrueColour
                                                    : ColourDepth::Palette256;
}

int Nearest256(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const int ri = CubeIndex(r), gi = CubeIndex(g), bi = CubeIndex(b);
    const int cube = Distance(r, g, b, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    // Greys 232-255 run from 8 to 238 in steps of 10.
    const int average = (r + g + b) / 3;
    const int gi24 = average > 238 ? 23 : average < 8 ? 0 : (average - 3) / 10;
    const int level = 8 + 10 * gi24;
    const int grey = Distance(r, g, b, level, level, level);
    return grey < cube ? 232 + gi24 : 16 + 36 * ri + 6 * gi + bi;
}

void AppendColourParameters(std::string& out, bool background, uint32_t rgb, ColourDepth depth) {
    out += background ? "48;" : "38;";
    if (depth == ColourDepth::TrueColour) {
        out += "2;";
        out += std::to_string((rgb >> 16) & 0xFF);
        out += ';';
        out += std::to_string((rgb >> 8) & 0xFF);
        out += ';';
        out += std::to_string(rgb & 0xFF);
    } else {
        out += "5;";
        out += std::to_string(Nearest256(rgb));
    }
}

}  // namespace platform::tty
