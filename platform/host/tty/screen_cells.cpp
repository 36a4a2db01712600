/*
 * Builds a fresh grid of terminal cells from the emulated display and keeps no state between
 * calls. Text is translated cell by cell from video memory, with its colours looked up once
 * beforehand. Graphics take two passes: the frame is averaged down to a buffer of dots, then each
 * pair of dot rows folds into one row of cells.
 */
#include "platform/host/tty/screen_cells.h"

#include <algorithm>
#include <array>

#include "platform/display/cp437.h"
#include "platform/machine/machine.h"

namespace platform::tty {

namespace {

uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) {
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

bool CursorShows(const Video& video) {
    if (video.cursorStart & 0x20) return false;
    const int first = video.cursorStart & 0x1F;
    const int last = std::min(video.cursorEnd & 0x1F, video.info.charHeight - 1);
    return first <= last;
}

}  // namespace

TermScreen TextCells(const Machine& machine) {
    const Video& video = machine.video;
    const int rows = video.info.rows, columns = video.info.columns;
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) {
        const uint8_t entry = TextColorToDac(machine, static_cast<uint8_t>(i));
        const Rgb rgb = machine.dac.Get(entry & machine.dac.pixelMask());
        colours[i] = Pack(Expand6(rgb.r), Expand6(rgb.g), Expand6(rgb.b));
    }
    TermScreen screen(rows, columns);
    const int page = video.activePage;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const Cell cell = video.GetCell(r, c, page);
            TermCell& out = screen.at(r, c);
            out.ch = Cp437ToUnicode(cell.ch);
            out.fg = colours[cell.attr & 0x0F];
            out.blink = video.blinkEnabled && (cell.attr & 0x80);
            // With blinking on, bit 7 is no colour bit: attribute 0x9E gives background 1 and
            // blinks; with it off, background 9 and steady.
            out.bg = colours[video.blinkEnabled ? (cell.attr >> 4) & 0x07 : cell.attr >> 4];
        }
    }
    const Video::Cursor cursor = video.cursor[page % Video::kPages];
    screen.cursorRow = cursor.row;
    screen.cursorColumn = cursor.column;
    // A cursor outside the grid is hidden, though its position is still passed on.
    screen.cursorVisible = CursorShows(video) && cursor.row < rows && cursor.column < columns;
    return screen;
}

TermScreen HalfBlockCells(const Frame& frame, int columns, int rows) {
    if (frame.width <= 0 || frame.height <= 0 || columns <= 0 || rows <= 0) return {};
    // A half block is about square on a terminal, so the picture keeps the monitor's 4:3.
    int width = columns, height = (columns * 3 + 2) / 4;
    // Two dots stack in a cell, so 80 x 25 cells offer 50 dots of height: the 60 wanted become 50,
    // and the width shrinks to 67.
    if (height > rows * 2) {
        height = rows * 2;
        width = std::max(1, std::min(columns, (height * 4 + 1) / 3));
    }
    height = std::max(1, height);
    // Each picture dot is the average of the frame's dots under it.
    std::vector<uint32_t> dots(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * frame.height / height);
        // At least one source row, so enlarging a small frame repeats dots and the average never
        // divides by zero.
        const int y1 =
            std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * frame.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * frame.width / width);
            const int x1 = std::max(
                x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * frame.width / width));
            uint32_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = &frame.rgb[(static_cast<size_t>(sy) * frame.width + x0) * 3];
                for (int sx = x0; sx < x1; ++sx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            // Adding half of n rounds to nearest: a sum of 3 over 2 dots gives 2.
            const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            dots[static_cast<size_t>(y) * width + x] =
                Pack(static_cast<uint8_t>((sum[0] + n / 2) / n),
                     static_cast<uint8_t>((sum[1] + n / 2) / n),
                     static_cast<uint8_t>((sum[2] + n / 2) / n));
        }
    }
    TermScreen screen((height + 1) / 2, width);
    for (int r = 0; r < screen.rows; ++r) {
        for (int c = 0; c < width; ++c) {
            TermCell& cell = screen.at(r, c);
            cell.ch = U'\u2580';  // upper half block
            cell.fg = dots[static_cast<size_t>(2 * r) * width + c];
            // An odd height leaves the last row without a lower dot, so it is black: 15 dots make
            // 8 rows.
            cell.bg = 2 * r + 1 < height ? dots[static_cast<size_t>(2 * r + 1) * width + c] : 0;
        }
    }
    return screen;
}

}  // namespace platform::tty
