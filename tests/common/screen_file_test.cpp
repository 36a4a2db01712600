#include "common/screen_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "common/title_screen.h"
#include "platform/dos/console.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "platform/hardware/video.h"
#include "tests/common/scratch_dir.h"

namespace {

using platform::Cell;
using platform::FatalError;

// A scratch directory as the current one, and a machine that starts in it.
struct ScreenFileTest : ::testing::Test {
    vlmtest::ScratchDir dir;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};

    void SetUp() override { pc.console.Initialise(); }

    Cell At(int row, int column) const { return pc.video.GetCell(row - 1, column - 1); }
    std::string Text(int row, int column, int length) const {
        std::string text;
        for (int c = column; c < column + length; ++c) text += static_cast<char>(At(row, c).ch);
        return text;
    }
    int CursorRow() const { return pc.video.cursor[0].row + 1; }
    int CursorColumn() const { return pc.video.cursor[0].column + 1; }
};

int ErrorOf(void (*operation)()) {
    try {
        operation();
    } catch (const FatalError& e) {
        return e.code();
    }
    return 0;
}

constexpr std::string_view kSmall[] = {"\x1B[0;1;36mAB\x1B[s", "\x1B[uC", ""};

TEST_F(ScreenFileTest, WritesEachLineWithCrLfOverAnOlderFile) {
    dir.Write("ANSI.ANS", std::string(5000, 'x'));
    WriteScreenFile(kSmall);
    EXPECT_EQ(dir.Read("ANSI.ANS"), "\x1B[0;1;36mAB\x1B[s\r\n\x1B[uC\r\n\r\n");
}

TEST_F(ScreenFileTest, ReplayStopsAtCtrlZAndAnEmptyFileDrawsNothing) {
    dir.Write("ansi.ans",
              "AB\x1A"
              "CD");
    ReplayScreenFile();
    EXPECT_EQ(Text(1, 1, 3), "AB ");
    EXPECT_EQ(CursorColumn(), 3);

    dir.Write("ansi.ans", "");
    const auto before = pc.video.textMemory;
    ReplayScreenFile();
    EXPECT_EQ(pc.video.textMemory, before);
    EXPECT_EQ(CursorColumn(), 3);
}

TEST_F(ScreenFileTest, SmallScreenJoinsItsLinesThroughTheDriver) {
    WriteScreenFile(kSmall);
    ReplayScreenFile();
    // The saved position survives the line break: C follows B on row 1.
    EXPECT_EQ(Text(1, 1, 3), "ABC");
    EXPECT_EQ(At(1, 3).attr, 0x0B);
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ScreenFileTest, TitleScreenLinesUseOnlyTheStoredVocabulary) {
    ASSERT_GT(TitleScreen.size(), 24u);
    EXPECT_THAT(std::string(TitleScreen.front()), ::testing::StartsWith("\x1B[40m\x1B[2J"));
    EXPECT_EQ(TitleScreen.back(), "\x1B[25;1H\x1B[0m\x1B[255D");
    const std::set<uint8_t> blocks = {0xDB, 0xDC, 0xDF, 0xB0, 0xB1, 0xB2};
    for (std::string_view line : TitleScreen) {
        EXPECT_LE(line.size(), kAnsiLineMax) << line;
        for (char c : line) {
            const auto ch = static_cast<uint8_t>(c);
            EXPECT_TRUE((ch >= 0x20 && ch < 0x7F) || ch == 0x1B || blocks.count(ch)) << int(ch);
        }
    }
}

// The title as the loader shows it: text mode set before the file closes, the screen cleared,
// the file replayed through int 29h. The final CR LF has scrolled everything up one row.
TEST_F(ScreenFileTest, TitleScreenReplaysToItsLayout) {
    WriteScreenFile(TitleScreen, /*textModeBeforeClose=*/true);
    console::ClrScr();
    ReplayScreenFile();

    EXPECT_EQ(CursorRow(), 25);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(Text(23, 21, 13), "V E L M O R A");
    for (int c = 21; c < 34; c += 2) EXPECT_EQ(At(23, c).attr, 0x08) << c;

    const std::set<uint8_t> shades = {0xDB, 0xB2, 0xB1, 0xB0};
    int caps = 0, dots = 0, logoCells = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const Cell cell = At(row, column);
            if (cell.ch == ' ') continue;
            const bool inLogo = row >= 8 && row <= 16 && column >= 22 && column <= 57;
            if (row == 23) continue;
            EXPECT_TRUE(row >= 3 && row <= 21) << "row " << row << " column " << column;
            if (inLogo) {
                ++logoCells;
                EXPECT_TRUE(shades.count(cell.ch)) << row << "," << column;
                EXPECT_TRUE(cell.attr == 0x3B || cell.attr == 0x38 || cell.attr == 0x03)
                    << row << "," << column << ": " << int(cell.attr);
                continue;
            }
            EXPECT_NE(cell.attr & 0x70, 0x30)
                << "cyan outside the logo at " << row << "," << column;
            if (cell.ch == 0xB1 && cell.attr == 0x58) {
                ++caps;
                EXPECT_EQ(At(row, column - 1), (Cell{0xDF, 0x08}));
                EXPECT_EQ(At(row, column + 1), (Cell{0xDF, 0x08}));
            } else if (cell.ch == 0xDC && cell.attr == 0x08) {
                ++dots;
            }
        }
    }
    EXPECT_GT(logoCells, 120);
    EXPECT_NEAR(caps + dots, 60, 10) << caps << " caps, " << dots << " dots";
    // The logo's columns start in bright cyan full blocks and end in dark grey on cyan.
    EXPECT_EQ(At(8, 34), (Cell{0xDB, 0x3B}));
    EXPECT_EQ(At(16, 34).attr, 0x38);
    // The new bottom row is blank in the reset colours.
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(At(25, column), (Cell{' ', 0x07}));
}

TEST_F(ScreenFileTest, EndScreenFadesOutAndLeavesInvisibleTextOnAFreshScreen) {
    console::TextColor(14);
    console::TextBackground(1);
    console::GotoXY(10, 5);
    console::Write("abcdef");
    console::GotoXY(12, 5);
    PaletteBlock block{};
    const int64_t start = pc.clock.Now();
    EndScreen(block);
    EXPECT_GE(pc.clock.Now() - start, 3'030'000);
    // Captured before the fade: the mode's default colours (entry 7 is light grey).
    EXPECT_EQ(block[7 * 3], 42);
    // Text mode 3 again: a clear screen and the default palette.
    EXPECT_EQ(At(5, 10).ch, ' ');
    EXPECT_EQ(pc.dac.Get(7), (platform::Rgb{42, 42, 42}));
    // Black on the start background: what the caller writes next does not show.
    EXPECT_EQ(console::TextAttr(), pc.console.startAttr & 0x70);
}

TEST_F(ScreenFileTest, DeletesTheFileAndEveryFailureEndsTheProgram) {
    WriteScreenFile(kSmall);
    DeleteScreenFile();
    EXPECT_FALSE(dir.Exists("ansi.ans"));
    EXPECT_EQ(ErrorOf([] { DeleteScreenFile(); }), 2);
    EXPECT_EQ(ErrorOf([] { ReplayScreenFile(); }), 2);
    // A directory in the file's place: it cannot be created.
    std::filesystem::create_directory(dir.Path("ansi.ans"));
    EXPECT_EQ(ErrorOf([] { WriteScreenFile(kSmall); }), 5);
}

}  // namespace
