// The generator's stored screens as the console driver draws them: where the words stand, how
// their letters shade, how the stored lines are joined and where each screen leaves the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "appgen/screens.h"
#include "platform/dos/ansi.h"
#include "platform/machine/machine.h"
#include "platform/hardware/video.h"

namespace {

enum class Joint { SaveRestore, UpForward };

struct ScreenCase {
    const char* name;
    const AnsiScreen* screen;
    Joint joint;
    int absoluteJoints;  // lines starting with ESC[row;1H, the closing apart
    std::string_view lastLineEnd;
    int cursorRow, cursorColumn;
    // Block letters: the first of their four rows and the columns they span (none: text only).
    std::vector<std::array<int, 3>> words;  // row, first column, last column
};

const ScreenCase kScreens[] = {
    {"MenuScreen",
     &MenuScreen,
     Joint::SaveRestore,
     2,
     "\x1B[15;1H\x1B[0m",
     16,
     1,
     {{1, 1, 20}, {6, 1, 76}, {11, 1, 62}}},
    {"ArtistHeader", &ArtistHeader, Joint::SaveRestore, 0, "\x1B[6;1H\x1B[0m", 7, 1, {{2, 0, 0}}},
    {"ProgrammerHeader", &ProgrammerHeader, Joint::UpForward, 0, "\x1B[0m", 6, 1, {{2, 0, 0}}},
    {"CourierHeader", &CourierHeader, Joint::UpForward, 0, "\x1B[0m", 6, 1, {{2, 0, 0}}},
    {"DistroHeader", &DistroHeader, Joint::SaveRestore, 0, "\x1B[0m", 5, 1, {{1, 0, 0}}},
    {"ThankYouScreen", &ThankYouScreen, Joint::SaveRestore, 1, "\x1B[0m", 10, 1, {}},
};

void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.name;
}

class StoredScreen : public testing::TestWithParam<ScreenCase> {
  protected:
    StoredScreen() : pc_(platform::HeadlessOptions{}), scope_(pc_) {
        bios::SetMode(platform::vmode::kText80x25);
    }
    // The screen as its replay hands it to int 29h: every stored line with its CR LF.
    void Replay(const AnsiScreen& screen) {
        for (std::string_view line : screen) {
            for (char c : line) dos::FastConsoleOutput(static_cast<uint8_t>(c));
            dos::FastConsoleOutput('\r');
            dos::FastConsoleOutput('\n');
        }
    }
    uint8_t Char(int row, int column) const {  // from 1
        return pc_.video.textMemory[((row - 1) * 80 + column - 1) * 2];
    }
    uint8_t Attr(int row, int column) const {
        return pc_.video.textMemory[((row - 1) * 80 + column - 1) * 2 + 1];
    }
    platform::Machine pc_;
    platform::MachineScope scope_;
};

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}
// The escape sequence a line starts with: ESC [, digits and semicolons, the final letter.
std::string_view SequenceAtStart(std::string_view line) {
    if (!StartsWith(line, "\x1B[")) return {};
    const size_t end = line.find_first_not_of("0123456789;", 2);
    return end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
}

