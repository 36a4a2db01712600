#include "platform/hardware/video.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/hardware/dac.h"
#include "platform/display/font.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// The attribute controller's registers after a mode set: colours 0-15 to DAC entries 0-3Fh.
constexpr std::array<uint8_t, 16> kDefaultAttributePalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr double kRate400Lines = 70.086;  // 25.175 MHz / (800 * 449)
constexpr double kRate480Lines = 59.94;

std::optional<ModeInfo> LookUpMode(uint8_t mode) {
    ModeInfo info;
    info.mode = mode;
    auto graphics = [&](int w, int h, int bits, double hz, int charHeight) {
        info.text = false;
        info.width = w;
        info.height = h;
        info.bitsPerPixel = bits;
        info.refreshHz = hz;
        info.charWidth = 8;
        info.charHeight = charHeight;
        info.columns = w / 8;
        info.rows = h / charHeight;
    };
    switch (mode) {
    case 0x02:
    case 0x03:
    case 0x07:
        info.mode = mode == 0x02 ? 0x03 : mode;
        return info;
    case vmode::kEga640x200: graphics(640, 200, 4, kRate400Lines, 8); return info;
    case vmode::kVga320x200: graphics(320, 200, 8, kRate400Lines, 8); return info;
    case vmode::kSvga640x350: graphics(640, 350, 8, kRate400Lines, 14); return info;
    case vmode::kSvga640x400: graphics(640, 400, 8, kRate400Lines, 16); return info;
    case vmode::kSvga640x480: graphics(640, 480, 8, kRate480Lines, 16); return info;
    case vmode::kSvga800x600: graphics(800, 600, 8, 60.0, 16); return info;
    case vmode::kSvga1024x768: graphics(1024, 768, 8, 60.0, 16); return info;
    default: return std::nullopt;
    }
}

}  // namespace

Video::Video(Machine& machine) : machine_(machine) {
    attributePalette = kDefaultAttributePalette;
}

int Video::PageBytes() const {
    // The BIOS rounds a page up to the next 4 KB (80x25: 4,000 bytes in a 4,096-byte page).
    int bytes = info.columns * info.rows * 2;
    return (bytes + 0xFFF) & ~0xFFF;
}

Cell Video::GetCell(int row, int column, int page) const {
    size_t at = static_cast<size_t>(page) * PageBytes() + (row * info.columns + column) * 2;
    if (at + 1 >= textMemory.size()) return {};
    return {textMemory[at], textMemory[at + 1]};
}

void Video::PutCell(int row, int column, Cell cell, int page) {
    size_t at = static_cast<size_t>(page) * PageBytes() + (row * info.columns + column) * 2;
    if (at + 1 >= textMemory.size()) return;
    textMemory[at] = cell.ch;
    textMemory[at + 1] = cell.attr;
    ++generation;
}

int64_t Video::FramePeriodMicros() const {
    return static_cast<int64_t>(1e6 / info.refreshHz + 0.5);
}

namespace {
// Vertical retrace lasts two of the frame's 449 lines.
int64_t RetraceMicros(int64_t period) { return std::max<int64_t>(1, period * 2 / 449); }
}  // namespace

bool Video::InRetrace(int64_t now) const {
    int64_t period = FramePeriodMicros();
    return now % period < RetraceMicros(period);
}

int64_t Video::NextRetraceEdge(int64_t now) const {
    int64_t period = FramePeriodMicros();
    int64_t frameStart = now - now % period;
    int64_t retraceEnd = frameStart + RetraceMicros(period);
    return now < retraceEnd ? retraceEnd : frameStart + period;
}

uint8_t Video::In(uint16_t port) {
    switch (port) {
    case 0x3DA:
    case 0x3BA: {
        attributeFlipFlop_ = false;
        bool retrace = InRetrace(machine_.clock.Now());
        // A program that reads the same answer twice is polling for a change: wait for it, so
        // that retrace waits sleep instead of spinning and cost the same on either clock.
        // The answer is the state just after the edge: a sleep on the real clock may wake after
        // a retrace of two lines is already over.
        if (static_cast<int>(retrace) == lastRetraceRead_) {
            const int64_t edge = NextRetraceEdge(machine_.clock.Now());
            machine_.WaitUntil(edge);
            retrace = InRetrace(edge);
        }
        lastRetraceRead_ = retrace;
        // Bit 0 (display disabled) is set during either retrace; during vertical retrace too.
        return retrace ? 0x09 : 0x00;
    }
    case 0x3C1:
        return attributeIndex_ < 16 ? attributePalette[attributeIndex_] : 0;
    default:
        return 0xFF;
    }
}

