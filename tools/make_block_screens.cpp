// Turns the generator's screen sources into the stored lines of their AnsiScreens: words set in
// the block-letter font, plain text runs in the pack's cyan-and-grey colouring, joined line to
// line the way each screen asks.
//
//   make_block_screens FONT.txt OUT.cpp HEADER SCREEN.txt...
//   make_block_screens --preview FONT.txt SCREEN.txt    (the replayed screen as UTF-8 text)
//
// A screen source, line by line ('#' starts a comment line):
//   name NAME                  the AnsiScreen it becomes
//   joint save-restore         a row too long for one stored line goes on in the next with the
//   joint up-forward           cursor saved and restored, or one row up and forward again
//   word ROW COLUMN GAP TEXT   TEXT in block letters from ROW (4 rows), GAP columns between
//                              letters, three between words
//   text ROW COLUMN TEXT       one run of plain text: first and last characters bright cyan,
//                              second and last-but-one cyan, the middle dark grey
//   blank ROW                  an empty row, reached by a line break of its own
//   closing TEXT               what the last stored line ends with (\e for ESC)
//   cursor ROW COLUMN          where the replay must leave the cursor
//
// The screen starts with "\e[40m\e[2J". A row that follows the one before is reached by the line
// break, a row further down by ESC[row;1H at the start of a line. Every screen is replayed here
// as a console driver would and checked against what was asked: the cells, the cursor, the
// escape vocabulary and the 68-character lines.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ansi_screen_encoding.h"

namespace {

using namespace ansi_screen_encoding;

constexpr int kLetterRows = 4;
constexpr int kWordGap = 3;

// Cell colours of the screens.
constexpr uint8_t kShadeAttr = 0x38;       // dark grey on cyan
constexpr uint8_t kEdgeAttr = 0x08;        // dark grey on black
constexpr uint8_t kBrightCyanAttr = 0x0B;  // bright cyan on black
constexpr uint8_t kCyanAttr = 0x03;
constexpr uint8_t kGreyAttr = 0x08;

// The shade of a letter's rows, top to bottom: █ ▓ ▒ ░.
constexpr uint8_t kShades[kLetterRows] = {0xDB, 0xB2, 0xB1, 0xB0};
constexpr uint8_t kUpperHalf = 0xDF, kLowerHalf = 0xDC;

// A letter cell: '#' shaded, '^' upper edge, '_' lower edge, ' ' nothing.
using Letter = std::vector<std::string>;
using Font = std::map<char, Letter>;

struct Cell {
    bool drawn = false;
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};
using Row = std::array<Cell, kColumns>;

struct Screen {
    std::string name;
    Joint joint = Joint::SaveRestore;
    std::map<int, Row> rows;  // 1-25; blank rows are present with no drawn cell
    std::string closing;
    int cursorRow = 0, cursorColumn = 0;
};

std::string Where(const std::string& path, int lineNo) {
    return path + ":" + std::to_string(lineNo) + ": ";
}

// The font source holds only ASCII and the three block characters, written in UTF-8.
std::string FontRowCells(const std::string& text, const std::string& where) {
    std::string cells;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b == '.') {
            cells += ' ';
            ++i;
            continue;
        }
        if (b == 0xE2 && i + 2 < text.size() && static_cast<uint8_t>(text[i + 1]) == 0x96) {
            const auto last = static_cast<uint8_t>(text[i + 2]);
            const char cell = last == 0x88 ? '#' : last == 0x80 ? '^' : last == 0x84 ? '_' : 0;
            if (cell) {
                cells += cell;
                i += 3;
                continue;
            }
        }
        Fail(where + "a letter is drawn with \u2588, \u2580, \u2584 and '.' only");
    }
    return cells;
}

Font ReadFont(const std::string& path) {
    Font font;
    char current = 0;
    for (const auto& [lineNo, line] : ReadSourceLines(path)) {
        const std::string where = Where(path, lineNo);
        if (line.rfind("letter ", 0) == 0) {
            if (line.size() != 8 || !std::isupper(static_cast<uint8_t>(line[7])))
                Fail(where + "letter X, X a capital");
            current = line[7];
            if (font.count(current)) Fail(where + "letter " + line.substr(7) + " twice");
            font[current];
            continue;
        }
        if (!current) Fail(where + "a letter row before any letter");
        Letter& letter = font[current];
        if (letter.size() == kLetterRows) Fail(where + "a letter has four rows");
        letter.push_back(FontRowCells(line, where));
        if (letter.back().size() != letter.front().size())
            Fail(where + "the rows of a letter differ in width");
    }
    for (const auto& [ch, letter] : font)
        if (letter.size() != kLetterRows)
            Fail(path + ": letter " + std::string(1, ch) + " has fewer than four rows");
    return font;
}

