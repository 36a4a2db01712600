#include "platform/hardware/video.h"

#include <gtest/gtest.h>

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
