// The window's pieces that need no display: the PC keyboard's codes, where the picture goes, how
// it blinks and how long a closed window waits for the program, on times the test gives.
#include <gtest/gtest.h>

#include "platform/host/sdl/blink.h"
#include "platform/host/sdl/close_grace.h"
#include "platform/host/sdl/pc_keyboard.h"
#include "platform/host/sdl/screen_layout.h"
#include "platform/host/sdl/sharp_scaler.h"

namespace platform {
namespace {

using pckbd::Modifiers;

struct KeyCase {
    const char* name;
    uint8_t scan;
    bool extended;
    Modifiers mods;
    bool numLock;
    bool hasKey;
    Key key;
};

constexpr Modifiers kPlain{}, kShift{true, false, false}, kCtrl{false, true, false},
    kAlt{false, false, true};

// What int 16h AH=00h gives for each, from the PC BIOS tables.
const KeyCase kKeyCases[] = {
    {"Esc", 0x01, false, kPlain, false, true, {0x1B, 0x01}},
    {"Enter", 0x1C, false, kPlain, false, true, {0x0D, 0x1C}},
    {"Ctrl-Enter", 0x1C, false, kCtrl, false, true, {0x0A, 0x1C}},
    {"keypad Enter", 0x1C, true, kPlain, false, true, {0x0D, 0x1C}},
    {"Backspace", 0x0E, false, kPlain, false, true, {0x08, 0x0E}},
    {"Ctrl-Backspace", 0x0E, false, kCtrl, false, true, {0x7F, 0x0E}},
    {"Tab", 0x0F, false, kPlain, false, true, {0x09, 0x0F}},
    {"Shift-Tab", 0x0F, false, kShift, false, true, {0x00, 0x0F}},
    {"Ctrl-A", 0x1E, false, kCtrl, false, true, {0x01, 0x1E}},
    {"Ctrl-C", 0x2E, false, kCtrl, false, true, {0x03, 0x2E}},
    {"Ctrl-Z", 0x2C, false, kCtrl, false, true, {0x1A, 0x2C}},
    {"Alt-X", 0x2D, false, kAlt, false, true, {0x00, 0x2D}},
    {"Alt-1", 0x02, false, kAlt, false, true, {0x00, 0x78}},
    {"Ctrl-2", 0x03, false, kCtrl, false, true, {0x00, 0x03}},
    {"Ctrl-1 (none)", 0x02, false, kCtrl, false, false, {}},
    {"F1", 0x3B, false, kPlain, false, true, {0x00, 0x3B}},
    {"F10", 0x44, false, kPlain, false, true, {0x00, 0x44}},
    {"Shift-F1", 0x3B, false, kShift, false, true, {0x00, 0x54}},
    {"Ctrl-F2", 0x3C, false, kCtrl, false, true, {0x00, 0x5F}},
    {"Alt-F10", 0x44, false, kAlt, false, true, {0x00, 0x71}},
    {"F11", 0x57, false, kPlain, false, true, {0x00, 0x85}},
    {"F12", 0x58, false, kPlain, false, true, {0x00, 0x86}},
    {"Up", 0x48, true, kPlain, false, true, {0x00, 0x48}},
    {"Up with Num Lock and Shift", 0x48, true, kShift, true, true, {0x00, 0x48}},
    {"Ctrl-Left", 0x4B, true, kCtrl, false, true, {0x00, 0x73}},
    {"Ctrl-PgDn", 0x51, true, kCtrl, false, true, {0x00, 0x76}},
    {"Ctrl-Home", 0x47, true, kCtrl, false, true, {0x00, 0x77}},
    {"Del", 0x53, true, kPlain, false, true, {0x00, 0x53}},
    {"Ins", 0x52, true, kPlain, false, true, {0x00, 0x52}},
    {"keypad 7 without Num Lock", 0x47, false, kPlain, false, true, {0x00, 0x47}},
    {"keypad 7 with Num Lock", 0x47, false, kPlain, true, true, {'7', 0x47}},
    {"Ctrl-Up (enhanced only)", 0x48, true, kCtrl, false, false, {}},
    {"Alt-Esc (enhanced only)", 0x01, false, kAlt, false, false, {}},
    {"Ctrl alone", 0x1D, false, kCtrl, false, false, {}},
};

TEST(PcKeyboard, KeyPressGivesWhatTheBiosPutsInItsBuffer) {
    for (const KeyCase& c : kKeyCases) {
        auto key = pckbd::KeyPress(c.scan, c.extended, c.mods, c.numLock);
        ASSERT_EQ(key.has_value(), c.hasKey) << c.name;
        if (c.hasKey) {
            EXPECT_EQ(key->ch, c.key.ch) << c.name;
            EXPECT_EQ(key->scan, c.key.scan) << c.name;
        }
    }
}

TEST(PcKeyboard, PrintableKeysAreTakenAsTextUnlessCtrlOrAltIsDown) {
    EXPECT_TRUE(pckbd::TypesText(0x1E, false, kPlain, false));  // a
    EXPECT_TRUE(pckbd::TypesText(0x1E, false, kShift, false));
    EXPECT_TRUE(pckbd::TypesText(0x39, false, kPlain, false));  // space
    EXPECT_FALSE(pckbd::TypesText(0x1E, false, kCtrl, false));
    EXPECT_FALSE(pckbd::TypesText(0x1E, false, kAlt, false));
    EXPECT_FALSE(pckbd::TypesText(0x1C, false, kPlain, false));  // Enter
    EXPECT_FALSE(pckbd::TypesText(0x48, true, kPlain, true));    // grey Up
    EXPECT_TRUE(pckbd::TypesText(0x48, false, kPlain, true));    // keypad 8 with Num Lock
    EXPECT_FALSE(pckbd::TypesText(0x48, false, kShift, true));   // ...Shift makes it Up
    EXPECT_TRUE(pckbd::TypesText(0x35, true, kPlain, false));    // keypad /
}

TEST(PcKeyboard, TypedCharactersGetTheScanCodeOfTheirKey) {
    EXPECT_EQ(pckbd::ScanOfCharacter('a'), 0x1E);
    EXPECT_EQ(pckbd::ScanOfCharacter('A'), 0x1E);
    EXPECT_EQ(pckbd::ScanOfCharacter('1'), 0x02);
    EXPECT_EQ(pckbd::ScanOfCharacter('!'), 0x02);
    EXPECT_EQ(pckbd::ScanOfCharacter(' '), 0x39);
    EXPECT_EQ(pckbd::ScanOfCharacter('?'), 0x35);
    EXPECT_EQ(pckbd::ScanOfCharacter('\r'), 0x1C);
    EXPECT_EQ(pckbd::ScanOfCharacter(0x82), 0);  // e acute: no key of its own
    EXPECT_EQ(pckbd::KeypadDigit(0x4F, false), 1);
    EXPECT_EQ(pckbd::KeypadDigit(0x4F, true), -1);  // the grey End key
}

struct LayoutCase {
    const char* name;
    int windowW, windowH, frameW, frameH;
    screen::Layout expected;
};

const LayoutCase kLayoutCases[] = {
    // 720x400 at 4:3 in its own window: rows doubled, then smoothed to 540.
    {"text in 720x540", 720, 540, 720, 400, {{0, 0, 720, 540}, 1, 2, true}},
    // 640x480 has square dots: a plain double fills 1280x960 in a 1920x1080 screen.
    {"640x480 full screen", 1920, 1080, 640, 480, {{320, 60, 1280, 960}, 2, 2, false}},
    // 320x200 repeated 5x6 is exactly 4:3.
    {"13h in 1600x1200", 1600, 1200, 320, 200, {{0, 0, 1600, 1200}, 5, 6, false}},
    // 720x400 repeated 3x4 is within the tolerance of 4:3.
    {"text in 2160x1600", 2200, 1700, 720, 400, {{20, 50, 2160, 1600}, 3, 4, false}},
    // A wide window: pillar boxes, aspect kept.
    {"text in a wide window", 1000, 540, 720, 400, {{140, 0, 720, 540}, 1, 2, true}},
    // Smaller than the dots: smoothed down.
    {"text in 400x300", 400, 300, 720, 400, {{0, 0, 400, 300}, 1, 1, true}},
};

TEST(ScreenLayout, FitKeepsFourToThreeAndRepeatsWholeDotsWhereTheyFit) {
    for (const LayoutCase& c : kLayoutCases) {
        screen::Layout layout = screen::Fit(c.windowW, c.windowH, c.frameW, c.frameH);
        EXPECT_EQ(layout, c.expected)
            << c.name << ": got " << layout.dest.x << "," << layout.dest.y << " " << layout.dest.w
            << "x" << layout.dest.h << " repeat " << layout.repeatX << "x" << layout.repeatY
            << (layout.smooth ? " smooth" : "");
    }
    EXPECT_EQ(screen::Fit(0, 0, 720, 400).dest.w, 0);  // a minimised window
}

TEST(ScreenLayout, DefaultWindowIsTheModeAtFourToThreeAsLargeAsFitsComfortably) {
    int w, h;
    screen::DefaultWindowSize(720, 400, 1920, 1080, w, h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 540);
    screen::DefaultWindowSize(720, 400, 3840, 2160, w, h);
    EXPECT_EQ(w, 2160);
    EXPECT_EQ(h, 1620);
    screen::DefaultWindowSize(720, 400, 0, 0, w, h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 540);
}

// A 4x2 picture of distinct colours.
const std::vector<uint32_t> kSmall = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                      0x000000, 0x808080, 0x102030, 0xFFFF00};

TEST(SharpScaler, WholeRepeatsCopyDotsAndSmoothingOnlyMixesNeighbours) {
    screen::SharpScaler scaler;
    // Repeated 3x2 exactly: every output dot is its source dot.
    scaler.Configure(4, 2, {{0, 0, 12, 4}, 3, 2, false});
    std::vector<uint32_t> out(12 * 4);
    int first, last;
    scaler.Scale(kSmall.data(), out.data(), 0, 1, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(out[y * 12 + x], kSmall[(y / 2) * 4 + x / 3]) << x << "," << y;

    // Rows 2 -> 3 (repeated to 4, smoothed down to 3): the middle row mixes the two rows, the
    // outer ones are pure, and columns stay sharp.
    scaler.Configure(4, 2, {{0, 0, 4, 3}, 1, 2, true});
    out.assign(4 * 3, 0);
    scaler.Scale(kSmall.data(), out.data(), 0, 1, first, last);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(out[x], kSmall[x]);
        EXPECT_EQ(out[8 + x], kSmall[4 + x]);
    }
    EXPECT_EQ(out[4 + 0], 0x800000u);  // red and black half and half
    EXPECT_EQ(out[4 + 3], 0xFFFF80u);  // white and yellow
}

TEST(SharpScaler, AChangedRowRedoesOnlyTheRowsItReaches) {
    screen::SharpScaler scaler;
    scaler.Configure(4, 2, {{0, 0, 8, 6}, 2, 3, false});
    std::vector<uint32_t> out(8 * 6, 0xDEAD);
    int first, last;
    scaler.Scale(kSmall.data(), out.data(), 1, 1, first, last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(out[0], 0xDEADu);  // the first source row's output untouched
    EXPECT_EQ(out[3 * 8], kSmall[4]);
}

// One frame at 70 Hz (the 400-line modes) and at 60 Hz (640x480 and above), as Video gives them.
constexpr int64_t k70Hz = 14286, k60Hz = 16667;

TEST(Blink, TheCursorChangesEveryEightFramesAndBlinkingCellsEverySixteen) {
    struct Case {
        int64_t frame;
        bool cursorOn, blinkOn;
    };
    const Case cases[] = {{0, true, true},    {7, true, true},   {8, false, true},
                          {15, false, true},  {16, true, false}, {24, false, false},
                          {31, false, false}, {32, true, true},  {72, false, true}};
    for (int64_t period : {k70Hz, k60Hz})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "period " << period << " frame " << c.frame);
            // Anywhere within the frame: its first and its last microsecond.
            for (int64_t at : {c.frame * period, (c.frame + 1) * period - 1}) {
                const screen::BlinkPhase phase = screen::BlinkAt(at, period);
                EXPECT_EQ(phase.cursorOn, c.cursorOn) << at;
                EXPECT_EQ(phase.blinkOn, c.blinkOn) << at;
            }
        }
}

