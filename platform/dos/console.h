// The run-time console: text output at the hardware cursor in the current attribute, straight to
// video memory (no ANSI interpretation), positions from 1, clear screen and clear to end of line,
// CR LF scrolling at the bottom, line input with echo, and the user-break check at keyboard reads
// and console writes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Machine;

class Console {
public:
    explicit Console(Machine& machine) : machine_(machine) {}
    // At program start: binds the screen, replaces a graphics mode by text mode 3 and takes the
    // attribute under the cursor (without its blink bit) as the current attribute.
    void Initialise();

    uint8_t textAttr = 0x07;   // current attribute
    uint8_t startAttr = 0x07;  // found at start; every text mode set brings it back
    bool checkBreak = true;
    std::string previousLine;  // what Ctrl-F and Ctrl-D bring back
    int16_t pendingScan = -1;  // scan code of an extended key whose 0 ReadKey gave; -1: none

private:
    Machine& machine_;
};

}  // namespace platform

namespace console {
void TextColor(int color);       // 0-15, +16 blinks
void TextBackground(int color);  // 0-7
void SetTextAttr(uint8_t attr);
uint8_t TextAttr();
void GotoXY(int column, int row);  // from 1
int WhereX();
int WhereY();
void ClrScr();
void ClrEol();
// Text as the program writes it: BEL beeps, BS moves left, CR and LF as on a teletype, other
// bytes drawn as characters. Checks for a user break afterwards.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
void WriteChar(uint8_t ch);
// Keys: KeyPressed looks (a poll), ReadKey waits and gives an extended key as 0 then its scan code.
bool KeyPressed();
uint8_t ReadKey();
// Line input with echo, at most 126 characters; the editing keys of the run-time console.
std::string ReadLine();
void Delay(uint32_t ms);
// The user-break check: on Ctrl-Break (or a Ctrl-C waiting) empties the keyboard buffer, writes
// "^C" and a line end, and ends the program with 255.
void CheckBreak();
}  // namespace console

namespace console {
// A user break waits: the Ctrl-Break flag is set, or a Ctrl-C (03h) is in the keyboard buffer.
bool BreakWaiting();
// Ends the program as a user break does: empties the keyboard buffer, writes "^C" and a line end
// on the screen, throws FatalError 255. DOS's own Ctrl-C checks end the same way.
[[noreturn]] void UserBreak();
}  // namespace console
