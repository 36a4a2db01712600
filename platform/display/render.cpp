#include "platform/display/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/display/font.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

using Colour = IndexedFrame::Colour;

// The DAC as the monitor shows it, 8 bits a component.
std::array<Colour, 256> DacColours(const Dac& dac) {
    std::array<Colour, 256> colours;
    for (int i = 0; i < 256; ++i) {
        const Rgb rgb = dac.Get(i);
        colours[i] = {Expand6(rgb.r), Expand6(rgb.g), Expand6(rgb.b)};
    }
    return colours;
}

// The DAC entry a pixel value reaches through the pixel mask.
uint8_t Masked(const Dac& dac, uint8_t value) {
    return value & dac.pixelMask();
}

// The 16 colours of text and mode 0Eh: attribute controller register, then the DAC entry.
std::array<uint8_t, 16> AttributeEntries(const Machine& machine) {
    std::array<uint8_t, 16> entries;
    for (int i = 0; i < 16; ++i)
        entries[i] = Masked(machine.dac, TextColorToDac(machine, static_cast<uint8_t>(i)));
    return entries;
}

// Where the renderers put their pixels: one DAC entry a pixel, or its RGB. Both draw through the
// same routines below, so a snap and the window cannot differ.
struct IndexSink {
    using Pixel = uint8_t;
    uint8_t* out;
    Pixel Of(uint8_t entry) const { return entry; }
    void Put(Pixel entry) { *out++ = entry; }
};

struct RgbSink {
    using Pixel = Colour;
    const std::array<Colour, 256>& colours;
    uint8_t* out;
    Pixel Of(uint8_t entry) const { return colours[entry]; }
    void Put(Pixel c) {
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out += 3;
    }
};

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

struct Size {
    int width = 0, height = 0;
};

Size DisplaySize(const ModeInfo& info) {
    if (info.text)
        return {info.columns * (info.charWidth == 9 ? 9 : 8), info.rows * info.charHeight};
    return {info.width, info.height};
}

template <typename Sink>
void RenderText(const Machine& machine, const RenderOptions& options, Sink sink) {
    const Video& video = machine.video;
    const ModeInfo& info = video.info;
    const int columns = info.columns, rows = info.rows;
    const int cellWidth = info.charWidth == 9 ? 9 : 8;
    const int cellHeight = info.charHeight;
    const bool small = cellHeight == 8;
    const uint8_t* font = small ? font::k8x8 : cellWidth == 9 ? font::k9x16 : font::k8x16;
    const int glyphRows = small ? 8 : 16;
    const auto entries = AttributeEntries(machine);
    std::array<typename Sink::Pixel, 16> colours;
    for (int i = 0; i < 16; ++i) colours[i] = sink.Of(entries[i]);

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

    for (int row = 0; row < rows; ++row) {
        const uint8_t* cells = page.data() + static_cast<size_t>(row) * columns * 2;
        for (int y = 0; y < cellHeight; ++y) {
            const bool cursorLine =
                row == cursor.row && y >= cursorLines.first && y <= cursorLines.last;
            for (int column = 0; column < columns; ++column) {
                const uint8_t ch = cells[column * 2], attr = cells[column * 2 + 1];
                const auto fore = colours[attr & 0x0F];
                const auto back = colours[video.blinkEnabled ? (attr >> 4) & 0x07 : attr >> 4];
                unsigned bits = y < glyphRows ? font[ch * glyphRows + y] : 0;
                if (video.blinkEnabled && (attr & 0x80) && !options.blinkOn) bits = 0;
                // The 9th dot: the line-drawing characters C0h-DFh carry their 8th dot on so
                // that horizontal lines join; every other character leaves it blank.
                bits <<= 1;
                if (cellWidth == 9 && (ch & 0xE0) == 0xC0) bits |= bits >> 1 & 1;
                if (cursorLine && column == cursor.column) bits = 0x1FF;
                for (int x = 8; x > 8 - cellWidth; --x) sink.Put((bits >> x) & 1 ? fore : back);
            }
        }
    }
}

template <typename Sink>
void RenderGraphics(const Machine& machine, size_t pixels, Sink sink) {
    const Video& video = machine.video;
    std::array<typename Sink::Pixel, 256> colours;
    if (video.info.bitsPerPixel == 4) {
        const auto sixteen = AttributeEntries(machine);
        for (int i = 0; i < 256; ++i) colours[i] = sink.Of(sixteen[i & 0x0F]);
    } else {
        for (int i = 0; i < 256; ++i)
            colours[i] = sink.Of(Masked(machine.dac, static_cast<uint8_t>(i)));
    }
    const size_t count = std::min(video.pixels.size(), pixels);
    for (size_t i = 0; i < count; ++i) sink.Put(colours[video.pixels[i]]);
    // Pixels the frame buffer does not have yet show colour 0.
    for (size_t i = count; i < pixels; ++i) sink.Put(colours[0]);
}

template <typename Sink>
void RenderInto(const Machine& machine, const RenderOptions& options, Size size, Sink sink) {
    if (machine.video.info.text)
        RenderText(machine, options, sink);
    else
        RenderGraphics(machine, static_cast<size_t>(size.width) * size.height, sink);
}

}  // namespace

uint8_t TextColorToDac(const Machine& machine, uint8_t color) {
    return machine.video.attributePalette[color & 0x0F] & 0x3F;
}

Frame Render(const Machine& machine, const RenderOptions& options) {
    const Size size = DisplaySize(machine.video.info);
    Frame frame;
    frame.width = size.width;
    frame.height = size.height;
    frame.rgb.resize(static_cast<size_t>(size.width) * size.height * 3);
    const auto colours = DacColours(machine.dac);
    RenderInto(machine, options, size, RgbSink{colours, frame.rgb.data()});
    return frame;
}

IndexedFrame RenderIndexed(const Machine& machine, const RenderOptions& options) {
    const Size size = DisplaySize(machine.video.info);
    IndexedFrame frame;
    frame.width = size.width;
    frame.height = size.height;
    frame.index.resize(static_cast<size_t>(size.width) * size.height);
    frame.palette = DacColours(machine.dac);
    RenderInto(machine, options, size, IndexSink{frame.index.data()});
    return frame;
}

}  // namespace platform
