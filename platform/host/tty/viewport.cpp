/*
 * Keeps a terminal-sized window over a larger text screen and cuts out the part to draw. Follow
 * compares the page with the copy kept from the last look, turns the difference into a rectangle
 * through Written, and has FollowAxis move each direction separately. Show then copies the cells
 * from the position Follow left, so Follow must run first: until then the window's size limit is
 * zero.
 */
#include "platform/host/tty/viewport.h"

#include <algorithm>

namespace platform::tty {

namespace {

// What a mode set leaves in a cell: a blank in light grey on black.
bool Blank(uint8_t ch, uint8_t attr) {
    // A blank in another attribute counts as written, so a coloured bar of spaces is followed too.
    return (ch == 0x20 || ch == 0x00) && attr == 0x07;
}

// The mark's own colours: black on light grey, whatever the screen shows around it.
TermCell Mark(char32_t ch) {
    TermCell cell;
    cell.ch = ch;
    cell.fg = 0x000000;
    cell.bg = 0xAAAAAA;
    return cell;
}

}  // namespace

WrittenArea Written(std::span<const uint8_t> before, std::span<const uint8_t> after, int columns) {
    WrittenArea area;
    if (columns <= 0) return area;
    const bool fresh = before.size() != after.size();
    // Byte i belongs to cell i / 2: with 80 columns, byte 3842 is cell 1921, row 24, column 1.
    for (size_t i = 0; i + 1 < after.size(); i += 2) {
        // With sizes that differ, `before` is not indexed at all, as it may be shorter.
        const bool changed = fresh ? !Blank(after[i], after[i + 1])
                                   : after[i] != before[i] || after[i + 1] != before[i + 1];
        if (!changed) continue;
        const int row = static_cast<int>(i / 2) / columns,
                  column = static_cast<int>(i / 2) % columns;
        if (area.firstRow < 0) {
            area.firstRow = row;
            area.firstColumn = area.lastColumn = column;
        }
        // Cells come in row order, so the latest change has the last row; columns go back and
        // forth and need min and max.
        area.lastRow = row;
        area.firstColumn = std::min(area.firstColumn, column);
        area.lastColumn = std::max(area.lastColumn, column);
    }
    return area;
}

int FollowAxis(int start, int shown, int total, int first, int last, int cursor, bool preferEnd) {
    if (shown >= total) return 0;
    if (first >= 0) {
        if (last - first + 1 > shown)
            start = preferEnd ? last - shown + 1 : first;
        else if (first < start)
            start = first;
        else if (last >= start + shown)
            start = last - shown + 1;
    }
    // The cursor comes second and so wins when it and the written cells cannot both be in view.
    // With 24 of 25 rows shown from 0, a cursor on row 24 gives start 1.
    if (cursor >= 0) {
        if (cursor < start)
            start = cursor;
        else if (cursor >= start + shown)
            start = cursor - shown + 1;
    }
    return std::clamp(start, 0, total - shown);
}

void Viewport::Follow(std::span<const uint8_t> page, const TermScreen& screen, int screenId,
                      int termRows, int termColumns) {
    const bool fresh = screenId != screenId_ || screen.rows != rows_ || screen.columns != columns_;
    if (fresh) {
        // An empty copy makes Written treat the page as fresh; the old rectangle belongs to
        // another screen and goes too.
        page_.clear();
        top_ = left_ = 0;
        lastWritten_ = {};
    }
    WrittenArea written = Written(page_, page, screen.columns);
    const bool cursorMoved =
        screen.cursorVisible && (fresh || !cursorVisible_ || screen.cursorRow != cursorRow_ ||
                                 screen.cursorColumn != cursorColumn_);
    const bool resized = termRows != termRows_ || termColumns != termColumns_;
    bool followCursor = cursorMoved;
    if (resized && written.empty()) {
        // Nothing new: what was followed last stays in sight in the new size.
        written = lastWritten_;
        followCursor = screen.cursorVisible;
    }
    const int cursorRow = followCursor ? screen.cursorRow : -1;
    const int cursorColumn = followCursor ? screen.cursorColumn : -1;
    top_ = FollowAxis(top_, std::min(termRows, screen.rows), screen.rows, written.firstRow,
                      written.lastRow, cursorRow, true);
    left_ = FollowAxis(left_, std::min(termColumns, screen.columns), screen.columns,
                       written.firstColumn, written.lastColumn, cursorColumn, false);

    // A look that finds no change keeps the older rectangle, which a later resize needs.
    if (!written.empty()) lastWritten_ = written;
    page_.assign(page.begin(), page.end());
    screenId_ = screenId;
    rows_ = screen.rows;
    columns_ = screen.columns;
    termRows_ = termRows;
    termColumns_ = termColumns;
    cursorVisible_ = screen.cursorVisible;
    cursorRow_ = screen.cursorRow;
    cursorColumn_ = screen.cursorColumn;
}

TermScreen Viewport::Show(const TermScreen& screen, bool marks) const {
    const int rows = std::min(screen.rows, termRows_),
              columns = std::min(screen.columns, termColumns_);
    if (rows >= screen.rows && columns >= screen.columns) return screen;
    // Clamped again because `screen` may be smaller than the one Follow last saw.
    const int top = std::clamp(top_, 0, screen.rows - rows);
    const int left = std::clamp(left_, 0, screen.columns - columns);
    TermScreen window(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) window.at(r, c) = screen.at(top + r, left + c);
    window.cursorRow = screen.cursorRow - top;
    window.cursorColumn = screen.cursorColumn - left;
    window.cursorVisible = screen.cursorVisible && window.cursorRow >= 0 &&
                           window.cursorRow < rows && window.cursorColumn >= 0 &&
                           window.cursorColumn < columns;
    // Without a cell to stand in, a mark's index would be -1.
    if (!marks || rows == 0 || columns == 0) return window;
    const bool below = top + rows < screen.rows;
    if (top > 0) window.at(0, columns - 1) = Mark(kMarkAbove);
    if (below) window.at(rows - 1, columns - 1) = Mark(kMarkBelow);
    if (left > 0) window.at(rows - 1, 0) = Mark(kMarkLeft);
    if (left + columns < screen.columns) {
        // On a 24-row window the mark for rows below takes row 23 and this one row 22; with a
        // single row it replaces the other.
        const int row = below && rows > 1 ? rows - 2 : rows - 1;
        window.at(row, columns - 1) = Mark(kMarkRight);
    }
    return window;
}

}  // namespace platform::tty
