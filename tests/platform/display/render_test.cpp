/*
 * Draws known cells and pixels into a headless machine, renders it, and compares single dots of
 * the frame with expected colours. Text is followed from character and attribute through the font,
 * the attribute controller and the DAC; graphics pixels take the same colour path or, in mode 13h,
 * go to the DAC directly. State set through the bios and ports calls is expected to show in the
 * next render, so a frame has to be rendered again after each change. The last test holds the
 * indexed renderer to the same picture as the RGB one.
 */
#include "platform/display/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "platform/display/font.h"
#include "platform/machine/machine.h"
#include "tests/platform/display/mode_sizes.h"

namespace platform {
namespace {

struct Pixel {
    uint8_t r, g, b;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}

// Three bytes a pixel, rows packed without padding: in a 720-wide frame, pixel (4, 8) starts at
// byte (8 * 720 + 4) * 3 = 17292. Nothing checks the range, so tests assert the frame's size
// before reading far into it.
Pixel At(const Frame& frame, int x, int y) {
    const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// Uses the renderer's own Expand6, so a comparison with this proves which DAC entry was picked,
// not how it was scaled.
Pixel FromDac(Rgb c) {
    return {Expand6(c.r), Expand6(c.g), Expand6(c.b)};
}

constexpr Pixel kBlack{0, 0, 0};
// In DAC terms 42, 21, 0: the six-bit levels 21, 42 and 63 expand to 85, 170 and 255, from which
// all these colours are made.
constexpr Pixel kBrown{170, 85, 0};
constexpr Pixel kDarkGrey{85, 85, 85};
constexpr Pixel kBlue{0, 0, 170};
constexpr Pixel kYellow{255, 255, 85};
constexpr Pixel kWhite{255, 255, 255};
constexpr Pixel kLightGrey{170, 170, 170};

struct RenderTest : ::testing::Test {
    // The machine has to be declared before the scope that refers to it: members are built in this
    // order and destroyed in reverse. The bios and ports functions take no machine argument, and
    // the tests rely on them acting on this one.
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
};

TEST(Expand6, MapsSixBitsOntoEightRounded) {
    EXPECT_EQ(Expand6(0), 0);
    EXPECT_EQ(Expand6(21), 85);
    EXPECT_EQ(Expand6(42), 170);
    EXPECT_EQ(Expand6(63), 255);
    EXPECT_EQ(Expand6(1), 4);     // 4.05
    // Truncation would give 250 here, so this is the value that proves the rounding.
    EXPECT_EQ(Expand6(62), 251);  // 250.95
}

// Glyph tables as the generator made them.
TEST(FontTables, GlyphsHaveTheirShapes) {
    struct Table {
        const char* name;
        const uint8_t* glyphs;
        int height;
    };
    for (const Table& table : {Table{"8x16", font::k8x16, 16}, Table{"9x16", font::k9x16, 16},
                               Table{"8x8", font::k8x8, 8}}) {
        SCOPED_TRACE(table.name);
        // A glyph is one byte per row, height bytes in all, so 'A' (65) in an 8x16 table starts at
        // byte 1040.
        auto glyph = [&](int ch) { return table.glyphs + ch * table.height; };
        auto dots = [&](int ch) {
            int n = 0;
            for (int y = 0; y < table.height; ++y) n += __builtin_popcount(glyph(ch)[y]);
            return n;
        };
        // Eight dots a row even in the 9x16 table: it stores no ninth column, which the renderer
        // has to add.
        EXPECT_EQ(dots(0xDB), 8 * table.height) << "the full block fills the cell";
        EXPECT_EQ(dots(0x00), 0);
        EXPECT_EQ(dots(0x20), 0);
        EXPECT_EQ(dots(0xFF), 0);
        EXPECT_GT(dots('A'), 10);
        EXPECT_GT(dots(0x01), 10);  // the smiling face
        EXPECT_GT(dots(0x7F), 5);   // the house
        // The upper and lower half blocks tile the cell between them from its top row to its
        // bottom one, so the glyphs sit on the cell where the ROM has them (the VGA's 8x16
        // halves are 7 and 9 rows).
        EXPECT_EQ(glyph(0xDF)[0], 0xFF);
        EXPECT_EQ(glyph(0xDC)[table.height - 1], 0xFF);
        for (int y = 0; y < table.height; ++y) {
            // An XOR of 0xFF means each dot of the row is set in exactly one of the two halves.
            EXPECT_EQ(glyph(0xDF)[y] ^ glyph(0xDC)[y], 0xFF) << "row " << y;
            EXPECT_EQ(glyph(0xDF)[y] & glyph(0xDC)[y], 0x00) << "row " << y;
        }
        // The horizontal line is one full row, the vertical line touches top and bottom.
        int fullRows = 0;
        for (int y = 0; y < table.height; ++y) fullRows += glyph(0xC4)[y] == 0xFF;
        EXPECT_GE(fullRows, 1);
        EXPECT_NE(glyph(0xB3)[0], 0);
        EXPECT_NE(glyph(0xB3)[table.height - 1], 0);
    }
}

TEST(FontTables, NineDotFontDiffersOnlyWhereTheBiosReplacesGlyphs) {
    int differing = 0;
    for (int ch = 0; ch < 256; ++ch)
        differing += std::memcmp(&font::k8x16[ch * 16], &font::k9x16[ch * 16], 16) != 0;
    // Some glyphs must differ, or the two tables would be the same font; the upper bound catches a
    // table that is shifted or wrong throughout.
    EXPECT_GT(differing, 0);
    EXPECT_LT(differing, 40);
    EXPECT_EQ(std::memcmp(&font::k8x16['A' * 16], &font::k9x16['A' * 16], 16), 0);
    // This range takes in all the line-drawing characters, whose eighth column gets repeated, as
    // well as the shades before them.
    for (int ch = 0xB0; ch < 0xE0; ++ch)
        EXPECT_EQ(std::memcmp(&font::k8x16[ch * 16], &font::k9x16[ch * 16], 16), 0) << ch;
}

TEST_F(RenderTest, NinthDotRepeatsTheEighthOnlyForLineDrawingCharacters) {
    // Every character in white on black in row 0; compare each cell's 8th and 9th dot columns.
    for (int ch = 0; ch < 256; ++ch) {
        // Eighty characters to a text row: character 200 lands in row 2, column 40, and the loop
        // below finds its dots from the same division.
        pc.video.PutCell(ch / 80, ch % 80, {static_cast<uint8_t>(ch), 0x0F});
    }
    const Frame frame = Render(pc);
    // Fatal, because the nine-dot cell offsets below are only right in a 720-dot frame.
    ASSERT_EQ(frame.width, 720);
    for (int ch = 0; ch < 256; ++ch) {
        const int x0 = (ch % 80) * 9, y0 = (ch / 80) * 16;
        const bool lineDrawing = ch >= 0xC0 && ch <= 0xDF;
        for (int y = 0; y < 16; ++y) {
            const Pixel eighth = At(frame, x0 + 7, y0 + y), ninth = At(frame, x0 + 8, y0 + y);
            if (lineDrawing)
                ASSERT_EQ(ninth, eighth) << "character " << ch << " row " << y;
            else
                ASSERT_EQ(ninth, kBlack) << "character " << ch << " row " << y;
            // The first eight columns are the 9-dot font's glyph.
            for (int x = 0; x < 8; ++x) {
                // Bit 7 is the leftmost dot, so column 0 tests 0x80 and column 7 tests 0x01.
                const bool dot = font::k9x16[ch * 16 + y] & (0x80 >> x);
                ASSERT_EQ(At(frame, x0 + x, y0 + y), dot ? kWhite : kBlack)
                    << "character " << ch << " row " << y << " column " << x;
            }
        }
    }
}

TEST_F(RenderTest, HorizontalLinesJoinAcrossCells) {
    for (int column = 10; column < 13; ++column) pc.video.PutCell(5, column, {0xC4, 0x07});
    const Frame frame = Render(pc);
    int lineRow = -1;
    // Looks only at the first dot column of cell 10; the row stays -1 if no dot is lit there.
    for (int y = 0; y < 16; ++y)
        if (At(frame, 10 * 9, 5 * 16 + y) == kLightGrey) lineRow = 5 * 16 + y;
    ASSERT_GE(lineRow, 0);
    // Covers x = 90 to 116. The ninth dots at 98, 107 and 116 are where a gap would show if the
    // eighth dot weren't repeated.
    for (int x = 10 * 9; x < 13 * 9; ++x) EXPECT_EQ(At(frame, x, lineRow), kLightGrey) << x;
}

// The full block shows a cell's foreground and the space its background, so one dot near the
// middle of each cell is enough to read the colour.
TEST_F(RenderTest, TextColoursGoThroughTheAttributeControllerAndTheDac) {
    pc.video.PutCell(0, 0, {0xDB, 0x06});  // brown: colour 6 is DAC entry 14h
    pc.video.PutCell(0, 1, {0xDB, 0x08});  // dark grey: colour 8 is entry 38h
    pc.video.PutCell(0, 2, {' ', 0x1E});   // blue background
    pc.video.PutCell(0, 3, {0xDB, 0x1E});  // yellow
    Frame frame = Render(pc);
    EXPECT_EQ(frame.width, 720);
    EXPECT_EQ(frame.height, 400);
    EXPECT_EQ(At(frame, 4, 8), kBrown);
    EXPECT_EQ(At(frame, 9 + 4, 8), kDarkGrey);
    EXPECT_EQ(At(frame, 18 + 4, 8), kBlue);
    EXPECT_EQ(At(frame, 27 + 4, 8), kYellow);
    EXPECT_EQ(TextColorToDac(pc, 6), 0x14);
    EXPECT_EQ(TextColorToDac(pc, 15), 0x3F);

    // A changed palette register and a changed DAC entry both show.
    bios::SetPaletteRegister(6, 0x01);
    // Colour 8 still selects entry 38h, so the dark grey cell turns red with no change to its
    // attribute or palette register.
    pc.dac.Set(0x38, {63, 0, 0});
    frame = Render(pc);
    EXPECT_EQ(TextColorToDac(pc, 6), 0x01);
    // Register 6 now points at DAC entry 1, so the brown cell turns blue although entry 14h was
    // left alone.
    EXPECT_EQ(At(frame, 4, 8), kBlue);
    EXPECT_EQ(At(frame, 9 + 4, 8), (Pixel{255, 0, 0}));
}

TEST_F(RenderTest, BlinkBitBlinksOrBrightensTheBackground) {
    // Attribute 0x8F is white on black with bit 7 set.
    pc.video.PutCell(0, 0, {0xDB, 0x8F});
    RenderOptions off;
    off.blinkOn = false;
    EXPECT_EQ(At(Render(pc), 4, 8), kWhite);       // blink phase on: shown
    EXPECT_EQ(At(Render(pc, off), 4, 8), kBlack);  // off: the background colour 0
    pc.video.PutCell(0, 1, {' ', 0x8F});
    bios::SetBlink(false);  // bit 7 now brightens the background: colour 8
    // With blink disabled, the off phase no longer hides the character.
    EXPECT_EQ(At(Render(pc, off), 4, 8), kWhite);
    EXPECT_EQ(At(Render(pc, off), 9 + 4, 8), kDarkGrey);
}

TEST_F(RenderTest, ShowsTheActivePage) {
    // The last argument is the page. Page 0 is still the active one, so the first render must not
    // show this cell.
    pc.video.PutCell(0, 0, {0xDB, 0x0E}, 1);
    EXPECT_EQ(At(Render(pc), 4, 8), kBlack);
    bios::SelectPage(1);
    EXPECT_EQ(At(Render(pc), 4, 8), kYellow);
}

TEST_F(RenderTest, CursorTakesItsShapeAndTheCellsForeground) {
    // A space has no dots of its own, so any yellow in this blue cell comes from the cursor.
    pc.video.PutCell(2, 3, {' ', 0x1E});
    bios::SetCursorPosition(2, 3);
    RenderOptions shown;
    shown.showCursor = true;
    // Returns the cell's scan lines that the cursor covers, judged by the first dot column. A
    // covered line must be yellow across all nine dots, and the others must be blue there.
    auto cursorRows = [&](const RenderOptions& options) {
        const Frame frame = Render(pc, options);
        std::vector<int> rows;
        for (int y = 0; y < 16; ++y) {
            const Pixel p = At(frame, 3 * 9, 2 * 16 + y);
            if (p == kYellow) {
                rows.push_back(y);
                for (int x = 0; x < 9; ++x) EXPECT_EQ(At(frame, 3 * 9 + x, 2 * 16 + y), kYellow);
            } else {
                EXPECT_EQ(p, kBlue);
            }
        }
        return rows;
    };
    using Rows = std::vector<int>;
    EXPECT_EQ(cursorRows(shown), (Rows{13, 14}));  // the mode's underline
    EXPECT_EQ(cursorRows({}), Rows{});             // snaps leave it out
    RenderOptions phaseOff = shown;
    phaseOff.cursorOn = false;
    EXPECT_EQ(cursorRows(phaseOff), Rows{});

    struct Shape {
        uint8_t start, end;
        Rows rows;
    };
    // 4-7 doubles to 8-15, but 6-7 has to give 13-14 rather than 12-15, so plain doubling of the
    // line numbers isn't enough.
    for (const Shape& shape :
         {Shape{0, 15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
          Shape{6, 7, {13, 14}},                        // CGA lines scaled to the cell: underline
          Shape{4, 7, {8, 9, 10, 11, 12, 13, 14, 15}},  // and lower half
          Shape{8, 9, {8, 9}},                          // lines beyond the CGA cell as they are
          Shape{0x20, 15, {}},                          // bit 5 hides it
          Shape{0x2D, 0x0E, {}}, Shape{14, 13, {}},     // start past the end: none on a VGA
          Shape{12, 31, {12, 13, 14, 15}},              // the end stops at the cell
          Shape{16, 20, {}}}) {
        SCOPED_TRACE(::testing::Message() << int(shape.start) << "-" << int(shape.end));
        bios::SetCursorShape(shape.start, shape.end);
        EXPECT_EQ(cursorRows(shown), shape.rows);
    }
}

TEST_F(RenderTest, FiftyRowTextUsesTheEightByEightFont) {
    bios::LoadFont8x8();
    // The last cell of an 80 by 50 screen: its top left dot is at 79 * 8 = 632, 49 * 8 = 392.
    // Cells are eight dots wide here, with no ninth column.
    pc.video.PutCell(49, 79, {0xDB, 0x06});
    pc.video.PutCell(0, 0, {'A', 0x07});
    const Frame frame = Render(pc);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 400);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(At(frame, 632 + x, 392 + y), kBrown);
            const bool dot = font::k8x8['A' * 8 + y] & (0x80 >> x);
            EXPECT_EQ(At(frame, x, y), dot ? kLightGrey : kBlack);
        }
}

TEST_F(RenderTest, Mode13hPixelsGoStraightThroughTheDacAndItsMask) {
    bios::SetMode(vmode::kVga320x200);
    pc.dac.Set(0x9F, {63, 0, 21});
    pc.dac.Set(0x0F, {0, 42, 0});
    pc.video.pixels[0] = 0x9F;
    // The bottom right pixel, at x + y * 320. It is compared with whatever the DAC holds in entry
    // 20h, so the test doesn't depend on the default palette.
    pc.video.pixels[319 + 199 * 320] = 0x20;
    Frame frame = Render(pc);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    EXPECT_EQ(At(frame, 0, 0), (Pixel{255, 0, 85}));
    EXPECT_EQ(At(frame, 319, 199), FromDac(pc.dac.Get(0x20)));
    EXPECT_EQ(At(frame, 1, 0), FromDac(pc.dac.Get(0)));
    // Port 3C6h is the DAC's pixel mask, ANDed with the pixel before the lookup: 0x9F & 0x0F =
    // 0x0F, the green entry set above. The stored pixel doesn't change.
    ports::Out(0x3C6, 0x0F);
    frame = Render(pc);
    EXPECT_EQ(At(frame, 0, 0), (Pixel{0, 170, 0}));
}

TEST_F(RenderTest, Mode0EhPixelsGoThroughTheAttributeController) {
    bios::SetMode(vmode::kEga640x200);
    // Pixel values 6 and 8 give the same brown and dark grey as text attributes do, through
    // entries 14h and 38h; used directly as DAC indexes they would bypass the palette registers.
    pc.video.pixels[0] = 6;
    pc.video.pixels[1] = 8;
    pc.video.pixels[639 + 199 * 640] = 15;
    Frame frame = Render(pc);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 200);
    EXPECT_EQ(At(frame, 0, 0), kBrown);
    EXPECT_EQ(At(frame, 1, 0), kDarkGrey);
    EXPECT_EQ(At(frame, 639, 199), kWhite);
    EXPECT_EQ(At(frame, 2, 0), kBlack);
    bios::SetPaletteRegister(6, 0x3F);
    // Pixel 8 reaches this entry through its unchanged palette register.
    pc.dac.Set(0x38, {0, 0, 63});
    frame = Render(pc);
    EXPECT_EQ(At(frame, 0, 0), kWhite);
    EXPECT_EQ(At(frame, 1, 0), (Pixel{0, 0, 255}));
}

TEST_F(RenderTest, FrameSizesFollowTheMode) {
    for (const auto& c : test::kModeSizes) {
        // Two table rows share the text mode number; they differ in the font, which makes the
        // frame 640 wide instead of 720.
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << int(c.mode));
        bios::SetMode(c.mode);
        if (c.font8x8) bios::LoadFont8x8();
        const Frame frame = Render(pc);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.rgb.size(), static_cast<size_t>(c.width) * c.height * 3);
    }
}