TEST(Blink, TheNextChangeIsWhereThePhasesChangeAndNothingChangesBefore) {
    // Walk a second and a half a millisecond at a time: every change of a phase that shows falls
    // on a moment NextBlinkChange named, and none falls between. Without the cursor only the
    // blinking cells' phase shows, and only its changes are named.
    for (bool cursor : {true, false})
        for (int64_t period : {k70Hz, k60Hz}) {
            SCOPED_TRACE(testing::Message() << "period " << period << " cursor " << cursor);
            auto shown = [&](int64_t t) {
                screen::BlinkPhase phase = screen::BlinkAt(t, period);
                if (!cursor) phase.cursorOn = true;
                return phase;
            };
            int cursorChanges = 0, blinkChanges = 0;
            screen::BlinkPhase last = shown(0);
            int64_t next = screen::NextBlinkChange(0, period, cursor);
            EXPECT_EQ(next, (cursor ? 8 : 16) * period);
            for (int64_t t = 1000; t <= 1'500'000; t += 1000) {
                const screen::BlinkPhase now = shown(t);
                if (now != last) {
                    ASSERT_GE(t, next) << "a change before the moment named";
                    ASSERT_LT(t - next, 1000) << "the change came late";
                    EXPECT_EQ(shown(next), now);
                    EXPECT_EQ(shown(next - 1), last);
                    cursorChanges += now.cursorOn != last.cursorOn;
                    blinkChanges += now.blinkOn != last.blinkOn;
                }
                if (t >= next) {
                    EXPECT_NE(shown(next), shown(next - 1)) << "a moment named for nothing";
                    next = screen::NextBlinkChange(t, period, cursor);
                }
                last = now;
            }
            const int64_t frames = 1'500'000 / period;
            EXPECT_EQ(cursorChanges, cursor ? frames / 8 : 0);
            EXPECT_EQ(blinkChanges, frames / 16);
        }
}

