#include <gtest/gtest.h>

#include <functional>

#include "common/keyboard.h"
#include "common/text_screen.h"
#include "common/vga.h"
#include "common/video_mode.h"
#include "platform/machine/machine.h"

namespace {

using platform::Cell;
using platform::HeadlessOptions;
using platform::Machine;
using platform::MachineScope;
using platform::Rgb;

struct ScreenTest : ::testing::Test {
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
    VideoModeState videoMode;
    VideoModeScope videoScope{videoMode};
    int Rows() const { return pc.video.info.rows; }
};

TEST_F(ScreenTest, StartModeRecordsTallScreensOnlyAndSetScreenModeBringsThemBack) {
    struct Case {
        const char* name;
        std::function<void()> start;
        uint16_t word;
        uint8_t mode;
        int rows;
    };
    const Case cases[] = {
        {"80x25", [] { bios::SetMode(0x03); }, 0x0003, 0x03, 25},
        {"80x50", [] { bios::SetMode(0x03), bios::LoadFont8x8(0); }, 0x3103, 0x03, 50},
        // An EGA's 43 rows: restored as plain mode 3.
        {"80x43", [&] { bios::SetMode(0x03), pc.video.info.rows = 43; }, 0x0003, 0x03, 25},
        {"320x200", [] { bios::SetMode(0x13); }, 0x0013, 0x13, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        RecordStartMode();
        EXPECT_EQ(StartMode(), c.word);
        EXPECT_EQ(videoMode.startMode, c.word);
        SetVideoMode(0x0E);
        SetScreenMode(StartMode());
        EXPECT_EQ(bios::GetMode(), c.mode);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(bios::DataArea(0x84), c.rows - 1);
    }
}

TEST_F(ScreenTest, TallScreenModeWordGivesTheVgaFiftyRows) {
    bios::SetMode(0x13);
    SetScreenMode(0x3103);
    EXPECT_TRUE(pc.video.info.text);
    EXPECT_TRUE(pc.video.font8x8);
    EXPECT_EQ(Rows(), 50);
    uint8_t start, end;
    bios::GetCursorShape(start, end);
    EXPECT_EQ(start, 6);  // the VGA keeps its own cursor for the 8x8 font
    EXPECT_EQ(end, 7);
}

TEST_F(ScreenTest, VideoModeStateBelongsToItsScope) {
    RecordStartMode();
    {
        VideoModeState other;
        VideoModeScope otherScope(other);
        bios::LoadFont8x8(0);
        RecordStartMode();
        EXPECT_EQ(StartMode(), 0x3103);
    }
    EXPECT_EQ(StartMode(), 0x0003);
}

TEST_F(ScreenTest, SetVideoModeClearsAndLoadsTheModesPalette) {
    pc.video.PutCell(0, 0, {'A', 0x1F});
    pc.dac.Set(0x38, {1, 2, 3});
    SetVideoMode(0x0003);
    EXPECT_EQ(pc.video.GetCell(0, 0), (Cell{' ', 0x07}));
    EXPECT_EQ(pc.dac.Get(0x38), (Rgb{21, 21, 21}));
    SetVideoMode(0x0013);
    EXPECT_EQ(bios::GetMode(), 0x13);
    EXPECT_EQ(pc.video.pixels.size(), 320u * 200u);
}

TEST_F(ScreenTest, CursorShapesAndTheHiddenCursorLastsUntilTheNextModeSet) {
    struct Case {
        int shape;
        uint8_t start, end;           // as the BIOS keeps them
        uint8_t firstLine, lastLine;  // drawn in the 16-line cell: the look the shape names
    };
    for (const Case& c : {Case{1, 0, 7, 0, 15}, Case{2, 6, 7, 13, 14}, Case{3, 0x20, 0, 0x20, 0},
                          Case{4, 4, 7, 8, 15}}) {
        SetCursorShape(c.shape);
        uint8_t start, end;
        bios::GetCursorShape(start, end);
        EXPECT_EQ(start, c.start) << "shape " << c.shape;
        EXPECT_EQ(end, c.end) << "shape " << c.shape;
        EXPECT_EQ(pc.video.cursorStart, c.firstLine) << "shape " << c.shape;
        EXPECT_EQ(pc.video.cursorEnd, c.lastLine) << "shape " << c.shape;
    }
    SetCursorShape(3);
    pc.console.Initialise();
    console::GotoXY(10, 10);
    console::WriteLn("text");
    bios::SetCursorPosition(3, 3);
    EXPECT_EQ(bios::DataArea(0x61), 0x20);
    SetVideoMode(0x0003);
    uint8_t start, end;
    bios::GetCursorShape(start, end);
    EXPECT_EQ(start, 0x06);
    EXPECT_EQ(end, 0x07);
    EXPECT_EQ(pc.video.cursorStart, 0x0D);
    EXPECT_EQ(pc.video.cursorEnd, 0x0E);
}

TEST_F(ScreenTest, RetraceWaitReturnsAtTheStartOfTheNextRetrace) {
    const int64_t period = pc.video.FramePeriodMicros();
    // In a retrace, just before one, mid-frame, at the last moment of a frame.
    for (int64_t offset : {int64_t{0}, int64_t{1}, period / 2, period - 1}) {
        const int64_t frame = pc.clock.Now() / period + 1;
        pc.clock.Advance(frame * period + offset - pc.clock.Now());
        WaitVerticalRetrace();
        EXPECT_EQ(pc.clock.Now(), (frame + 1) * period) << "from offset " << offset;
        EXPECT_TRUE(pc.video.InRetrace(pc.clock.Now()));
    }
}

TEST_F(ScreenTest, FadeToBlackTakesSixtyFromEveryComponentInOneHundredTwentyRetraces) {
    pc.dac.Set(1, {63, 63, 63});
    pc.dac.Set(2, {10, 0, 40});
    pc.dac.Set(255, {61, 60, 59});
    pc.dac.Set(0, {0, 1, 62});
    const int64_t period = pc.video.FramePeriodMicros();
    const int64_t start = pc.clock.Now();
    FadeToBlack();
    EXPECT_EQ(pc.dac.Get(1), (Rgb{3, 3, 3}));
    EXPECT_EQ(pc.dac.Get(2), (Rgb{0, 0, 0}));
    EXPECT_EQ(pc.dac.Get(255), (Rgb{1, 0, 0}));
    EXPECT_EQ(pc.dac.Get(0), (Rgb{0, 0, 2}));
    EXPECT_EQ(pc.clock.Now() - start, 120 * period);
}

TEST_F(ScreenTest, TextScreenStartsOnPageZero) {
    bios::SelectPage(2);
    InitialiseTextScreen();
    EXPECT_EQ(pc.video.activePage, 0);
    EXPECT_EQ(bios::DataArea(0x62), 0);
}

struct KeyboardTest : ::testing::Test {
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
};

TEST_F(KeyboardTest, WaitKeyConsumesTheKeyAndEveryOtherWaiting) {
    for (platform::Key key : {platform::Key{'a', 0x1E}, {0, 0x48}, {'\r', 0x1C}, {0, 0x3B}})
        pc.keyboard.Push(key);
    WaitKey(0);
    EXPECT_TRUE(pc.keyboard.Empty());
    EXPECT_FALSE(KeyWaiting());  // not even the scan code of an extended key
}

TEST_F(KeyboardTest, FlushKeyboardLeavesNothingAndReadRawKeyGivesBothBytes) {
    pc.keyboard.Push({0, 0x50});
    pc.keyboard.Push({'z', 0x2C});
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(pc.keyboard.Count(), 2u);  // a look takes nothing
    EXPECT_EQ(ReadRawKey(), 0);
    EXPECT_EQ(ReadRawKey(), 0x50);
    FlushKeyboard();
    EXPECT_FALSE(KeyWaiting());
    EXPECT_TRUE(pc.keyboard.Empty());
}

TEST(KeyboardWait, WaitKeyReturnsOnlyOnceAKeyCame) {
    HeadlessOptions options;
    options.keys = "x y";
    Machine pc(options);
    MachineScope scope(pc);
    WaitKey(0);
    EXPECT_TRUE(pc.keyboard.Empty());
    // A polled key comes after a while of looking: time has passed, one key was typed.
    EXPECT_GE(pc.clock.Now(), 100'000);
    WaitKey(0);
    EXPECT_TRUE(pc.keyboard.Empty());
    // Nobody types any more: the wait never ends by itself.
    EXPECT_THROW(WaitKey(0), platform::ScriptExhausted);
}

TEST_F(KeyboardTest, WaitKeyWithALimitEndsWhenTheTimeIsUp) {
    const int64_t start = pc.clock.Now();
    WaitKey(3);
    const int64_t waited = pc.clock.Now() - start;
    EXPECT_GE(waited, 2'900'000);
    EXPECT_LE(waited, 3'200'000);
}

}  // namespace