// The indexed frame snaps are written from: the same picture as DAC entries, the cursor too, and
// no entry the pixel mask hides.
TEST_F(RenderTest, IndexedFrameThroughItsPaletteIsTheRgbFrame) {
    for (const auto& c : test::kModeSizes) {
        for (const uint8_t mask : {0xFF, 0x3F}) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << std::hex << int(c.mode) << " mask " << int(mask));
            bios::SetMode(c.mode);
            if (c.font8x8) bios::LoadFont8x8();
            for (int i = 0; i < 80 * 50; ++i)
                pc.video.PutCell(i / 80, i % 80,
                                 {static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7)});
            for (size_t i = 0; i < pc.video.pixels.size(); ++i)
                pc.video.pixels[i] = static_cast<uint8_t>(i * 31);
            // Gives all 256 entries different colours, so a wrong index shows up as a wrong
            // colour. Entries 05h and 45h share red 5 but have green 1 and 17.
            for (int i = 0; i < 256; ++i) pc.dac.Set(i, {uint8_t(i & 63), uint8_t(i >> 2), 7});
            ports::Out(0x3C6, mask);
            bios::SetCursorPosition(2, 3);
            RenderOptions options;
            options.showCursor = true;
            const Frame rgb = Render(pc, options);
            const IndexedFrame indexed = RenderIndexed(pc, options);
            // The sizes must match before the loop, which reads both frames with the same pixel
            // index.
            ASSERT_EQ(indexed.width, rgb.width);
            ASSERT_EQ(indexed.height, rgb.height);
            ASSERT_EQ(indexed.index.size(), static_cast<size_t>(rgb.width) * rgb.height);
            // Counted rather than checked one by one, as a 1024x768 frame could otherwise report
            // 786432 failures.
            size_t differing = 0, unmasked = 0;
            for (size_t i = 0; i < indexed.index.size(); ++i) {
                const auto colour = indexed.palette[indexed.index[i]];
                differing += Pixel{colour.r, colour.g, colour.b} !=
                             Pixel{rgb.rgb[i * 3], rgb.rgb[i * 3 + 1], rgb.rgb[i * 3 + 2]};
                // The mask must already be applied to the stored index: under mask 0x3F a pixel of
                // 0x9F has to appear as 0x1F. Comparing colours alone wouldn't catch this if the
                // palette itself were filled through the mask.
                unmasked += (indexed.index[i] & ~mask) != 0;
            }
            EXPECT_EQ(differing, 0u);
            EXPECT_EQ(unmasked, 0u);
            ports::Out(0x3C6, 0xFF);
        }
    }
}

}  // namespace
}  // namespace platform
