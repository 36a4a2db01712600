#include "loader/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/hardware/dac.h"
#include "platform/machine/machine.h"
#include "platform/display/snapshot.h"
#include "tests/common/dac_recorder.h"
#include "tests/common/scratch_dir.h"
#include "tests/programs/program_run.h"

namespace {

using platform::Rgb;

const std::vector<std::string> kCredits = {
    "    .oOo. Velmora - vLM .oOo.",
    ".oOo. vLM WHQ HOLLOWMERE (555)555-0187 .oOo.",
    "     .oOo. Loader By Marrowfenlake vLM .oOo.",
    "             ______ ______ ______",
    "            | |  | |  |   |  ||  |",
    "            | |  | |  |   | |  | |",
    "            |  ||  |  |___| |  | |",
    "            |______|______|_|  |_|",
};

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::vector<std::string> ScreenRows(const std::string& dump) {
    std::vector<std::string> rows = vlmtest::DumpRows(dump);
    for (auto& row : rows) row = TrimRight(row);
    return rows;
}

bool AllBlack(const vlmtest::DacFrame& frame) {
    return std::all_of(frame.entries.begin(), frame.entries.begin() + 64,
                       [](const Rgb& rgb) { return rgb == Rgb{}; });
}

// The whole run on one machine: the program time, the captured palette and the two fades.
TEST(LoaderRun, FadesOutAndBackToTheCapturedColours) {
    vlmtest::ScratchDir dir;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope(pc);
    pc.console.Initialise();
    const auto& recorder = vlmtest::DacRecorder::Install(pc, "Enter Enter");
    ASSERT_EQ(LoaderMain(), 0);

    // Two fades of 101 steps of 30 ms, and nothing else that takes long.
    const int64_t programTime = pc.clock.Now();
    std::printf("loader program time: %.3f s\n", programTime / 1e6);
    EXPECT_GE(programTime, 2 * 3'030'000);
    EXPECT_LT(programTime, 2 * 3'030'000 + 500'000);

    ASSERT_FALSE(recorder.keyWaits().empty());
    const auto captured = recorder.keyWaits().front().entries;  // what the replay left
    const auto& frames = recorder.frames();
    const auto firstBlack = std::find_if(frames.begin(), frames.end(), AllBlack);
    ASSERT_NE(firstBlack, frames.end());
    // Out: the 101st load is black; in: the first is black too, the last the captured colours.
    EXPECT_TRUE(AllBlack(*(firstBlack + 1)));
    const auto restored = firstBlack + 101;
    ASSERT_LT(restored, frames.end());
    EXPECT_TRUE(std::equal(captured.begin(), captured.begin() + 64, restored->entries.begin()));
    EXPECT_EQ(restored->micros - (firstBlack - 100)->micros, 201 * 30'000);
    // Halfway both ways the loader takes exact halves to even: 21 x 0.5 gives 10, 63 x 0.5 32.
    for (const auto& halfway : {*(firstBlack - 50), *(firstBlack + 51)}) {
        for (int entry = 0; entry < 64; ++entry) {
            const Rgb want = captured[entry];
            auto half = [](uint8_t c) { return static_cast<uint8_t>(c == 21 ? 10 : (c + 1) / 2); };
            ASSERT_EQ(halfway.entries[entry], (Rgb{half(want.r), half(want.g), half(want.b)}))
                << entry;
        }
    }

    EXPECT_FALSE(dir.Exists("ansi.ans"));
    const std::vector<std::string> rows = ScreenRows(platform::DumpText(pc));
    for (size_t i = 0; i < kCredits.size(); ++i) EXPECT_EQ(rows[i], kCredits[i]) << i;
}

struct LoaderProgramTest : ::testing::Test {
    vlmtest::ScratchDir dir;

    vlmtest::ProgramRun Run(const std::string& keys, const std::string& directory = ".",
                            bool unprivileged = false) {
        vlmtest::ProgramOptions options;
        options.keys = keys;
        options.directory = directory;
        options.environment = {{"VLM_FINAL_DUMP", dir.Path("final.txt")}};
        options.unprivileged = unprivileged;
        return vlmtest::RunPackProgram("loader", options);
    }
    std::vector<std::string> Screen() { return ScreenRows(dir.Read("final.txt")); }
};

TEST_F(LoaderProgramTest, EnterAtTheTitleAndOnceMoreEndsTheRun) {
    dir.Write("ansi.ans", std::string(6000, 'x') + "left from an earlier run");
    const vlmtest::ProgramRun run = Run("Enter Enter");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(dir.Exists("ansi.ans"));
    const std::vector<std::string> screen = Screen();
    ASSERT_GE(screen.size(), 11u);
    for (size_t i = 0; i < kCredits.size(); ++i) EXPECT_EQ(screen[i], kCredits[i]) << i;
    // Two empty lines read; the cursor went on below them.
    EXPECT_EQ(screen[8], "");
    EXPECT_EQ(screen[9], "");
}

TEST_F(LoaderProgramTest, AnotherKeyAtTheTitleStartsTheFirstLine) {
    const vlmtest::ProgramRun run = Run("x Enter Enter");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> screen = Screen();
    ASSERT_GE(screen.size(), 10u);
    EXPECT_EQ(screen[8], "x");
    EXPECT_EQ(screen[9], "");

    // With one Enter only, the second line is still being read when the script ends.
    EXPECT_EQ(Run("x Enter").exitCode, 124);
}

TEST_F(LoaderProgramTest, TitleScreenStaysUntilAKey) {
    // Nobody presses a key: the run ends at the wait with the title on the screen.
    const vlmtest::ProgramRun run = Run("");
    EXPECT_EQ(run.exitCode, 124);
    const std::vector<std::string> screen = Screen();
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[22], std::string(20, ' ') + "V E L M O R A");
    EXPECT_TRUE(dir.Exists("ansi.ans"));
}

TEST_F(LoaderProgramTest, CtrlBreakAtTheTitleEndsAfterTheFirstCreditLine) {
    const vlmtest::ProgramRun run = Run("CtrlBreak");
    EXPECT_EQ(run.exitCode, 255) << run.err;
    const std::vector<std::string> screen = Screen();
    ASSERT_GE(screen.size(), 3u);
    EXPECT_EQ(screen[0], kCredits[0]);
    EXPECT_EQ(screen[1], "^C");
    EXPECT_EQ(screen[2], "");
    EXPECT_TRUE(dir.Exists("ansi.ans")) << "left behind by the break";
    EXPECT_EQ(run.out.find("Runtime error"), std::string::npos);
}

// A read-only "ansi.ans" left in the folder is refused to whoever runs the loader, root too, whom
// the host would let replace it: the report, and the file as it was.
TEST_F(LoaderProgramTest, AReadOnlyScreenFileGivesTheRunTimeReportWhoeverRunsIt) {
    const std::string refused = vlmtest::UnprivilegedRunRefused();
    for (const bool asNobody : {false, true}) {
        // As nobody too, where that is another user than the one running the tests.
        if (asNobody && (geteuid() != 0 || !refused.empty())) continue;
        const char* who = asNobody ? "as nobody" : "as the user running the tests";
        dir.Write("ansi.ans", "left");
        chmod(dir.Path("ansi.ans").c_str(), 0444);
        const vlmtest::ProgramRun run = Run("Enter Enter", dir.path(), asNobody);
        EXPECT_EQ(run.exitCode, 5) << who << ": " << run.err;
        EXPECT_EQ(run.out.substr(0, 21), "Runtime error 005 at ") << who << ": " << run.out;
        EXPECT_EQ(dir.Read("ansi.ans"), "left") << who;
    }
}

TEST_F(LoaderProgramTest, ReadOnlyDirectoryGivesTheRunTimeReport) {
    if (const std::string refused = vlmtest::UnprivilegedRunRefused(); !refused.empty())
        GTEST_SKIP() << refused;
    const std::string locked = dir.Path("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    // Run as nobody, since a root run may write anywhere.
    const vlmtest::ProgramRun run = Run("Enter Enter", locked, /*unprivileged=*/true);
    EXPECT_EQ(run.exitCode, 5) << run.err;
    // "Runtime error 005 at SSSS:OOOO." and a line end.
    ASSERT_EQ(run.out.size(), 33u) << run.out;
    EXPECT_EQ(run.out.substr(0, 21), "Runtime error 005 at ");
    EXPECT_EQ(run.out.substr(25, 1), ":");
    EXPECT_EQ(run.out.substr(30), ".\r\n");
    for (size_t i : {21, 22, 23, 24, 26, 27, 28, 29})
        EXPECT_TRUE(std::isxdigit(static_cast<uint8_t>(run.out[i])) && !std::islower(run.out[i]))
            << run.out;
    // Nothing was drawn: the screen is as the run found it.
    for (const std::string& row : Screen()) EXPECT_EQ(row, "");
}

}  // namespace