Row& RowAt(Screen& screen, int row, const std::string& where) {
    if (row < 1 || row > kRows) Fail(where + "row " + std::to_string(row) + " is off the screen");
    return screen.rows[row];
}

void Put(Screen& screen, int row, int column, uint8_t ch, uint8_t attr, const std::string& where) {
    if (column < 1 || column > kColumns - 1)
        Fail(where + "column " + std::to_string(column) + " is outside columns 1-79");
    Cell& cell = RowAt(screen, row, where)[column - 1];
    if (cell.drawn) Fail(where + "two things drawn on one cell");
    cell = {true, ch, attr};
}

void SetWord(Screen& screen, const Font& font, int row, int column, int gap,
             const std::string& text, const std::string& where) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            column += kWordGap - gap;
            continue;
        }
        const auto found = font.find(text[i]);
        if (found == font.end())
            Fail(where + "no letter " + std::string(1, text[i]) + " in the font");
        const Letter& letter = found->second;
        for (int r = 0; r < kLetterRows; ++r) {
            RowAt(screen, row + r, where);
            for (size_t c = 0; c < letter[r].size(); ++c) {
                const char cell = letter[r][c];
                const int at = column + static_cast<int>(c);
                if (cell == '#') Put(screen, row + r, at, kShades[r], kShadeAttr, where);
                if (cell == '^') Put(screen, row + r, at, kUpperHalf, kEdgeAttr, where);
                if (cell == '_') Put(screen, row + r, at, kLowerHalf, kEdgeAttr, where);
            }
        }
        column += static_cast<int>(letter[0].size()) + (i + 1 < text.size() ? gap : 0);
    }
}

// The colouring of a plain run: bright cyan, cyan, dark grey..., cyan, bright cyan.
uint8_t RunAttr(size_t index, size_t length) {
    if (index == 0 || index + 1 == length) return kBrightCyanAttr;
    if (index == 1 || index + 2 == length) return kCyanAttr;
    return kGreyAttr;
}

void SetText(Screen& screen, int row, int column, const std::string& text,
             const std::string& where) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        if (ch < 0x20 || ch >= 0x7F) Fail(where + "a text run is printable ASCII");
        Put(screen, row, column + static_cast<int>(i), ch, RunAttr(i, text.size()), where);
    }
}

int Number(std::istringstream& words, const std::string& where) {
    int value = 0;
    if (!(words >> value)) Fail(where + "a number expected");
    return value;
}

// What follows the numbers: everything after one blank, blanks inside and at the end kept.
std::string Rest(std::istringstream& words, const std::string& where) {
    if (words.get() != ' ') Fail(where + "text expected after one blank");
    std::string rest;
    std::getline(words, rest);
    if (rest.empty()) Fail(where + "text expected");
    return rest;
}

Screen ReadScreen(const std::string& path, const Font& font) {
    Screen screen;
    for (const auto& [lineNo, line] : ReadSourceLines(path)) {
        const std::string where = Where(path, lineNo);
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "name") {
            words >> screen.name;
        } else if (word == "joint") {
            std::string kind;
            words >> kind;
            if (kind == "save-restore")
                screen.joint = Joint::SaveRestore;
            else if (kind == "up-forward")
                screen.joint = Joint::UpForward;
            else
                Fail(where + "joint save-restore or joint up-forward");
        } else if (word == "word") {
            const int row = Number(words, where), column = Number(words, where);
            const int gap = Number(words, where);
            SetWord(screen, font, row, column, gap, Rest(words, where), where);
        } else if (word == "text") {
            const int row = Number(words, where), column = Number(words, where);
            SetText(screen, row, column, Rest(words, where), where);
        } else if (word == "blank") {
            RowAt(screen, Number(words, where), where);
        } else if (word == "closing") {
            screen.closing = Unescape(Rest(words, where));
        } else if (word == "cursor") {
            screen.cursorRow = Number(words, where);
            screen.cursorColumn = Number(words, where);
        } else {
            Fail(where + "not understood");
        }
    }
    if (screen.name.empty()) Fail(path + ": no name");
    if (screen.rows.empty()) Fail(path + ": nothing drawn");
    if (screen.closing.empty()) Fail(path + ": no closing");
    if (screen.cursorRow == 0) Fail(path + ": no cursor");
    return screen;
}

