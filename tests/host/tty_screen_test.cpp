// What the terminal front end writes for a screen: only what changed, only its own sequences,
// colours through the DAC, graphics as half blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/tty/colour.h"
#include "platform/host/tty/painter.h"
#include "platform/host/tty/screen_cells.h"
#include "platform/machine/machine.h"
#include "tests/host/terminal_model.h"

namespace platform::tty {
namespace {

// Screens are built in memory and the result is checked at three stages: machine text or a
// graphics frame turned into a TermScreen, colours turned into SGR parameters for a chosen depth,
// and a Painter turning screens into terminal output. What a Painter writes depends on what it
// painted before, so its tests hand one Painter a series of screens and look at the bytes of one
// paint at a time. Some checks search those bytes, others feed them to a TerminalModel and compare
// the grid it ends up with. Filled makes the uniform screens for this, setting the characters and
// leaving the other cell fields at their defaults.
TermScreen Filled(int rows, int columns, char32_t ch) {
    TermScreen screen(rows, columns);
    for (TermCell& cell : screen.cells) cell.ch = ch;
    return screen;
}

// The first paint must send all 2000 cells, the second nothing at all. The cursor is visible so
// that a painter placing it again on each paint would fail too.
TEST(Painter, WritesNothingWhileNothingChanges) {
    Painter painter(ColourDepth::TrueColour);
    TermScreen screen = Filled(25, 80, U'x');
    screen.cursorVisible = true;
    std::string out;
    painter.Paint(screen, out);
    EXPECT_EQ(VisibleText(out).size(), 80u * 25u);
    out.clear();
    painter.Paint(screen, out);
    EXPECT_EQ(out, "");
}

// Cells count from 0 and the terminal from 1, so (10, 40) is reached by "11;41H". The second
// change is to the background alone, yet its '.' must be sent again, as a colour shows only on a
// character written after it.
TEST(Painter, RedrawsOnlyTheChangedCells) {
    Painter painter(ColourDepth::TrueColour);
    TermScreen screen = Filled(25, 80, U'.');
    std::string out;
    painter.Paint(screen, out);
    screen.at(10, 40).ch = U'\u263A';
    screen.at(24, 79).bg = 0x0000AA;
    out.clear();
    painter.Paint(screen, out);
    EXPECT_EQ(VisibleText(out), U"\u263A.");
    EXPECT_NE(out.find("\x1b[11;41H"), std::string::npos);
    EXPECT_NE(out.find("\x1b[25;80H"), std::string::npos);
    EXPECT_NE(out.find("48;2;0;0;170"), std::string::npos);
}

TEST(Painter, CellContentNeverReachesTheTerminalAsControls) {
    Painter painter(ColourDepth::Palette256);
    TermScreen screen(1, 8);
    // Esc, BEL, the C1 codes for CSI, OSC and DCS, NUL, a surrogate and a value past 10FFFFh, the
    // end of Unicode. Each must become one blank, so that the row still fills its eight columns.
    const char32_t hostile[] = {0x1B, 0x07, 0x9B, 0x9D, 0x90, 0x00, 0xD800, 0x110000};
    for (int c = 0; c < 8; ++c) screen.at(0, c).ch = hostile[c];
    std::string out;
    painter.Paint(screen, out);
    EXPECT_EQ(VisibleText(out), U"        ");
    EXPECT_EQ(out.find('\a'), std::string::npos);
}

TEST(Painter, BlinkIsSgrFiveAndGoesOffWithTwentyFive) {
    Painter painter(ColourDepth::TrueColour);
    TermScreen screen = Filled(1, 2, U'b');
    screen.at(0, 0).blink = true;
    std::string out;
    painter.Paint(screen, out);
    // The first cell sets everything at once: 0 resets, 5 blinks, then grey (AAh is 170) on black.
    // The second differs in blink alone, so 25 is sent by itself.
    EXPECT_NE(out.find("\x1b[0;5;38;2;170;170;170;48;2;0;0;0m"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[25m"), std::string::npos) << out;
}

TEST(Painter, CursorShownWherePlacedAndHiddenWhenAsked) {
    Painter painter(ColourDepth::TrueColour);
    TermScreen screen = Filled(25, 80, U' ');
    screen.cursorVisible = true;
    screen.cursorRow = 3;
    screen.cursorColumn = 7;
    std::string out;
    painter.Paint(screen, out);
    // The last 12 bytes are 6 for the move and 6 for showing the cursor. The move has to follow
    // the cells, since writing them carries the terminal's cursor along.
    EXPECT_EQ(out.substr(out.size() - 12), "\x1b[4;8H\x1b[?25h");
    screen.cursorVisible = false;
    out.clear();
    painter.Paint(screen, out);
    EXPECT_EQ(out, "\x1b[?25l");
}

TEST(Painter, NewShapeClearsForgetRedrawsAll) {
    Painter painter(ColourDepth::TrueColour);
    std::string out;
    painter.Paint(Filled(25, 80, U'a'), out);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    out.clear();
    painter.Paint(Filled(30, 80, U'a'), out);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    out.clear();
    // After Forget(false) the painter no longer relies on what it sent, so all 2400 cells go out
    // again, but with the shape unchanged there must be no clear.
    painter.Forget(false);
    painter.Paint(Filled(30, 80, U'a'), out);
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(VisibleText(out).size(), 30u * 80u);
}

TEST(Painter, ANoticeIsWrappedAtBlanksToTheTerminal) {
    const std::string text = "Please make the terminal at least 40x12 (it is 30x10).";
    // At 30 columns the first line is 27 characters and " least" would make it 33, so it breaks at
    // that blank, which is not drawn. At 12 columns "the terminal" fits exactly. At 5 the cut
    // leaves "e" alone, because "e make" needs six.
    struct {
        int columns, rows;
        std::vector<std::u32string> lines;
    } cases[] = {
        {80, 3, {U"Please make the terminal at least 40x12 (it is 30x10)."}},
        {30, 10, {U"Please make the terminal at", U"least 40x12 (it is 30x10)."}},
        {12, 3, {U"Please make", U"the terminal", U"at least"}},  // as many lines as there are
        {5, 3, {U"Pleas", U"e", U"make"}},                        // a long word is cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        Painter painter(ColourDepth::Palette256);
        TerminalModel terminal(c.rows, c.columns);
        std::string out;
        painter.Notice(text, c.columns, c.rows, out);
        terminal.Feed(out);
        for (int r = 0; r < c.rows; ++r) {
            std::u32string expected =
                r < static_cast<int>(c.lines.size()) ? c.lines[r] : std::u32string();
            // The model's row is as wide as the terminal, so the expected text is padded with
            // blanks, and rows past the last line must be wholly blank.
            expected.resize(static_cast<size_t>(c.columns), U' ');
            EXPECT_EQ(terminal.Row(r), expected) << "row " << r;
        }
    }
}

// Whatever a program shows next, the terminal shows that screen and nothing of the ones before:
// not to its right, not below it.
TEST(Painter, ANewShapeLeavesNothingOfTheOldOneOnTheTerminal) {
    enum Kind { kPaint, kForget, kResize };
    // The size is that of the screen for kPaint and of the terminal for kResize. kForget uses
    // neither it nor the character.
    struct Step {
        Kind kind;
        int rows, columns;
        char32_t ch = U' ';
    };
    struct Case {
        const char* name;
        int terminalRows, terminalColumns;
        std::vector<Step> steps;
    };
    // Half blocks as HalfBlockCells fits them: 40x107 in 120x40, 30x80 in 100x30.
    const Case cases[] = {
        {"text, graphics, text",
         40,
         120,
         {{kPaint, 25, 80, U'a'}, {kPaint, 40, 107, U'\u2580'}, {kPaint, 25, 80, U'b'}}},
        {"graphics, then text on a forgotten terminal (the end of a run)",
         40,
         120,
         {{kPaint, 40, 107, U'\u2580'}, {kForget, 0, 0}, {kPaint, 25, 80, U'b'}}},
        {"forgotten, then a larger screen and back",
         40,
         120,
         {{kPaint, 25, 80, U'a'},
          {kForget, 0, 0},
          {kPaint, 40, 107, U'\u2580'},
          {kForget, 0, 0},
          {kPaint, 25, 80, U'b'}}},
        {"25 rows, 50 rows, 25 rows",
         60,
         120,
         {{kPaint, 25, 80, U'a'}, {kPaint, 50, 80, U'b'}, {kPaint, 25, 80, U'c'}}},
        {"terminal made smaller under graphics, then text",
         40,
         120,
         {{kPaint, 40, 107, U'\u2580'},
          {kResize, 30, 100},
          {kPaint, 30, 80, U'\u2584'},
          {kPaint, 25, 80, U'a'}}},
        {"terminal made larger under text, then graphics",
         30,
         100,
         {{kPaint, 25, 80, U'a'}, {kResize, 40, 120}, {kPaint, 40, 107, U'\u2580'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Painter painter(ColourDepth::Palette256);
        TerminalModel terminal(c.terminalRows, c.terminalColumns);
        int terminalRows = c.terminalRows, terminalColumns = c.terminalColumns;
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            if (step.kind == kForget) {
                // The model keeps its contents here, so the old picture is still on the terminal
                // when the painter has forgotten it, and the next paint must leave none of it
                // showing.
                painter.Forget(false);
                continue;
            }
            if (step.kind == kResize) {
                // The model changes first, then the size used by the check below, so that the
                // whole new grid is looked at after the next paint.
                terminal.Resize(step.rows, step.columns);
                terminalRows = step.rows;
                terminalColumns = step.columns;
                painter.Forget(true);
                continue;
            }
            // The output is new for each step, but painter and terminal last for the whole case,
            // so anything left over from an earlier step is still there to be found.
            std::string out;
            painter.Paint(Filled(step.rows, step.columns, step.ch), out);
            terminal.Feed(out);
            int wrong = 0;
            for (int r = 0; r < terminalRows; ++r)
                for (int col = 0; col < terminalColumns; ++col) {
                    // Cells outside the painted screen count as well: 25x80 on a 40x120 terminal
                    // leaves 15 rows below and 40 columns to the right that must be blank.
                    const bool inside = r < step.rows && col < step.columns;
                    const char32_t expected = inside ? step.ch : U' ';
                    // The count goes up for each wrong cell but only the first three are
                    // described, as a misplaced screen could otherwise print thousands of lines.
                    if (terminal.at(r, col) != expected && wrong++ < 3)
                        ADD_FAILURE() << "step " << s << ": row " << r << " column " << col
                                      << (inside ? " inside" : " outside") << " shows U+"
                                      << std::hex << static_cast<uint32_t>(terminal.at(r, col));
                }
            EXPECT_EQ(wrong, 0) << "step " << s;
        }
    }
}

// The colour cube starts at 16 with levels 0, 95, 135, 175, 215 and 255, and the greys run from
// 232 in steps of 10 from 8. For AA5500h, 170 is nearest 175 (level 3) and 85 nearest 95 (level
// 1), so 16 + 3*36 + 1*6 = 130. For 555555h the grey 88 is nearer than 95, which gives 240.
TEST(Colour, NearestOfTheCubeAndGreys) {
    struct {
        uint32_t rgb;
        int index;
    } cases[] = {{0x000000, 16},  {0xFFFFFF, 231}, {0xAA0000, 124}, {0x555555, 240},
                 {0x808080, 244}, {0xFF5555, 203}, {0x0000AA, 19},  {0xAA5500, 130}};
    for (auto c : cases) EXPECT_EQ(Nearest256(c.rgb), c.index) << std::hex << c.rgb;
    std::string out;
    AppendColourParameters(out, true, 0xAA5500, ColourDepth::Palette256);
    EXPECT_EQ(out, "48;5;130");
}

TEST(Colour, NearestOfTheSixteenInSgrOrder) {
    // The text colours of the standard palette (IBM order) come out as themselves (ANSI order).
    const uint32_t ibm[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    // IBM order has blue as bit 0 and red as bit 2, ANSI order the reverse, so 1 and 4 change
    // places, as do 3 and 6. Bright colours keep their added 8: light blue 9 becomes 12.
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Nearest16(ibm[i]), ansi[i]) << "colour " << i;
    // A colour of a changed DAC goes to the nearest: orange to brown, pink to bright red.
    EXPECT_EQ(Nearest16(0xFF8200), 3);
    EXPECT_EQ(Nearest16(0xFF6070), 9);
    // Each channel is 32 away from black and 53 away from dark grey (55h), so black wins.
    EXPECT_EQ(Nearest16(0x202020), 0);

    // Bright colours use the 90 and 100 ranges: 5555FFh is ANSI 12, so as a background it is 100 +
    // 4. The normal foreground here also carries 22, which turns bold off.
    struct {
        bool background;
        uint32_t rgb;
        const char* sgr;
    } parameters[] = {{false, 0xAA5500, "22;33"},
                      {false, 0xFFFF55, "93"},
                      {true, 0x0000AA, "44"},
                      {true, 0x5555FF, "104"}};
    for (auto p : parameters) {
        std::string out;
        AppendColourParameters(out, p.background, p.rgb, ColourDepth::Ansi16);
        EXPECT_EQ(out, p.sgr);
    }
}

TEST(Colour, DepthFromColortermTermAndTerminfo) {
    const TerminfoColours none;
    const TerminfoColours direct{true, true, 256}, cube{true, false, 256}, eight{true, false, 8},
        sixteen{true, false, 16}, colourless{true, false, -1};
    // The rows fix an order of precedence: a COLORTERM of "truecolor" or "24bit" wins even over an
    // entry with eight colours, then a direct entry, then the entry's number of colours. The name
    // in TERM decides when no entry was found. An entry without colours (-1) still gets the
    // sixteen, and with neither variable set the choice is the 256-colour palette.
    struct {
        const char* colorterm;
        const char* term;
        TerminfoColours terminfo;
        ColourDepth depth;
    } cases[] = {
        {"truecolor", "xterm-256color", cube, ColourDepth::TrueColour},
        {"24bit", "xterm-256color", cube, ColourDepth::TrueColour},
        {"truecolor", "linux", eight, ColourDepth::TrueColour},  // the terminal says so
        {"", "tmux-256color", direct, ColourDepth::TrueColour},  // Tc or RGB in terminfo
        {nullptr, "xterm-256color", cube, ColourDepth::Palette256},
        {"yes", "xterm-256color", cube, ColourDepth::Palette256},
        {nullptr, "linux", eight, ColourDepth::Ansi16},
        {nullptr, "rxvt", sixteen, ColourDepth::Ansi16},
        {nullptr, "vt100", colourless, ColourDepth::Ansi16},
        // No entry on this machine: the name says what it can.
        {nullptr, "linux", none, ColourDepth::Ansi16},
        {nullptr, "linux-16color", none, ColourDepth::Ansi16},
        {nullptr, "foot-direct", none, ColourDepth::TrueColour},
        {nullptr, "screen-256color", none, ColourDepth::Palette256},
        {nullptr, nullptr, none, ColourDepth::Palette256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseDepth(c.colorterm, c.term, c.terminfo), c.depth)
            << (c.colorterm ? c.colorterm : "(unset)") << " " << (c.term ? c.term : "(unset)");
}

// The entries every Debian system has (ncurses-base), read as the front end reads them.
TEST(Colour, TerminfoEntriesAreRead) {
    const TerminfoColours xterm256 = LookUpTerminfo("xterm-256color");
    EXPECT_TRUE(xterm256.found);
    EXPECT_FALSE(xterm256.direct);
    EXPECT_EQ(xterm256.colours, 256);
    const TerminfoColours console = LookUpTerminfo("linux");
    EXPECT_TRUE(console.found);
    EXPECT_EQ(console.colours, 8);
    // An unset TERM comes from getenv as null, so null and an empty name must report "not found"
    // just as an unknown name does.
    EXPECT_FALSE(LookUpTerminfo("no-such-terminal-here").found);
    EXPECT_FALSE(LookUpTerminfo("").found);
    EXPECT_FALSE(LookUpTerminfo(nullptr).found);
}

// Tc and RGB are extended capabilities: an entry compiled with them (as tmux's users write them)
// says 24-bit colour.
TEST(Colour, TcAndRgbOfAnEntryMeanTrueColour) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vlm-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    {
        // The inner block closes the stream, which gets the source onto disk before tic reads it.
        std::ofstream source(dir + "/src");
        source << "vlm-tc|Tc only,\n\tTc, use=xterm-256color,\n"
               << "vlm-rgb|RGB only,\n\tRGB, colors#0x1000000, use=xterm-256color,\n"
               << "vlm-rgb-bits|RGB as bits per colour,\n\tRGB#8, use=xterm-256color,\n";
    }
    // Without -x, tic does not keep capabilities outside the standard set, such as Tc and RGB, and
    // the entries would say nothing of direct colour.
    ASSERT_EQ(std::system(("tic -x -o " + dir + "/db " + dir + "/src 2>/dev/null").c_str()), 0);
    const char* saved = std::getenv("TERMINFO");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer serves only to tell an unset variable from an empty one.
    const std::string kept = saved ? saved : "";
    setenv("TERMINFO", (dir + "/db").c_str(), 1);
    for (const char* name : {"vlm-tc", "vlm-rgb", "vlm-rgb-bits"}) {
        const TerminfoColours entry = LookUpTerminfo(name);
        // EXPECT and not ASSERT, because an early return would skip putting TERMINFO back and
        // removing the directory.
        EXPECT_TRUE(entry.found) << name;
        EXPECT_TRUE(entry.direct) << name;
        EXPECT_EQ(ChooseDepth(nullptr, name, entry), ColourDepth::TrueColour) << name;
    }
    if (saved)
        setenv("TERMINFO", kept.c_str(), 1);
    else
        unsetenv("TERMINFO");
    std::filesystem::remove_all(dir);
}

class TextCellsTest : public testing::Test {
  protected:
    // The order of these two members matters: scope is built from pc and destroyed before it. The
    // bios calls below name no machine, yet the tests look for their effect in pc.
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
};

TEST_F(TextCellsTest, CharactersAndColoursAsTheVgaShowsThem) {
    pc.video.PutCell(0, 0, {0x01, 0x1E});
    pc.video.PutCell(0, 1, {0x00, 0x07});
    pc.video.PutCell(0, 2, {0xB0, 0x06});
    // 9Ch is 1001 1100 in binary: with blinking on, bit 7 is the blink and the background is the 1
    // left in bits 4 to 6, blue. With it off the background is 9, light blue.
    pc.video.PutCell(0, 3, {'B', 0x9C});
    TermScreen screen = TextCells(pc);
    ASSERT_EQ(screen.rows, 25);
    ASSERT_EQ(screen.columns, 80);
    EXPECT_EQ(screen.at(0, 0).ch, U'\u263A');
    EXPECT_EQ(screen.at(0, 0).fg, 0xFFFF55u);
    EXPECT_EQ(screen.at(0, 0).bg, 0x0000AAu);
    EXPECT_EQ(screen.at(0, 1).ch, U' ');
    EXPECT_EQ(screen.at(0, 2).ch, U'\u2591');
    EXPECT_EQ(screen.at(0, 2).fg, 0xAA5500u);  // brown: colour 6 is DAC entry 14h
    EXPECT_TRUE(screen.at(0, 3).blink);
    EXPECT_EQ(screen.at(0, 3).bg, 0x0000AAu);

    bios::SetBlink(false);  // bit 7 is a bright background then
    EXPECT_FALSE(TextCells(pc).at(0, 3).blink);
    EXPECT_EQ(TextCells(pc).at(0, 3).bg, 0x5555FFu);
}

// A colour is looked up in two steps, attribute to palette register to DAC entry, so text colour 1
// goes through 3Fh here. The cell is not written again after the changes, and the DAC's 6-bit 63
// has to come out as 255.
TEST_F(TextCellsTest, PaletteRegistersAndDacChangesShow) {
    pc.video.PutCell(5, 5, {'x', 0x01});
    bios::SetPaletteRegister(1, 0x3F);
    pc.dac.Set(0x3F, {63, 0, 63});
    EXPECT_EQ(TextCells(pc).at(5, 5).fg, 0xFF00FFu);
}

TEST_F(TextCellsTest, CursorFollowsTheBiosAndHidesWithBitFive) {
    bios::SetCursorPosition(3, 7);
    TermScreen screen = TextCells(pc);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.cursorRow, 3);
    EXPECT_EQ(screen.cursorColumn, 7);
    // 20h sets bit 5 of the cursor's start line, which turns the cursor off on a VGA whatever its
    // position.
    bios::SetCursorShape(0x20, 0x00);
    EXPECT_FALSE(TextCells(pc).cursorVisible);
}

TEST(HalfBlocks, TwoPixelsACellScaledToFit) {
    Frame frame;
    frame.width = 320;
    frame.height = 200;
    frame.rgb.resize(320 * 200 * 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t* p = &frame.rgb[(y * 320 + x) * 3];
            p[0] = y < 100 ? 255 : 0;
            p[2] = y < 100 ? 0 : 255;
        }
    // 30 rows hold 60 pixels and 4:3 makes that 80 wide, where the frame's own 320:200 would give
    // 96. The upper pixel is the foreground and the lower the background, so the 30 red pixel rows
    // end with the background of row 14 and blue starts with the foreground of row 15.
    TermScreen screen = HalfBlockCells(frame, 100, 30);
    EXPECT_EQ(screen.columns, 80);  // 4:3 in 60 half-block rows
    EXPECT_EQ(screen.rows, 30);
    EXPECT_EQ(screen.at(0, 0).ch, U'\u2580');
    EXPECT_EQ(screen.at(0, 0).fg, 0xFF0000u);
    EXPECT_EQ(screen.at(14, 50).bg, 0xFF0000u);
    EXPECT_EQ(screen.at(15, 50).fg, 0x0000FFu);
    EXPECT_EQ(screen.at(29, 79).bg, 0x0000FFu);

    // Now the width is the limit: 40 columns at 4:3 are 30 pixels high, which is 15 rows although
    // 100 are free.
    TermScreen wide = HalfBlockCells(frame, 40, 100);
    EXPECT_EQ(wide.columns, 40);
    EXPECT_EQ(wide.rows, 15);
}

}  // namespace
}  // namespace platform::tty
