#include "platform/host/tty/painter.h"

#include <algorithm>

namespace platform::tty {

char32_t Printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return U' ';
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return U' ';
    return c;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void Painter::Forget(bool clear) {
    known_ = false;
    clearFirst_ = clearFirst_ || clear;
    renditionKnown_ = false;
    positionKnown_ = false;
    cursorShown_ = -1;
}

void Painter::MoveTo(int row, int column, std::string& out) {
    if (positionKnown_ && row == row_ && column == column_) return;
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
    positionKnown_ = true;
    row_ = row;
    column_ = column;
}

void Painter::SetRendition(const TermCell& cell, std::string& out) {
    const bool all = !renditionKnown_;
    if (!all && cell.fg == rendition_.fg && cell.bg == rendition_.bg &&
        cell.blink == rendition_.blink)
        return;
    out += "\x1b[";
    bool first = true;
    auto separate = [&] {
        if (!first) out += ';';
        first = false;
    };
    if (all) {
        out += '0';
        first = false;
    }
    if (all ? cell.blink : cell.blink != rendition_.blink) {
        separate();
        out += cell.blink ? "5" : "25";
    }
    if (all || cell.fg != rendition_.fg) {
        separate();
        AppendColourParameters(out, false, cell.fg, depth_);
    }
    if (all || cell.bg != rendition_.bg) {
        separate();
        AppendColourParameters(out, true, cell.bg, depth_);
    }
    out += 'm';
    rendition_ = cell;
    renditionKnown_ = true;
}

void Painter::Paint(const TermScreen& screen, std::string& out) {
    // shown_ keeps its shape when its cells are forgotten: what was drawn is still on the
    // terminal, only no longer trusted cell for cell.
    const bool newShape = screen.rows != shown_.rows || screen.columns != shown_.columns;
    const bool sameShape = known_ && !newShape;
    if (!sameShape) {
        // A new shape leaves parts of the old one behind: start from a cleared terminal.
        if (clearFirst_ || newShape) {
            out += "\x1b[0m\x1b[H\x1b[2J";
            renditionKnown_ = false;
            positionKnown_ = true;
            row_ = column_ = 0;
        }
        clearFirst_ = false;
    }
    bool drew = false;
    for (int r = 0; r < screen.rows; ++r) {
        for (int c = 0; c < screen.columns; ++c) {
            const TermCell& cell = screen.at(r, c);
            if (sameShape && cell == shown_.at(r, c)) continue;
            if (!drew && cursorShown_ != 0) {
                out += "\x1b[?25l";  // no cursor flying across the screen while drawing
                cursorShown_ = 0;
            }
            drew = true;
            MoveTo(r, c, out);
            SetRendition(cell, out);
            AppendUtf8(out, Printable(cell.ch));
            // At the right edge the terminal's own cursor waits to wrap: better not to guess.
            if (++column_ >= screen.columns) positionKnown_ = false;
        }
    }
    const bool cursorMoved = !known_ || screen.cursorRow != shown_.cursorRow ||
                             screen.cursorColumn != shown_.cursorColumn;
    if (screen.cursorVisible) {
        if (drew || cursorMoved || cursorShown_ != 1)
            MoveTo(screen.cursorRow, screen.cursorColumn, out);
        if (cursorShown_ != 1) out += "\x1b[?25h";
        cursorShown_ = 1;
    } else if (cursorShown_ != 0) {
        out += "\x1b[?25l";
        cursorShown_ = 0;
    }
    shown_ = screen;
    known_ = true;
}

void Painter::Notice(std::string_view text, int width, int height, std::string& out) {
    out += "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
    int row = 0;
    std::string line;
    auto flush = [&] {
        if (row >= height) return;
        if (row > 0) out += "\r\n";
        out += line;
        line.clear();
        ++row;
    };
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        std::string word;
        for (size_t i = at; i < end; ++i)
            word += Printable(static_cast<unsigned char>(text[i])) == U' ' ? ' ' : text[i];
        at = end + 1;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) flush();
        if (!line.empty()) line += ' ';
        line += word;
        // A word longer than a line is cut into lines.
        while (static_cast<int>(line.size()) > width && width > 0) {
            const std::string rest = line.substr(static_cast<size_t>(width));
            line.resize(static_cast<size_t>(width));
            flush();
            line = rest;
        }
    }
    if (!line.empty()) flush();
    // Whatever the notice covered is gone: the screen comes back whole.
    known_ = false;
    clearFirst_ = true;
    renditionKnown_ = false;
    positionKnown_ = false;
    cursorShown_ = 0;
}

void Painter::AppendReset(std::string& out) {
    out += "\x1b[0m\x1b[?25h";
    renditionKnown_ = false;
    cursorShown_ = 1;
}

}  // namespace platform::tty
