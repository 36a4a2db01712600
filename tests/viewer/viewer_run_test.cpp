// The viewer run as a person or a batch job runs it: a child process in a folder of art, with
// the pack's own command interpreter, a key script and a dump of the last screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/signal_defaults.h"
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

using vlmtest::SignalPending;

// Whether process `pid`, a child of ours, has ended (it stays to be waited for).
bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// A batch run (`timeout`, `kill`) sent SIGTERM, SIGHUP or SIGINT: the first ends the viewer as a
// user break does, through its fault report, so that nothing stays behind, and the process then
// ends by the signal; a second one ends it at once. The signals come while the viewer waits at
// the browser: its key script's dump goes into a pipe that the test does not read until then.
struct SignalCase {
    int signal;
    int count;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << strsignal(c.signal) << " x" << c.count;
}

class ViewerSignalled : public testing::TestWithParam<SignalCase> {
  protected:
    vlmtest::ScratchDir dir;
};

TEST_P(ViewerSignalled, EndsThroughTheReportAndThenByTheSignal) {
    const SignalCase& c = GetParam();
    const std::string pipe = dir.Path("browser.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Held both ways, so that the viewer's open goes through at once; the pipe holds one page,
    // and the dump, more than that, waits for the test to read it.
    const int keeper = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    const int capacity = fcntl(keeper, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    ProgramOptions options;
    options.directory = dir.path();
    options.keys = "dump:browser.txt";
    options.environment["VLM_FINAL_DUMP"] = dir.Path("exit.txt");
    vlmtest::StartedProgram viewer = vlmtest::StartPackProgram("viewer", options);
    ASSERT_GT(viewer.pid, 0);
    pollfd dumped{keeper, POLLIN, 0};
    ASSERT_EQ(poll(&dumped, 1, 60'000), 1) << "no dump of the browser";
    ASSERT_TRUE(dir.Exists("svga256.bgi"));

    for (int i = 0; i < c.count && !Ended(viewer.pid); ++i) {
        // One at a time: a signal sent while the same one still waits would be lost in it.
        while (SignalPending(viewer.pid, c.signal) && !Ended(viewer.pid)) usleep(1000);
        kill(viewer.pid, c.signal);
    }
    // The test's own end of the pipe goes: the dump is read to where the viewer closes it.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    close(keeper);
    fcntl(reader, F_SETFL, 0);
    std::string dump;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) != 0;)
        if (n > 0) dump.append(buffer, static_cast<size_t>(n));
    close(reader);

    const vlmtest::ProgramRun run = vlmtest::FinishPackProgram(viewer);
    EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
    if (c.count == 1) {
        EXPECT_GT(dump.size(), static_cast<size_t>(capacity)) << "the dump did not wait";
        const std::vector<std::string> rows = DumpRows(dir.Read("exit.txt"));
        ASSERT_GE(rows.size(), 1u);
        EXPECT_TRUE(RowStartsWith(rows[0], " VLM View Encountered A Runtime Error #: 255"))
            << rows[0];
        EXPECT_FALSE(dir.Exists("svga256.bgi"));
        EXPECT_FALSE(dir.Exists("temp.$$$"));
    } else {
        EXPECT_FALSE(dir.Exists("exit.txt")) << "the run went on to its end";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerSignalled,
                         testing::Values(SignalCase{SIGTERM, 1}, SignalCase{SIGHUP, 1},
                                         SignalCase{SIGINT, 1}, SignalCase{SIGTERM, 2}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.count > 1 ? "Twice" : "");
                         });

}  // namespace
