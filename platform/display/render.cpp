#include "platform/display/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/display/font.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// One monitor colour, 8 bits a component.
struct Colour {
    uint8_t r = 0, g = 0, b = 0;
};

Colour DacColour(const Dac& dac, uint8_t entry) {
    Rgb rgb = dac.Get(entry & dac.pixelMask());
    return {Expand6(rgb.r), Expand6(rgb.g), Expand6(rgb.b)};
}

// The 16 colours of text and mode 0Eh: attribute controller register, then DAC.
std::array<Colour, 16> AttributeColours(const Machine& machine) {
    std::array<Colour, 16> colours;
    for (int i = 0; i < 16; ++i)
        colours[i] = DacColour(machine.dac, TextColorToDac(machine, static_cast<uint8_t>(i)));
    return colours;
}

inline void Put(uint8_t*& out, Colour c) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out += 3;
}

// The scan lines of a cell the cursor covers, as a VGA draws them: bit 5 of the start hides it,
// a start below the end or below the cell shows nothing, an end below the cell stops at its
// bottom.
struct CursorLines {
    int first = 1, last = 0;  // empty
};

CursorLines CursorShape(const Video& video) {
    if (video.cursorStart & 0x20) return {};
    int first = video.cursorStart & 0x1F, last = video.cursorEnd & 0x1F;
    last = std::min(last, video.info.charHeight - 1);
    return {first, last};
}

void RenderText(const Machine& machine, const RenderOptions& options, Frame& frame) {
    const Video& video = machine.video;
    const ModeInfo& info = video.info;
    const int columns = info.columns, rows = info.rows;
    const int cellWidth = info.charWidth == 9 ? 9 : 8;
    const int cellHeight = info.charHeight;
    const bool small = cellHeight == 8;
    const uint8_t* font = small ? font::k8x8 : cellWidth == 9 ? font::k9x16 : font::k8x16;
    const int glyphRows = small ? 8 : 16;
    const auto colours = AttributeColours(machine);

    const size_t pageBase = static_cast<size_t>(video.activePage) * video.PageBytes();
    const size_t pageCells = static_cast<size_t>(columns) * rows;
    // A page that would run past the end of text memory shows what is there and blanks after.
    std::array<uint8_t, Video::kTextMemoryBytes> page{};
    if (pageBase < video.textMemory.size()) {
        size_t bytes = std::min(pageCells * 2, video.textMemory.size() - pageBase);
        std::memcpy(page.data(), video.textMemory.data() + pageBase, bytes);
    }

    const CursorLines cursorLines =
        options.showCursor && options.cursorOn ? CursorShape(video) : CursorLines{};
    const auto& cursor = video.cursor[video.activePage % Video::kPages];

    uint8_t* out = frame.rgb.data();
    for (int row = 0; row < rows; ++row) {
        const uint8_t* cells = page.data() + static_cast<size_t>(row) * columns * 2;
        for (int y = 0; y < cellHeight; ++y) {
            const bool cursorLine =
                row == cursor.row && y >= cursorLines.first && y <= cursorLines.last;
            for (int column = 0; column < columns; ++column) {
                const uint8_t ch = cells[column * 2], attr = cells[column * 2 + 1];
                Colour fore = colours[attr & 0x0F];
                Colour back = colours[video.blinkEnabled ? (attr >> 4) & 0x07 : attr >> 4];
                unsigned bits = y < glyphRows ? font[ch * glyphRows + y] : 0;
                if (video.blinkEnabled && (attr & 0x80) && !options.blinkOn) bits = 0;
                // The 9th dot: the line-drawing characters C0h-DFh carry their 8th dot on so
                // that horizontal lines join; every other character leaves it blank.
                bits <<= 1;
                if (cellWidth == 9 && (ch & 0xE0) == 0xC0) bits |= bits >> 1 & 1;
                if (cursorLine && column == cursor.column) bits = 0x1FF;
                for (int x = 8; x > 8 - cellWidth; --x) Put(out, (bits >> x) & 1 ? fore : back);
            }
        }
    }
}

void RenderGraphics(const Machine& machine, Frame& frame) {
    const Video& video = machine.video;
    std::array<Colour, 256> colours;
    if (video.info.bitsPerPixel == 4) {
        const auto sixteen = AttributeColours(machine);
        for (int i = 0; i < 256; ++i) colours[i] = sixteen[i & 0x0F];
    } else {
        for (int i = 0; i < 256; ++i) colours[i] = DacColour(machine.dac, static_cast<uint8_t>(i));
    }
    const size_t count = std::min(video.pixels.size(), frame.rgb.size() / 3);
    uint8_t* out = frame.rgb.data();
    for (size_t i = 0; i < count; ++i) Put(out, colours[video.pixels[i]]);
    // Pixels the frame buffer does not have yet show colour 0.
    for (size_t i = count; i < frame.rgb.size() / 3; ++i) Put(out, colours[0]);
}

}  // namespace

uint8_t TextColorToDac(const Machine& machine, uint8_t color) {
    return machine.video.attributePalette[color & 0x0F] & 0x3F;
}

Frame Render(const Machine& machine, const RenderOptions& options) {
    const ModeInfo& info = machine.video.info;
    Frame frame;
    if (info.text) {
        frame.width = info.columns * (info.charWidth == 9 ? 9 : 8);
        frame.height = info.rows * info.charHeight;
    } else {
        frame.width = info.width;
        frame.height = info.height;
    }
    frame.rgb.resize(static_cast<size_t>(frame.width) * frame.height * 3);
    if (info.text)
        RenderText(machine, options, frame);
    else
        RenderGraphics(machine, frame);
    return frame;
}

}  // namespace platform
