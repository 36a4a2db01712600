/*
 * Turns attribute changes and cursor moves into escape sequences, packs them into short stored
 * lines and prints those as C++ source. Row text comes in as steps built from AttributeChange and
 * ForwardSteps; AppendRow spreads them over lines, CheckVocabulary then goes through the finished
 * lines byte by byte, and LinesArray makes the text that WriteOutput saves. No state is kept
 * between calls, so the caller carries the current attribute and the open line from row to row.
 * Failures found here leave as std::runtime_error through Fail.
 */
#include "ansi_screen_encoding.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace ansi_screen_encoding {

void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

std::vector<SourceLine> ReadSourceLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot open " + path);
    std::vector<SourceLine> lines;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        // Counted before any line is skipped, so error messages give the number an editor shows.
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.push_back({lineNo, line});
    }
    // The loop ends on a read error just as it does at the end of the file; only bad() tells them
    // apart.
    if (in.bad()) Fail("cannot read " + path);
    return lines;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash before anything but 'e', or at the very end, is kept as it stands.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'e') {
            out += kEsc;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Sgr(const std::string& params) {
    return kEsc + "[" + params + "m";
}

int ApplySgr(int attr, const std::string& params) {
    // ANSI counts red as 1 and blue as 4, the IBM attribute the other way round, so bits 0 and 2
    // swap places: 36 (cyan, 6) becomes 3.
    static constexpr uint8_t kAnsiToIbm[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::istringstream in(params);
    std::string number;
    // Parameters apply left to right: "0;1;36" gives 0x07, then 0x0F, then 0x0B, whatever came
    // before.
    while (std::getline(in, number, ';')) {
        const int n = std::stoi(number);
        if (n == 0) {
            attr = 0x07;
        } else if (attr == kUnknownAttr) {
            continue;
        } else if (n == 1) {
            attr |= 0x08;
        } else if (n >= 30 && n <= 37) {
            attr = (attr & 0xF8) | kAnsiToIbm[n - 30];
        } else if (n >= 40 && n <= 47) {
            // The mask keeps the foreground, bold and bit 7; 46 puts 3 << 4 = 0x30 in the
            // background bits.
            attr = (attr & 0x8F) | kAnsiToIbm[n - 40] << 4;
        }
    }
    return attr;
}

std::string AttributeChange(int from, uint8_t to, const SgrVocabulary& vocabulary) {
    // kUnknownAttr is negative and so never equals `to`: an unknown start always gets a sequence.
    if (from == to) return "";
    std::optional<std::string> best;
    auto consider = [&](const std::string& text) {
        // Strictly shorter, so the first candidate found wins a tie.
        if (!best || text.size() < best->size()) best = text;
    };
    // Tries every run of one, two or three entries. From 0x08 to 0x38, with "0;1;30;46" in the
    // list, that single change takes 12 characters, against 15 for "36;46" followed by "1;30".
    for (const auto& a : vocabulary) {
        const int attrA = ApplySgr(from, a);
        if (attrA == to) consider(Sgr(a));
        for (const auto& b : vocabulary) {
            const int attrB = ApplySgr(attrA, b);
            if (attrB == to) consider(Sgr(a) + Sgr(b));
            for (const auto& c : vocabulary)
                if (ApplySgr(attrB, c) == to) consider(Sgr(a) + Sgr(b) + Sgr(c));
        }
    }
    if (!best) Fail("no way to draw attribute " + std::to_string(to));
    return *best;
}

std::vector<std::string> ForwardSteps(int columns) {
    std::vector<std::string> steps;
    // Exactly kForwardMax columns still make one step; 80 make 72 and 8.
    for (; columns > kForwardMax; columns -= kForwardMax)
        steps.push_back(kEsc + "[" + std::to_string(kForwardMax) + "C");
    if (columns > 0) steps.push_back(kEsc + "[" + std::to_string(columns) + "C");
    return steps;
}

std::string Forward(int columns) {
    std::string out;
    for (const auto& step : ForwardSteps(columns)) out += step;
    return out;
}

// The last part of the row stays in `line`, which the caller must store or go on filling.
void AppendRow(std::vector<std::string>& lines, std::string& line, const std::vector<Step>& steps,
               Joint joint, const std::string& name) {
    const bool saveRestore = joint == Joint::SaveRestore;
    const std::string jointEnd = saveRestore ? kEsc + "[s" : kEsc + "[A";
    for (size_t t = 0; t < steps.size(); ++t) {
        // The row's last step needs no room for the joint after it.
        const size_t room = t + 1 == steps.size() ? kLineMax : kLineMax - jointEnd.size();
        // Every step but the last leaves room for the joint, so the line can still be closed if
        // the next step does not fit. Both joints are three characters, which makes the limit 65.
        if (line.size() + steps[t].text.size() > room) {
            // Where the cursor stands before step t. With 41 here, up-forward resumes with
            // ESC[40C. The joint sends no SGR, so the attribute the steps were worked out for
            // still holds.
            const int column = t == 0 ? 1 : steps[t - 1].column;
            lines.push_back(line + jointEnd);
            line = saveRestore ? kEsc + "[u" : Forward(column - 1);
            if (line.size() + steps[t].text.size() > room)
                Fail((name.empty() ? "" : name + ": ") +
                     "a drawing step longer than a stored line");
        }
        line += steps[t].text;
    }
}

void CheckVocabulary(const std::vector<std::string>& lines, const SgrVocabulary& sgrUsed,
                     const std::string& name) {
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string where =
            (name.empty() ? "" : name + ", ") + "stored line " + std::to_string(n + 1);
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
                    // The whole list must match an entry: "36;0" does not pass because "0;36" is
                    // listed.
                    for (const auto& v : sgrUsed) known = known || params == v;
                } else if (final == 'C') {
                    known = !params.empty() && std::stoi(params) >= 1 &&
                            std::stoi(params) <= kForwardMax;
                } else if (final == 'H') {
                    const auto semi = params.find(';');
                    known = semi != std::string::npos && semi > 0 && params.substr(semi) == ";1" &&
                            std::stoi(params.substr(0, semi)) >= 2 &&
                            std::stoi(params.substr(0, semi)) <= kRows;
                } else {
                    known = (final == 'J' && params == "2") || (final == 'A' && params.empty()) ||
                            (final == 'D' && params == "255") ||
                            ((final == 's' || final == 'u') && params.empty());
                }
                if (!known) Fail(where + ": sequence ESC[" + params + final + " is not used");
                // Leaves i on the final letter; the loop's own step moves past it.
                i = end;
                continue;
            }
            const bool block = ch == 0xDB || ch == 0xDC || ch == 0xDF || (ch >= 0xB0 && ch <= 0xB2);
            if (!(ch >= 0x20 && ch < 0x7F) && !block)
                Fail(where + ": character " + std::to_string(ch) + " is not used");
        }
    }
}

