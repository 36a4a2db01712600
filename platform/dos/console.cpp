// The run-time console. Output goes straight into video memory at the BIOS cursor of the active
// page (glyphs drawn by the BIOS in graphics modes); input comes from the BIOS keyboard buffer.
#include "platform/dos/console.h"

#include "platform/machine/machine.h"

namespace platform {

void Console::Initialise() {
    MachineScope scope(machine_);
    // The console only knows how to work on a text screen: a graphics mode at start goes.
    if (!machine_.video.info.text) bios::SetMode(vmode::kText80x25);
    // The colour in force is whatever the screen shows under the cursor, less its blink.
    textAttr = startAttr = bios::ReadCell(machine_.video.activePage).attr & 0x7F;
    checkBreak = true;
    pendingScan = -1;
}

}  // namespace platform

namespace console {

using platform::Console;
using platform::Current;
using platform::Key;
using platform::Keyboard;
using platform::Machine;
using platform::Video;

namespace {

constexpr size_t kLineMax = 126;  // the run-time support's line buffer, less CR LF

Console& Con() {
    return Current().console;
}

struct Screen {
    Video& video;
    uint8_t page;
    int rows, columns;
    Video::Cursor& cursor;
};

Screen ActiveScreen() {
    Video& video = Current().video;
    Screen screen{video, video.activePage, video.info.rows, video.info.columns,
                  video.cursor[video.activePage]};
    // A cursor left beyond a screen that shrank stays on it.
    if (screen.cursor.row >= screen.rows) screen.cursor.row = static_cast<uint8_t>(screen.rows - 1);
    if (screen.cursor.column >= screen.columns)
        screen.cursor.column = static_cast<uint8_t>(screen.columns - 1);
    return screen;
}

void MoveCursor(const Screen& screen, int row, int column) {
    bios::SetCursorPosition(static_cast<uint8_t>(row), static_cast<uint8_t>(column), screen.page);
}

void LineFeed(const Screen& screen, uint8_t attr) {
    if (screen.cursor.row + 1 < screen.rows) {
        MoveCursor(screen, screen.cursor.row + 1, screen.cursor.column);
        return;
    }
    // The new bottom row is blank in the current colours.
    bios::ScrollUp(1, attr, 0, 0, static_cast<uint8_t>(screen.rows - 1),
                   static_cast<uint8_t>(screen.columns - 1));
}

// One character of console output, without the break check.
void Put(uint8_t ch) {
    const Screen screen = ActiveScreen();
    const uint8_t attr = Con().textAttr;
    switch (ch) {
        case 0x07:
            speaker::Beep();
            return;
        case 0x08:
            if (screen.cursor.column > 0)
                MoveCursor(screen, screen.cursor.row, screen.cursor.column - 1);
            return;
        case 0x0A:
            LineFeed(screen, attr);
            return;
        case 0x0D:
            MoveCursor(screen, screen.cursor.row, 0);
            return;
        default:
            bios::WriteCell(ch, attr, 1, screen.page);
            if (screen.cursor.column + 1 < screen.columns) {
                MoveCursor(screen, screen.cursor.row, screen.cursor.column + 1);
            } else {
                // Past the last column at once to the next row, scrolling at the bottom.
                MoveCursor(screen, screen.cursor.row, 0);
                LineFeed(screen, attr);
            }
            return;
    }
}

void PutText(std::string_view text) {
    for (char c : text) Put(static_cast<uint8_t>(c));
}

// Waits for a key and takes it from the buffer; a user break waiting ends the program first.
Key TakeKey() {
    Machine& pc = Current();
    Keyboard& keyboard = pc.keyboard;
    for (;;) {
        if (pc.console.checkBreak && BreakWaiting()) UserBreak();
        if (!keyboard.Empty()) return keyboard.Pop();
        keyboard.WaitForKey(platform::KeyLook::Blocking);
    }
}

// Takes back the echo of the last character typed: backspace, blank, backspace. At the start of
// a row the cursor does not go back to the row above.
void EraseOne(std::string& line) {
    line.pop_back();
    Put(0x08);
    Put(' ');
    Put(0x08);
}

void Retype(std::string& line, uint8_t ch) {
    line.push_back(static_cast<char>(ch));
    Put(ch);
}

}  // namespace

void TextColor(int color) {
    Console& con = Con();
    // Colours 16 and up are the blinking ones.
    const uint8_t blink = (color & 0xF0) ? 0x80 : 0x00;
    con.textAttr = static_cast<uint8_t>((con.textAttr & 0x70) | (color & 0x0F) | blink);
}

void TextBackground(int color) {
    Console& con = Con();
    con.textAttr = static_cast<uint8_t>((con.textAttr & 0x8F) | ((color & 0x07) << 4));
}

void SetTextAttr(uint8_t attr) {
    Con().textAttr = attr;
}

uint8_t TextAttr() {
    return Con().textAttr;
}

void GotoXY(int column, int row) {
    const Screen screen = ActiveScreen();
    // A position off the screen is ignored, as the run-time support does.
    if (column < 1 || column > screen.columns || row < 1 || row > screen.rows) return;
    MoveCursor(screen, row - 1, column - 1);
}

int WhereX() {
    return ActiveScreen().cursor.column + 1;
}

int WhereY() {
    return ActiveScreen().cursor.row + 1;
}

void ClrScr() {
    const Screen screen = ActiveScreen();
    bios::ScrollUp(0, Con().textAttr, 0, 0, static_cast<uint8_t>(screen.rows - 1),
                   static_cast<uint8_t>(screen.columns - 1));
    MoveCursor(screen, 0, 0);
}

void ClrEol() {
    const Screen screen = ActiveScreen();
    const uint8_t row = screen.cursor.row;
    bios::ScrollUp(0, Con().textAttr, row, screen.cursor.column, row,
                   static_cast<uint8_t>(screen.columns - 1));
}

void Write(std::string_view text) {
    PutText(text);
    CheckBreak();
}

void WriteLn(std::string_view text) {
    PutText(text);
    PutText("\r\n");
    CheckBreak();
}

void WriteChar(uint8_t ch) {
    Put(ch);
    CheckBreak();
}

bool KeyPressed() {
    Machine& pc = Current();
    if (pc.console.pendingScan >= 0) return true;
    if (pc.keyboard.Empty()) pc.keyboard.WaitForKey(platform::KeyLook::Poll);
    return !pc.keyboard.Empty();
}

uint8_t ReadKey() {
    Console& con = Con();
    if (con.pendingScan >= 0) {
        const uint8_t scan = static_cast<uint8_t>(con.pendingScan);
        con.pendingScan = -1;
        return scan;
    }
    const Key key = TakeKey();
    if (key.ch == 0) con.pendingScan = key.scan;
    return key.ch;
}

std::string ReadLine() {
    Console& con = Con();
    std::string line;
    for (;;) {
        const Key key = TakeKey();
        const uint8_t ch = key.ch;
        if (ch >= 0x20) {
            if (line.size() < kLineMax) Retype(line, ch);
            continue;
        }
        switch (ch) {
            case 0x08:  // Backspace
            case 0x13:  // Ctrl-S
                if (!line.empty()) EraseOne(line);
                break;
            case 0x1B:  // Esc
            case 0x01:  // Ctrl-A
                while (!line.empty()) EraseOne(line);
                break;
            case 0x06:  // Ctrl-F: the rest of the previous line
                while (line.size() < con.previousLine.size() && line.size() < kLineMax)
                    Retype(line, static_cast<uint8_t>(con.previousLine[line.size()]));
                break;
            case 0x04:  // Ctrl-D: one character of the previous line
                if (line.size() < con.previousLine.size() && line.size() < kLineMax)
                    Retype(line, static_cast<uint8_t>(con.previousLine[line.size()]));
                break;
            case 0x0D:  // Enter
                PutText("\r\n");
                con.previousLine = line;
                return line;
            default:  // Ctrl-Z, extended keys and the other control characters do nothing
                break;
        }
    }
}

void Delay(uint32_t ms) {
    timer::Delay(ms);
}

void CheckBreak() {
    if (Con().checkBreak && BreakWaiting()) UserBreak();
}

bool BreakWaiting() {
    const Keyboard& keyboard = Current().keyboard;
    return keyboard.BreakPending() || (!keyboard.Empty() && keyboard.Front().ch == 0x03);
}

void UserBreak() {
    Machine& pc = Current();
    pc.keyboard.ClearBreak();
    pc.keyboard.Clear();
    pc.console.pendingScan = -1;
    PutText("^C\r\n");
    throw platform::FatalError(platform::IoError::UserBreak);
}

}  // namespace console
