#include "platform/hardware/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/machine/machine.h"

namespace platform {
namespace {

struct VideoTest : ::testing::Test {
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
};

TEST_F(VideoTest, ModeSetClearsLoadsPaletteAndBringsTheCursorBack) {
    bios::SetMode(vmode::kVga320x200);
    EXPECT_EQ(pc.dac.Get(32), (Rgb{0, 0, 63}));
    EXPECT_EQ(pc.video.pixels.size(), 320u * 200u);
    bios::SetMode(vmode::kText80x25);
    bios::SetCursorShape(0x20, 0);
    pc.video.PutCell(3, 4, {'A', 0x1E});
    bios::SetMode(vmode::kText80x25);
    EXPECT_EQ(pc.video.GetCell(3, 4), (Cell{' ', 0x07}));
    // The BIOS reports the CGA-style 0607h and draws lines 0Dh-0Eh of the 16-line cell.
    uint8_t start, end;
    bios::GetCursorShape(start, end);
    EXPECT_EQ(start, 0x06);
    EXPECT_EQ(end, 0x07);
    EXPECT_EQ(pc.video.cursorStart, 0x0D);
    EXPECT_EQ(pc.video.cursorEnd, 0x0E);
    EXPECT_EQ(pc.dac.Get(0x38), (Rgb{21, 21, 21}));
}

TEST_F(VideoTest, EightByEightFontGivesFiftyRowsInTheDataArea) {
    EXPECT_EQ(bios::DataArea(0x84), 24);
    bios::LoadFont8x8();
    EXPECT_EQ(bios::DataArea(0x84), 49);
    EXPECT_EQ(bios::GetFontInfo().rowsMinusOne, 49);
    bios::SetMode(vmode::kText80x25);
    EXPECT_EQ(bios::DataArea(0x84), 24);
}

TEST_F(VideoTest, RetraceWaitReturnsAtTheStartOfTheNextRetrace) {
    const int64_t period = pc.video.FramePeriodMicros();
    EXPECT_NEAR(1e6 / period, 70.086, 0.05);
    pc.clock.Advance(period / 2);
    int polls = 0;
    while (ports::In(0x3DA) & 8) ++polls;
    while (!(ports::In(0x3DA) & 8)) ++polls;
    EXPECT_EQ(pc.clock.Now(), period);
    EXPECT_LT(polls, 4);
    // Two waits in a row are one frame apart.
    while (ports::In(0x3DA) & 8) {}
    while (!(ports::In(0x3DA) & 8)) {}
    EXPECT_EQ(pc.clock.Now(), 2 * period);
}

TEST_F(VideoTest, ScrollUpMovesRowsAndFillsWithTheAttribute) {
    pc.video.PutCell(1, 0, {'X', 0x1F});
    bios::ScrollUp(1, 0x4E, 0, 0, 24, 79);
    EXPECT_EQ(pc.video.GetCell(0, 0), (Cell{'X', 0x1F}));
    EXPECT_EQ(pc.video.GetCell(24, 79), (Cell{' ', 0x4E}));
}

// A scroll of any window, in text and graphics modes, on any page: what the BIOS does, cell by
// cell (or pixel by pixel), against a screen where every cell differs from its neighbours.
struct ScrollCase {
    const char* name;
    uint8_t mode;
    uint8_t page;
    int direction;  // +1 up, -1 down
    uint8_t lines, top, left, bottom, right;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << c.name;
}

class ScrollTest : public testing::TestWithParam<ScrollCase> {
  protected:
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
};

TEST_P(ScrollTest, MovesTheWindowAndBlanksWhatComesIn) {
    const ScrollCase& c = GetParam();
    bios::SetMode(c.mode);
    bios::SelectPage(c.page);
    ASSERT_EQ(pc.video.activePage, c.page);
    const ModeInfo& info = pc.video.info;
    const int rows = info.rows, columns = info.columns;
    constexpr uint8_t kAttr = 0x5B;
    const int bottom = std::min<int>(c.bottom, rows - 1), right = std::min<int>(c.right, columns - 1);
    const int height = bottom - c.top + 1;
    const int lines = c.lines == 0 || c.lines > height ? height : c.lines;
    // Where the cell at row `r` of the window comes from; -1: blanked.
    auto source = [&](int r) {
        const int from = r + c.direction * lines;
        return from >= c.top && from <= bottom ? from : -1;
    };
    auto inWindow = [&](int r, int column) {
        return r >= c.top && r <= bottom && column >= c.left && column <= right;
    };
    if (info.text) {
        for (int r = 0; r < rows; ++r)
            for (int column = 0; column < columns; ++column) {
                for (int page : {0, static_cast<int>(c.page)})
                    pc.video.PutCell(r, column,
                                     {static_cast<uint8_t>(r * 7 + column),
                                      static_cast<uint8_t>(r + column * 3 + page)},
                                     page);
            }
        const auto before = pc.video.textMemory;
        const uint64_t generation = pc.video.generation;
        c.direction > 0 ? bios::ScrollUp(c.lines, kAttr, c.top, c.left, c.bottom, c.right)
                        : bios::ScrollDown(c.lines, kAttr, c.top, c.left, c.bottom, c.right);
        EXPECT_NE(pc.video.generation, generation) << "nobody is told the screen changed";
        const size_t pageStart = static_cast<size_t>(c.page) * pc.video.PageBytes();
        for (size_t at = 0; at < before.size(); at += 2) {
            const bool onPage = at >= pageStart && at < pageStart + rows * columns * 2u;
            const int r = static_cast<int>((at - pageStart) / 2) / columns;
            const int column = static_cast<int>((at - pageStart) / 2) % columns;
            Cell want{before[at], before[at + 1]};
            if (onPage && inWindow(r, column)) {
                const int from = source(r);
                want = from < 0 ? Cell{' ', kAttr}
                                : Cell{before[pageStart + (from * columns + column) * 2u],
                                       before[pageStart + (from * columns + column) * 2u + 1]};
            }
            ASSERT_EQ((Cell{pc.video.textMemory[at], pc.video.textMemory[at + 1]}), want)
                << "row " << r << " column " << column << " of page " << at / pc.video.PageBytes();
        }
        return;
    }
    const int w = info.width, ch = info.charHeight;
    for (size_t i = 0; i < pc.video.pixels.size(); ++i)
        pc.video.pixels[i] = static_cast<uint8_t>((i * 5 + i / w) % (info.bitsPerPixel == 4 ? 16 : 256));
    const auto before = pc.video.pixels;
    const uint8_t fill = info.bitsPerPixel == 4 ? (kAttr >> 4) & 7 : 0;
    c.direction > 0 ? bios::ScrollUp(c.lines, kAttr, c.top, c.left, c.bottom, c.right)
                    : bios::ScrollDown(c.lines, kAttr, c.top, c.left, c.bottom, c.right);
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t want = before[static_cast<size_t>(y) * w + x];
            if (inWindow(y / ch, x / 8)) {
                const int from = source(y / ch);
                want = from < 0 ? fill : before[static_cast<size_t>(from * ch + y % ch) * w + x];
            }
            ASSERT_EQ(pc.video.pixels[static_cast<size_t>(y) * w + x], want)
                << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ScrollTest,
    testing::Values(ScrollCase{"WholeScreenUpOne", vmode::kText80x25, 0, +1, 1, 0, 0, 24, 79},
                    ScrollCase{"WholeScreenDownThree", vmode::kText80x25, 0, -1, 3, 0, 0, 24, 79},
                    ScrollCase{"PartOfTheRowsUp", vmode::kText80x25, 0, +1, 2, 5, 0, 17, 79},
                    ScrollCase{"ABoxDown", vmode::kText80x25, 0, -1, 4, 3, 10, 20, 60},
                    ScrollCase{"ABoxUpOnPageTwo", vmode::kText80x25, 2, +1, 1, 3, 10, 20, 60},
                    ScrollCase{"NoLinesClears", vmode::kText80x25, 0, +1, 0, 2, 5, 9, 70},
                    ScrollCase{"MoreLinesThanRowsClears", vmode::kText80x25, 0, -1, 40, 0, 0, 24, 79},
                    ScrollCase{"PastTheEdgesIsClipped", vmode::kText80x25, 0, +1, 1, 20, 70, 255, 255},
                    ScrollCase{"EgaWholeScreenUp", vmode::kEga640x200, 0, +1, 1, 0, 0, 24, 79},
                    ScrollCase{"EgaBoxDown", vmode::kEga640x200, 0, -1, 2, 4, 8, 12, 40},
                    ScrollCase{"VgaWholeScreenDown", vmode::kVga320x200, 0, -1, 5, 0, 0, 24, 39},
                    ScrollCase{"VgaBoxUp", vmode::kVga320x200, 0, +1, 1, 1, 1, 23, 38}),
    [](const testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A sleep on the real clock wakes late, often after a retrace of two lines is over: the wait
// must still see every retrace start (it once missed them all and never returned).
TEST(RealClockRetrace, WaitsReturnEvenWhenSleepsWakeLate) {
    HeadlessOptions options;
    options.clock = ClockKind::Real;
    Machine pc(options);
    MachineScope scope(pc);
    for (int i = 0; i < 5; ++i) {
        while (ports::In(0x3DA) & 8) {}
        while (!(ports::In(0x3DA) & 8)) {}
    }
    SUCCEED();
}

}  // namespace
}  // namespace platform
