/*
 * Feeds strings to the ANSI console driver one byte at a time and checks what they leave on a
 * headless machine: cells, pixels, cursor, keyboard queue, speaker and video mode. The
 * table-driven test gives every case a machine of its own, while a fixture keeps one machine for
 * the whole test, so attribute, cursor and a half-read sequence carry over from one Send to the
 * next. Sequences, table and helpers count rows and columns from 1; video memory and the BIOS
 * calls count from 0, which is why the helpers subtract or add one. The graphics tests compare
 * pixels with the 8x8 font, and the last test reads the screen dump of a whole program run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/display/font.h"
#include "platform/dos/ansi.h"
#include "platform/machine/machine.h"
#include "tests/common/scratch_dir.h"

namespace platform {

// Cells in failure messages as character and attribute.
void PrintTo(const Cell& cell, std::ostream* out) {
    // The longest result, such as {DBh '.', 07h}, takes 14 characters and the terminating zero.
    // Bytes outside 20h to 7Eh show as a dot, so that control codes do not reach the test log.
    char text[24];
    std::snprintf(text, sizeof text, "{%02Xh '%c', %02Xh}", cell.ch,
                  cell.ch >= 0x20 && cell.ch < 0x7F ? cell.ch : '.', cell.attr);
    *out << text;
}

namespace {

// No machine is passed along: the bytes go to the one in scope, so a machine must be active first.
// The loop variable is unsigned so that DBh arrives as 219 and not as a negative char, and it runs
// by the string's length, so a zero byte is sent too.
void Send(const std::string& bytes) {
    for (unsigned char byte : bytes) dos::FastConsoleOutput(byte);
}

// With times at 0 or below the result is empty.
std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// The order of the members matters: pc must exist before scope is built on it, and scope is
// destroyed first.
struct AnsiDriverTest : ::testing::Test {
    Machine pc{HeadlessOptions{}};
    MachineScope scope{pc};

    // Rows and columns from 1, as the sequences count them.
    Cell At(int row, int column) const { return pc.video.GetCell(row - 1, column - 1); }
    // Follows the active page, so after a page change it reports that page's cursor and not page
    // 0's.
    std::pair<int, int> Cursor() const {
        const auto& cursor = pc.video.cursor[pc.video.activePage];
        return {cursor.row + 1, cursor.column + 1};
    }
};

// Row and column count from 1, as in the sequences.
struct CellIs {
    int row, column;
    uint8_t ch, attr;
};

// Only the cells listed are compared; an empty list checks the cursor alone.
struct DriverCase {
    const char* what;
    std::string input;
    int row, column;  // the cursor afterwards, from 1
    std::vector<CellIs> cells;
};

// Expected attributes hold the foreground in bits 0 to 2, bright in bit 3, the background in bits
// 4 to 6 and blink in bit 7. ANSI numbers have red as 1 and blue as 4, the attribute the other way
// round, so 33 gives 6 and 44 gives 1: "44;5;33" is 10h + 80h + 06h = 96h. Parameter 7 keeps only
// bits 7 and 3 and sets 70h: "1;31;44;7" goes 0Fh, 0Ch, 1Ch, 78h. In the case of the 17th
// parameter, fifteen zeros and the 1 fill sixteen places, so 31 is dropped and the result is 0Fh,
// not 0Ch.
const std::vector<DriverCase> kCases = {
    // Characters and attributes.
    {"text in 07h", "AB", 1, 3, {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}},
    {"control bytes other than the five are glyphs",
     "\x01\x1A",
     1,
     3,
     {{1, 1, 0x01, 0x07}, {1, 2, 0x1A, 0x07}}},
    {"bright red", "\x1b[1;31mX", 1, 2, {{1, 1, 'X', 0x0C}}},
    {"bold kept across a colour change",
     "\x1b[1;31m\x1b[32mX\x1b[44mY",
     1,
     3,
     {{1, 1, 'X', 0x0A}, {1, 2, 'Y', 0x1A}}},
    {"0 ends bold", "\x1b[1;33m\x1b[0;33mX", 1, 2, {{1, 1, 'X', 0x06}}},
    {"empty m is 0", "\x1b[1;5;46m\x1b[mX", 1, 2, {{1, 1, 'X', 0x07}}},
    {"blink, any order", "\x1b[44;5;33mX", 1, 2, {{1, 1, 'X', 0x96}}},
    {"every ANSI colour in IBM order",
     "\x1b[30m0\x1b[31m1\x1b[32m2\x1b[33m3\x1b[34m4\x1b[35m5\x1b[36m6\x1b[37m7",
     1,
     9,
     {{1, 1, '0', 0x00},
      {1, 2, '1', 0x04},
      {1, 3, '2', 0x02},
      {1, 4, '3', 0x06},
      {1, 5, '4', 0x01},
      {1, 6, '5', 0x05},
      {1, 7, '6', 0x03},
      {1, 8, '7', 0x07}}},
    {"backgrounds in IBM order",
     "\x1b[41mA\x1b[46mB\x1b[40mC",
     1,
     4,
     {{1, 1, 'A', 0x47}, {1, 2, 'B', 0x37}, {1, 3, 'C', 0x07}}},
    // SGR: one AND and OR on the attribute per parameter, no reverse or concealed state.
    {"7 is black on white, bright kept", "\x1b[1;31;44;7mX", 1, 2, {{1, 1, 'X', 0x78}}},
    {"7 of the default", "\x1b[7mX", 1, 2, {{1, 1, 'X', 0x70}}},
    {"7 then a background", "\x1b[7;44mX", 1, 2, {{1, 1, 'X', 0x10}}},
    {"7 after colours", "\x1b[34;47;7mX", 1, 2, {{1, 1, 'X', 0x70}}},
    {"7 keeps blink and bright", "\x1b[5;1;7mX", 1, 2, {{1, 1, 'X', 0xF8}}},
    {"a foreground after 7", "\x1b[7m\x1b[32mX", 1, 2, {{1, 1, 'X', 0x72}}},
    {"8 is black on black, bright kept", "\x1b[1;34;42;8mX", 1, 2, {{1, 1, 'X', 0x08}}},
    {"8 then a foreground shows", "\x1b[8;37mX", 1, 2, {{1, 1, 'X', 0x07}}},
    {"7 then 8", "\x1b[7;8mX", 1, 2, {{1, 1, 'X', 0x00}}},
    {"4 is a blue foreground", "\x1b[4mX", 1, 2, {{1, 1, 'X', 0x01}}},
    {"4 keeps bright and the background", "\x1b[1;44;4mX", 1, 2, {{1, 1, 'X', 0x19}}},
    {"other values change nothing",
     "\x1b[1;36;41m\x1b[2;3;6;9;22;38;39;48;49;90;100mX",
     1,
     2,
     {{1, 1, 'X', 0x4B}}},
    {"the 17th parameter is not carried out",
     "\x1b[" + Repeat("0;", 15) + "1;31mX",
     1,
     2,
     {{1, 1, 'X', 0x0F}}},

    // Cursor moves.
    {"H row;column", "\x1b[10;20H", 10, 20, {}},
    {"H home", "\x1b[5;5H\x1b[H", 1, 1, {}},
    {"H row only", "\x1b[5H", 5, 1, {}},
    {"f column only", "\x1b[;7f", 1, 7, {}},
    {"H zeros are 1", "\x1b[5;5H\x1b[0;0H", 1, 1, {}},
    {"H column past the last is the last", "\x1b[25;999H", 25, 80, {}},
    {"H row past the last leaves the cursor", "\x1b[5;6H\x1b[26;1H", 5, 6, {}},
    {"f row past the last leaves the cursor", "\x1b[7;7f\x1b[99f", 7, 7, {}},
    {"H huge row leaves the cursor", "\x1b[3;4H\x1b[99999999;99999999H", 3, 4, {}},
    {"H with = and ? among the parameters", "\x1b[?5;=6H", 5, 6, {}},
    {"B with a ? prefix", "\x1b[?3B", 4, 1, {}},
    {"H with a > prefix is not ours", "\x1b[2;2H\x1b[>9;9H", 2, 2, {}},
    {"C clamps a huge count", "\x1b[99999999C", 1, 80, {}},
    {"A by a count", "\x1b[10;10H\x1b[3A", 7, 10, {}},
    {"A stops at the top", "\x1b[2;3H\x1b[9A", 1, 3, {}},
    {"B with 0 moves one", "\x1b[10;10H\x1b[0B", 11, 10, {}},
    {"B stops at the bottom without scrolling", "X\x1b[99B", 25, 2, {{1, 1, 'X', 0x07}}},
    {"C stops at the right edge without wrapping", "\x1b[3;70H\x1b[20C", 3, 80, {}},
    {"D without a count", "\x1b[10;10H\x1b[D", 10, 9, {}},
    {"255D goes to column 1", "\x1b[4;60H\x1b[255D", 4, 1, {}},
    {"save and restore", "\x1b[5;6H\x1b[s\x1b[20;20H\x1b[u", 5, 6, {}},
    {"save/restore joint across CR LF", "ab\x1b[s\r\n\x1b[ucd", 1, 5, {{1, 3, 'c', 0x07}}},
    {"up/forward joint across CR LF",
     "\x1b[2;1Habc\x1b[A\r\n\x1b[3Cd",
     2,
     5,
     {{2, 4, 'd', 0x07}, {3, 1, ' ', 0x07}}},

    // Line ends, wrapping, scrolling.
    {"CR LF", "ab\r\ncd", 2, 3, {{2, 1, 'c', 0x07}}},
    {"LF keeps the column", "ab\nc", 2, 4, {{2, 3, 'c', 0x07}}},
    {"BS moves left without erasing and stops at column 1",
     "ab\b\b\bX",
     1,
     2,
     {{1, 1, 'X', 0x07}, {1, 2, 'b', 0x07}}},
    {"TAB in a line of text is its glyph",
     "a\tb\tc",
     1,
     6,
     {{1, 1, 'a', 0x07},
      {1, 2, 0x09, 0x07},
      {1, 3, 'b', 0x07},
      {1, 4, 0x09, 0x07},
      {1, 6, ' ', 0x07}}},
    {"TAB in the attribute", "\x1b[1;33;44m\t", 1, 2, {{1, 1, 0x09, 0x1E}}},
    {"TAB in the last column wraps as a character",
     "\x1b[1;80H\tX",
     2,
     2,
     {{1, 80, 0x09, 0x07}, {2, 1, 'X', 0x07}}},
    {"past column 80 at once to the next row", Repeat("a", 80), 2, 1, {{1, 80, 'a', 0x07}}},
    {"wrap continues on the next row", Repeat("a", 80) + "b", 2, 2, {{2, 1, 'b', 0x07}}},
    {"wrap off keeps the cursor on column 80",
     "\x1b[=7l" + Repeat("a", 85) + "b",
     1,
     80,
     {{1, 79, 'a', 0x07}, {1, 80, 'b', 0x07}, {2, 1, ' ', 0x07}}},
    {"wrap off and on without a prefix",
     "\x1b[7l" + Repeat("a", 81) + "\x1b[7hb",
     2,
     1,
     {{1, 80, 'b', 0x07}}},
    {"wrap off with ?, then on again",
     "\x1b[?7l" + Repeat("a", 81) + "\x1b[?7hb",
     2,
     1,
     {{1, 80, 'b', 0x07}}},
    {"the last cell scrolls at once, new row in the current attribute",
     "T\x1b[2;1HU\x1b[44m\x1b[25;80HZ",
     25,
     1,
     {{1, 1, 'U', 0x07}, {24, 80, 'Z', 0x17}, {25, 1, ' ', 0x17}, {25, 80, ' ', 0x17}}},
    {"LF at the bottom scrolls in the current attribute",
     "\x1b[25;1HQ\x1b[41m\n",
     25,
     2,
     {{24, 1, 'Q', 0x07}, {25, 1, ' ', 0x47}, {25, 80, ' ', 0x47}}},
    {"CR LF after row 25 scrolls the whole screen",
     "top\x1b[25;1Hend\r\n",
     25,
     1,
     {{1, 1, ' ', 0x07}, {24, 1, 'e', 0x07}}},

    // Clearing.
    {"2J clears in the current attribute and homes",
     "\x1b[10;10HX\x1b[44m\x1b[2J",
     1,
     1,
     {{10, 10, ' ', 0x17}, {1, 1, ' ', 0x17}, {25, 80, ' ', 0x17}}},
    {"J with any parameter clears the whole screen",
     "A\x1b[20;1HB\x1b[10;1H\x1b[1J",
     1,
     1,
     {{1, 1, ' ', 0x07}, {20, 1, ' ', 0x07}}},
    {"J with a ? prefix clears", "A\x1b[3;3H\x1b[?2J", 1, 1, {{1, 1, ' ', 0x07}}},
    {"K with an = prefix clears",
     "abc\x1b[1;2H\x1b[=K",
     1,
     2,
     {{1, 1, 'a', 0x07}, {1, 2, ' ', 0x07}}},
    {"K clears to the end of the row, cursor stays",
     "abcdef\r\nxy\x1b[1;3H\x1b[41m\x1b[K",
     1,
     3,
     {{1, 2, 'b', 0x07}, {1, 3, ' ', 0x47}, {1, 80, ' ', 0x47}, {2, 1, 'x', 0x07}}},

    // Consumed and not carried out; broken input.
    {"key reassignment ignored", "\x1b[65;66pA\x1b[0;68;\"DIR\";13p", 1, 2, {{1, 1, 'A', 0x07}}},
    {"mode switches other than wrap ignored",
     "X\x1b[=1h\x1b[=13h\x1b[=19l",
     1,
     2,
     {{1, 1, 'X', 0x07}}},
    {"unknown finals and markers ignored",
     "\x1b[?25l\x1b[5;5r\x1b[1;2;3tX",
     1,
     2,
     {{1, 1, 'X', 0x07}}},
    {"unterminated sequence gives the line end back", "\x1b[12\r\nX", 2, 2, {{2, 1, 'X', 0x07}}},
    {"ESC before a non-bracket: the ESC goes, the byte prints",
     "\x1bXY",
     1,
     3,
     {{1, 1, 'X', 0x07}, {1, 2, 'Y', 0x07}}},
};

TEST(AnsiDriver, SequencesGiveCellsAndCursor) {
    for (const auto& c : kCases) {
        // A new machine for each case, because attribute, wrap setting and saved cursor would
        // otherwise leak into the next one.
        Machine pc{HeadlessOptions{}};
        MachineScope scope{pc};
        Send(c.input);
        const auto& cursor = pc.video.cursor[0];
        EXPECT_EQ(cursor.row + 1, c.row) << c.what;
        EXPECT_EQ(cursor.column + 1, c.column) << c.what;
        for (const auto& cell : c.cells)
            EXPECT_EQ(pc.video.GetCell(cell.row - 1, cell.column - 1), (Cell{cell.ch, cell.attr}))
                << c.what << " at " << cell.row << ";" << cell.column;
    }
}

// A driver that answered these status requests would type the reply into the keyboard queue. The
// blank cell after the X shows that the sequences were not printed as text either.
TEST_F(AnsiDriverTest, CursorReportTypesNothing) {
    Send("X\x1b[6n\x1b[5n");
    EXPECT_TRUE(pc.keyboard.Empty());
    EXPECT_EQ(Cursor(), std::make_pair(1, 2));
    EXPECT_EQ(At(1, 2), (Cell{' ', 0x07}));
}

TEST_F(AnsiDriverTest, KeyReassignmentLeavesTheKeyboardAlone) {
    // The old bomb: turn "A" into a command and Enter.
    Send("\x1b[65;\"DEL *.*\";13p");
    EXPECT_TRUE(pc.keyboard.Empty());
    // The key is pushed before ReadKey, so there is one to read. The queue being empty afterwards
    // shows that no replacement text was waiting behind it.
    pc.keyboard.Push({'A', 0x1E});
    EXPECT_EQ(kbd::ReadKey(), (Key{'A', 0x1E}));
    EXPECT_TRUE(pc.keyboard.Empty());
    EXPECT_EQ(At(1, 1), (Cell{' ', 0x07}));
}

// The numbers in the sequences are decimal, so 14 asks for mode 0Eh, the one the graphics fixture
// sets through the BIOS.
TEST_F(AnsiDriverTest, ModeSwitchSequencesKeepTheMode) {
    Send("\x1b[=13h\x1b[=14h\x1b[=0h");
    EXPECT_EQ(bios::GetMode(), vmode::kText80x25);
}

TEST_F(AnsiDriverTest, BelSoundsTheSpeakerAndDrawsNothing) {
    Send("\a");
    // Has to stop the test when it fails, since front() on an empty list is undefined. The first
    // change is the tone going on; a present value of 0 means it is off again by the time Send
    // returns.
    ASSERT_FALSE(pc.speaker.changes().empty());
    EXPECT_EQ(pc.speaker.changes().front().hertz, 800u);
    EXPECT_EQ(pc.speaker.hertz(), 0u);
    EXPECT_EQ(Cursor(), std::make_pair(1, 1));
    EXPECT_EQ(At(1, 1), (Cell{' ', 0x07}));
}

TEST_F(AnsiDriverTest, SharesTheBiosCursor) {
    bios::SetCursorPosition(4, 9);
    // The BIOS position 4, 9 is row 5, column 10 here, and the 3;7 that follows must read back
    // from the BIOS as 2, 6.
    Send("X\x1b[3;7H");
    EXPECT_EQ(At(5, 10).ch, 'X');
    uint8_t row, column;
    bios::GetCursorPosition(row, column);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 6);
}

// The last argument of GetCell picks the page. Page 0 must keep both its blank cell and its
// cursor.
TEST_F(AnsiDriverTest, DrawsOnTheActivePage) {
    bios::SelectPage(1);
    Send("\x1b[2;2HZ");
    EXPECT_EQ(pc.video.GetCell(1, 1, 1).ch, 'Z');
    EXPECT_EQ(pc.video.GetCell(1, 1, 0).ch, ' ');
    EXPECT_EQ(pc.video.cursor[0].row, 0);
}

TEST_F(AnsiDriverTest, FiftyRowScreenUsesAllItsRows) {
    bios::LoadFont8x8();
    // The X leaves the cursor in column 2, 99B stops at row 50, and row 51 is past the last, so
    // that move is ignored: the cursor ends at 50, 2.
    Send("\x1b[50;1HX\x1b[99B\x1b[51;1H");
    EXPECT_EQ(Cursor(), std::make_pair(50, 2));
    EXPECT_EQ(At(50, 1).ch, 'X');
}

TEST_F(AnsiDriverTest, CursorLeftOffAShrunkScreenComesBack) {
    bios::SetCursorPosition(40, 100);  // set by someone else, outside 80x25
    // The position is first pulled back to the last cell, row 25, column 80. Writing there wraps
    // and scrolls at once, which lifts the X to row 24 and puts the cursor at the start of row 25.
    Send("X");
    // Drawn in the last cell, which scrolled the screen.
    EXPECT_EQ(At(24, 80).ch, 'X');
    EXPECT_EQ(Cursor(), std::make_pair(25, 1));
}

// The 70h from the first sequence must not come back. From 1Eh, parameter 1 sets a bright bit that
// is already set, and 7 keeps that bit and puts 70h beside it, giving 78h.
TEST_F(AnsiDriverTest, SetAttributeReplacesTheAttributeWithNothingKeptBesideIt) {
    Send("\x1b[7m");
    pc.ansi.SetAttribute(0x1E);
    Send("X\x1b[1mY\x1b[7mZ");
    EXPECT_EQ(At(1, 1), (Cell{'X', 0x1E}));
    EXPECT_EQ(At(1, 2), (Cell{'Y', 0x1E}));
    EXPECT_EQ(At(1, 3), (Cell{'Z', 0x78}));
}

// Random bytes, and random bytes drawn mostly from what sequences are made of.
TEST_F(AnsiDriverTest, GarbageNeverTakesTheCursorOffTheScreen) {
    // With a fixed seed mt19937 yields the same numbers on every platform, so a byte index in a
    // failure message can be reproduced. Taking a remainder keeps that; the standard distributions
    // may differ between libraries.
    std::mt19937 random(1994);
    // Repeated characters are weights: ESC, the bracket and the semicolon come up more often, so
    // more sequences get started and finished. DBh stands last because a hex digit after it would
    // be read as part of the escape.
    const std::string alphabet = "\x1b\x1b\x1b[[[[;;;0123456789=?\"ABCDHJKfhlmnpsu\r\n\b\t \xDB";
    // The machine is not reset between the rounds, so the second starts in whatever state the
    // first left.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 200'000; ++i) {
            uint8_t byte = round == 0 ? static_cast<uint8_t>(random() & 0xFF)
                                      : static_cast<uint8_t>(alphabet[random() % alphabet.size()]);
            if (byte == 0x07) continue;  // a beep costs an eighth of a second each
            dos::FastConsoleOutput(byte);
            const auto& cursor = pc.video.cursor[0];
            ASSERT_LT(cursor.row, 25) << "byte " << i;
            ASSERT_LT(cursor.column, 80) << "byte " << i;
        }
    }
    EXPECT_TRUE(pc.keyboard.Empty());
    EXPECT_EQ(bios::GetMode(), vmode::kText80x25);
    // The loop looks at page 0's cursor alone, which is the right one only while page 0 stays
    // active.
    EXPECT_EQ(pc.video.activePage, 0);
}

// Mode 0Eh: characters are drawn as 8x8 glyphs through the BIOS.
struct AnsiGraphicsTest : AnsiDriverTest {
    // Runs after the base fixture has put its machine in scope, so the mode is set on that
    // machine.
    AnsiGraphicsTest() { bios::SetMode(vmode::kEga640x200); }
    // One byte per pixel holds the colour number, in rows of 640. Nothing checks the range: x must
    // stay below 640 and y below 200.
    uint8_t Pixel(int x, int y) const { return pc.video.pixels[static_cast<size_t>(y) * 640 + x]; }
    // Every pixel of a cell (from 1) in one colour.
    bool CellIsFilled(int row, int column, uint8_t colour) const {
        // Cell 25, 80 covers x 632 to 639 and y 192 to 199, the last pixels of the screen.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (Pixel((column - 1) * 8 + x, (row - 1) * 8 + y) != colour) return false;
        return true;
    }
};

TEST_F(AnsiGraphicsTest, DrawsGlyphsInTheAttributeColours) {
    Send("\x1b[2;3H\x1b[1;31;44mA");
    EXPECT_EQ(Cursor(), std::make_pair(2, 4));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The font has eight bytes per glyph, top line first, with the leftmost dot in the
            // highest bit. 'A' is 65, so its lines are bytes 520 to 527.
            bool dot = font::k8x8['A' * 8 + y] & (0x80 >> x);
            EXPECT_EQ(Pixel(2 * 8 + x, 8 + y), dot ? 0x0C : 0x01) << x << "," << y;
        }
    }
    // Any glyph (none of its dots, all of them, a pattern) in any pair of colours, the same
    // colour twice included, in the last column.
    struct Glyph {
        // Colour parameters for the sequence. Each set starts with 0 or 1, so that bright is set
        // or cleared whatever the glyph before it left.
        const char* colours;
        uint8_t ch, fore, back;
    };
    // Row 24 and not 25: a character in column 80 moves the cursor on to the next row, and from
    // row 25 that would scroll the glyph away before it is compared.
    for (const Glyph g : {Glyph{"0;37;40", 0x00, 0x07, 0x00}, Glyph{"1;33;41", 0xDB, 0x0E, 0x04},
                          Glyph{"0;36;46", 0xB1, 0x03, 0x03}, Glyph{"1;37;47", 0x02, 0x0F, 0x07}}) {
        // The glyph is appended as a char and not as a C string, so that glyph 0 is really sent.
        Send(std::string("\x1b[24;80H\x1b[") + g.colours + "m" + static_cast<char>(g.ch));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool dot = font::k8x8[g.ch * 8 + y] & (0x80 >> x);
                ASSERT_EQ(Pixel(79 * 8 + x, 23 * 8 + y), dot ? g.fore : g.back)
                    << "glyph " << int(g.ch) << " at " << x << "," << y;
            }
    }
}

TEST_F(AnsiGraphicsTest, ClearsAndScrollsInTheBackgroundColour) {
    Send("\x1b[45m\x1b[2J");
    EXPECT_TRUE(CellIsFilled(1, 1, 5));
    EXPECT_TRUE(CellIsFilled(25, 80, 5));
    EXPECT_EQ(Cursor(), std::make_pair(1, 1));
    // The space paints cell 2, 1 in colour 4. The line feed on row 25 then scrolls by one row and
    // fills the new one with colour 2, the background current by then.
    Send("\x1b[2;1H\x1b[41m \x1b[42m\x1b[25;1H\n");
    EXPECT_TRUE(CellIsFilled(1, 1, 4));   // row 2 moved up
    EXPECT_TRUE(CellIsFilled(25, 1, 2));  // the new row
    // Column 4 keeps the colour 5 of the first clear, which shows that K starts at the cursor and
    // not at the start of the row.
    Send("\x1b[10;5H\x1b[46m\x1b[K");
    EXPECT_TRUE(CellIsFilled(10, 4, 5));
    EXPECT_TRUE(CellIsFilled(10, 5, 3));
    EXPECT_TRUE(CellIsFilled(10, 80, 3));
    EXPECT_EQ(Cursor(), std::make_pair(10, 5));
}

// In this mode 8x8 cells on 640x200 pixels also make 80 columns and 25 rows, so the limits are the
// same as for text.
TEST_F(AnsiGraphicsTest, GarbageNeverTakesTheCursorOffTheScreen) {
    std::mt19937 random(29);
    for (int i = 0; i < 50'000; ++i) {
        uint8_t byte = static_cast<uint8_t>(random() & 0xFF);
        if (byte == 0x07) continue;
        dos::FastConsoleOutput(byte);
        ASSERT_LT(pc.video.cursor[0].row, 25);
        ASSERT_LT(pc.video.cursor[0].column, 80);
    }
}

// A real file of the corpus, start to end: the cursor stays on the screen, the art reaches it.
TEST_F(AnsiDriverTest, CorpusFileDraws) {
    std::ifstream file(std::string(VLM_CORPUS) + "/ansi/LD-AF1.ANS", std::ios::binary);
    if (!file) GTEST_SKIP() << "corpus not found";
    std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // 1Ah is the DOS end-of-file mark; the driver would draw it and whatever follows as glyphs.
    // Without the mark find returns npos and the whole file is kept.
    bytes = bytes.substr(0, bytes.find('\x1A'));
    Send(bytes);
    int drawn = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) drawn += At(row, column).ch != ' ';
    // Counts characters other than a blank, so a blank on a coloured background does not add to
    // it. The limit is a tenth of the 2000 cells.
    EXPECT_GT(drawn, 200);
    EXPECT_LE(Cursor().first, 25);
}

// Output cut off inside a sequence: a video mode set drops it, so what is written after starts
// clean; without one, the sequence goes on as written.
TEST_F(AnsiDriverTest, AModeSetDropsASequenceLeftOpen) {
    // Each string stops at another point: after ESC, after the bracket, within a number, after a
    // prefix, within quotes and after a colon. Left open, "ESC [" would take the R of "Run" as its
    // final byte and only "un" would show.
    for (const std::string cut : {"\x1b", "\x1b[", "\x1b[1;3", "\x1b[=7", "\x1b[\"ab", "\x1b[5:"}) {
        Send("\x1b[0m" + cut);
        bios::SetMode(vmode::kText80x25);
        Send("Run");
        EXPECT_EQ(At(1, 1), (Cell{'R', 0x07})) << testing::PrintToString(cut);
        EXPECT_EQ(Cursor(), (std::pair{1, 4})) << testing::PrintToString(cut);
    }
    // Moving the cursor through the BIOS is no mode set, so the sequence stays open and "2;3H"
    // completes it. Had it been dropped, those four characters would be drawn and the cursor would
    // stand at 1, 5.
    Send("\x1b[");
    bios::SetCursorPosition(0, 0);
    Send("2;3H");
    EXPECT_EQ(Cursor(), (std::pair{2, 3}));
}

TEST(AnsiDriverRun, ARuntimeReportAfterOutputCutInsideASequenceIsWrittenWhole) {
    vlmtest::ScratchDir dir;
    HeadlessOptions options;
    options.finalDump = dir.Path("end.txt");
    const int code = RunProgramOn(options, [] {
        Send("art\x1b[");
        bios::SetMode(vmode::kText80x25);
        throw FatalError(IoError::FileNotFound);
        // Not reached, but it gives the lambda the return type int.
        return 0;
    });
    EXPECT_EQ(code, 2);
    const std::string dump = dir.Read("end.txt");
    // The 21 characters end just before the part after "at", which is not compared. The report
    // must begin in the first cell: if the open sequence had survived the mode set, it would have
    // swallowed the R.
    EXPECT_EQ(dump.substr(0, 21), "Runtime error 002 at ") << dump.substr(0, 80);
}

}  // namespace
}  // namespace platform
