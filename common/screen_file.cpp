#include "common/screen_file.h"

#include "platform/dos/ansi.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "platform/hardware/video.h"

using platform::CheckIo;

void SetTextMode80x25() {
    bios::SetMode(platform::vmode::kText80x25);
    console::SetTextAttr(platform::Current().console.startAttr);
}

void WriteScreenFile(AnsiScreen screen, bool textModeBeforeClose) {
    dos::TextFile file;
    CheckIo(file.Rewrite(kScreenFileName));
    for (std::string_view line : screen) CheckIo(file.WriteLine(line));
    if (textModeBeforeClose) SetTextMode80x25();
    CheckIo(file.Close());
}

void ReplayScreenFile() {
    dos::TextFile file;
    CheckIo(file.Reset(kScreenFileName));
    // Eof also answers at a Ctrl-Z, which is therefore never sent.
    while (!file.Eof()) {
        uint8_t ch = 0;
        CheckIo(file.ReadChar(ch));
        dos::FastConsoleOutput(ch);
    }
    CheckIo(file.Close());
}

void EndScreen(PaletteBlock& block) {
    console::ClrEol();
    CapturePalette(block);
    FadePalette(block, true, HalfRounding::Up);
    SetTextMode80x25();
    console::TextColor(0);
}

void DeleteScreenFile() {
    CheckIo(dos::Delete(kScreenFileName));
}
