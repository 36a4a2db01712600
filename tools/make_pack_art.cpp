// Turns the pack's drawn pieces into the files a user gets: ANSI art with a SAUCE record, or plain
// code page 437 text.
//
//   make_pack_art SOURCE.txt OUT.ANS      a drawn piece (below)
//   make_pack_art --plain SOURCE.txt OUT  UTF-8 text into code page 437 lines ending CR LF
//
// A piece, line by line ('#' starts a comment line, and a '#' after a head line's fields):
//   title TEXT      SAUCE title (up to 35 characters; the browser shows 34)
//   author HANDLE   SAUCE author, the member's handle (up to 20; the browser shows 18)
//   date CCYYMMDD   SAUCE date
//   font NAME       SAUCE font name, "IBM VGA" unless given
//   spacing 8|9     the letter spacing the piece is drawn for, 9 unless given
//   blank AA        the attribute (hex) of cells without a colour key
//   key X AA        colour key X gives its cells attribute AA (hex)
//   picture         then one line a row: "|" and the row's characters (UTF-8), as many rows as
//                   the piece has
//   colours         then as many lines: "|" and one key a cell, under its character
// A character other than a blank needs a key; a blank with a key takes the key's attribute.
// The piece is 80 columns wide; the group is Velmora.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/cp437.h"
#include "tools/ansi_screen_encoding.h"
#include "tools/write_file.h"

