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

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr size_t kLineMax = 68;
constexpr int kColumns = 80;
constexpr int kRows = 25;
const std::string kEsc = "\x1B";

[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

struct Cell {
    uint8_t ch = ' ';
    char key = ' ';
};

struct Source {
    std::map<char, uint8_t> keys;
    std::string closing;
    std::vector<std::array<Cell, kColumns>> rows;  // rows 1-24 at 0-23
};

// UTF-8 to code points; the source is ours, so a broken sequence is an error.
std::vector<char32_t> DecodeUtf8(const std::string& text, int lineNo) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + extra >= text.size()))
            Fail("line " + std::to_string(lineNo) + ": not UTF-8");
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = c << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'e') {
            out += kEsc;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "NN|rest": the row number must be the next one.
std::string RowText(const std::string& line, int expectedRow, int lineNo) {
    if (line.size() < 3 || line[2] != '|' || std::stoi(line.substr(0, 2)) != expectedRow)
        Fail("line " + std::to_string(lineNo) + ": expected row " + std::to_string(expectedRow));
    return line.substr(3);
}

Source ReadSource(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot open " + path);
    Source source;
    enum class Section { Head, Picture, Colours } section = Section::Head;
    int row = 0, lineNo = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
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

// The attribute changes the screens use, and what each does to the attribute.
const std::vector<std::string> kSgrVocabulary = {
    "0", "1", "0;1;30", "0;1;30;46", "0;1;36", "0;36", "1;30", "30;40", "30;45", "36;46",
};

uint8_t ApplySgr(uint8_t attr, const std::string& params) {
    static constexpr uint8_t kAnsiToIbm[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::istringstream in(params);
    std::string number;
    while (std::getline(in, number, ';')) {
        const int n = std::stoi(number);
        if (n == 0)
            attr = 0x07;
        else if (n == 1)
            attr |= 0x08;
        else if (n >= 30 && n <= 37)
            attr = static_cast<uint8_t>((attr & 0xF8) | kAnsiToIbm[n - 30]);
        else if (n >= 40 && n <= 47)
            attr = static_cast<uint8_t>((attr & 0x8F) | kAnsiToIbm[n - 40] << 4);
    }
    return attr;
}

// The shortest run of vocabulary changes from one attribute to another (at most three).
std::string AttributeChange(uint8_t from, uint8_t to) {
    if (from == to) return "";
    std::optional<std::string> best;
    auto consider = [&](const std::string& text) {
        if (!best || text.size() < best->size()) best = text;
    };
    auto sgr = [](const std::string& p) { return kEsc + "[" + p + "m"; };
    for (const auto& a : kSgrVocabulary) {
        const uint8_t attrA = ApplySgr(from, a);
        if (attrA == to) consider(sgr(a));
        for (const auto& b : kSgrVocabulary) {
            const uint8_t attrB = ApplySgr(attrA, b);
            if (attrB == to) consider(sgr(a) + sgr(b));
            for (const auto& c : kSgrVocabulary)
                if (ApplySgr(attrB, c) == to) consider(sgr(a) + sgr(b) + sgr(c));
        }
    }
    if (!best) Fail("no way to draw attribute " + std::to_string(to));
    return *best;
}

std::string Forward(int columns) {
    return kEsc + "[" + std::to_string(columns) + "C";
}

// One row as drawing steps, each kept whole on one stored line.
std::vector<std::string> RowTokens(const Source& source, const std::array<Cell, kColumns>& row,
                                   uint8_t& attr) {
    std::vector<std::string> tokens;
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
                tokens.push_back(std::string(gap, ' '));
            } else {
                for (; gap > 72; gap -= 72) tokens.push_back(Forward(72));
                tokens.push_back(Forward(gap));
            }
            gap = 0;
        }
        const uint8_t want = source.keys.at(cell.key);
        tokens.push_back(AttributeChange(attr, want) + static_cast<char>(cell.ch));
        attr = want;
    }
    return tokens;
}