void Video::Out(uint16_t port, uint8_t value) {
    if (port != 0x3C0) return;
    if (!attributeFlipFlop_) {
        attributeIndex_ = value & 0x1F;
    } else if (attributeIndex_ < 16) {
        attributePalette[attributeIndex_] = value & 0x3F;
        ++generation;
    } else if (attributeIndex_ == 0x10) {
        blinkEnabled = (value & 0x08) != 0;
        ++generation;
    }
    attributeFlipFlop_ = !attributeFlipFlop_;
}

}  // namespace platform

namespace bios {

using platform::Cell;
using platform::Current;
using platform::Machine;
using platform::Video;

namespace {

Video& Vga() { return Current().video; }

// `count` bytes at `cells` filled with blanks in `attr`: one cell, doubled until they are full.
void FillBlanks(uint8_t* cells, size_t count, uint8_t attr) {
    if (count < 2) return;
    cells[0] = ' ';
    cells[1] = attr;
    for (size_t done = 2; done < count; done *= 2)
        std::memcpy(cells + done, cells, std::min(done, count - done));
}

void ClearText(Video& video, uint8_t attr) {
    FillBlanks(video.textMemory.data(), video.textMemory.size(), attr);
}

void SetCursorShapeDefault(Video& video) {
    // The BIOS keeps the CGA-style 0607h and draws the 16-line cell's underline from its table.
    video.cursorType = 0x0607;
    if (video.info.text && video.info.charHeight == 8) {
        video.cursorStart = 6;
        video.cursorEnd = 7;
    } else {
        video.cursorStart = 0x0D;
        video.cursorEnd = 0x0E;
    }
}

// Cursor emulation: a shape given in the 8 lines of a CGA cell is scaled to the cell drawn, so
// 0-7 stays a full block and 4-7 the lower half. An underline (end right after start) becomes
// the underline the mode set draws, just above the cell's last line.
void EmulateCursor(const Video& video, uint8_t& start, uint8_t& end) {
    const int height = video.info.charHeight;
    if (!video.info.text || height <= 8 || start >= 0x20 || start > end || end >= 8) return;
    if (end == start + 1) {
        start = static_cast<uint8_t>(height - 3);
        end = static_cast<uint8_t>(height - 2);
        return;
    }
    start = static_cast<uint8_t>(start * height / 8);
    end = static_cast<uint8_t>((end + 1) * height / 8 - 1);
}

// Graphics modes: draws an 8-dot-wide glyph cell at text position (row, column).
void DrawGlyph(Video& video, int row, int column, uint8_t ch, uint8_t fore, uint8_t back) {
    const auto& info = video.info;
    const uint8_t* glyph = info.charHeight == 8 ? &platform::font::k8x8[ch * 8]
                                                : &platform::font::k8x16[ch * 16];
    const int glyphRows = info.charHeight == 8 ? 8 : 16;
    // The part of the cell on the screen: one past an edge is cut there.
    const int top = row * info.charHeight, left = column * 8;
    const int height = std::min(info.charHeight, info.height - top);
    const int width = std::min(8, info.width - left);
    // Each dot is the background with the difference to the foreground where the glyph's bit
    // is set: no test a dot, which a screenful of text in graphics would pay 64 times a cell.
    const uint8_t flip = fore ^ back;
    auto dot = [&](uint8_t bits, int x) {
        return static_cast<uint8_t>(back ^ (flip & -((bits >> (7 - x)) & 1)));
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t bits = y < glyphRows ? glyph[y] : 0;
        uint8_t* line = &video.pixels[static_cast<size_t>(top + y) * info.width + left];
        if (width == 8) {
            for (int x = 0; x < 8; ++x) line[x] = dot(bits, x);
        } else {
            for (int x = 0; x < width; ++x) line[x] = dot(bits, x);
        }
    }
    ++video.generation;
}

void ScrollWindow(int direction, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                  uint8_t bottom, uint8_t right) {
    Video& video = Vga();
    const int rows = video.info.rows, columns = video.info.columns;
    bottom = std::min<int>(bottom, rows - 1);
    right = std::min<int>(right, columns - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
    const int page = video.activePage;
    if (video.info.text) {
        // A row of the window is one run of cells in text memory, and a window as wide as the
        // screen is one run of rows: scrolling moves runs, not cells one by one.
        const size_t pageStart = static_cast<size_t>(page) * video.PageBytes();
        const size_t span = static_cast<size_t>(right - left + 1) * 2;
        if (pageStart + static_cast<size_t>(rows * columns) * 2 > video.textMemory.size()) return;
        const bool wholeRows = left == 0 && right == columns - 1;
        auto rowAt = [&](int r) {
            return &video.textMemory[pageStart + static_cast<size_t>(r * columns + left) * 2];
        };
        auto moveRows = [&](int to, int from, int count) {
            if (count <= 0) return;
            if (wholeRows) {
                std::memmove(rowAt(to), rowAt(from), span * static_cast<size_t>(count));
            } else if (to < from) {
                for (int i = 0; i < count; ++i) std::memmove(rowAt(to + i), rowAt(from + i), span);
            } else {
                for (int i = count - 1; i >= 0; --i)
                    std::memmove(rowAt(to + i), rowAt(from + i), span);
            }
        };
        auto blankRows = [&](int first, int count) {
            if (wholeRows) {
                FillBlanks(rowAt(first), span * static_cast<size_t>(count), attr);
                return;
            }
            for (int r = first; r < first + count; ++r) FillBlanks(rowAt(r), span, attr);
        };
        const int kept = height - lines;
        if (direction > 0) {
            moveRows(top, top + lines, kept);
            blankRows(bottom - lines + 1, lines);
        } else {
            moveRows(top + lines, top, kept);
            blankRows(top, lines);
        }
        ++video.generation;
        return;
    }
    // Graphics: move whole character rows of pixels; blank rows take the background colour. A
    // window as wide as the screen is one run of pixel rows.
    const int ch = video.info.charHeight, w = video.info.width;
    const uint8_t fill = video.info.bitsPerPixel == 4 ? (attr >> 4) & 7 : 0;
    const size_t rowBytes = static_cast<size_t>(right - left + 1) * 8;
    const bool wholeRows = left == 0 && static_cast<int>(rowBytes) == w;
    auto pixelRow = [&](int r, int y) {
        return &video.pixels[static_cast<size_t>(r * ch + y) * w + left * 8];
    };
    auto copyPixelRow = [&](int to, int from) {
        for (int y = 0; y < ch; ++y) std::memmove(pixelRow(to, y), pixelRow(from, y), rowBytes);
    };
    auto blankPixelRows = [&](int first, int count) {
        if (wholeRows) {
            std::memset(pixelRow(first, 0), fill, rowBytes * ch * count);
            return;
        }
        for (int r = first; r < first + count; ++r)
            for (int y = 0; y < ch; ++y) std::memset(pixelRow(r, y), fill, rowBytes);
    };
    const int kept = height - lines;
    if (direction > 0) {
        if (wholeRows && kept > 0)
            std::memmove(pixelRow(top, 0), pixelRow(top + lines, 0), rowBytes * ch * kept);
        else
            for (int r = top; r + lines <= bottom; ++r) copyPixelRow(r, r + lines);
        blankPixelRows(bottom - lines + 1, lines);
    } else {
        if (wholeRows && kept > 0)
            std::memmove(pixelRow(top + lines, 0), pixelRow(top, 0), rowBytes * ch * kept);
        else
            for (int r = bottom; r - lines >= top; --r) copyPixelRow(r, r - lines);
        blankPixelRows(top, lines);
    }
    ++video.generation;
}

}  // namespace

void SetMode(uint8_t mode) {
    Machine& pc = Current();
    Video& video = pc.video;
    bool keepMemory = mode & 0x80;  // bit 7: do not clear the screen
    auto info = platform::LookUpMode(mode & 0x7F);
    if (!info) return;  // the BIOS ignores modes it does not have
    pc.graphics.OnModeSet();  // a mode set leaves the graphics driver's screen
    video.info = *info;
    video.font8x8 = false;
    video.activePage = 0;
    video.cursor = {};
    video.attributePalette = platform::kDefaultAttributePalette;
    video.blinkEnabled = true;
    SetCursorShapeDefault(video);
    if (video.info.text) {
        video.pixels.clear();
        if (!keepMemory) ClearText(video, 0x07);
        pc.dac.LoadDefault(platform::EgaDefaultPalette());
    } else {
        video.pixels.assign(static_cast<size_t>(video.info.width) * video.info.height, 0);
        pc.dac.LoadDefault(video.info.bitsPerPixel == 4 ? platform::EgaDefaultPalette()
                                                        : platform::VgaDefaultPalette());
    }
    pc.dac.Out(0x3C6, 0xFF);
    pc.ansi.VideoModeSet();
    ++video.generation;
    pc.Pump();
}

void SetCursorShape(uint8_t start, uint8_t end) {
    Video& video = Vga();
    video.cursorType = static_cast<uint16_t>(start << 8 | end);
    EmulateCursor(video, start, end);
    video.cursorStart = start;
    video.cursorEnd = end;
    ++video.generation;
}

void SetCursorPosition(uint8_t row, uint8_t column, uint8_t page) {
    Video& video = Vga();
    auto& cursor = video.cursor[page % Video::kPages];
    cursor.row = row;
    cursor.column = column;
    ++video.generation;
}

void GetCursorPosition(uint8_t& row, uint8_t& column, uint8_t page) {
    const auto& cursor = Vga().cursor[page % Video::kPages];
    row = cursor.row;
    column = cursor.column;
}

void GetCursorShape(uint8_t& start, uint8_t& end) {
    start = static_cast<uint8_t>(Vga().cursorType >> 8);
    end = static_cast<uint8_t>(Vga().cursorType);
}

void SelectPage(uint8_t page) {
    Video& video = Vga();
    if (page >= Video::kPages || static_cast<size_t>(page + 1) * video.PageBytes() >
                                     video.textMemory.size())
        return;
    video.activePage = page;
    ++video.generation;
}

void ScrollUp(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right) {
    ScrollWindow(+1, lines, attr, top, left, bottom, right);
}

void ScrollDown(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                uint8_t right) {
    ScrollWindow(-1, lines, attr, top, left, bottom, right);
}

Cell ReadCell(uint8_t page) {
    Video& video = Vga();
    const auto& cursor = video.cursor[page % Video::kPages];
    if (!video.info.text) return {};
    return video.GetCell(cursor.row, cursor.column, page);
}

void WriteCell(uint8_t ch, uint8_t attr, uint16_t count, uint8_t page) {
    Video& video = Vga();
    const auto& cursor = video.cursor[page % Video::kPages];
    int row = cursor.row, column = cursor.column;
    for (uint16_t i = 0; i < count && row < video.info.rows; ++i) {
        if (video.info.text) {
            video.PutCell(row, column, {ch, attr}, page);
        } else {
            uint8_t fore = attr & 0x0F, back = (attr >> 4) & 0x07;
            if (video.info.bitsPerPixel == 8) fore = attr, back = 0;
            DrawGlyph(video, row, column, ch, fore, back);
        }
        if (++column >= video.info.columns) column = 0, ++row;
    }
}

void Teletype(uint8_t ch, uint8_t attr) {
    Machine& pc = Current();
    Video& video = pc.video;
    const int page = video.activePage;
    auto& cursor = video.cursor[page];
    const int rows = video.info.rows, columns = video.info.columns;
    auto lineFeed = [&] {
        if (cursor.row + 1 < rows) {
            ++cursor.row;
        } else {
            // The new row takes the attribute found at the cursor, as the BIOS does.
            uint8_t fill = video.info.text ? video.GetCell(cursor.row, cursor.column, page).attr
                                           : 0;
            ScrollUp(1, fill, 0, 0, static_cast<uint8_t>(rows - 1),
                     static_cast<uint8_t>(columns - 1));
        }
    };
    switch (ch) {
    case 0x07: speaker::Beep(); return;
    case 0x08:
        if (cursor.column > 0) --cursor.column;
        break;
    case 0x0D: cursor.column = 0; break;
    case 0x0A: lineFeed(); break;
    default:
        if (video.info.text) {
            Cell cell = video.GetCell(cursor.row, cursor.column, page);
            video.PutCell(cursor.row, cursor.column, {ch, cell.attr}, page);
        } else {
            WriteCell(ch, attr, 1, static_cast<uint8_t>(page));
        }
        if (++cursor.column >= columns) {
            cursor.column = 0;
            lineFeed();
        }
        break;
    }
    ++video.generation;
}

void GetMode(uint8_t& mode, uint8_t& columns, uint8_t& page) {
    const Video& video = Vga();
    mode = video.info.mode;
    columns = static_cast<uint8_t>(video.info.columns);
    page = video.activePage;
}

uint8_t GetMode() { return Vga().info.mode; }

void SetPaletteRegister(uint8_t index, uint8_t value) {
    Video& video = Vga();
    if (index < 16) video.attributePalette[index] = value & 0x3F;
    ++video.generation;
}

void SetBlink(bool blink) {
    Vga().blinkEnabled = blink;
    ++Vga().generation;
}

void SetDacBlock(uint16_t first, uint16_t count, const uint8_t* rgb) {
    auto& dac = Current().dac;
    for (uint16_t i = 0; i < count && first + i < 256; ++i)
        dac.Set(first + i, {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
}

void GetDacBlock(uint16_t first, uint16_t count, uint8_t* rgb) {
    const auto& dac = Current().dac;
    for (uint16_t i = 0; i < count && first + i < 256; ++i) {
        platform::Rgb entry = dac.Get(first + i);
        rgb[3 * i] = entry.r;
        rgb[3 * i + 1] = entry.g;
        rgb[3 * i + 2] = entry.b;
    }
}

void LoadFont8x8(uint8_t) {
    Video& video = Vga();
    if (!video.info.text || video.info.mode == platform::vmode::kMono) return;
    video.font8x8 = true;
    video.info.charWidth = 8;
    video.info.charHeight = 8;
    video.info.rows = 50;
    video.info.width = 640;
    video.info.height = 400;
    SetCursorShapeDefault(video);
    ++video.generation;
}

FontInfo GetFontInfo(uint8_t) {
    const Video& video = Vga();
    return {static_cast<uint8_t>(video.info.rows - 1), static_cast<uint16_t>(video.info.charHeight)};
}

void GetEgaInfo(uint8_t& colorMode, uint8_t& memory) {
    colorMode = 0;
    memory = 3;
}

void SelectAlternatePrintScreen() {}

uint8_t GetDisplayCombination() { return 0x08; }

uint8_t DataArea(uint16_t offset) {
    const Video& video = Vga();
    switch (offset) {
    case 0x49: return video.info.mode;
    case 0x4A: return static_cast<uint8_t>(video.info.columns);
    case 0x4B: return 0;
    case 0x60: return static_cast<uint8_t>(video.cursorType);
    case 0x61: return static_cast<uint8_t>(video.cursorType >> 8);
    case 0x62: return video.activePage;
    case 0x84: return static_cast<uint8_t>(video.info.rows - 1);
    case 0x85: return static_cast<uint8_t>(video.info.charHeight);
    default:
        if (offset >= 0x50 && offset < 0x60) {
            const auto& cursor = video.cursor[(offset - 0x50) / 2];
            return offset % 2 ? cursor.row : cursor.column;
        }
        return 0;
    }
}

}  // namespace bios

namespace vram {
std::span<uint8_t> Text() { return platform::Current().video.textMemory; }
std::span<uint8_t> Graphics() { return platform::Current().video.pixels; }
}  // namespace vram