constexpr int64_t kClosed = 5'000'000;  // any moment will do

TEST(CloseGrace, NothingHappensUntilTheWindowIsClosed) {
    screen::CloseGrace grace;
    EXPECT_FALSE(grace.closed());
    const auto step = grace.At(kClosed * 10, true, true);
    EXPECT_FALSE(step.pressBreakAgain);
    EXPECT_FALSE(step.endProgram);
}

TEST(CloseGrace, AProgramThatNeverTakesTheBreakIsEndedAfterTheBreakGraceAndAgainAfterAnother) {
    screen::CloseGrace grace;
    grace.Closed(kClosed);
    grace.Closed(kClosed + 1'000'000);  // a second close changes nothing
    const int64_t due = kClosed + screen::CloseGrace::kBreakGrace;
    EXPECT_FALSE(grace.At(kClosed, true, false).endProgram);
    EXPECT_FALSE(grace.At(due - 1, true, false).endProgram);
    EXPECT_TRUE(grace.At(due, true, false).endProgram);
    // It carried on: once more a break grace later, not sooner.
    EXPECT_FALSE(grace.At(due + 1, true, false).endProgram);
    EXPECT_FALSE(grace.At(due + screen::CloseGrace::kBreakGrace - 1, true, false).endProgram);
    EXPECT_TRUE(grace.At(due + screen::CloseGrace::kBreakGrace, true, false).endProgram);
}

