#include "platform/dos/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/machine/machine.h"

namespace platform {
namespace {

using namespace std::string_view_literals;

// The text of one screen row, without its trailing blanks.
std::string RowText(const Machine& pc, int row, int page = 0) {
    std::string text;
    for (int column = 0; column < pc.video.info.columns; ++column)
        text.push_back(static_cast<char>(pc.video.GetCell(row, column, page).ch));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Every key of `keys` into the BIOS buffer; a 0 byte and the byte after it are one extended key.
void PushKeys(Machine& pc, std::string_view keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto ch = static_cast<uint8_t>(keys[i]);
        if (ch == 0 && i + 1 < keys.size()) {
            ASSERT_TRUE(pc.keyboard.Push({0, static_cast<uint8_t>(keys[++i])}));
        } else {
            ASSERT_TRUE(pc.keyboard.Push({ch, 0}));
        }
    }
}

struct ConsoleTest : ::testing::Test {
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};
    void SetUp() override { pc.console.Initialise(); }
    Cell At(int row, int column) const { return pc.video.GetCell(row, column); }
    std::pair<int, int> Cursor() const { return {console::WhereX(), console::WhereY()}; }
};

TEST_F(ConsoleTest, InitialiseLeavesGraphicsAndTakesTheColourUnderTheCursor) {
    bios::SetMode(vmode::kVga320x200);
    pc.console.Initialise();
    EXPECT_TRUE(pc.video.info.text);
    EXPECT_EQ(bios::GetMode(), vmode::kText80x25);
    EXPECT_EQ(pc.console.textAttr, 0x07);

    // In text mode the screen stays as it is; the blink bit is not taken.
    pc.video.PutCell(4, 9, {'x', 0x9E});
    bios::SetCursorPosition(4, 9);
    pc.console.textAttr = 0x01;
    pc.console.checkBreak = false;
    pc.console.Initialise();
    EXPECT_EQ(pc.console.textAttr, 0x1E);
    EXPECT_EQ(pc.console.startAttr, 0x1E);
    EXPECT_TRUE(pc.console.checkBreak);
    EXPECT_EQ(At(4, 9), (Cell{'x', 0x9E}));
}

TEST_F(ConsoleTest, ColoursSetForegroundBlinkAndBackgroundApart) {
    struct Case {
        uint8_t before;
        int foreground, background;  // -1: not set
        uint8_t after;
    };
    const Case cases[] = {
        {0x07, 14, -1, 0x0E}, {0x17, 4, -1, 0x14},  {0x07, 16 + 4, -1, 0x84}, {0x84, 2, -1, 0x02},
        {0x8E, -1, 1, 0x9E},  {0x0E, -1, 15, 0x7E}, {0x07, 15 + 16, 7, 0xFF},
    };
    for (const Case& c : cases) {
        console::SetTextAttr(c.before);
        if (c.foreground >= 0) console::TextColor(c.foreground);
        if (c.background >= 0) console::TextBackground(c.background);
        EXPECT_EQ(console::TextAttr(), c.after)
            << "from " << int{c.before} << " colour " << c.foreground << " back " << c.background;
    }
}

TEST_F(ConsoleTest, WritesAtTheCursorInTheAttributeAndWrapsPastColumnEighty) {
    console::SetTextAttr(0x1F);
    console::GotoXY(79, 3);
    console::Write("abc");
    EXPECT_EQ(At(2, 78), (Cell{'a', 0x1F}));
    EXPECT_EQ(At(2, 79), (Cell{'b', 0x1F}));
    EXPECT_EQ(At(3, 0), (Cell{'c', 0x1F}));
    EXPECT_EQ(Cursor(), std::make_pair(2, 4));
    uint8_t row, column;
    bios::GetCursorPosition(row, column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 1);

    // Positions off the screen are ignored.
    for (auto [x, y] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
        console::GotoXY(x, y);
        EXPECT_EQ(Cursor(), std::make_pair(2, 4)) << x << "," << y;
    }
    console::GotoXY(80, 25);
    EXPECT_EQ(Cursor(), std::make_pair(80, 25));
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursorAndBellBeeps) {
    console::GotoXY(1, 2);
    console::Write(
        "\x08"
        "ab\x08"
        "c\r"
        "d\n"
        "e\x01");
    EXPECT_EQ(RowText(pc, 1), "dc");
    EXPECT_EQ(RowText(pc, 2), " e\x01");  // LF keeps the column; other control bytes are drawn
    EXPECT_EQ(Cursor(), std::make_pair(4, 3));
    EXPECT_TRUE(pc.speaker.changes().empty());
    console::WriteChar(0x07);
    ASSERT_FALSE(pc.speaker.changes().empty());
    EXPECT_EQ(pc.speaker.changes().front().hertz, 800u);
    EXPECT_EQ(pc.speaker.hertz(), 0u);
    EXPECT_EQ(Cursor(), std::make_pair(4, 3));
}

TEST_F(ConsoleTest, LineEndAtTheBottomScrollsInTheCurrentAttribute) {
    console::GotoXY(1, 1);
    console::Write("top");
    console::SetTextAttr(0x4E);
    console::GotoXY(1, 25);
    console::WriteLn("bottom");
    EXPECT_EQ(RowText(pc, 0), "");
    EXPECT_EQ(RowText(pc, 23), "bottom");
    EXPECT_EQ(At(24, 0), (Cell{' ', 0x4E}));
    EXPECT_EQ(At(24, 79), (Cell{' ', 0x4E}));
    EXPECT_EQ(Cursor(), std::make_pair(1, 25));

    // The last cell of the screen scrolls at once.
    console::GotoXY(80, 25);
    console::Write("z");
    EXPECT_EQ(At(23, 79), (Cell{'z', 0x4E}));
    EXPECT_EQ(Cursor(), std::make_pair(1, 25));
}

TEST_F(ConsoleTest, ClearToEndOfLineAndClearScreenUseTheCurrentAttribute) {
    console::GotoXY(1, 3);
    console::Write("keep this part");
    console::GotoXY(6, 3);
    console::SetTextAttr(0x2A);
    console::ClrEol();
    EXPECT_EQ(RowText(pc, 2), "keep");
    EXPECT_EQ(At(2, 4), (Cell{' ', 0x07}));
    EXPECT_EQ(At(2, 5), (Cell{' ', 0x2A}));
    EXPECT_EQ(At(2, 79), (Cell{' ', 0x2A}));
    EXPECT_EQ(At(3, 5), (Cell{' ', 0x07}));
    EXPECT_EQ(Cursor(), std::make_pair(6, 3));

    console::SetTextAttr(0x1E);
    console::ClrScr();
    EXPECT_EQ(Cursor(), std::make_pair(1, 1));
    for (int row : {0, 12, 24})
        for (int column : {0, 79}) EXPECT_EQ(At(row, column), (Cell{' ', 0x1E}));
}

TEST_F(ConsoleTest, FiftyRowScreenScrollsAtRowFifty) {
    bios::LoadFont8x8();
    console::GotoXY(1, 50);
    EXPECT_EQ(Cursor(), std::make_pair(1, 50));
    console::WriteLn("last");
    EXPECT_EQ(RowText(pc, 48), "last");
    EXPECT_EQ(Cursor(), std::make_pair(1, 50));
}

TEST_F(ConsoleTest, GraphicsModeDrawsGlyphsAndTheActivePageIsWritten) {
    bios::SetMode(vmode::kEga640x200);
    console::SetTextAttr(0x1E);
    console::GotoXY(1, 1);
    console::Write("\xDB");  // full block: every dot in the foreground colour
    EXPECT_EQ(pc.video.pixels[0], 0x0E);
    EXPECT_EQ(pc.video.pixels[3 * 640 + 7], 0x0E);
    EXPECT_EQ(pc.video.pixels[8], 0x00);  // the next cell is untouched
    EXPECT_EQ(Cursor(), std::make_pair(2, 1));
    console::GotoXY(1, 25);
    console::WriteLn();
    EXPECT_EQ(pc.video.pixels[23 * 8 * 640], 0x00);  // scrolled: the bottom row is background
    EXPECT_EQ(pc.video.pixels[24 * 8 * 640], 0x01);

    bios::SetMode(vmode::kText80x25);
    bios::SelectPage(1);
    console::GotoXY(3, 2);
    console::Write("p1");
    EXPECT_EQ(pc.video.GetCell(1, 2, 1).ch, 'p');
    EXPECT_EQ(RowText(pc, 1, 0), "");
}

TEST(ConsoleRedirected, WritesStillGoToTheScreen) {
    HeadlessOptions options;
    options.stdoutRedirected = options.stdinRedirected = true;
    Machine pc(options);
    MachineScope scope(pc);
    pc.console.Initialise();
    console::WriteLn("on screen");
    EXPECT_EQ(RowText(pc, 0), "on screen");
}

TEST_F(ConsoleTest, ReadKeyGivesExtendedKeysAsZeroThenTheScanCode) {
    PushKeys(pc,
             "a\0\x48"
             "b"sv);
    EXPECT_TRUE(console::KeyPressed());
    EXPECT_EQ(console::ReadKey(), 'a');
    EXPECT_EQ(console::ReadKey(), 0);
    EXPECT_TRUE(console::KeyPressed());  // the scan code still waits
    EXPECT_EQ(pc.keyboard.Count(), 1u);
    EXPECT_EQ(console::ReadKey(), 0x48);
    EXPECT_EQ(console::ReadKey(), 'b');
    EXPECT_FALSE(console::KeyPressed());
    EXPECT_EQ(RowText(pc, 0), "");  // no echo
}

TEST_F(ConsoleTest, KeyPressedLooksWithoutTaking) {
    PushKeys(pc, "q");
    EXPECT_TRUE(console::KeyPressed());
    EXPECT_TRUE(console::KeyPressed());
    EXPECT_EQ(pc.keyboard.Count(), 1u);
}

TEST_F(ConsoleTest, LineInputEditingKeys) {
    struct Case {
        const char* name;
        std::string_view previous;  // the line read before
        std::string_view keys;      // up to Enter
        std::string_view answer;
        std::string_view echo;  // what row 5 shows afterwards
    };
    const Case cases[] = {
        {"plain", "", "abc\r"sv, "abc", "abc"},
        {"Enter alone", "", "\r"sv, "", ""},
        {"Backspace", "",
         "abc\x08"
         "d\r"sv,
         "abd", "abd"},
        {"Ctrl-S", "",
         "abc\x13\x13"
         "x\r"sv,
         "ax", "ax"},
        {"Backspace on nothing", "",
         "\x08\x08"
         "a\r"sv,
         "a", "a"},
        {"Esc", "",
         "abc\x1b"
         "x\r"sv,
         "x", "x"},
        {"Ctrl-A", "", "abc\x01\r"sv, "", ""},
        {"Ctrl-F", "hello", "HE\x06\r"sv, "HEllo", "HEllo"},
        {"Ctrl-F at the end", "hi", "abc\x06\r"sv, "abc", "abc"},
        {"Ctrl-D", "hello", "H\x04\x04\r"sv, "Hel", "Hel"},
        {"ignored keys", "",
         "a\x1a\t\x02\x0a\x1f\0\x4b\0\x3b"
         "b\r"sv,
         "ab", "ab"},
        {"above 127", "", "\xe1\xff\x80\r"sv, "\xe1\xff\x80", "\xe1\xff\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console::ClrScr();
        pc.keyboard.Clear();
        pc.console.previousLine = c.previous;
        PushKeys(pc, c.keys);
        console::GotoXY(1, 5);
        EXPECT_EQ(console::ReadLine(), c.answer);
        EXPECT_EQ(RowText(pc, 4), c.echo);
        EXPECT_EQ(Cursor(), std::make_pair(1, 6));
        EXPECT_TRUE(pc.keyboard.Empty());
        EXPECT_EQ(pc.console.previousLine, c.answer);
    }
}

TEST_F(ConsoleTest, LineInputEchoesInTheCurrentColour) {
    console::SetTextAttr(0x08);
    PushKeys(pc, "ok\r");
    console::GotoXY(10, 2);
    EXPECT_EQ(console::ReadLine(), "ok");
    EXPECT_EQ(At(1, 9), (Cell{'o', 0x08}));
    EXPECT_EQ(At(1, 10), (Cell{'k', 0x08}));
}

// A machine whose key script types as the program reads: more keys than the buffer holds.
struct Typist {
    explicit Typist(const std::string& script) : pc(Options(script)), scope(pc) {
        pc.console.Initialise();
    }
    static HeadlessOptions Options(const std::string& script) {
        HeadlessOptions options;
        options.keys = script;
        return options;
    }
    Machine pc;
    MachineScope scope;
};

TEST(ConsoleLineInput, AnswerAfterErasingAcrossTheWrap) {
    Typist typist(
        "\"ABCDEFGHIJKLMNO\" Backspace Backspace Backspace Backspace Backspace "
        "Backspace \"xy\" Enter");
    Machine& pc = typist.pc;
    console::GotoXY(71, 25);
    EXPECT_EQ(console::ReadLine(), "ABCDEFGHIxy");
    // The answer goes on at the start of the second row; Enter scrolls once more.
    EXPECT_EQ(RowText(pc, 22).substr(70), "ABCDEFGHIJ");
    EXPECT_EQ(RowText(pc, 23), "xy");
    EXPECT_EQ(RowText(pc, 24), "");
    EXPECT_EQ(console::WhereX(), 1);
    EXPECT_EQ(console::WhereY(), 25);
}

TEST(ConsoleLineInput, KeepsAtMost126Characters) {
    std::string typed;
    for (int i = 0; i < 130; ++i) typed.push_back(static_cast<char>('a' + i % 26));
    Typist typist("\"" + typed + "\" Enter");
    Machine& pc = typist.pc;
    EXPECT_EQ(console::ReadLine(), typed.substr(0, 126));
    EXPECT_EQ(RowText(pc, 0), typed.substr(0, 80));
    EXPECT_EQ(RowText(pc, 1), typed.substr(80, 46));
    EXPECT_EQ(console::WhereY(), 3);
    EXPECT_EQ(console::WhereX(), 1);
}

TEST_F(ConsoleTest, UserBreakAtAReadOrAWriteEndsWith255) {
    const Key ctrlC{0x03, 0x2E};
    struct Case {
        const char* name;
        std::function<void()> setUp, act;
        std::string_view row3, row4;  // rows 3 and 4 afterwards
    };
    const Case cases[] = {
        {"Ctrl-C at a key read",
         [&] {
             pc.keyboard.Push(ctrlC), pc.keyboard.Push({'x', 0x2D});
         },
         [] { console::ReadKey(); }, "^C", ""},
        {"Ctrl-C at line input", [&] { PushKeys(pc, "ab"), pc.keyboard.Push(ctrlC); },
         [] { console::ReadLine(); }, "ab^C", ""},
        {"Ctrl-Break at a key read", [&] { pc.keyboard.PressBreak(); }, [] { console::ReadKey(); },
         "^C", ""},
        {"Ctrl-Break at a write", [&] { pc.keyboard.PressBreak(); }, [] { console::Write("hi"); },
         "hi^C", ""},
        {"Ctrl-C at a line write", [&] { pc.keyboard.Push(ctrlC); }, [] { console::WriteLn("hi"); },
         "hi", "^C"},
        {"Ctrl-C behind a key", [&] { PushKeys(pc, "a"), pc.keyboard.Push(ctrlC); },
         [] {
             console::Write("x");
             EXPECT_EQ(console::ReadKey(), 'a');
             console::ReadKey();
         },
         "x^C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console::ClrScr();
        console::GotoXY(1, 3);
        c.setUp();
        try {
            c.act();
            ADD_FAILURE() << "no user break";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code(), 255);
        }
        EXPECT_EQ(RowText(pc, 2), c.row3);
        EXPECT_EQ(RowText(pc, 3), c.row4);
        EXPECT_EQ(console::WhereX(), 1);
        EXPECT_EQ(console::WhereY(), c.row4.empty() ? 4 : 5);
        EXPECT_TRUE(pc.keyboard.Empty());
        EXPECT_FALSE(pc.keyboard.BreakPending());
        EXPECT_FALSE(console::BreakWaiting());
    }
}

TEST_F(ConsoleTest, BreakCheckingOffLetsCtrlCThroughAsAKey) {
    pc.console.checkBreak = false;
    pc.keyboard.Push({0x03, 0x2E});
    console::Write("no break");
    EXPECT_TRUE(console::BreakWaiting());
    EXPECT_EQ(console::ReadKey(), 0x03);
    pc.keyboard.PressBreak();
    console::WriteLn("still none");
    EXPECT_EQ(RowText(pc, 0), "no breakstill none");
}

TEST(ConsoleBreak, ArrivingWhileLineInputWaits) {
    Typist typist("\"ab\" CtrlBreak");
    Machine& pc = typist.pc;
    try {
        console::ReadLine();
        ADD_FAILURE() << "no user break";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.code(), 255);
    }
    EXPECT_EQ(RowText(pc, 0), "ab^C");
    EXPECT_EQ(console::WhereY(), 2);
    EXPECT_TRUE(pc.keyboard.Empty());
}

}  // namespace
}  // namespace platform
