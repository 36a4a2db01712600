// Turns a drawn ANSI screen (a picture of the cells and a colour key for each) into the stored
// lines of an AnsiScreen: escape sequences and code page 437 characters, at most 68 a line.
//
//   make_ansi_screen SOURCE.txt OUT.cpp HEADER NAME
//
// The source, line by line ('#' starts a comment line):
//   key X AA        colour key X draws with attribute AA (hex); a blank key is an empty cell
//   closing TEXT    the last stored line, \e for ESC (it ends with the attributes reset)
//   picture         then one line a screen row: "NN|" and the row's characters (UTF-8)
//   colours         then one line a row: "NN|" and one key a cell, under its character
//
// The screen starts with "\e[40m\e[2J"; a row ends where its line ends, so the CR LF of the
// screen file takes the cursor to the next row. A row too long for one line goes on in the next
// with the cursor saved and restored around the line break. Only the sequences the pack's
// screens are made of are used, and every line is checked against them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/display/cp437.h"
#include "tools/ansi_screen_encoding.h"

namespace {

using namespace ansi_screen_encoding;

struct Cell {
    uint8_t ch = ' ';
    char key = ' ';
};

struct Source {
    std::map<char, uint8_t> keys;
    std::string closing;
    std::vector<std::array<Cell, kColumns>> rows;  // rows 1-24 at 0-23
};

// "NN|rest": the row number must be the next one.
std::string RowText(const std::string& line, int expectedRow, int lineNo) {
    if (line.size() < 3 || line[2] != '|' || std::stoi(line.substr(0, 2)) != expectedRow)
        Fail("line " + std::to_string(lineNo) + ": expected row " + std::to_string(expectedRow));
    return line.substr(3);
}

Source ReadSource(const std::string& path) {
    Source source;
    enum class Section { Head, Picture, Colours } section = Section::Head;
    int row = 0;
    for (const auto& [lineNo, line] : ReadSourceLines(path)) {
        if (line == "picture" || line == "colours") {
            section = line == "picture" ? Section::Picture : Section::Colours;
            row = 0;
            continue;
        }
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (section == Section::Head && word == "key") {
            std::string key, attr;
            words >> key >> attr;
            if (key.size() != 1 || key[0] == ' ' || attr.size() != 2)
                Fail("line " + std::to_string(lineNo) + ": key X AA");
            source.keys[key[0]] = static_cast<uint8_t>(std::stoul(attr, nullptr, 16));
        } else if (section == Section::Head && word == "closing") {
            source.closing = Unescape(line.substr(8));
        } else if (section == Section::Picture) {
            const std::vector<char32_t> text = DecodeUtf8(RowText(line, ++row, lineNo), lineNo);
            if (text.size() >= kColumns)
                Fail("line " + std::to_string(lineNo) + ": a row may use columns 1-79 only");
            source.rows.emplace_back();
            for (size_t c = 0; c < text.size(); ++c) {
                const int byte = platform::UnicodeToCp437(text[c]);
                if (byte < 0) Fail("line " + std::to_string(lineNo) + ": not in code page 437");
                source.rows.back()[c].ch = static_cast<uint8_t>(byte);
            }
        } else if (section == Section::Colours) {
            const std::string text = RowText(line, ++row, lineNo);
            if (row > static_cast<int>(source.rows.size()) || text.size() >= kColumns)
                Fail("line " + std::to_string(lineNo) + ": colours outside the picture");
            for (size_t c = 0; c < text.size(); ++c) source.rows[row - 1][c].key = text[c];
        } else {
            Fail("line " + std::to_string(lineNo) + ": not understood");
        }
    }
    if (source.rows.size() > kRows - 1) Fail("the picture may have rows 1-24 only");
    if (source.closing.empty()) Fail("no closing line");
    for (size_t r = 0; r < source.rows.size(); ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = source.rows[r][c];
            const std::string at =
                " at row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
            if (cell.key == ' ' && cell.ch != ' ') Fail("a character without a colour" + at);
            if (cell.key != ' ' && !source.keys.count(cell.key))
                Fail(std::string("unknown colour key '") + cell.key + "'" + at);
        }
    }
    return source;
}

// The attribute changes the screens use, tried in this order; the first screen line also sets
// the background with "40".
const SgrVocabulary kSgrVocabulary = {
    "0", "1", "0;1;30", "0;1;30;46", "0;1;36", "0;36", "1;30", "30;40", "30;45", "36;46",
};
const SgrVocabulary kSgrUsed = [] {
    SgrVocabulary used = kSgrVocabulary;
    used.push_back("40");
    return used;
}();

// One row as drawing steps.
std::vector<Step> RowSteps(const Source& source, const std::array<Cell, kColumns>& row,
                           uint8_t& attr) {
    std::vector<Step> steps;
    int last = kColumns - 1;
    while (last >= 0 && row[last].key == ' ') --last;
    int gap = 0;
    for (int c = 0; c <= last; ++c) {
        const Cell& cell = row[c];
        if (cell.key == ' ') {
            ++gap;
            continue;
        }
        if (gap > 0) {
            // A few blanks on black are shorter written than skipped.
            if ((attr & 0x70) == 0 && gap <= 4) {
                steps.push_back({std::string(gap, ' '), c + 1});
            } else {
                // Each its own step, so a line may break between them.
                int column = c + 1 - gap;
                for (const auto& forward : ForwardSteps(gap)) {
                    column = std::min(column + kForwardMax, c + 1);
                    steps.push_back({forward, column});
                }
            }
            gap = 0;
        }
        const uint8_t want = source.keys.at(cell.key);
        steps.push_back(
            {AttributeChange(attr, want, kSgrVocabulary) + static_cast<char>(cell.ch), c + 2});
        attr = want;
    }
    return steps;
}

std::vector<std::string> Encode(const Source& source) {
    std::vector<std::string> lines;
    uint8_t attr = 0x07;
    for (size_t r = 0; r < source.rows.size(); ++r) {
        std::string line;
        if (r == 0) {
            line = Sgr("40") + kEsc + "[2J";
            attr = static_cast<uint8_t>(ApplySgr(attr, "40"));
        }
        AppendRow(lines, line, RowSteps(source, source.rows[r], attr), Joint::SaveRestore, "");
        lines.push_back(line);
    }
    lines.push_back(source.closing);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_ansi_screen SOURCE.txt OUT.cpp HEADER NAME\n");
        return 2;
    }
    try {
        const std::vector<std::string> lines = Encode(ReadSource(argv[1]));
        CheckVocabulary(lines, kSgrUsed, "");
        std::ostringstream out;
        out << "// Made by make_ansi_screen from " << argv[1] << "; edit that, not this.\n"
            << "// " << lines.size() << " stored lines, " << ScreenFileBytes(lines)
            << " bytes in the screen file.\n"
            << "#include \"" << argv[3] << "\"\n\n"
            << LinesArray("kLines", lines) << "\nconstinit const AnsiScreen " << argv[4]
            << "{kLines};\n";
        WriteOutput(argv[2], out.str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_ansi_screen: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
