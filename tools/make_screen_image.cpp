// Turns drawn text screens into ScreenImage values: 2,000 cells of a code page 437 character and
// its attribute, as the programs copy them to the colour text screen.
//
//   make_screen_image OUT.cpp HEADER SOURCE.txt...
//
// A source, line by line ('#' starts a comment line; a '#' after a key line's fields too):
//   name NAME       the ScreenImage the source becomes
//   blank AA        the attribute (hex) of cells without a colour key
//   key X AA        colour key X gives its cells attribute AA (hex)
//   picture         then one line a screen row: "NN|" and the row's characters (UTF-8), rows
//                   01-25 in order; rows and columns left out are blanks
//   colours         then one line a row: "NN|" and one key a cell, under its character
// A character other than a blank needs a key; a blank with a key takes the key's attribute.

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/cp437.h"
#include "tools/ansi_screen_encoding.h"

namespace {

using namespace ansi_screen_encoding;

struct Screen {
    std::string name;
    std::array<uint8_t, kColumns * kRows> chars{};
    std::array<char, kColumns * kRows> keys{};
    std::map<char, uint8_t> attributes;
    int blank = -1;
};

uint8_t Hex(const std::string& text, int lineNo) {
    if (text.size() != 2 || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        Fail("line " + std::to_string(lineNo) + ": an attribute is two hex digits");
    return static_cast<uint8_t>(std::stoul(text, nullptr, 16));
}

// "NN|rest": the row number must be the next one.
std::string RowText(const std::string& line, int expectedRow, int lineNo) {
    char number[3] = {};
    std::snprintf(number, sizeof number, "%02d", expectedRow);
    if (line.size() < 3 || line.compare(0, 2, number) != 0 || line[2] != '|')
        Fail("line " + std::to_string(lineNo) + ": expected row " + number);
    return line.substr(3);
}

Screen ReadScreen(const std::string& path) {
    Screen screen;
    screen.chars.fill(' ');
    screen.keys.fill(' ');
    enum class Section { Head, Picture, Colours } section = Section::Head;
    int row = 0;
    for (const auto& [lineNo, line] : ReadSourceLines(path)) {
        const std::string at = "line " + std::to_string(lineNo);
        if (line == "picture" || line == "colours") {
            section = line == "picture" ? Section::Picture : Section::Colours;
            row = 0;
            continue;
        }
        if (section == Section::Head) {
            std::istringstream words(line);
            std::string word, first, second;
            words >> word >> first >> second;
            if (word == "name" && !first.empty()) {
                screen.name = first;
            } else if (word == "blank") {
                screen.blank = Hex(first, lineNo);
            } else if (word == "key" && first.size() == 1 && first[0] != ' ') {
                screen.attributes[first[0]] = Hex(second, lineNo);
            } else {
                Fail(at + ": not understood");
            }
            continue;
        }
        if (++row > kRows) Fail(at + ": a screen has 25 rows");
        const std::string text = RowText(line, row, lineNo);
        if (section == Section::Picture) {
            const std::vector<char32_t> glyphs = DecodeUtf8(text, lineNo);
            if (glyphs.size() > kColumns) Fail(at + ": more than 80 columns");
            for (size_t c = 0; c < glyphs.size(); ++c) {
                const int byte = platform::UnicodeToCp437(glyphs[c]);
                if (byte < 0) Fail(at + ": not in code page 437");
                screen.chars[(row - 1) * kColumns + c] = static_cast<uint8_t>(byte);
            }
        } else {
            if (text.size() > kColumns) Fail(at + ": more than 80 columns");
            for (size_t c = 0; c < text.size(); ++c)
                screen.keys[(row - 1) * kColumns + c] = text[c];
        }
    }
    if (screen.name.empty()) Fail("no name");
    if (screen.blank < 0) Fail("no blank attribute");
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        const std::string at = " at row " + std::to_string(cell / kColumns + 1) + ", column " +
                               std::to_string(cell % kColumns + 1);
        const char key = screen.keys[cell];
        if (key == ' ' && screen.chars[cell] != ' ') Fail("a character without a colour" + at);
        if (key != ' ' && !screen.attributes.count(key))
            Fail(std::string("unknown colour key '") + key + "'" + at);
    }
    return screen;
}

std::string ImageArray(const Screen& screen) {
    std::ostringstream out;
    out << "constinit const ScreenImage " << screen.name << " = {";
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        const char key = screen.keys[cell];
        const int attr = key == ' ' ? screen.blank : screen.attributes.at(key);
        if (cell % 8 == 0) out << "\n   ";
        char pair[24];
        std::snprintf(pair, sizeof pair, " 0x%02X, 0x%02X,", screen.chars[cell], attr);
        out << pair;
    }
    out << "\n};\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_screen_image OUT.cpp HEADER SOURCE.txt...\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Made by make_screen_image; edit the sources, not this.\n"
        << "#include \"" << argv[2] << "\"\n";
    for (int i = 3; i < argc; ++i) {
        try {
            out << "\n// From " << argv[i] << ".\n" << ImageArray(ReadScreen(argv[i]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "make_screen_image: %s: %s\n", argv[i], e.what());
            return 1;
        }
    }
    try {
        WriteOutput(argv[1], out.str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_screen_image: %s\n", e.what());
        return 1;
    }
    return 0;
}
