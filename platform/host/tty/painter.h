// Keeps the terminal showing a grid of cells: remembers what it drew last and writes only the
// cells, colours and cursor that changed, so an unchanged screen costs no bytes at all.
//
// Everything it writes is its own: cursor moves, SGR colours, show and hide the cursor, and the
// cells as printable Unicode characters. A cell that holds anything else (a control character
// of either set, a surrogate) is drawn as a blank, so no content can speak to the terminal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/tty/colour.h"

namespace platform::tty {

struct TermCell {
    char32_t ch = U' ';
    uint32_t fg = 0xAAAAAA, bg = 0;  // 0xRRGGBB
    bool blink = false;
    friend bool operator==(const TermCell&, const TermCell&) = default;
};

// What the terminal should show, from its top-left corner.
struct TermScreen {
    int rows = 0, columns = 0;
    std::vector<TermCell> cells;  // rows * columns
    bool cursorVisible = false;
    int cursorRow = 0, cursorColumn = 0;

    TermScreen() = default;
    TermScreen(int rowCount, int columnCount)
        : rows(rowCount),
          columns(columnCount),
          cells(static_cast<size_t>(rowCount) * columnCount) {}
    TermCell& at(int row, int column) { return cells[static_cast<size_t>(row) * columns + column]; }
    const TermCell& at(int row, int column) const {
        return cells[static_cast<size_t>(row) * columns + column];
    }
};

// `c` when the terminal shows it as one printable character, else a blank.
char32_t Printable(char32_t c);
void AppendUtf8(std::string& out, char32_t c);

class Painter {
  public:
    explicit Painter(ColourDepth depth) : depth_(depth) {}

    // Appends what turns the terminal from what it showed into `screen`.
    void Paint(const TermScreen& screen, std::string& out);
    // Appends a notice (a too-small terminal) on a cleared terminal: its words in lines of at
    // most `width` characters, as many lines as `height` holds.
    void Notice(std::string_view text, int width, int height, std::string& out);
    // The terminal's contents are unknown (resized, handed to a child): the next Paint redraws
    // every cell, after clearing the terminal when `clear` or when its shape is not the one
    // drawn last.
    void Forget(bool clear);
    // Appends what leaves the terminal as a shell expects it: colours reset, cursor shown.
    void AppendReset(std::string& out);

    const TermScreen& shown() const { return shown_; }

  private:
    void MoveTo(int row, int column, std::string& out);
    void SetRendition(const TermCell& cell, std::string& out);

    ColourDepth depth_;
    TermScreen shown_;
    bool known_ = false;      // shown_ is what the terminal shows
    bool clearFirst_ = true;  // the next full redraw starts on a cleared terminal
    // What the terminal's drawing state is, when known.
    bool renditionKnown_ = false;
    TermCell rendition_;
    bool positionKnown_ = false;
    int row_ = 0, column_ = 0;
    int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown
};

}  // namespace platform::tty