// The attribute changes of the screens' vocabulary, tried in this order.
const SgrVocabulary kSgrVocabulary = {
    "0;1;30", "0;1;30;46", "0;1;36", "0;36", "1;30", "30;40", "30;45", "36;46", "1", "0", "40",
};

// One row as drawing steps; `attr` may start unknown.
std::vector<Step> RowSteps(const Row& row, int& attr) {
    std::vector<Step> steps;
    int last = kColumns - 1;
    while (last >= 0 && !row[last].drawn) --last;
    int gap = 0;
    for (int c = 0; c <= last; ++c) {
        const Cell& cell = row[c];
        if (!cell.drawn) {
            ++gap;
            continue;
        }
        if (gap > 0) {
            // A few blanks on black are shorter written than skipped.
            const bool blackBehind = attr != kUnknownAttr && (attr & 0x70) == 0;
            steps.push_back({blackBehind && gap < 4 ? std::string(gap, ' ') : Forward(gap), c + 1});
            gap = 0;
        }
        steps.push_back(
            {AttributeChange(attr, cell.attr, kSgrVocabulary) + static_cast<char>(cell.ch), c + 2});
        attr = cell.attr;
    }
    return steps;
}

std::vector<std::string> Encode(const Screen& screen) {
    std::vector<std::string> lines;
    std::string line = Sgr("40") + kEsc + "[2J";
    int attr = kUnknownAttr;
    int lineRow = 1;  // the row the cursor is on while the current line is drawn
    bool first = true;
    for (const auto& [rowNo, row] : screen.rows) {
        if (!first || rowNo > 1) {
            lines.push_back(line);
            line.clear();
            ++lineRow;
            if (rowNo < lineRow) Fail(screen.name + ": rows out of order");
            if (rowNo > lineRow) line = kEsc + "[" + std::to_string(rowNo) + ";1H";
            lineRow = rowNo;
        }
        first = false;
        AppendRow(lines, line, RowSteps(row, attr), screen.joint, screen.name);
    }
    if (line.size() + screen.closing.size() > kLineMax) {
        lines.push_back(line);
        line.clear();
    }
    lines.push_back(line + screen.closing);
    return lines;
}

// The stored lines replayed as the console driver draws them, each followed by CR LF.
struct Replay {
    std::array<std::array<Cell, kColumns>, kRows> cells{};
    int row = 0, column = 0;  // from 0
    int attr = 0x07;
};

int Param(const std::vector<int>& params, size_t i, int otherwise) {
    return i < params.size() && params[i] > 0 ? params[i] : otherwise;
}

void LineFeed(Replay& screen, const std::string& name) {
    if (screen.row + 1 >= kRows) Fail(name + ": the replay would scroll the screen");
    ++screen.row;
}

Replay ReplayLines(const std::vector<std::string>& lines, const std::string& name) {
    Replay screen;
    int savedRow = 0, savedColumn = 0;
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        if (ch == '\r') {
            screen.column = 0;
        } else if (ch == '\n') {
            LineFeed(screen, name);
        } else if (ch == 0x1B) {
            size_t end = i + 2;
            std::vector<int> params;
            std::string number;
            for (; end < text.size() &&
                   (std::isdigit(static_cast<uint8_t>(text[end])) || text[end] == ';');
                 ++end) {
                if (text[end] == ';') {
                    params.push_back(number.empty() ? 0 : std::stoi(number));
                    number.clear();
                } else {
                    number += text[end];
                }
            }
            params.push_back(number.empty() ? 0 : std::stoi(number));
            const char final = text[end];
            if (final == 'm') {
                for (int p : params) screen.attr = ApplySgr(screen.attr, std::to_string(p));
            } else if (final == 'J') {
                for (auto& r : screen.cells)
                    r.fill({false, ' ', static_cast<uint8_t>(screen.attr)});
                screen.row = screen.column = 0;
            } else if (final == 'H') {
                screen.row = std::min(Param(params, 0, 1), kRows) - 1;
                screen.column = std::min(Param(params, 1, 1), kColumns) - 1;
            } else if (final == 'C') {
                screen.column = std::min(screen.column + Param(params, 0, 1), kColumns - 1);
            } else if (final == 'D') {
                screen.column = std::max(screen.column - Param(params, 0, 1), 0);
            } else if (final == 'A') {
                screen.row = std::max(screen.row - Param(params, 0, 1), 0);
            } else if (final == 's') {
                savedRow = screen.row;
                savedColumn = screen.column;
            } else if (final == 'u') {
                screen.row = savedRow;
                screen.column = savedColumn;
            }
            i = end;
        } else {
            screen.cells[screen.row][screen.column] = {true, ch, static_cast<uint8_t>(screen.attr)};
            if (++screen.column == kColumns) {
                screen.column = 0;
                LineFeed(screen, name);
            }
        }
    }
    return screen;
}

