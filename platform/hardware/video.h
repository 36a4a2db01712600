// The VGA and its BIOS (int 10h): video modes, text memory at B800:0000, the graphics frame,
// display pages, the cursor, fonts and the attribute controller's palette registers.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hardware/ports.h"
#include "platform/machine/types.h"

namespace platform {

class Machine;

// The screen geometry a mode gives.
struct ModeInfo {
    uint8_t mode = 3;
    bool text = true;
    int width = 720, height = 400;  // dots on the monitor
    int columns = 80, rows = 25;    // character cells
    int charWidth = 9, charHeight = 16;
    int bitsPerPixel = 0;  // graphics: 4 for 0Eh, 8 for the 256-colour modes
    double refreshHz = 70.086;
};

// Modes numbers used by the graphics layer for the SuperVGA 256-colour screens.
namespace vmode {
inline constexpr uint8_t kText80x25 = 0x03;
inline constexpr uint8_t kMono = 0x07;
inline constexpr uint8_t kEga640x200 = 0x0E;
inline constexpr uint8_t kVga320x200 = 0x13;
inline constexpr uint8_t kSvga640x400 = 0x5C;
inline constexpr uint8_t kSvga640x480 = 0x5D;
inline constexpr uint8_t kSvga800x600 = 0x5E;
inline constexpr uint8_t kSvga1024x768 = 0x62;
inline constexpr uint8_t kSvga640x350 = 0x5B;
}  // namespace vmode

class Video : public PortDevice {
public:
    static constexpr int kTextMemoryBytes = 0x8000;  // B800:0000 - B800:7FFF
    static constexpr int kPages = 8;

    explicit Video(Machine& machine);

    // Registers 3DAh (input status 1: bit 3 vertical retrace, bit 0 display disabled) and the
    // attribute controller at 3C0h. Polling 3DAh for a change waits for it (see retrace()).
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // BIOS state.
    ModeInfo info;
    std::array<uint8_t, kTextMemoryBytes> textMemory{};  // B800:0000
    std::vector<uint8_t> pixels;  // graphics modes: one byte a pixel, width*height
    uint8_t activePage = 0;
    struct Cursor {
        uint8_t row = 0, column = 0;
    };
    std::array<Cursor, kPages> cursor{};
    uint8_t cursorStart = 0x0D, cursorEnd = 0x0E;  // scan lines drawn; bit 5 of start hides it
    uint16_t cursorType = 0x0607;  // the shape as asked for (0040:0060, what AH=03h gives back)
    std::array<uint8_t, 16> attributePalette{};  // attribute controller registers 0-0Fh
    bool blinkEnabled = true;                    // attribute bit 7 blinks, else bright background
    bool font8x8 = false;                        // text: the 8x8 font is loaded (43/50 rows)
    uint64_t generation = 0;                     // bumped by every BIOS change of the screen

    // One text page of cells, starting at B800:page*pageBytes.
    int PageBytes() const;
    Cell GetCell(int row, int column, int page = 0) const;
    void PutCell(int row, int column, Cell cell, int page = 0);

    // Vertical retrace, from the program clock: true while the beam is in vertical retrace.
    bool InRetrace(int64_t now) const;
    int64_t NextRetraceEdge(int64_t now) const;  // the next start or end of a retrace
    int64_t FramePeriodMicros() const;

private:
    Machine& machine_;
    bool attributeFlipFlop_ = false;  // 3C0h: index first, then data; a 3DAh read resets it
    uint8_t attributeIndex_ = 0;
    int lastRetraceRead_ = -1;  // what the last 3DAh read answered, to tell polling
};

}  // namespace platform

// The video BIOS services, int 10h, as the programs call them.
namespace bios {
void SetMode(uint8_t mode);                                           // AH=00h
// AH=01h. Lines 0-7 are scaled to a taller cell, as the VGA's cursor emulation does, so
// that 0-7 stays a full block and 6-7 an underline on the 16-line font.
void SetCursorShape(uint8_t start, uint8_t end);
void SetCursorPosition(uint8_t row, uint8_t column, uint8_t page = 0);  // AH=02h
void GetCursorPosition(uint8_t& row, uint8_t& column, uint8_t page = 0);  // AH=03h
void GetCursorShape(uint8_t& start, uint8_t& end);                    // AH=03h, CX
void SelectPage(uint8_t page);                                        // AH=05h
// AH=06h/07h: scroll a window up or down by `lines` (0 clears it), filling with `attr`.
void ScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right);
void ScrollDown(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                uint8_t right);
// AH=08h: character and attribute at the cursor.
platform::Cell ReadCell(uint8_t page = 0);
// AH=09h: character and attribute at the cursor, `count` times; the cursor does not move.
// In graphics modes the glyph is drawn with foreground attr&0Fh on background (attr>>4)&7.
void WriteCell(uint8_t ch, uint8_t attr, uint16_t count = 1, uint8_t page = 0);
// AH=0Eh: teletype output (BEL, BS, CR, LF handled; scrolls at the bottom).
void Teletype(uint8_t ch, uint8_t attr = 0x07);
// AH=0Fh: current mode, columns, active page.
void GetMode(uint8_t& mode, uint8_t& columns, uint8_t& page);
uint8_t GetMode();
// AH=10h AL=00h: one attribute controller palette register; AL=03h blink or intensity.
void SetPaletteRegister(uint8_t index, uint8_t value);
void SetBlink(bool blink);
// AX=1012h / 1017h: a block of DAC registers, three bytes (red, green, blue) an entry.
void SetDacBlock(uint16_t first, uint16_t count, const uint8_t* rgb);
void GetDacBlock(uint16_t first, uint16_t count, uint8_t* rgb);
// AX=1112h: the 8x8 ROM font into block `block`; the screen then has 50 rows.
void LoadFont8x8(uint8_t block = 0);
// AX=1130h: font information; DL = rows - 1, CX = bytes a character.
struct FontInfo {
    uint8_t rowsMinusOne;
    uint16_t bytesPerChar;
};
FontInfo GetFontInfo(uint8_t which = 0);
// AH=12h BL=10h: EGA information (BH 0 colour, BL 3 = 256 KB); BL=20h: the alternate
// print-screen routine (nothing to do on this machine).
void GetEgaInfo(uint8_t& colorMode, uint8_t& memory);
void SelectAlternatePrintScreen();
// AX=1A00h: display combination; 08h = VGA with colour display.
uint8_t GetDisplayCombination();
// The BIOS data area at 0040:0000 as far as the programs read it (0049h mode, 004Ah columns,
// 0084h rows - 1, 0085h character height, 0060h cursor shape, 0062h page).
uint8_t DataArea(uint16_t offset);
}  // namespace bios

// Video memory as the programs address it.
namespace vram {
std::span<uint8_t> Text();      // B800:0000, 32 KB
std::span<uint8_t> Graphics();  // A000:0000 in mode 13h (320x200), or the whole frame elsewhere
}  // namespace vram
