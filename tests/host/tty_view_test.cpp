// A text screen in a terminal smaller than it: which part is shown, where the marks go, how the
// window follows what the program writes; then the terminal front end as a whole, on a terminal
// the test supplies and the virtual clock.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/host/end_signals.h"
#include "platform/host/tty/screen_cells.h"
#include "platform/host/tty/tty_host.h"
#include "platform/host/tty/viewport.h"
#include "platform/machine/machine.h"
#include "tests/host/terminal_model.h"

namespace platform::tty {
namespace {

TEST(FollowAxis, MovesAsLittleAsItTakes) {
    struct {
        const char* name;
        int start, shown, total, first, last, cursor;
        bool preferEnd;
        int expected;
    } cases[] = {
        {"everything fits", 0, 25, 25, 24, 24, 24, true, 0},
        {"nothing written, no cursor: stays", 1, 24, 25, -1, -1, -1, true, 1},
        {"a row below comes into view", 0, 24, 25, 24, 24, -1, true, 1},
        {"a row above comes into view", 1, 24, 25, 0, 0, -1, true, 0},
        {"written inside the window: stays", 1, 24, 25, 5, 10, -1, true, 1},
        {"too many rows: the last ones", 0, 20, 25, 0, 24, -1, true, 5},
        {"too many columns: the first ones", 20, 60, 80, 0, 79, -1, false, 0},
        {"the cursor comes into view last", 0, 20, 25, 0, 24, 2, true, 2},
        {"the cursor alone", 0, 20, 25, -1, -1, 22, true, 3},
        {"a start past the end is pulled back", 10, 20, 25, -1, -1, -1, true, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FollowAxis(c.start, c.shown, c.total, c.first, c.last, c.cursor, c.preferEnd),
                  c.expected)
            << c.name;
}

TEST(Written, TheCellsThatChangedOrAreNotBlankOnAFreshScreen) {
    std::vector<uint8_t> before(2 * 4 * 10), after;
    for (size_t i = 0; i < before.size(); i += 2) {
        before[i] = ' ';
        before[i + 1] = 0x07;
    }
    after = before;
    EXPECT_TRUE(Written(before, after, 10).empty());
    after[2 * (1 * 10 + 7)] = 'x';       // row 1, column 7: the character
    after[2 * (3 * 10 + 2) + 1] = 0x1F;  // row 3, column 2: the colour only
    const WrittenArea area = Written(before, after, 10);
    EXPECT_EQ(area.firstRow, 1);
    EXPECT_EQ(area.lastRow, 3);
    EXPECT_EQ(area.firstColumn, 2);
    EXPECT_EQ(area.lastColumn, 7);
    const WrittenArea fresh = Written({}, after, 10);
    EXPECT_EQ(fresh.firstRow, 1);
    EXPECT_EQ(fresh.lastColumn, 7);
}

// Marks as (row, column, mark).
using MarkList = std::vector<std::tuple<int, int, char32_t>>;

class ViewportTest : public testing::Test {
  protected:
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
    Viewport view;

    // The screen the probe program shows: text on the top rows, the cursor below it.
    void SetUp() override {
        Put(0, 0, "Hello");
        Put(4, 0, "Custom");
        bios::SetCursorPosition(6, 4);
    }
    void Put(int row, int column, std::string_view text, uint8_t attr = 0x07) {
        for (char c : text) pc.video.PutCell(row, column++, {static_cast<uint8_t>(c), attr});
    }
    TermScreen Look(int rows, int columns) {
        const TermScreen screen = TextCells(pc);
        const std::span<const uint8_t> page(pc.video.textMemory.data(), 80 * 25 * 2);
        view.Follow(page, screen, 3 << 8, rows, columns);
        return view.Show(screen);
    }
    static std::u32string Text(const TermScreen& screen, int row, int column, int count) {
        std::u32string text;
        for (int c = column; c < column + count; ++c) text += screen.at(row, c).ch;
        return text;
    }
    // Every mark of `screen`, in reading order.
    static MarkList Marks(const TermScreen& screen) {
        MarkList marks;
        for (int r = 0; r < screen.rows; ++r)
            for (int c = 0; c < screen.columns; ++c) {
                const char32_t ch = screen.at(r, c).ch;
                if (ch == kMarkAbove || ch == kMarkBelow || ch == kMarkLeft || ch == kMarkRight)
                    marks.emplace_back(r, c, ch);
            }
        return marks;
    }
};

TEST_F(ViewportTest, ATerminalSmallerThanTheScreenShowsAWindowMarkedWhereMoreIsHidden) {
    struct {
        int rows, columns;
        MarkList marks;
    } cases[] = {
        {24, 80, {{23, 79, kMarkBelow}}},
        {20, 80, {{19, 79, kMarkBelow}}},
        {25, 60, {{24, 59, kMarkRight}}},
        {20, 60, {{18, 59, kMarkRight}, {19, 59, kMarkBelow}}},
        {12, 40, {{10, 39, kMarkRight}, {11, 39, kMarkBelow}}},
        {25, 80, {}},
        {30, 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        view = Viewport{};
        const TermScreen shown = Look(c.rows, c.columns);
        EXPECT_EQ(shown.rows, std::min(c.rows, 25));
        EXPECT_EQ(shown.columns, std::min(c.columns, 80));
        EXPECT_EQ(Text(shown, 0, 0, 5), U"Hello");
        EXPECT_EQ(Marks(shown), c.marks);
        EXPECT_TRUE(shown.cursorVisible);
        EXPECT_EQ(shown.cursorRow, 6);
        EXPECT_EQ(shown.cursorColumn, 4);
    }
}

TEST_F(ViewportTest, FollowsTheCursorAsTheProgramWritesLowerRows) {
    Look(24, 80);
    for (int line = 8; line <= 25; ++line) {
        console::Write("\r\nLine " + std::to_string(line));
        const TermScreen shown = Look(24, 80);
        ASSERT_TRUE(shown.cursorVisible) << "line " << line;
        EXPECT_EQ(Text(shown, shown.cursorRow, 0, 5), U"Line ") << "line " << line;
    }
    TermScreen shown = Look(24, 80);
    EXPECT_EQ(view.top(), 1);
    EXPECT_EQ(Text(shown, 23, 0, 7), U"Line 25");
    EXPECT_EQ(Text(shown, 3, 0, 6), U"Custom");
    EXPECT_EQ(Marks(shown), (MarkList{{0, 79, kMarkAbove}}));

    // What the program writes where the cursor is not comes into sight too: a status bar on
    // the top row, then on the bottom row.
    Put(0, 0, "Status", 0x70);
    EXPECT_EQ(Text(Look(24, 80), 0, 0, 6), U"Status");
    EXPECT_EQ(view.top(), 0);
    Put(24, 60, "Bottom bar", 0x70);
    EXPECT_EQ(Text(Look(24, 80), 23, 60, 10), U"Bottom bar");
    // Colours that change (a fade) move nothing.
    pc.dac.Set(0x07, {10, 10, 10});
    Look(24, 80);
    EXPECT_EQ(view.top(), 1);
}

TEST_F(ViewportTest, FollowsTheCursorAcrossInANarrowTerminal) {
    Look(25, 60);
    bios::SetCursorPosition(3, 66);
    console::Write("typed");
    TermScreen shown = Look(25, 60);
    EXPECT_EQ(view.left(), 71 - 59);
    EXPECT_EQ(Text(shown, 3, 66 - view.left(), 5), U"typed");
    EXPECT_EQ(shown.cursorColumn, 59);
    EXPECT_EQ(Marks(shown), (MarkList{{24, 0, kMarkLeft}, {24, 59, kMarkRight}}));
    // A whole screen written at once shows from the start of its lines.
    for (int r = 0; r < 25; ++r) Put(r, 0, std::string(80, '#'));
    bios::SetCursorPosition(0, 0);
    Look(25, 60);
    EXPECT_EQ(view.left(), 0);
}

TEST_F(ViewportTest, AResizeKeepsTheCursorInSightAndALargeEnoughTerminalShowsAll) {
    bios::SetCursorPosition(24, 10);
    Look(24, 80);
    EXPECT_EQ(view.top(), 1);
    const TermScreen whole = Look(25, 80);
    const TermScreen screen = TextCells(pc);
    EXPECT_EQ(whole.cells, screen.cells);
    EXPECT_EQ(whole.cursorRow, 24);
    const TermScreen small = Look(20, 80);
    EXPECT_EQ(view.top(), 5);
    EXPECT_EQ(small.cursorRow, 19);
}

// A terminal of the test's own: what the front end writes is kept, the size is the test's.
struct FakeTerminalState {
    std::string written;
    int columns = 80, rows = 24;
    bool resized = false;
    std::vector<int64_t> waits;  // how long the front end asked to wait for input, one a call
};

class FakeTerminal final : public TerminalPort {
  public:
    explicit FakeTerminal(FakeTerminalState& state) : state_(state) {}
    bool Write(std::string_view bytes) override {
        state_.written += bytes;
        return true;
    }
    bool Read(std::string&) override { return true; }
    bool WaitReadable(int64_t micros) override {
        state_.waits.push_back(micros);
        return false;
    }
    bool Size(int& columns, int& rows) const override {
        columns = state_.columns;
        rows = state_.rows;
        return true;
    }
    void SetEmergencyFarewell(std::string_view) override {}
    bool TakeResized() override { return std::exchange(state_.resized, false); }
    bool TakeContinued() override { return false; }
    void HandBack(std::string_view farewell) override { state_.written += farewell; }
    void TakeAgain() override {}
    void Release(std::string_view farewell) override { state_.written += farewell; }

  private:
    FakeTerminalState& state_;
};

class TtyHostOnAFakeTerminal : public testing::Test {
  protected:
    FakeTerminalState terminal;  // outlives the machine, whose front end writes to it last
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
    TerminalModel model{24, 80};
    size_t fed = 0;

    void SetUp() override {
        pc.host = MakeTtyHost(std::make_unique<FakeTerminal>(terminal), ColourDepth::TrueColour);
    }
    // Program time passes a retrace at a time; the model terminal takes what was written.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) pc.WaitMicros(pc.video.FramePeriodMicros());
        model.Feed(terminal.written.substr(fed));
        fed = terminal.written.size();
    }
    void Resize(int columns, int rows) {
        terminal.columns = columns;
        terminal.rows = rows;
        terminal.resized = true;
        model.Resize(rows, columns);
    }
    std::u32string ModelText(int row, int column, int count) const {
        return model.Row(row).substr(static_cast<size_t>(column), static_cast<size_t>(count));
    }
};

TEST_F(TtyHostOnAFakeTerminal, WritesNothingWhileNothingChangesAndOnlyWhatChangedAfter) {
    console::Write("Hello");
    Frames(2);
    ASSERT_EQ(ModelText(0, 0, 5), U"Hello");
    const size_t drawn = terminal.written.size();
    Frames(70 * 60);  // a minute of program time
    EXPECT_EQ(terminal.written.size(), drawn) << "bytes written to an unchanged screen";

    // Straight into video memory and the BIOS cursor, with no BIOS call to say so.
    vram::Text()[0] = 'J';
    pc.video.cursor[pc.video.activePage] = {10, 12};
    Frames(1);
    EXPECT_EQ(ModelText(0, 0, 5), U"Jello");
    EXPECT_EQ(model.cursorRow(), 10);
    EXPECT_EQ(model.cursorColumn(), 12);
    EXPECT_LT(terminal.written.size() - drawn, 100u) << "one cell and the cursor";
}

TEST_F(TtyHostOnAFakeTerminal, ShowsAWindowAtEightyByTwentyFourAndAllOnceItIsLarger) {
    console::Write("Hello");
    bios::SetCursorPosition(6, 0);
    Frames(1);
    EXPECT_EQ(ModelText(0, 0, 5), U"Hello");
    EXPECT_EQ(model.at(23, 79), kMarkBelow);
    for (int line = 8; line <= 25; ++line) console::Write("\r\nLine " + std::to_string(line));
    Frames(1);
    EXPECT_EQ(ModelText(23, 0, 7), U"Line 25");
    EXPECT_EQ(model.at(0, 79), kMarkAbove);
    EXPECT_EQ(model.at(23, 79), U' ');
    EXPECT_EQ(model.cursorRow(), 23);

    Resize(80, 25);
    Frames(1);
    EXPECT_EQ(ModelText(0, 0, 5), U"Hello");
    EXPECT_EQ(ModelText(24, 0, 7), U"Line 25");
    EXPECT_EQ(model.at(0, 79), U' ');
    EXPECT_EQ(model.at(24, 79), U' ');
    EXPECT_EQ(model.cursorRow(), 24);

    Resize(30, 10);
    Frames(1);
    EXPECT_EQ(ModelText(0, 0, 30), U"Please make the terminal at   ");
    EXPECT_EQ(ModelText(1, 0, 30), U"least 40x12, 80x25 for the    ");
    Resize(80, 24);
    Frames(1);
    EXPECT_EQ(ModelText(23, 0, 7), U"Line 25");
}

// A program waiting for time to pass sleeps on with a key in the buffer, as long as it asked; a
// read waiting for input does not wait at all then.
TEST_F(TtyHostOnAFakeTerminal, ASleepGoesOnWithAKeyWaitingAndAWaitForInputDoesNot) {
    Frames(1);  // what there is, shown
    pc.keyboard.Push({'k', 0x25});
    terminal.waits.clear();
    pc.host->Sleep(pc, 5'000'000);
    ASSERT_EQ(terminal.waits.size(), 1u);
    EXPECT_EQ(terminal.waits[0], 5'000'000);
    pc.host->WaitForInput(pc, 5'000'000);
    EXPECT_EQ(terminal.waits.size(), 1u);
}

// An ending signal while the program sleeps: the sleep ends when the program's grace to take the
// break is over, so that it can be ended then, however long the program meant to wait.
TEST_F(TtyHostOnAFakeTerminal, AnEndingSignalsGraceBoundsASleep) {
    Frames(1);
    EndSignals signals;
    raise(SIGTERM);
    pc.host->Pump(pc);
    ASSERT_TRUE(pc.keyboard.BreakPending());
    terminal.waits.clear();
    pc.host->Sleep(pc, 60'000'000);
    ASSERT_EQ(terminal.waits.size(), 1u);
    EXPECT_GT(terminal.waits[0], 0);
    EXPECT_LE(terminal.waits[0], 3'000'000);
}

// The last screen stays in the terminal as the program left it, no mark on it, with the shell's
// prompt below the rows it used: the intro's credits at 80x24.
TEST_F(TtyHostOnAFakeTerminal, TheLastScreenStaysWithoutMarksAndThePromptBelowIt) {
    Frames(1);
    bios::SetMode(vmode::kVga320x200);
    Frames(1);
    bios::SetMode(vmode::kText80x25);
    for (int line = 1; line <= 6; ++line) console::WriteLn("Credits line " + std::to_string(line));
    pc.Finish();
    model.Feed(terminal.written.substr(fed));
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(ModelText(row, 0, 14), U"Credits line " + std::u32string(1, U'1' + row));
    for (int row = 6; row < 24; ++row) EXPECT_EQ(model.Row(row), std::u32string(80, U' '));
    EXPECT_EQ(model.cursorRow(), 7) << "below the row the program's cursor is on";
    EXPECT_EQ(model.cursorColumn(), 0);
    EXPECT_TRUE(model.cursorShown());
}

}  // namespace
}  // namespace platform::tty