// Closed by a signal, which nobody typed: a program that never looks is not kept waiting on it,
// and once the break is taken the exit routine has its whole grace all the same.
TEST(CloseGrace, ASignalsCloseEndsAProgramThatNeverTakesTheBreakSoon) {
    const int64_t grace = screen::CloseGrace::kSignalBreakGrace;
    ASSERT_LT(grace, 100'000);
    screen::CloseGrace ignored;
    ignored.Closed(kClosed, grace);
    EXPECT_FALSE(ignored.At(kClosed + grace - 1, true, false).endProgram);
    EXPECT_TRUE(ignored.At(kClosed + grace, true, false).endProgram);
    screen::CloseGrace taken;
    taken.Closed(kClosed, grace);
    EXPECT_FALSE(taken.At(kClosed + 1, false, true).endProgram);
    EXPECT_FALSE(taken.At(kClosed + screen::CloseGrace::kExitGrace, false, true).endProgram);
    EXPECT_TRUE(taken.At(kClosed + 1 + screen::CloseGrace::kExitGrace, false, true).endProgram);
}

TEST(CloseGrace, ABreakTakenGivesTheExitRoutineItsOwnGrace) {
    struct Case {
        const char* name;
        int64_t takenAfter;  // since the close
        int64_t endsAfter;
    };
    const int64_t breakGrace = screen::CloseGrace::kBreakGrace;
    const int64_t exitGrace = screen::CloseGrace::kExitGrace;
    const Case cases[] = {
        {"at once", 0, exitGrace},
        {"after a while", 500'000, 500'000 + exitGrace},
        {"just before the break grace ends", breakGrace - 1, breakGrace - 1 + exitGrace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen::CloseGrace grace;
        grace.Closed(kClosed);
        if (c.takenAfter > 0) {
            EXPECT_FALSE(grace.At(kClosed, true, false).endProgram);
        }
        EXPECT_FALSE(grace.At(kClosed + c.takenAfter, false, true).endProgram);
        // Past the break grace the exit routine still runs.
        EXPECT_FALSE(grace.At(kClosed + breakGrace, false, true).endProgram);
        EXPECT_FALSE(grace.At(kClosed + c.endsAfter - 1, false, true).endProgram);
        EXPECT_TRUE(grace.At(kClosed + c.endsAfter, false, true).endProgram);
    }
}

TEST(CloseGrace, ABreakReadAsAKeyIsPressedAgainAndAnEndingDueWaitsUntilItCanBeDone) {
    screen::CloseGrace grace;
    grace.Closed(kClosed);
    // Still pending with keys in the buffer: nothing to add.
    EXPECT_FALSE(grace.At(kClosed + 1, true, false).pressBreakAgain);
    // Pending and the buffer empty: the program read it as a key; it goes in again.
    EXPECT_TRUE(grace.At(kClosed + 2, true, true).pressBreakAgain);
    // Due while the caller cannot end the program: it stays due.
    const int64_t due = kClosed + screen::CloseGrace::kBreakGrace;
    EXPECT_FALSE(grace.At(due, true, false, /*canEnd=*/false).endProgram);
    EXPECT_TRUE(grace.At(due + 10, true, false).endProgram);
    // Once taken it is never pressed again.
    grace.At(due + 20, false, true);
    EXPECT_FALSE(grace.At(due + 30, true, true).pressBreakAgain);
}

}  // namespace
}  // namespace platform
