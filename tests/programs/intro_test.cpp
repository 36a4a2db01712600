#include "intro/intro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/hardware/video.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "tests/common/dac_recorder.h"
#include "tests/common/scratch_dir.h"
#include "tests/programs/program_run.h"

namespace {

using platform::Rgb;

constexpr int kWidth = 320;

struct Pc {
    platform::Machine machine{platform::HeadlessOptions{}};
    platform::MachineScope scope{machine};
};

// A picture whose every pixel tells where it came from; outside the region it holds a colour
// that must never reach the screen.
std::vector<uint8_t> TellTalePicture() {
    std::vector<uint8_t> picture(kIntroPictureBytes, 0xEE);
    for (int i = 20; i <= 149; ++i)
        for (int j = 34; j <= 265; ++j)
            picture[i * kWidth + j] = static_cast<uint8_t>(1 + (i * 7 + j * 13) % 200);
    return picture;
}

uint8_t PictureAt(const std::vector<uint8_t>& picture, int row, int column) {
    return picture[row * kWidth + column];
}

std::span<const uint8_t, kIntroPictureBytes> Span(const std::vector<uint8_t>& picture) {
    return std::span<const uint8_t, kIntroPictureBytes>(picture.data(), kIntroPictureBytes);
}

TEST(ZoomFrame, MapsThePictureRegionByTheFactor) {
    Pc pc;
    bios::SetMode(0x13);
    const std::vector<uint8_t> picture = TellTalePicture();
    const auto& screen = pc.machine.video.pixels;

    // 23: a frame of 7 rows by 11 columns at rows 0-6, columns 70-80, each pixel the bottom-right
    // one of its 23x23 cell as far as the region reaches.
    ZoomFrame(Span(picture), 23);
    int drawn = 0, top = 999, bottom = -1, left = 999, right = -1;
    for (int offset = 0; offset < kWidth * 200; ++offset) {
        if (!screen[offset]) continue;
        ++drawn;
        top = std::min(top, offset / kWidth), bottom = std::max(bottom, offset / kWidth);
        left = std::min(left, offset % kWidth), right = std::max(right, offset % kWidth);
    }
    EXPECT_EQ(drawn, 7 * 11);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 6);
    EXPECT_EQ(left, 70);
    EXPECT_EQ(right, 80);
    EXPECT_EQ(screen[0 * kWidth + 70], PictureAt(picture, 22, 45));
    EXPECT_EQ(screen[6 * kWidth + 80], PictureAt(picture, 149, 265));

    // 2: screen (10, 23) takes picture (21, 35); earlier frames stay where this one does not draw.
    ZoomFrame(Span(picture), 2);
    EXPECT_EQ(screen[10 * kWidth + 23], PictureAt(picture, 21, 35));
    EXPECT_EQ(screen[0 * kWidth + 70], PictureAt(picture, 22, 45));

    // 1: the region pixel for pixel, three columns right of its place in the picture.
    ZoomFrame(Span(picture), 1);
    for (int i = 20; i <= 149; ++i)
        for (int j = 34; j <= 265; ++j)
            ASSERT_EQ(screen[i * kWidth + j + 3], PictureAt(picture, i, j)) << i << "," << j;
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0xEE), 0) << "read outside the region";
}

TEST(FlashBackground, EndsAtLevelOneAfterSixtyThreeRetraces) {
    Pc pc;
    bios::SetMode(0x13);
    const auto& recorder = vlmtest::DacRecorder::Install(pc.machine);
    const int64_t start = pc.machine.clock.Now();
    FlashBackground();
    EXPECT_EQ(pc.machine.dac.Get(0), (Rgb{1, 1, 1}));
    const int64_t frame = pc.machine.video.FramePeriodMicros();
    EXPECT_NEAR(pc.machine.clock.Now() - start, 63 * frame, frame);
    // White at once: the first wait already shows the brightest step but one.
    ASSERT_FALSE(recorder.frames().empty());
    EXPECT_EQ(recorder.frames().front().entries[0], (Rgb{63, 63, 63}));
}

TEST(IntroArt, LogoInsideTheRegionOnBlack) {
    int art = 0;
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            const uint8_t pixel = IntroPicture[row * kWidth + column];
            const bool inRegion = row >= 20 && row <= 149 && column >= 34 && column <= 265;
            if (!inRegion) {
                ASSERT_EQ(pixel, 0) << row << "," << column;
            }
            art += pixel != 0;
        }
    }
    EXPECT_GT(art, 5000) << "a logo, not a speck";
    EXPECT_LT(art, 130 * 232 / 2) << "on a black background";
    EXPECT_EQ(IntroPalette[0] | IntroPalette[1] | IntroPalette[2], 0);
    EXPECT_TRUE(
        std::all_of(IntroPalette.begin(), IntroPalette.end(), [](uint8_t c) { return c < 64; }));
}

