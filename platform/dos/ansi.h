// The ANSI console driver on DOS fast console output (int 29h). It behaves like the DOS-era
// drivers ANSI art was drawn for: see ansi_parser.h for how sequences are read.
//
// The cursor is the BIOS cursor of the active page, so the driver, the BIOS and the run-time
// console all see one position. Characters go through the video BIOS, so the driver draws in
// text modes and in the graphics modes alike (glyphs in 0Eh). CR, LF, BS and BEL act; TAB and the
// other control bytes are drawn as their glyphs and move the cursor on. What it carries out:
//   A B C D   move by the count (missing or 0: 1), stopping at the edges
//   H f       row;column from 1, missing or 0 is 1; a row past the last leaves the cursor where
//             it is, a column past the last is the last
//   J         clears the whole screen in the current attribute and homes the cursor
//   K         clears from the cursor to the end of its row; the cursor stays
//   m         one AND and OR on the attribute per parameter, from the DOS driver's table:
//             0 07h; 1 OR 08h; 4 foreground blue; 5 OR 80h; 7 (AND 88h) OR 70h; 8 AND 88h;
//             30-37 foreground, 40-47 background; no reverse or concealed state is kept
//   s u       save and restore one position
//   h l       mode 7: wrap at the last column on or off
// Consumed and not carried out: p (key reassignment), n (the cursor report would type into the
// keyboard), other modes, anything else.
#pragma once
#include <cstdint>

#include "platform/dos/ansi_parser.h"

namespace platform {

class Machine;

class AnsiDriver {
  public:
    explicit AnsiDriver(Machine& machine);
    // One character as int 29h receives it in AL.
    void Put(uint8_t ch);
    // The driver watches int 10h: a video mode set drops a sequence still waiting for its end
    // (a file cut off inside one), so what is written next starts clean. The attribute, the wrap
    // mode and the saved position stay.
    void VideoModeSet() { parser_.Reset(); }

    uint8_t attribute() const { return attribute_; }
    void SetAttribute(uint8_t attr) { attribute_ = attr; }
    bool wrap() const { return wrap_; }

  private:
    void Apply(const AnsiEvent& event);
    void Print(uint8_t ch);
    void Control(uint8_t ch);
    void Sequence(const AnsiEvent& event);
    void SelectGraphicRendition(const AnsiEvent& event);
    void LineFeed();

    Machine& machine_;
    AnsiParser parser_;
    uint8_t attribute_ = 0x07;
    bool wrap_ = true;
    int savedRow_ = 0, savedColumn_ = 0;
};

}  // namespace platform

namespace dos {
// Int 29h: DOS fast console output, through the ANSI driver.
void FastConsoleOutput(uint8_t ch);
}  // namespace dos
