// Writes the ANSI files bench/ansi_to_png.sh draws when no corpus is there, each one screen of
// 80x25: the pack's title screen as the build made it, and a screen of coloured blocks and text
// with a colour change every few characters, as drawn art has them.
// Usage: make_bench_art DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/title_screen.h"

namespace {

namespace fs = std::filesystem;

// The title screen's lines as the loader writes them, without the last line break, which would
// scroll the picture up a row.
std::string TitleArt() {
    std::string art;
    for (std::string_view line : TitleScreen) {
        if (!art.empty()) art += "\r\n";
        art += line;
    }
    return art;
}

std::string ColourArt() {
    static constexpr uint8_t kGlyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xFE, 'v', 'L', 'M'};
    uint32_t seed = 1;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::string art;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 79; ++column) {
            if (column % 6 == 0) {
                art += "\x1B[" + std::string(next(2) ? "1;" : "0;") + std::to_string(30 + next(8)) +
                       ";" + std::to_string(40 + next(8)) + "m";
            }
            art += static_cast<char>(kGlyphs[next(sizeof kGlyphs)]);
        }
        art += row < 24 ? "\x1B[0m\r\n" : "\x1B[0m";
    }
    return art;
}

bool Write(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    file.close();
    if (file) return true;
    std::fprintf(stderr, "make_bench_art: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    return Write(dir / "title.ans", TitleArt()) && Write(dir / "colours.ans", ColourArt()) ? 0 : 1;
}