namespace {

using ansi_screen_encoding::DecodeUtf8;
using ansi_screen_encoding::Fail;
using ansi_screen_encoding::ReadSourceLines;

constexpr int kColumns = 80;
const std::string kEsc = "\x1B[";

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

struct Piece {
    std::string title, author, date, font = "IBM VGA";
    int spacing = 9;
    int blank = -1;
    std::map<char, uint8_t> attributes;
    std::vector<std::vector<Cell>> rows;
};

uint8_t Hex(const std::string& text, int lineNo) {
    if (text.size() != 2 || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        Fail("line " + std::to_string(lineNo) + ": an attribute is two hex digits");
    return static_cast<uint8_t>(std::stoul(text, nullptr, 16));
}

// The rest of a head line after its word, without a trailing comment.
std::string Value(const std::string& line) {
    const size_t start = line.find(' ');
    if (start == std::string::npos) return "";
    std::string value = line.substr(start + 1);
    const size_t comment = value.find("  #");
    if (comment != std::string::npos) value.resize(comment);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

bool IsDate(const std::string& date) {
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) return false;
    const int month = std::stoi(date.substr(4, 2)), day = std::stoi(date.substr(6, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

Piece ReadPiece(const std::string& path) {
    Piece piece;
    enum class Section { Head, Picture, Colours } section = Section::Head;
    std::vector<std::vector<char32_t>> glyphs;
    std::vector<std::string> keys;
    for (const auto& [lineNo, line] : ReadSourceLines(path)) {
        const std::string at = "line " + std::to_string(lineNo);
        if (line == "picture" || line == "colours") {
            section = line == "picture" ? Section::Picture : Section::Colours;
            continue;
        }
        if (section != Section::Head) {
            if (line[0] != '|') Fail(at + ": a row starts with '|'");
            const std::string text = line.substr(1);
            if (section == Section::Picture) {
                glyphs.push_back(DecodeUtf8(text, lineNo));
                if (glyphs.back().size() > kColumns) Fail(at + ": more than 80 columns");
            } else {
                if (text.size() > kColumns) Fail(at + ": more than 80 columns");
                keys.push_back(text);
            }
            continue;
        }
        std::istringstream words(line);
        std::string word, first, second;
        words >> word >> first >> second;
        if (word == "title") {
            piece.title = Value(line);
        } else if (word == "author") {
            piece.author = Value(line);
        } else if (word == "date") {
            piece.date = first;
        } else if (word == "font") {
            piece.font = Value(line);
        } else if (word == "spacing" && (first == "8" || first == "9")) {
            piece.spacing = first[0] - '0';
        } else if (word == "blank") {
            piece.blank = Hex(first, lineNo);
        } else if (word == "key" && first.size() == 1 && first[0] != ' ') {
            piece.attributes[first[0]] = Hex(second, lineNo);
        } else {
            Fail(at + ": not understood");
        }
    }
    if (piece.title.empty() || piece.title.size() > 35) Fail("a title of 1 to 35 characters");
    if (piece.author.empty() || piece.author.size() > 20) Fail("an author of 1 to 20 characters");
    if (!IsDate(piece.date)) Fail("a date as CCYYMMDD");
    if (piece.font.size() > 22) Fail("a font name of at most 22 characters");
    if (piece.blank < 0) Fail("no blank attribute");
    if (glyphs.empty()) Fail("no picture");
    if (keys.size() != glyphs.size())
        Fail("the colours have another number of rows than the picture");
    for (size_t r = 0; r < glyphs.size(); ++r) {
        std::vector<Cell> row(kColumns);
        for (int c = 0; c < kColumns; ++c) {
            const std::string where =
                " at row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
            const char32_t glyph = c < static_cast<int>(glyphs[r].size()) ? glyphs[r][c] : U' ';
            const char key = c < static_cast<int>(keys[r].size()) ? keys[r][c] : ' ';
            const int byte = platform::UnicodeToCp437(glyph);
            if (byte < 0) Fail("not in code page 437" + where);
            // What the console acts on, and the end-of-file mark, cannot be drawn.
            if (byte == 0 || byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A ||
                byte == 0x0D || byte == 0x1A || byte == 0x1B)
                Fail("a character the console acts on" + where);
            if (key == ' ' && glyph != U' ') Fail("a character without a colour" + where);
            if (key != ' ' && !piece.attributes.count(key))
                Fail(std::string("unknown colour key '") + key + "'" + where);
            row[c] = {static_cast<uint8_t>(byte),
                      key == ' ' ? static_cast<uint8_t>(piece.blank) : piece.attributes.at(key)};
        }
        // From the 25th row on the console scrolls: a row that fills column 80 scrolls the next one
        // in in the colour it ends with, and as the last row it would scroll the picture away.
        const bool full = row[kColumns - 1].ch != ' ' || (row[kColumns - 1].attr & 0x70);
        if (full && glyphs.size() >= 25 && r + 1 == glyphs.size())
            Fail("the last row of a piece of 25 rows or more leaves column 80 empty");
        if (full && r >= 24 && (row[kColumns - 1].attr & 0x70))
            Fail("row " + std::to_string(r + 1) + " ends on a background that would scroll in");
        piece.rows.push_back(row);
    }
    return piece;
}

// The SGR that takes the console driver's attribute from `from` to `to`. Bright and blink stay
// on until a reset, so dropping either starts from 0.
std::string AttributeChange(int from, uint8_t to) {
    static constexpr int kIbmToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (from == to) return "";
    std::vector<std::string> params;
    const bool reset = from < 0 || (from & 0x08 && !(to & 0x08)) || (from & 0x80 && !(to & 0x80));
    if (reset) {
        params.push_back("0");
        from = 0x07;
    }
    if (to & 0x08 && !(from & 0x08)) params.push_back("1");
    if (to & 0x80 && !(from & 0x80)) params.push_back("5");
    if ((to & 0x07) != (from & 0x07)) params.push_back(std::to_string(30 + kIbmToAnsi[to & 7]));
    if ((to & 0x70) != (from & 0x70))
        params.push_back(std::to_string(40 + kIbmToAnsi[(to >> 4) & 7]));
    std::string out = kEsc;
    for (size_t i = 0; i < params.size(); ++i) out += (i ? ";" : "") + params[i];
    return out + "m";
}

// A blank cell on black needs no drawing: the viewer clears the screen first.
bool Empty(const Cell& cell) {
    return (cell.ch == ' ' || cell.ch == 0xFF) && (cell.attr & 0x70) == 0;
}

// The rows as the console driver draws them. A row that fills column 80 has moved the cursor to
// the next row by itself and takes no line end; the last row takes none either, so that a screen
// of 25 rows does not scroll. A line end leaves the background black, as the rows it scrolls in.
std::string Encode(const Piece& piece) {
    std::string out = kEsc + "0m";
    int attr = 0x07;
    for (size_t r = 0; r < piece.rows.size(); ++r) {
        const std::vector<Cell>& row = piece.rows[r];
        int end = kColumns;
        while (end > 0 && Empty(row[end - 1])) --end;
        for (int c = 0; c < end;) {
            int skip = 0;
            while (c + skip < end && Empty(row[c + skip])) ++skip;
            if (skip >= 4) {
                out += kEsc + std::to_string(skip) + "C";
                c += skip;
                continue;
            }
            const Cell& cell = row[c];
            // A blank shows only its background: any foreground does.
            const uint8_t want = cell.ch == ' '
                                     ? static_cast<uint8_t>((cell.attr & 0xF0) | (attr & 0x0F))
                                     : cell.attr;
            out += AttributeChange(attr, want);
            attr = want;
            out += static_cast<char>(cell.ch);
            ++c;
        }
        const bool last = r + 1 == piece.rows.size();
        if (end == kColumns && !last) continue;
        if (attr & 0x70) {
            out += AttributeChange(attr, 0x07);
            attr = 0x07;
        }
        if (!last) out += "\r\n";
    }
    return out + kEsc + "0m";
}

std::string Field(const std::string& text, size_t width, char fill) {
    std::string out = text.substr(0, width);
    out.resize(width, fill);
    return out;
}

void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 128-byte record that follows the end-of-file mark.
std::string SauceRecord(const Piece& piece, uint32_t size) {
    std::string record = "SAUCE00";
    record += Field(piece.title, 35, ' ') + Field(piece.author, 20, ' ') +
              Field("Velmora", 20, ' ') + piece.date;
    PutLe(record, size, 4);
    record += '\x01';  // character data
    record += '\x01';  // ANSI
    PutLe(record, kColumns, 2);
    PutLe(record, static_cast<uint32_t>(piece.rows.size()), 2);
    PutLe(record, 0, 4);  // TInfo3, TInfo4
    record += '\0';       // no comment lines
    // Blinking, not bright backgrounds; the letter spacing; the aspect of a 4:3 monitor.
    record += static_cast<char>((piece.spacing == 8 ? 0x02 : 0x04) | 0x08);
    record += Field(piece.font, 22, '\0');
    return record;
}

std::string PlainText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot open " + path);
    std::string out, line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (char32_t c : DecodeUtf8(line, lineNo)) {
            const int byte = platform::UnicodeToCp437(c);
            if (byte < 0) Fail("line " + std::to_string(lineNo) + ": not in code page 437");
            out += static_cast<char>(byte);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool plain = argc == 4 && std::string(argv[1]) == "--plain";
    if (argc != 3 && !plain) {
        std::fprintf(stderr, "usage: make_pack_art [--plain] SOURCE.txt OUT\n");
        return 2;
    }
    const std::string source = argv[plain ? 2 : 1], target = argv[plain ? 3 : 2];
    try {
        if (plain) {
            tools::WriteFile(target, PlainText(source));
        } else {
            const Piece piece = ReadPiece(source);
            std::string bytes = Encode(piece);
            const auto size = static_cast<uint32_t>(bytes.size());
            bytes += '\x1A';
            bytes += SauceRecord(piece, size);
            tools::WriteFile(target, bytes);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_pack_art: %s: %s\n", source.c_str(), e.what());
        return 1;
    }
    return 0;
}
