// A text screen larger than the terminal, seen through a window of the terminal's size. The
// window follows what the program does: the cells it wrote since the last look (the last row
// written, so a status bar on the bottom row comes into sight) and the cursor when it moves (the
// line being typed). A one-cell mark at an edge says that more of the screen lies beyond it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/host/tty/painter.h"

namespace platform::tty {

// The cells that differ between two copies of a text page (character and attribute pairs,
// `columns` a row). An empty `before` is a fresh screen: what is not blank counts as written.
struct WrittenArea {
    int firstRow = -1, lastRow = -1, firstColumn = -1, lastColumn = -1;
    bool empty() const { return firstRow < 0; }
};
WrittenArea Written(std::span<const uint8_t> before, std::span<const uint8_t> after, int columns);

// One direction of the window: its new start, `shown` of `total` cells in view. What was written,
// [first, last] (first < 0: nothing), comes into view with as small a move as it takes; when it
// does not fit, its end is shown with `preferEnd` (the last row written), else its start (the
// start of the lines). Then `cursor` (< 0: no cursor to follow) comes into view.
int FollowAxis(int start, int shown, int total, int first, int last, int cursor, bool preferEnd);

// The marks: at the top of the right edge for rows hidden above, at the bottom of the right edge
// for rows below, at the left end of the bottom row for columns hidden to the left, at its right
// end for columns to the right (one row up when the corner shows rows below).
inline constexpr char32_t kMarkAbove = U'\u25B2', kMarkBelow = U'\u25BC', kMarkLeft = U'\u25C4',
                          kMarkRight = U'\u25BA';

class Viewport {
  public:
    // Looks at the text page as it is now (`page`, as `screen` shows it; `screenId` changes with
    // the mode or the page shown) and moves the window of `termRows` x `termColumns` cells so that
    // what changed since the last look stays in sight.
    void Follow(std::span<const uint8_t> page, const TermScreen& screen, int screenId, int termRows,
                int termColumns);
    // The part of `screen` in the window, with `marks` where more is hidden; all of it when it
    // fits.
    TermScreen Show(const TermScreen& screen, bool marks = true) const;

    int top() const { return top_; }
    int left() const { return left_; }

  private:
    std::vector<uint8_t> page_;  // as seen at the last look
    int screenId_ = -1;
    int rows_ = 0, columns_ = 0;          // the screen's
    int termRows_ = 0, termColumns_ = 0;  // the window's size limit
    bool cursorVisible_ = false;
    int cursorRow_ = 0, cursorColumn_ = 0;
    WrittenArea lastWritten_;  // followed again when the terminal changes size
    int top_ = 0, left_ = 0;
};

}  // namespace platform::tty