size_t ScreenFileBytes(const std::vector<std::string>& lines) {
    size_t bytes = 0;
    for (const auto& line : lines) bytes += line.size() + 2;
    return bytes;
}

std::string CppLiteral(const std::string& line) {
    std::string out = "\"";
    for (char c : line) {
        const auto ch = static_cast<uint8_t>(c);
        // Escaping '?' rules out trigraphs, and escaping bytes from 0x7F up keeps the generated
        // source plain ASCII: 0xDB becomes \333.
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

std::string LinesArray(const std::string& arrayName, const std::vector<std::string>& lines) {
    std::string out = "namespace {\nconstexpr std::string_view " + arrayName + "[] = {\n";
    for (const auto& line : lines) out += "    " + CppLiteral(line) + ",\n";
    return out + "};\n}  // namespace\n";
}

std::vector<char32_t> DecodeUtf8(const std::string& text, int lineNo) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        // The lead byte's high bits give the number of bytes after it; a continuation byte in this
        // place gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + extra >= text.size()))
            Fail("line " + std::to_string(lineNo) + ": not UTF-8");
        // The mask drops the length bits. For E2 96 88 it leaves 2, and the next bytes make it
        // 0x96 and then 0x2588.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = c << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

void WriteOutput(const std::string& path, const std::string& text) {
    // Binary, so that line ends are written as they are on Windows too.
    std::ofstream file(path, std::ios::binary);
    file << text;
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // covers them all.
    if (!file.flush()) Fail("cannot write " + path);
}

}  // namespace ansi_screen_encoding
