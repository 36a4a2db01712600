// The viewer run as a person or a batch job runs it: a child process in a folder of art, with
// the pack's own command interpreter, a key script and a dump of the last screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/common/scratch_dir.h"
#include "tests/common/unprivileged.h"
#include "tests/programs/program_run.h"

namespace {

using vlmtest::DumpRows;
using vlmtest::ProgramOptions;
using vlmtest::RunPackProgram;

std::string SauceArt(const std::string& title, const std::string& author) {
    std::string record = "SAUCE00" + title + std::string(35 - title.size(), ' ') + author +
                         std::string(20 - author.size(), ' ');
    record.resize(128, '\0');
    return std::string(300, 'x') + "\x1A" + record;
}

// The file list's rows (19-23) of a dump.
std::vector<std::string> ListRows(const std::string& dump) {
    const std::vector<std::string> rows = DumpRows(dump);
    return rows.size() >= 23 ? std::vector<std::string>(rows.begin() + 18, rows.begin() + 23)
                             : std::vector<std::string>{};
}

bool RowStartsWith(const std::string& row, const std::string& text) {
    return row.compare(0, text.size(), text) == 0;
}

class ViewerProgram : public testing::Test {
  protected:
    vlmtest::ScratchDir dir;
};

TEST_F(ViewerProgram, ANormalEndLeavesTheExitScreenAndNothingBehind) {
    dir.Write("ART.ANS", SauceArt("Harbour at dusk", "Brambleshade"));
    ProgramOptions options;
    options.directory = dir.path();
    options.keys = "dump:browser.txt Esc";
    options.environment["VLM_FINAL_DUMP"] = dir.Path("exit.txt");
    const vlmtest::ProgramRun run = RunPackProgram("viewer", options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> list = ListRows(dir.Read("browser.txt"));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(RowStartsWith(list[0], " ART.ANS      ▒ Brambleshade        Harbour at dusk"))
        << list[0];
    EXPECT_TRUE(RowStartsWith(list[1], " SVGA256.BGI  ▒ err... ??")) << list[1];
    EXPECT_TRUE(RowStartsWith(list[2], " TEMP.$$$")) << list[2];
    const std::vector<std::string> exit = DumpRows(dir.Read("exit.txt"));
    ASSERT_EQ(exit.size(), 25u);
    EXPECT_NE(exit[5].find("vlm view - version 2.0"), std::string::npos);
    EXPECT_FALSE(dir.Exists("svga256.bgi"));
    EXPECT_FALSE(dir.Exists("temp.$$$"));
}

TEST_F(ViewerProgram, AUserBreakEndsWithTheReportAndErrorNumber255) {
    ProgramOptions options;
    options.directory = dir.path();
    options.keys = "CtrlBreak";
    options.environment["VLM_FINAL_DUMP"] = dir.Path("exit.txt");
    const vlmtest::ProgramRun run = RunPackProgram("viewer", options);
    EXPECT_EQ(run.exitCode, 255) << run.err;
    const std::vector<std::string> rows = DumpRows(dir.Read("exit.txt"));
    ASSERT_GE(rows.size(), 4u);
    EXPECT_TRUE(RowStartsWith(rows[0], " VLM View Encountered A Runtime Error #: 255")) << rows[0];
    EXPECT_TRUE(RowStartsWith(rows[3], " possible bugs can be fixed ... thank you ... . . .. "));
    EXPECT_FALSE(dir.Exists("svga256.bgi"));
}

TEST_F(ViewerProgram, TheScriptUsedUpLeavesNothingBehind) {
    ProgramOptions options;
    options.directory = dir.path();
    options.keys = "Down";
    const vlmtest::ProgramRun run = RunPackProgram("viewer", options);
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_FALSE(dir.Exists("svga256.bgi"));
    EXPECT_FALSE(dir.Exists("temp.$$$"));
}

// A folder the user may not write to (one under /usr/share, say): the listing and the driver go
// to the machine's scratch folder, so neither is listed, and browsing goes on.
TEST_F(ViewerProgram, AFolderThatCannotBeWrittenIsBrowsedAllTheSame) {
    if (const std::string refused = vlmtest::UnprivilegedRunRefused(); !refused.empty())
        GTEST_SKIP() << refused;
    std::filesystem::create_directory(dir.Path("art"));
    dir.Write("art/ART.ANS", SauceArt("Harbour at dusk", "Brambleshade"));
    chmod(dir.Path("art").c_str(), 0555);
    ProgramOptions options;
    options.directory = dir.Path("art");
    options.unprivileged = true;
    options.companions = {"command"};
    options.keys = "dump:" + dir.Path("browser.txt") + " Esc";
    const vlmtest::ProgramRun run = RunPackProgram("viewer", options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> list = ListRows(dir.Read("browser.txt"));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(RowStartsWith(list[0], " ART.ANS      ▒ Brambleshade")) << list[0];
    EXPECT_TRUE(RowStartsWith(list[1], "              ▒                    ")) << list[1];
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("art"))) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

}  // namespace
