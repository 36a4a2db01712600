#include "platform/dos/ansi.h"

#include <algorithm>

#include "platform/machine/machine.h"

namespace platform {

namespace {

// SGR colours come in ANSI order (red = 1); the attribute byte wants the IBM order (red = 4).
constexpr uint8_t kAnsiToIbm[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What one SGR parameter does to the attribute: attribute AND `keep` OR `set`.
struct Rendition {
    uint8_t keep, set;
};

// The DOS driver's table; a value it does not have changes nothing.
Rendition RenditionOf(int value) {
    switch (value) {
        case 0:
            return {0x00, 0x07};  // white on black
        case 1:
            return {0xFF, 0x08};  // bright
        case 4:
            return {0xF8, 0x01};  // underline: blue, as a colour card shows it
        case 5:
            return {0xFF, 0x80};  // blink
        case 7:
            return {0x88, 0x70};  // reverse: black on white, bright and blink kept
        case 8:
            return {0x88, 0x00};  // concealed: black on black, bright and blink kept
        default:
            break;
    }
    if (value >= 30 && value <= 37) return {0xF8, kAnsiToIbm[value - 30]};
    if (value >= 40 && value <= 47)
        return {0x8F, static_cast<uint8_t>(kAnsiToIbm[value - 40] << 4)};
    return {0xFF, 0x00};
}

// The screen the driver draws on: the current mode's geometry and the active page's cursor.
struct Screen {
    int rows, columns;
    uint8_t page;
    Video::Cursor& cursor;
};

Screen ScreenOf(Video& video) {
    const int rows = std::clamp(video.info.rows, 1, 255);
    const int columns = std::clamp(video.info.columns, 1, 255);
    const uint8_t page = video.activePage % Video::kPages;
    auto& cursor = video.cursor[page];
    // The BIOS cursor may have been left outside a smaller screen by someone else.
    cursor.row = static_cast<uint8_t>(std::min<int>(cursor.row, rows - 1));
    cursor.column = static_cast<uint8_t>(std::min<int>(cursor.column, columns - 1));
    return {rows, columns, page, cursor};
}

void MoveTo(Screen& screen, int row, int column) {
    screen.cursor.row = static_cast<uint8_t>(std::clamp(row, 0, screen.rows - 1));
    screen.cursor.column = static_cast<uint8_t>(std::clamp(column, 0, screen.columns - 1));
}

// A count of A B C D: missing or 0 is 1.
int Count(const AnsiEvent& event) {
    return std::max(1, event.Param(0, 1));
}

}  // namespace

AnsiDriver::AnsiDriver(Machine& machine) : machine_(machine) {}

void AnsiDriver::Put(uint8_t ch) {
    AnsiEvent event = parser_.Feed(ch);
    if (event.kind == AnsiEvent::Kind::None) return;
    // The BIOS services act on the current machine; make sure that is ours.
    MachineScope scope(machine_);
    Apply(event);
    ++machine_.video.generation;
}

void AnsiDriver::Apply(const AnsiEvent& event) {
    switch (event.kind) {
        case AnsiEvent::Kind::None:
            break;
        case AnsiEvent::Kind::Print:
            Print(event.ch);
            break;
        case AnsiEvent::Kind::Control:
            Control(event.ch);
            break;
        case AnsiEvent::Kind::Sequence:
            Sequence(event);
            break;
    }
}

void AnsiDriver::LineFeed() {
    Screen screen = ScreenOf(machine_.video);
    if (screen.cursor.row + 1 < screen.rows) {
        ++screen.cursor.row;
        return;
    }
    bios::ScrollUp(1, attribute_, 0, 0, static_cast<uint8_t>(screen.rows - 1),
                   static_cast<uint8_t>(screen.columns - 1));
}

void AnsiDriver::Print(uint8_t ch) {
    Video& video = machine_.video;
    Screen screen = ScreenOf(video);
    if (video.info.text) {
        video.PutCell(screen.cursor.row, screen.cursor.column, {ch, attribute_}, screen.page);
    } else {
        bios::WriteCell(ch, attribute_, 1, screen.page);
    }
    if (screen.cursor.column + 1 < screen.columns) {
        ++screen.cursor.column;
    } else if (wrap_) {
        // No pending wrap: past the last column the cursor is at once on the next row, and the
        // last cell of the screen scrolls it at once.
        screen.cursor.column = 0;
        LineFeed();
    }
}

void AnsiDriver::Control(uint8_t ch) {
    Screen screen = ScreenOf(machine_.video);
    switch (ch) {
        case 0x07:
            speaker::Beep();
            break;
        case 0x08:
            if (screen.cursor.column > 0) --screen.cursor.column;
            break;
        case 0x0A:
            LineFeed();
            break;
        case 0x0D:
            screen.cursor.column = 0;
            break;
        default:
            break;
    }
}

void AnsiDriver::Sequence(const AnsiEvent& event) {
    Screen screen = ScreenOf(machine_.video);
    const int row = screen.cursor.row, column = screen.cursor.column;
    const auto lastRow = static_cast<uint8_t>(screen.rows - 1);
    const auto lastColumn = static_cast<uint8_t>(screen.columns - 1);
    // The '<' and '>' forms are other terminals' private sequences.
    if (event.marker != 0) return;
    if (event.ch == 'h' || event.ch == 'l') {
        // Modes: only the wrap mode is carried out; video-mode switches are not.
        for (int i = 0; i < event.count; ++i)
            if (event.params[i] == 7) wrap_ = event.ch == 'h';
        return;
    }
    switch (event.ch) {
        case 'A':
            MoveTo(screen, row - Count(event), column);
            break;
        case 'B':
            MoveTo(screen, row + Count(event), column);
            break;
        case 'C':
            MoveTo(screen, row, column + Count(event));
            break;
        case 'D':
            MoveTo(screen, row, column - Count(event));
            break;
        case 'H':
        case 'f': {
            const int toRow = std::max(1, event.Param(0, 1)) - 1;
            if (toRow >= screen.rows) break;  // past the last row: the cursor stays
            MoveTo(screen, toRow, std::max(1, event.Param(1, 1)) - 1);
            break;
        }
        case 'J':
            bios::ScrollUp(0, attribute_, 0, 0, lastRow, lastColumn);
            MoveTo(screen, 0, 0);
            break;
        case 'K':
            bios::ScrollUp(0, attribute_, static_cast<uint8_t>(row), static_cast<uint8_t>(column),
                           static_cast<uint8_t>(row), lastColumn);
            break;
        case 'm':
            SelectGraphicRendition(event);
            break;
        case 's':
            savedRow_ = row;
            savedColumn_ = column;
            break;
        case 'u':
            MoveTo(screen, savedRow_, savedColumn_);
            break;
        default:
            break;  // p (key reassignment), n (cursor report) and the unknown: consumed
    }
}

void AnsiDriver::SelectGraphicRendition(const AnsiEvent& event) {
    const int count = std::max<int>(1, event.count);  // ESC[m is ESC[0m
    for (int i = 0; i < count; ++i) {
        const Rendition rendition = RenditionOf(event.Param(i, 0));
        attribute_ = static_cast<uint8_t>((attribute_ & rendition.keep) | rendition.set);
    }
}

}  // namespace platform

namespace dos {
void FastConsoleOutput(uint8_t ch) {
    platform::Current().ansi.Put(ch);
}
}  // namespace dos