// Lines of at most 68 characters, the clear at the start, joints of the screen's kind, and the
// ending the screen's caller relies on.
TEST_P(StoredScreen, LinesAreJoinedAsTheScreenAsks) {
    const ScreenCase& c = GetParam();
    const AnsiScreen& screen = *c.screen;
    ASSERT_FALSE(screen.empty());
    EXPECT_TRUE(StartsWith(screen.front(), "\x1B[40m\x1B[2J"));
    EXPECT_TRUE(EndsWith(screen.back(), c.lastLineEnd)) << "the last line ends otherwise";
    int absolute = 0;
    for (size_t n = 0; n < screen.size(); ++n) {
        const std::string_view line = screen[n];
        EXPECT_LE(line.size(), 68u) << "line " << n + 1;
        EXPECT_EQ(line.find('\x1A'), std::string_view::npos) << "line " << n + 1;
        const bool save = EndsWith(line, "\x1B[s"), up = EndsWith(line, "\x1B[A");
        if (c.joint == Joint::SaveRestore) {
            EXPECT_FALSE(up) << "line " << n + 1;
        } else {
            EXPECT_FALSE(save) << "line " << n + 1;
        }
        if (n + 1 == screen.size()) continue;
        const std::string_view next = screen[n + 1];
        if (save) {
            EXPECT_TRUE(StartsWith(next, "\x1B[u")) << "line " << n + 2;
        }
        // Forward again to where the drawing stopped, or straight on at column 1.
        if (up && StartsWith(next, "\x1B")) {
            EXPECT_EQ(SequenceAtStart(next).back(), 'C') << "line " << n + 2;
        }
        if (n > 0 && EndsWith(SequenceAtStart(line), ";1H")) ++absolute;
    }
    EXPECT_EQ(absolute, c.absoluteJoints);
}

// Replayed on a cleared text screen, the screen leaves the cursor where its caller goes on.
TEST_P(StoredScreen, LeavesTheCursorWhereTheCallerGoesOn) {
    const ScreenCase& c = GetParam();
    Replay(*c.screen);
    const auto& cursor = pc_.video.cursor[pc_.video.activePage];
    EXPECT_EQ(cursor.row + 1, c.cursorRow);
    EXPECT_EQ(cursor.column + 1, c.cursorColumn);
    // The closing reset leaves the driver in the default colours.
    EXPECT_EQ(pc_.ansi.attribute(), 0x07);
}

// Block letters: four rows from the word's first, each row one shade (█ ▓ ▒ ░) in dark grey on
// cyan, edges ▀ ▄ in dark grey on black, and nothing drawn outside the words' rows. A text-only
// screen has no block characters at all.
TEST_P(StoredScreen, WordsAreSetInShadedBlockLetters) {
    const ScreenCase& c = GetParam();
    Replay(*c.screen);
    constexpr uint8_t kShades[4] = {0xDB, 0xB2, 0xB1, 0xB0};
    std::vector<bool> wordRow(26, false);
    for (const auto& [firstRow, firstColumn, lastColumn] : c.words) {
        int left = 81, right = 0;
        for (int r = 0; r < 4; ++r) {
            const int row = firstRow + r;
            wordRow[row] = true;
            for (int column = 1; column <= 80; ++column) {
                const uint8_t ch = Char(row, column), attr = Attr(row, column);
                if (ch == ' ' || ch == 0) {
                    EXPECT_EQ(attr & 0x70, 0) << "row " << row << ", column " << column;
                    continue;
                }
                left = std::min(left, column);
                right = std::max(right, column);
                if (ch == 0xDF || ch == 0xDC) {
                    EXPECT_EQ(attr, 0x08) << "row " << row << ", column " << column;
                } else {
                    EXPECT_EQ(ch, kShades[r]) << "row " << row << ", column " << column;
                    EXPECT_EQ(attr, 0x38) << "row " << row << ", column " << column;
                }
            }
        }
        if (firstColumn > 0) {
            EXPECT_EQ(left, firstColumn) << "word on row " << firstRow;
            EXPECT_EQ(right, lastColumn) << "word on row " << firstRow;
        }
    }
    for (int row = 1; row <= 25; ++row) {
        if (wordRow[row]) continue;
        for (int column = 1; column <= 80; ++column) {
            const uint8_t ch = Char(row, column);
            const bool block = ch == 0xDB || ch == 0xDC || ch == 0xDF || (ch >= 0xB0 && ch <= 0xB2);
            if (c.words.empty()) {
                EXPECT_FALSE(block) << "row " << row << ", column " << column;
            } else {
                EXPECT_TRUE(ch == ' ' || ch == 0) << "row " << row << ", column " << column;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, StoredScreen, testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
