// The text and ANSI viewer on a machine of the test's own: what a file leaves on the screen, the
// pacing on the virtual clock, the prompt's line and highlight, keys typed ahead, a file cut off
// inside an escape sequence, and a whole browser run through it.
#include "viewer/content/text_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/font.h"
#include "platform/dos/console.h"
#include "tests/programs/program_run.h"
#include "tests/viewer/viewer_test_support.h"

namespace {

using platform::Key;
using vlmtest::PromptWatcher;
using vlmtest::ViewerMachine;

constexpr Key kSpace{' ', 0x39};
constexpr std::string_view kPrompt = "      .. press any key ..       ";
constexpr int kPromptRow = 24;

// The prompt's character i (from 1) sits at column 23 + i.
bool PromptDraws(int column) {
    const int i = column - 23;
    return i >= 1 && i <= 32 && kPrompt[i - 1] != ' ';
}

// Row 24 as the prompt leaves it over a row of `under`.
std::string PromptRowOver(const std::string& under) {
    std::string row = under;
    for (int column = 1; column <= 80; ++column)
        if (PromptDraws(column)) row[column - 1] = kPrompt[column - 24];
    return row;
}

std::string SauceRecord(const std::string& title, const std::string& author) {
    std::string record = "SAUCE00" + title + std::string(35 - title.size(), ' ') + author +
                         std::string(20 - author.size(), ' ');
    record.resize(128, '\0');
    return record;
}

// Program time in retraces: the retraces that start after `from` and by `to`.
int64_t RetracesBetween(const platform::Machine& pc, int64_t from, int64_t to) {
    const int64_t period = pc.video.FramePeriodMicros();
    return to / period - from / period;
}

// A viewer run of one file: its name is ART.ANS.
struct TextRun {
    explicit TextRun(const std::string& contents, int16_t speed = 0, bool vg16 = false) {
        run.dir().Write("ART.ANS", contents);
        run.state.displaySpeed = speed;
        run.state.vg16Mode = vg16;
    }
    ViewerMachine run;
    ViewerScope scope{run.state};
};

// ---- what a file leaves

struct ScreenCase {
    const char* what;
    std::string contents;
    std::vector<std::string> rows;  // rows 1, 2, ... as text; the others blank
    friend void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.what; }
};

class ScreenTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTest, ShowsTheTextUpToItsEndWithOnlyThePromptBesides) {
    const ScreenCase& c = GetParam();
    TextRun text(c.contents);
    text.run.pc().video.PutCell(0, 0, {'@', 0x1F});  // the browser's screen before
    auto& watcher = PromptWatcher::On(text.run.pc(), {kSpace}, 2);
    ShowTextFile("ART.ANS");
    ASSERT_EQ(watcher.looks.size(), 2u);
    const PromptWatcher::Look& look = watcher.looks[0];
    EXPECT_EQ(look.mode, 3);
    for (int row = 1; row <= 25; ++row) {
        std::string want = row <= static_cast<int>(c.rows.size()) ? c.rows[row - 1] : "";
        want.resize(80, ' ');
        if (row == kPromptRow) want = PromptRowOver(want);
        EXPECT_EQ(look.Row(row), want) << "row " << row;
        for (int column = 1; column <= 80; ++column) {
            const uint8_t attr = row == kPromptRow && PromptDraws(column) ? 0x08 : 0x07;
            ASSERT_EQ(look.Attr(column, row), attr) << column << "," << row;
        }
    }
    // Back in text mode 3, cleared, with the cursor hidden and the prompt's colour.
    EXPECT_EQ(bios::GetMode(), 3);
    EXPECT_EQ(text.run.Row(24), std::string(80, ' '));
    EXPECT_EQ(text.run.pc().video.cursorType, 0x2000);
    EXPECT_EQ(console::TextAttr(), 0x08);
    // The key that ended the prompt still waits.
    ASSERT_EQ(text.run.pc().keyboard.Count(), 1u);
    EXPECT_EQ(text.run.pc().keyboard.Front(), kSpace);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScreenTest,
    testing::Values(
        ScreenCase{"Empty", "", {}},
        ScreenCase{"CtrlZFirst",
                   "\x1A"
                   "after the end",
                   {}},
        ScreenCase{"SauceHidden",
                   "Harbour\r\nat dusk\x1A" + SauceRecord("Harbour at dusk", "Brambleshade"),
                   {"Harbour", "at dusk"}},
        ScreenCase{"SauceWithoutItsCtrlZ",
                   "art" + SauceRecord("Title", "Artist"),
                   {"art" + SauceRecord("Title", "Artist").substr(0, 77),
                    SauceRecord("Title", "Artist").substr(77)}},
        ScreenCase{"PlainLines", "one\r\ntwo\r\n\r\nfour", {"one", "two", "", "four"}},
        ScreenCase{"ControlBytesAsGlyphs", "a\tb\x01", {"a\tb\x01"}},
        ScreenCase{"AnsiHomeAndErase", "junk\x1b[2J\x1b[3;5Hthere", {"", "", "    there"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TextView, AnsiArtIsDrawnByTheDriverInItsColours) {
    TextRun text("\x1b[1;33;44mvLM\x1b[0m!");
    auto& watcher = PromptWatcher::On(text.run.pc(), {kSpace}, 2);
    ShowTextFile("ART.ANS");
    const PromptWatcher::Look& look = watcher.looks.at(0);
    EXPECT_EQ(look.Row(1).substr(0, 4), "vLM!");
    for (int column = 1; column <= 3; ++column) EXPECT_EQ(look.Attr(column, 1), 0x1E);
    EXPECT_EQ(look.Attr(4, 1), 0x07);
}

TEST(TextView, AFileThatIsGoneEndsTheProgramWithItsDosError) {
    TextRun text("x");
    std::filesystem::remove(text.run.dir().Path("ART.ANS"));
    try {
        ShowTextFile("ART.ANS");
        FAIL() << "no fatal error";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.code(), 2);
    }
}

// ---- the pace

struct PaceCase {
    int16_t speed;
    int characters;
    int64_t micros;  // until the prompt first looks for a key
};

TEST(TextView, EachCharacterWaitsHalfTheSpeedInMilliseconds) {
    const PaceCase cases[] = {{0, 1000, 0},         {1, 1000, 0},         {2, 1000, 1'000'000},
                              {3, 1000, 1'000'000}, {4, 1000, 2'000'000}, {7, 1000, 3'000'000},
                              {8, 1000, 4'000'000}, {9, 4000, 16'000'000}};
    for (const PaceCase& c : cases) {
        TextRun text(std::string(static_cast<size_t>(c.characters), 'x'), c.speed);
        auto& watcher = PromptWatcher::On(text.run.pc(), {kSpace}, 2);
        const int64_t start = text.run.pc().clock.Now();
        ShowTextFile("ART.ANS");
        EXPECT_EQ(watcher.looks.at(0).when - start, c.micros) << "speed " << c.speed;
    }
}

// A front end that takes a while to present, as a window or a terminal does.
class SlowHost : public platform::Host {
  public:
    explicit SlowHost(int64_t micros) : micros_(micros) {}
    void Pump(platform::Machine& pc) override { pc.clock.Advance(micros_); }
    bool Interactive() const override { return false; }
    void WaitForInput(platform::Machine&, int64_t) override {}

  private:
    int64_t micros_;
};

TEST(TextView, ThePaceHoldsOverAWholeFileHoweverLongPresentingTakes) {
    TextRun text(std::string(4000, 'x'), 9);
    // 0.3 ms a present: waits of 4 ms each would take 17.2 s for the file.
    text.run.pc().host = std::make_unique<SlowHost>(300);
    auto& watcher = PromptWatcher::On(text.run.pc(), {kSpace}, 2);
    const int64_t start = text.run.pc().clock.Now();
    ShowTextFile("ART.ANS");
    const int64_t took = watcher.looks.at(0).when - start;
    EXPECT_GE(took, 16'000'000);
    EXPECT_LT(took, 16'010'000);
}

TEST(TextView, AfterABeepThePaceGoesOnInsteadOfCatchingUp) {
    // The bell takes an eighth of a second; the thirty characters after it keep their 4 ms.
    TextRun text(std::string(10, 'x') + "\a" + std::string(30, 'x'), 9);
    auto& watcher = PromptWatcher::On(text.run.pc(), {kSpace}, 2);
    const int64_t start = text.run.pc().clock.Now();
    ShowTextFile("ART.ANS");
    EXPECT_EQ(watcher.looks.at(0).when - start, 41 * 4'000 + 125'000);
}

// A front end that notes how many characters of row 1 it could show at each present.
class RowWatchingHost : public platform::Host {
  public:
    void Pump(platform::Machine& pc) override {
        int shown = 0;
        for (int column = 0; column < 80; ++column) shown += pc.video.GetCell(0, column).ch == 'x';
        counts.push_back(shown);
    }
    bool Interactive() const override { return false; }
    void WaitForInput(platform::Machine&, int64_t) override {}
    std::vector<int> counts;
};

TEST(TextView, TheFrontEndSeesTheArtBuildUp) {
    TextRun text(std::string(60, 'x'), 2);
    auto host = std::make_unique<RowWatchingHost>();
    RowWatchingHost& watching = *host;
    text.run.pc().host = std::move(host);
    PromptWatcher::On(text.run.pc(), {kSpace}, 2);
    ShowTextFile("ART.ANS");
    // Every stage from nothing to the whole row was there to be presented.
    const std::set<int> seen(watching.counts.begin(), watching.counts.end());
    for (int shown = 0; shown <= 60; ++shown) EXPECT_TRUE(seen.count(shown)) << shown;
}

// ---- the prompt

// A file that paints row 24 (and the first cell of row 25, where the cursor goes after it),
// then a prompt that runs `steps` steps before its key.
std::vector<PromptWatcher::Look> PromptOverPaintedRow(TextRun& text, size_t steps) {
    auto& watcher = PromptWatcher::On(text.run.pc(), {kSpace}, steps + 1);
    ShowTextFile("ART.ANS");
    return watcher.looks;
}

const std::string kPaintedRow24 = "\x1b[24;1H\x1b[1;33;41m" + std::string(80, '#');

TEST(KeyPromptBar, NeverTouchesItsSpacesOrTheColumnsBesideIt) {
    TextRun text(kPaintedRow24);
    const auto looks = PromptOverPaintedRow(text, 60);
    ASSERT_EQ(looks.size(), 61u);
    for (size_t k = 0; k < looks.size(); ++k) {
        EXPECT_EQ(looks[k].Row(kPromptRow), PromptRowOver(std::string(80, '#'))) << "look " << k;
        for (int column = 1; column <= 80; ++column) {
            if (!PromptDraws(column)) {
                ASSERT_EQ(looks[k].Attr(column, kPromptRow), 0x4E) << k << ": column " << column;
            }
        }
    }
}

TEST(KeyPromptBar, TheHighlightRunsToAndFroOneStepEveryTwoRetraces) {
    TextRun text(kPaintedRow24);
    const size_t steps = 60;
    const auto looks = PromptOverPaintedRow(text, steps);
    ASSERT_EQ(looks.size(), steps + 1);
    // The centre's way: 4 up to 28, back down to 3, up again.
    std::vector<int> centres;
    for (int p = 4; p <= 28; ++p) centres.push_back(p);
    for (int p = 27; p >= 3; --p) centres.push_back(p);
    for (int p = 4; centres.size() < steps; ++p) centres.push_back(p);
    // Before the first step the whole line is dark grey.
    for (int column = 1; column <= 80; ++column) {
        if (PromptDraws(column)) {
            EXPECT_EQ(looks[0].Attr(column, kPromptRow), 0x08) << column;
        }
    }
    const platform::Machine& pc = text.run.pc();
    for (size_t k = 1; k <= steps; ++k) {
        const int p = centres[k - 1];
        for (int i = 1; i <= 32; ++i) {
            if (kPrompt[i - 1] == ' ') continue;
            const int distance = std::abs(i - p);
            const uint8_t want = distance == 0   ? 0x0B
                                 : distance == 1 ? 0x07
                                 : distance == 2 ? 0x03
                                                 : 0x08;
            EXPECT_EQ(looks[k].Attr(23 + i, kPromptRow), want) << "step " << k << ", char " << i;
        }
        EXPECT_EQ(RetracesBetween(pc, looks[k - 1].when, looks[k].when), 2) << "step " << k;
    }
}

// Keys typed while the file was sent: the first goes before the animation; one more ends it
// after its first step and is left waiting with the rest.
struct TypedCase {
    const char* what;
    std::vector<Key> typed;
    int64_t steps;
    std::vector<uint8_t> left;  // the characters a read then gives
};

TEST(KeyPromptBar, KeysTypedAheadAsTheyCome) {
    const Key f1{0, 0x3B};
    const TypedCase cases[] = {
        // The watcher types its Space at its third look.
        {"nothing typed", {}, 2, {' '}},
        {"one key: dropped, the prompt runs", {{'a', 0x1E}}, 3, {' '}},
        {"two keys", {{'a', 0x1E}, {'b', 0x30}}, 1, {'b'}},
        {"an extended key", {f1}, 1, {0x3B}},
        {"three keys", {{'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}}, 1, {'b', 'c'}},
    };
    for (const TypedCase& c : cases) {
        TextRun text("art");
        platform::Machine& pc = text.run.pc();
        PromptWatcher::On(pc, {kSpace}, 3);
        for (const Key& key : c.typed) pc.keyboard.Push(key);
        const int64_t start = pc.clock.Now();
        ShowTextFile("ART.ANS");
        EXPECT_EQ(RetracesBetween(pc, start, pc.clock.Now()), 2 * c.steps) << c.what;
        std::vector<uint8_t> left;
        if (pc.console.pendingScan >= 0)
            left.push_back(static_cast<uint8_t>(pc.console.pendingScan));
        while (!pc.keyboard.Empty()) {
            const Key key = pc.keyboard.Pop();
            left.push_back(key.ch);
            if (key.ch == 0) left.push_back(key.scan);
        }
        EXPECT_EQ(left, c.left) << c.what;
    }
}

// ---- the 16-colour graphics mode

bool GlyphAt(const PromptWatcher::Look& look, int column, int row, uint8_t ch, uint8_t colour) {
    for (int y = 0; y < 8; ++y) {
        const uint8_t bits = platform::font::k8x8[ch * 8 + y];
        for (int x = 0; x < 8; ++x) {
            const size_t at = static_cast<size_t>(((row - 1) * 8 + y) * 640 + (column - 1) * 8 + x);
            if (look.pixels.at(at) != ((bits & (0x80 >> x)) ? colour : 0)) return false;
        }
    }
    return true;
}

TEST(TextView, Vg16SendsTheFileInMode0EhAndComesBackInTextMode) {
    TextRun text("A\x1b[1;32mB", 0, true);
    auto& watcher = PromptWatcher::On(text.run.pc(), {kSpace}, 2);
    ShowTextFile("ART.ANS");
    const PromptWatcher::Look& look = watcher.looks.at(0);
    EXPECT_EQ(look.mode, 0x0E);
    EXPECT_TRUE(GlyphAt(look, 1, 1, 'A', 0x07));
    EXPECT_TRUE(GlyphAt(look, 2, 1, 'B', 0x0A));
    EXPECT_TRUE(GlyphAt(look, 33, kPromptRow, 'p', 0x08));  // "press", in dark grey
    EXPECT_TRUE(GlyphAt(look, 32, kPromptRow, ' ', 0x08));  // a space of the prompt: blank
    EXPECT_EQ(bios::GetMode(), 3);
    EXPECT_EQ(text.run.pc().video.info.rows, 25);
    EXPECT_EQ(text.run.pc().video.cursorType, 0x2000);
}

// ---- a file cut off inside an escape sequence

TEST(TextView, AFileCutOffInsideASequenceLeavesTheNextOneWhole) {
    for (const std::string cut : {"\x1b[", "\x1b[1;3", "\x1b",
                                  "\x1b[5\x1A"
                                  "m hidden"}) {
        ViewerMachine run;
        ViewerScope scope(run.state);
        run.dir().Write("CUT.ANS", "art" + cut);
        run.dir().Write("NEXT.ANS", "Hello");
        auto& watcher = PromptWatcher::On(run.pc(), {kSpace, kSpace}, 2);
        ShowTextFile("CUT.ANS");
        console::ReadKey();  // as the browser drops it
        ShowTextFile("NEXT.ANS");
        ASSERT_EQ(watcher.looks.size(), 4u);
        EXPECT_EQ(watcher.looks[2].Row(1).substr(0, 6), "Hello ") << testing::PrintToString(cut);
        EXPECT_EQ(watcher.looks[2].Attr(1, 1), 0x07);
    }
}

// ---- a whole run

// Row `row` (from 1) of a dump's attributes, as hex.
std::string DumpAttrRow(const std::string& dump, int row) {
    size_t start = 0;
    for (int line = 1; line < 25 + row; ++line) start = dump.find('\n', start) + 1;
    return dump.substr(start, dump.find('\n', start) - start);
}

TEST(TextView, EnterInTheBrowserShowsTheArtAndAKeyBringsTheBrowserBack) {
    ViewerMachine run("Enter dump:shown.txt Space dump:back.txt Esc");
    run.dir().Write("listing.src", "ART.ANS\r\n");
    run.dir().Write("ART.ANS", "\x1b[2J\x1b[1;33;44mvLM\x1b[0m art\x1A" +
                                   SauceRecord("Harbour at dusk", "Brambleshade"));
    EXPECT_EQ(run.Run(), 0);
    const std::string shown = run.dir().Read("shown.txt");
    const std::vector<std::string> rows = vlmtest::DumpRows(shown);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "vLM art" + std::string(73, ' '));
    EXPECT_EQ(DumpAttrRow(shown, 1).substr(0, 14), "1E1E1E07070707");
    EXPECT_EQ(rows[kPromptRow - 1], PromptRowOver(std::string(80, ' ')));
    const std::vector<std::string> back = vlmtest::DumpRows(run.dir().Read("back.txt"));
    ASSERT_EQ(back.size(), 25u);
    const std::string listed = " ART.ANS      \u2592 Brambleshade        Harbour at dusk";
    EXPECT_EQ(back[18].substr(0, listed.size()), listed);
}

}  // namespace