std::vector<std::string> Encode(const Source& source) {
    const std::string save = kEsc + "[s", restore = kEsc + "[u";
    std::vector<std::string> lines;
    uint8_t attr = 0x07;
    for (size_t r = 0; r < source.rows.size(); ++r) {
        std::string line;
        if (r == 0) {
            line = kEsc + "[40m" + kEsc + "[2J";
            attr = ApplySgr(attr, "40");
        }
        const std::vector<std::string> tokens = RowTokens(source, source.rows[r], attr);
        for (size_t t = 0; t < tokens.size(); ++t) {
            const bool lastToken = t + 1 == tokens.size();
            const size_t room = lastToken ? kLineMax : kLineMax - save.size();
            if (line.size() + tokens[t].size() > room) {
                lines.push_back(line + save);
                line = restore;
            }
            line += tokens[t];
        }
        lines.push_back(line);
    }
    lines.push_back(source.closing);
    return lines;
}

// Every line holds only the characters and sequences the screens are made of.
void Check(const std::vector<std::string>& lines) {
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string where = "stored line " + std::to_string(n + 1);
        if (line.size() > kLineMax) Fail(where + " is longer than 68 characters");
        for (size_t i = 0; i < line.size(); ++i) {
            const auto ch = static_cast<uint8_t>(line[i]);
            if (ch == 0x1B) {
                size_t end = i + 1;
                if (end >= line.size() || line[end] != '[') Fail(where + ": ESC without [");
                ++end;
                while (end < line.size() &&
                       (std::isdigit(static_cast<uint8_t>(line[end])) || line[end] == ';'))
                    ++end;
                if (end >= line.size()) Fail(where + ": an unfinished sequence");
                const std::string params = line.substr(i + 2, end - i - 2);
                const char final = line[end];
                bool known = false;
                if (final == 'm') {
                    known = params == "40" || params == "0";
                    for (const auto& v : kSgrVocabulary) known = known || params == v;
                } else if (final == 'C') {
                    known = !params.empty() && std::stoi(params) >= 1 && std::stoi(params) <= 72;
                } else if (final == 'H') {
                    const auto semi = params.find(';');
                    known = semi != std::string::npos && params.substr(semi) == ";1" &&
                            std::stoi(params.substr(0, semi)) >= 2 &&
                            std::stoi(params.substr(0, semi)) <= 25;
                } else {
                    known = (final == 'J' && params == "2") || (final == 'A' && params.empty()) ||
                            (final == 'D' && params == "255") ||
                            ((final == 's' || final == 'u') && params.empty());
                }
                if (!known) Fail(where + ": sequence ESC[" + params + final + " is not used");
                i = end;
                continue;
            }
            const bool block = ch == 0xDB || ch == 0xDC || ch == 0xDF || (ch >= 0xB0 && ch <= 0xB2);
            if (!(ch >= 0x20 && ch < 0x7F) && !block)
                Fail(where + ": character " + std::to_string(ch) + " is not used");
        }
    }
}

std::string CppLiteral(const std::string& line) {
    std::string out = "\"";
    for (char c : line) {
        const auto ch = static_cast<uint8_t>(c);
        if (ch < 0x20 || ch >= 0x7F || c == '"' || c == '\\' || c == '?') {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", ch);  // octal escapes stop at 3 digits
            out += octal;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_ansi_screen SOURCE.txt OUT.cpp HEADER NAME\n");
        return 2;
    }
    try {
        const std::vector<std::string> lines = Encode(ReadSource(argv[1]));
        Check(lines);
        std::ostringstream out;
        size_t bytes = 0;
        for (const auto& line : lines) bytes += line.size() + 2;
        out << "// Made by make_ansi_screen from " << argv[1] << "; edit that, not this.\n"
            << "// " << lines.size() << " stored lines, " << bytes << " bytes in the screen file.\n"
            << "#include \"" << argv[3]
            << "\"\n\nnamespace {\nconstexpr std::string_view kLines[] = {\n";
        for (const auto& line : lines) out << "    " << CppLiteral(line) << ",\n";
        out << "};\n}  // namespace\n\nconstinit const AnsiScreen " << argv[4] << "{kLines};\n";
        std::ofstream file(argv[2], std::ios::binary);
        file << out.str();
        if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_ansi_screen: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
