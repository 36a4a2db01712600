#include "viewer/content/text_view.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/vga.h"
#include "common/video_mode.h"
#include "platform/dos/ansi.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "viewer/shell/viewer_state.h"

using platform::CheckIo;

namespace {

// Character i (from 1) belongs at column kPromptColumn + i of row kPromptRow; its spaces are
// left alone, so what the file drew there shows through.
constexpr std::string_view kPromptText = "      .. press any key ..       ";
static_assert(kPromptText.size() == 32);
constexpr int kPromptColumn = 23;
constexpr int kPromptRow = 24;

constexpr uint8_t kDarkGrey = 0x08, kLightCyan = 0x0B, kLightGrey = 0x07, kCyan = 0x03;
constexpr int kHiddenCursor = 3;
constexpr uint16_t kTextMode = 0x03, kVg16Mode = 0x0E;
// The highlight's centre runs between these and back.
constexpr int kFirstCentre = 3, kLastCentre = 28;

// Writes character `index` of the prompt in `attr`, unless it is a space or off the prompt.
void DrawPromptChar(int index, uint8_t attr) {
    if (index < 1 || index > static_cast<int>(kPromptText.size())) return;
    const char ch = kPromptText[index - 1];
    if (ch == ' ') return;
    console::GotoXY(kPromptColumn + index, kPromptRow);
    console::SetTextAttr(attr);
    console::WriteChar(static_cast<uint8_t>(ch));
}

// Behind the pace by more than this (a beep, a terminal that was stopped), the pace starts again
// from now instead of rushing the characters out until it has caught up.
constexpr int64_t kMaxLagMicros = 50'000;

// The file's characters to int 29h, up to its end or its first Ctrl-Z (which the text file stops
// at), each after its pause. The pauses run to deadlines, so that a whole file keeps the speed's
// rate however long drawing and presenting take; no key is looked at meanwhile.
void SendText(dos::TextFile& file, int16_t displaySpeed) {
    const int64_t pauseMicros = int64_t{std::max<int16_t>(displaySpeed, 0) / 2} * 1000;
    int64_t due = timer::NowMicros();
    while (!file.Eof()) {
        uint8_t ch = 0;
        CheckIo(file.ReadChar(ch));
        if (pauseMicros > 0) {
            const int64_t now = timer::NowMicros();
            if (now - due > kMaxLagMicros) due = now;
            due += pauseMicros;
            timer::DelayUntil(due);
        }
        dos::FastConsoleOutput(ch);
    }
}

}  // namespace

void ShowTextFile(std::string_view name) {
    console::ClrScr();
    if (Viewer().vg16Mode)
        SetScreenMode(kVg16Mode);
    else
        SetVideoMode(kTextMode);
    SetCursorShape(kHiddenCursor);
    dos::TextFile file;
    CheckIo(file.Reset(name));
    SendText(file, Viewer().displaySpeed);
    CheckIo(file.Close());
    KeyPromptBar();
    SetVideoMode(kTextMode);
    SetCursorShape(kHiddenCursor);
}

void KeyPromptBar() {
    console::GotoXY(kPromptColumn + 1, kPromptRow);
    console::SetTextAttr(kDarkGrey);
    for (int i = 1; i <= static_cast<int>(kPromptText.size()); ++i) {
        if (kPromptText[i - 1] == ' ')
            console::GotoXY(kPromptColumn + 1 + i, kPromptRow);
        else
            console::WriteChar(static_cast<uint8_t>(kPromptText[i - 1]));
    }
    int centre = kFirstCentre, direction = +1;
    if (console::KeyPressed()) console::ReadKey();
    do {
        centre += direction;
        if (centre >= kLastCentre || centre <= kFirstCentre) direction = -direction;
        WaitVerticalRetrace();
        WaitVerticalRetrace();
        DrawPromptChar(centre, kLightCyan);
        DrawPromptChar(centre - 1, kLightGrey);
        DrawPromptChar(centre + 1, kLightGrey);
        DrawPromptChar(centre + 2, kCyan);
        DrawPromptChar(centre - 2, kCyan);
        DrawPromptChar(centre - 3, kDarkGrey);
        DrawPromptChar(centre + 3, kDarkGrey);
    } while (!console::KeyPressed());
}
