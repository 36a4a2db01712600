#include "platform/host/tty/colour.h"

#include <string_view>

namespace platform::tty {

namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The 16 ANSI colours in SGR order: the VGA's text colours, which the Linux console uses too.
constexpr uint32_t kAnsiColours[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

int CubeIndex(int v) {
    return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
}

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    // Weighted a little towards green, as the eye is.
    int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

int Distance(uint32_t a, uint32_t b) {
    return Distance((a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF, (b >> 16) & 0xFF, (b >> 8) & 0xFF,
                    b & 0xFF);
}

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

ColourDepth ChooseDepth(const char* colorterm, const char* term, const TerminfoColours& terminfo) {
    const std::string_view say = colorterm ? colorterm : "";
    if (say == "truecolor" || say == "24bit") return ColourDepth::TrueColour;
    if (terminfo.found) {
        if (terminfo.direct) return ColourDepth::TrueColour;
        return terminfo.colours >= 256 ? ColourDepth::Palette256 : ColourDepth::Ansi16;
    }
    // No entry to ask (a terminal type this machine does not know): its name may say.
    const std::string_view name = term ? term : "";
    if (name == "linux" || name.starts_with("linux-") || EndsWith(name, "-16color") ||
        EndsWith(name, "-color") || name.starts_with("vt"))
        return ColourDepth::Ansi16;
    if (EndsWith(name, "-direct")) return ColourDepth::TrueColour;
    return ColourDepth::Palette256;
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

int Nearest16(uint32_t rgb) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (Distance(rgb, kAnsiColours[i]) < Distance(rgb, kAnsiColours[best])) best = i;
    return best;
}

void AppendColourParameters(std::string& out, bool background, uint32_t rgb, ColourDepth depth) {
    if (depth == ColourDepth::Ansi16) {
        const int index = Nearest16(rgb);
        if (background) {
            out += index < 8 ? "4" : "10";
        } else {
            out += index < 8 ? "22;3" : "9";
        }
        out += static_cast<char>('0' + index % 8);
        return;
    }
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
