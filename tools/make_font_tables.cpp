// Rasterises the fonts-pc TrueType fonts at their native pixel size into the VGA's code page 437
// font tables (platform/display/font.h). The fonts are pixel outlines, so a monochrome render at the
// native size gives the ROM bitmaps back exactly; the checks below make sure it did.
//
//   make_font_tables OUT.cpp VGA_8x16.ttf VGA_9x16.ttf VGA_8x8.ttf
//
// The 9x16 font is the 8x16 one with the BIOS's 9-dot replacements for a few characters (M, W, 0
// and others drawn to sit well in a 9-dot cell). Its 9th column must be what the hardware adds
// (the 8th dot again for C0h-DFh, else blank), so only the first 8 columns are kept.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/display/cp437.h"

namespace {

struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// One glyph of `face` into a cell of `width` x `height` dots, one value a row, the leftmost dot in
// bit width-1.
std::vector<uint16_t> RenderGlyph(FT_Face face, const std::string& fontPath, char32_t code,
                                  int width, int height, int ascent) {
    std::vector<uint16_t> rows(height, 0);
    if (code == U' ' || code == 0x00A0) return rows;  // blanks, whatever the font holds
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) throw std::runtime_error(fontPath + " has no glyph for U+" + Hex(code, 4));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        throw std::runtime_error(fontPath + ": cannot render U+" + Hex(code, 4));
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows != 0)
        throw std::runtime_error(fontPath + ": U+" + Hex(code, 4) + " is not monochrome");
    const int top = ascent - slot->bitmap_top;  // the cell's row of the bitmap's first row
    const int left = slot->bitmap_left;
    if (top < 0 || left < 0 || top + static_cast<int>(bitmap.rows) > height ||
        left + static_cast<int>(bitmap.width) > width)
        throw std::runtime_error(fontPath + ": U+" + Hex(code, 4) + " does not fit a " +
                                 std::to_string(width) + "x" + std::to_string(height) + " cell");
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t* line = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x)
            if (line[x / 8] & (0x80 >> (x % 8)))
                rows[top + y] |= 1u << (width - 1 - left - static_cast<int>(x));
    }
    return rows;
}

std::vector<uint8_t> RenderFont(FT_Library library, const std::string& path, int width,
                                int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    FT_Face raw = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &raw) != 0)
        throw std::runtime_error("cannot open " + path +
                                 " (it comes with the Debian package fonts-pc)");
    Face face(raw);
    if (FT_Set_Pixel_Sizes(face.get(), 0, height) != 0)
        throw std::runtime_error(path + ": cannot set " + std::to_string(height) + " pixels");
    // At the native size the em is the cell: ascent above the baseline, the rest below it.
    const FT_Size_Metrics& metrics = face->size->metrics;
    const int ascent = static_cast<int>(metrics.ascender >> 6);
    const int descent = static_cast<int>(-metrics.descender >> 6);
    if (ascent + descent != height || (metrics.max_advance >> 6) != width)
        throw std::runtime_error(path + " is not a " + size + " font");

    std::vector<uint8_t> table;
    table.reserve(256 * height);
    for (int ch = 0; ch < 256; ++ch) {
        const char32_t code = platform::Cp437ToUnicode(static_cast<uint8_t>(ch));
        for (uint16_t row : RenderGlyph(face.get(), path, code, width, height, ascent)) {
            if (width == 9) {
                const bool lineDrawing = (ch & 0xE0) == 0xC0;
                if ((row & 1) != (lineDrawing ? (row >> 1) & 1 : 0))
                    throw std::runtime_error(path + ": the 9th column of " + Hex(ch, 2) +
                                             " is not the VGA's");
                row >>= 1;
            }
            table.push_back(static_cast<uint8_t>(row));
        }
    }
    // The full block must fill its cell, or the placement above is off and box drawings would
    // not join from cell to cell.
    for (int y = 0; y < height; ++y)
        if (table[0xDB * height + y] != 0xFF)
            throw std::runtime_error(path + ": the full block does not fill the " + size + " cell");
    return table;
}

void WriteTable(std::ofstream& out, const char* name, const std::vector<uint8_t>& table,
                int height) {
    out << "const uint8_t " << name << "[256 * " << height << "] = {\n";
    for (int ch = 0; ch < 256; ++ch) {
        out << "    ";
        for (int y = 0; y < height; ++y) out << "0x" << Hex(table[ch * height + y], 2) << ",";
        out << "  // " << Hex(ch, 2) << "\n";
    }
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.cpp FONT_8x16.ttf FONT_9x16.ttf FONT_8x8.ttf\n",
                     argv[0]);
        return 2;
    }
    const std::string outPath = argv[1];
    try {
        FT_Library raw = nullptr;
        if (FT_Init_FreeType(&raw) != 0) throw std::runtime_error("cannot start FreeType");
        Library library(raw);
        const auto font8x16 = RenderFont(library.get(), argv[2], 8, 16);
        const auto font9x16 = RenderFont(library.get(), argv[3], 9, 16);
        const auto font8x8 = RenderFont(library.get(), argv[4], 8, 8);

        std::ofstream out(outPath, std::ios::trunc);
        out << "// Made by tools/make_font_tables from\n// " << argv[2] << ",\n// " << argv[3]
            << ",\n// " << argv[4] << ". Do not edit.\n"
            << "#include \"platform/display/font.h\"\n\nnamespace platform::font {\n\n";
        WriteTable(out, "k8x16", font8x16, 16);
        out << "\n";
        WriteTable(out, "k9x16", font9x16, 16);
        out << "\n";
        WriteTable(out, "k8x8", font8x8, 8);
        out << "\n}  // namespace platform::font\n";
        out.close();
        if (!out) throw std::runtime_error("cannot write " + outPath);
    } catch (const std::exception& e) {
        std::remove(outPath.c_str());
        std::fprintf(stderr, "make_font_tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