// The whole run on one machine: frames, flash, the key wait, the fade and the mode set.
TEST(IntroRun, FlashesFadesAndLeavesTheKeyWaiting) {
    Pc pc;
    pc.machine.console.Initialise();
    const auto& recorder = vlmtest::DacRecorder::Install(pc.machine, "Enter");
    EXPECT_EQ(IntroMain(), 0);

    ASSERT_FALSE(recorder.keyWaits().empty());
    const vlmtest::DacFrame& waiting = recorder.keyWaits().front();
    EXPECT_EQ(waiting.mode, 0x13);
    EXPECT_EQ(waiting.entries[0], (Rgb{1, 1, 1}));
    for (int entry = 1; entry < 256; ++entry) {
        const Rgb want{IntroPalette[entry * 3], IntroPalette[entry * 3 + 1],
                       IntroPalette[entry * 3 + 2]};
        ASSERT_EQ(waiting.entries[entry], want) << entry;
    }
    // The last frame is the picture, three columns right; the smaller ones left black around it.
    ASSERT_EQ(waiting.pixels.size(), kIntroPictureBytes);
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            const bool last = row >= 20 && row <= 149 && column >= 37 && column <= 268;
            const uint8_t want = last ? IntroPicture[row * kWidth + column - 3] : 0;
            ASSERT_EQ(waiting.pixels[row * kWidth + column], want) << row << "," << column;
        }
    }

    // The fade's last retrace, still in graphics: entry 0 black, bright components at 3 less 60.
    const auto& frames = recorder.frames();
    auto lastGraphics = std::find_if(frames.rbegin(), frames.rend(),
                                     [](const vlmtest::DacFrame& f) { return f.mode == 0x13; });
    ASSERT_NE(lastGraphics, frames.rend());
    EXPECT_EQ(lastGraphics->entries[0], (Rgb{0, 0, 0}));
    bool brightSurvives = false;
    for (int i = 0; i < 768; ++i) {
        const uint8_t start = IntroPalette[i];
        const Rgb e = lastGraphics->entries[i / 3];
        const uint8_t now = i % 3 == 0 ? e.r : i % 3 == 1 ? e.g : e.b;
        EXPECT_EQ(now, start > 60 ? start - 60 : 0) << i;
        brightSurvives = brightSurvives || start > 60;
    }
    EXPECT_TRUE(brightSurvives);

    EXPECT_EQ(pc.machine.video.info.mode, 0x03);
    EXPECT_EQ(pc.machine.keyboard.Count(), 1u) << "the key stays waiting";
}

// A break ends the run where it is noticed: no fade, no text mode, the logo still on the screen.
TEST(IntroRun, UserBreakAtTheKeyWaitLeavesTheGraphicsScreen) {
    Pc pc;
    pc.machine.console.Initialise();
    vlmtest::DacRecorder::Install(pc.machine, "CtrlBreak");
    int code = 0;
    try {
        IntroMain();
    } catch (const platform::FatalError& e) {
        code = e.code();
    }
    EXPECT_EQ(code, 255);
    EXPECT_EQ(pc.machine.video.info.mode, 0x13);
    EXPECT_EQ(pc.machine.dac.Get(0), (Rgb{1, 1, 1}));
    for (int entry = 1; entry < 256; ++entry) {
        const Rgb want{IntroPalette[entry * 3], IntroPalette[entry * 3 + 1],
                       IntroPalette[entry * 3 + 2]};
        ASSERT_EQ(pc.machine.dac.Get(entry), want) << entry;
    }
}

vlmtest::ProgramOptions Keys(const std::string& keys) {
    vlmtest::ProgramOptions options;
    options.keys = keys;
    return options;
}

// As a person runs it: the credits go to standard output, so they follow a redirection.
TEST(IntroProgram, WritesTheCreditsToStandardOutput) {
    const vlmtest::ProgramRun run = vlmtest::RunPackProgram("intro", Keys("Enter"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              " .oO vlm -- velmora  Oo. \r\n"
              "     whq -- saltmarsh [555]555-0143     \r\n"
              "\r\n"
              "   coded by quillbarrow [ohx/kvr/vlm]        \r\n"
              "    greets: fernwick, dustmote (where are you?)\r\n"
              "    marrowfenlake, tallowgrin, brambleshade\r\n");
}

TEST(IntroProgram, CreditsOnAFullDiskEndWithTheWriteError) {
    // A disk that fills up within the first line of the credits.
    vlmtest::ScratchDir dir;
    vlmtest::ProgramOptions options = Keys("Enter");
    options.stdoutFile = dir.Path("credits.txt");
    options.fileSizeLimit = 10;
    EXPECT_EQ(vlmtest::RunPackProgram("intro", options).exitCode, 101);
    EXPECT_EQ(dir.Read("credits.txt"), std::string(" .oO vlm -- velmora  Oo. ").substr(0, 10));
}

TEST(IntroProgram, UserBreakAtTheKeyWaitEndsWith255AndNoReport) {
    const vlmtest::ProgramRun run = vlmtest::RunPackProgram("intro", Keys("CtrlBreak"));
    EXPECT_EQ(run.exitCode, 255) << run.err;
    EXPECT_EQ(run.out.find("Runtime error"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("coded by"), std::string::npos) << run.out;
}

}  // namespace
