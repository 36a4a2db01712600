// What a terminal makes of the front end's bytes, for the tests: the text they show, and a small
// model of a terminal's character grid.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::tty {

// The text a terminal would show from `out`: every CSI sequence taken out. Fails the test on
// anything that is not a CSI sequence or printable text.
inline std::u32string VisibleText(const std::string& out) {
    std::u32string text;
    for (size_t i = 0; i < out.size();) {
        const uint8_t b = static_cast<uint8_t>(out[i]);
        if (b == 0x1B) {
            EXPECT_LT(i + 1, out.size());
            EXPECT_EQ(out[i + 1], '[') << "only CSI sequences are ever written";
            i += 2;
            while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x3F) ++i;
            EXPECT_LT(i, out.size());
            ++i;
            continue;
        }
        char32_t c = b;
        size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (length > 1) c = b & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (out[i + k] & 0x3F);
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F))
            << "control U+" << std::hex << static_cast<uint32_t>(c);
        text += c;
        i += length;
    }
    return text;
}

// The characters a terminal shows after it was sent the front end's bytes: cursor moves, erase
// in display, the cursor shown or hidden, CR and LF (which scrolls at the bottom), text with the
// wrap held at the right edge; other sequences change no character.
class TerminalModel {
  public:
    TerminalModel(int rows, int columns) { Resize(rows, columns); }

    // A terminal keeps what fits of its old contents when it changes size.
    void Resize(int rows, int columns) {
        std::vector<std::u32string> kept(static_cast<size_t>(rows), std::u32string(columns, U' '));
        for (int r = 0; r < std::min(rows, rows_); ++r)
            for (int c = 0; c < std::min(columns, columns_); ++c) kept[r][c] = lines_[r][c];
        lines_ = std::move(kept);
        rows_ = rows;
        columns_ = columns;
        row_ = std::min(row_, rows - 1);
        column_ = std::min(column_, columns - 1);
        wrapPending_ = false;
    }

    void Feed(const std::string& out) {
        const std::u32string text = Decode(out);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == U'\r') {
                column_ = 0;
                wrapPending_ = false;
                continue;
            }
            if (text[i] == U'\n') {
                if (row_ + 1 < rows_) {
                    ++row_;
                } else {
                    lines_.erase(lines_.begin());
                    lines_.emplace_back(columns_, U' ');
                }
                wrapPending_ = false;
                continue;
            }
            if (text[i] != 0x1B) {
                Put(text[i]);
                continue;
            }
            std::string parameters;
            for (i += 2; i < text.size() && text[i] >= 0x20 && text[i] <= 0x3F; ++i)
                parameters += static_cast<char>(text[i]);
            if (i < text.size()) Control(static_cast<char>(text[i]), parameters);
        }
    }

    char32_t at(int row, int column) const { return lines_[row][column]; }
    const std::u32string& Row(int row) const { return lines_[row]; }
    int rows() const { return rows_; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    bool cursorShown() const { return cursorShown_; }

  private:
    static std::u32string Decode(const std::string& out) {
        std::u32string text;
        for (size_t i = 0; i < out.size();) {
            const uint8_t b = static_cast<uint8_t>(out[i]);
            const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
            for (size_t k = 1; k < length && i + k < out.size(); ++k)
                c = (c << 6) | (out[i + k] & 0x3F);
            text += c;
            i += length;
        }
        return text;
    }

    void Put(char32_t c) {
        if (wrapPending_) {
            column_ = 0;
            ++row_;
            wrapPending_ = false;
        }
        if (row_ >= rows_) {
            ADD_FAILURE() << "text past the bottom right corner scrolls the terminal";
            row_ = rows_ - 1;
            return;
        }
        lines_[row_][column_] = c;
        if (column_ + 1 < columns_)
            ++column_;
        else
            wrapPending_ = true;
    }

    void Control(char final, const std::string& parameters) {
        if (final == 'H') {
            int row = 1, column = 1;
            std::sscanf(parameters.c_str(), "%d;%d", &row, &column);
            row_ = std::clamp(row, 1, rows_) - 1;
            column_ = std::clamp(column, 1, columns_) - 1;
            wrapPending_ = false;
        } else if (final == 'J') {
            const int from = parameters == "2" ? 0 : row_ * columns_ + column_;
            for (int cell = from; cell < rows_ * columns_; ++cell)
                lines_[cell / columns_][cell % columns_] = U' ';
        } else if ((final == 'h' || final == 'l') && parameters == "?25") {
            cursorShown_ = final == 'h';
        }
    }

    int rows_ = 0, columns_ = 0;
    std::vector<std::u32string> lines_;
    int row_ = 0, column_ = 0;
    bool wrapPending_ = false;
    bool cursorShown_ = true;
};

}  // namespace platform::tty