// The replay shows what the source asked for, and nothing else, and leaves the cursor there.
void CheckReplay(const Screen& screen, const Replay& replay) {
    for (int r = 0; r < kRows; ++r) {
        const auto found = screen.rows.find(r + 1);
        for (int c = 0; c < kColumns; ++c) {
            const Cell& got = replay.cells[r][c];
            const Cell want = found == screen.rows.end() ? Cell{} : found->second[c];
            const std::string at = screen.name + ": row " + std::to_string(r + 1) + ", column " +
                                   std::to_string(c + 1);
            if (want.drawn) {
                if (got.ch != want.ch || got.attr != want.attr) Fail(at + " is drawn wrong");
            } else if ((got.ch != ' ' && got.ch != 0) || (got.attr & 0x70) != 0) {
                Fail(at + " should stay blank on black");
            }
        }
    }
    if (replay.row + 1 != screen.cursorRow || replay.column + 1 != screen.cursorColumn)
        Fail(screen.name + ": the replay leaves the cursor on row " +
             std::to_string(replay.row + 1) + ", column " + std::to_string(replay.column + 1));
}

std::vector<std::string> MakeLines(const Screen& screen) {
    const std::vector<std::string> lines = Encode(screen);
    CheckVocabulary(lines, kSgrVocabulary, screen.name);
    CheckReplay(screen, ReplayLines(lines, screen.name));
    return lines;
}

// The replayed screen for a person to look at: code page 437 shown in UTF-8.
void Preview(const Screen& screen, const std::vector<std::string>& lines) {
    const Replay replay = ReplayLines(lines, screen.name);
    for (const auto& row : replay.cells) {
        std::string text;
        for (const Cell& cell : row) {
            switch (cell.ch) {
                case 0xDB:
                    text += "\u2588";
                    break;
                case 0xB2:
                    text += "\u2593";
                    break;
                case 0xB1:
                    text += "\u2592";
                    break;
                case 0xB0:
                    text += "\u2591";
                    break;
                case 0xDF:
                    text += "\u2580";
                    break;
                case 0xDC:
                    text += "\u2584";
                    break;
                case 0:
                    text += ' ';
                    break;
                default:
                    text += static_cast<char>(cell.ch);
            }
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::cout << text << '\n';
    }
    std::cout << lines.size() << " stored lines, " << ScreenFileBytes(lines) << " bytes\n";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--preview") {
            const Screen screen = ReadScreen(argv[3], ReadFont(argv[2]));
            Preview(screen, MakeLines(screen));
            return 0;
        }
        if (argc < 5) {
            std::fprintf(stderr,
                         "usage: make_block_screens FONT.txt OUT.cpp HEADER SCREEN.txt...\n"
                         "       make_block_screens --preview FONT.txt SCREEN.txt\n");
            return 2;
        }
        const Font font = ReadFont(argv[1]);
        std::ostringstream out;
        // The folder named as in the tree ("appgen/art"), so the output is the same wherever
        // the tree lies.
        const std::filesystem::path folder = std::filesystem::path(argv[1]).parent_path();
        out << "// Made by make_block_screens from the sources in "
            << (folder.parent_path().filename() / folder.filename()).generic_string()
            << "/; edit those, not this.\n#include \"" << argv[3] << "\"\n";
        for (int i = 4; i < argc; ++i) {
            const Screen screen = ReadScreen(argv[i], font);
            const std::vector<std::string> lines = MakeLines(screen);
            out << "\n// " << screen.name << ": " << lines.size() << " stored lines, "
                << ScreenFileBytes(lines) << " bytes in the screen file.\n"
                << LinesArray("k" + screen.name + "Lines", lines) << "constinit const AnsiScreen "
                << screen.name << "{k" << screen.name << "Lines};\n";
        }
        WriteOutput(argv[2], out.str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_block_screens: %s\n", e.what());
        return 1;
    }
    return 0;
}
