// The viewer run as a person or a batch job runs it: a child process in a folder of art, with
// the pack's own command interpreter, a key script and a dump of the last screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // Either way nothing of the run stays: a second signal removes what the report would have.
    EXPECT_FALSE(dir.Exists("svga256.bgi"));
    EXPECT_FALSE(dir.Exists("temp.$$$"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerSignalled,
                         testing::Values(SignalCase{SIGTERM, 1}, SignalCase{SIGHUP, 1},
                                         SignalCase{SIGINT, 1}, SignalCase{SIGTERM, 2}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.count > 1 ? "Twice" : "");
                         });

// A headless run's sound into a FIFO: the WAV data grows with program time (silence too), so
// how much of it there is tells how much program time has passed. Read up to a moment and then
// left, the run stops there, in the write of its sound, until the rest is read.
class ProgramTimeMeter {
  public:
    static constexpr int64_t kRate = 44100, kHeader = 44, kFrameBytes = 4;

    explicit ProgramTimeMeter(const std::string& path) : path_(path) {
        if (mkfifo(path.c_str(), 0600) != 0) return;
        // Held both ways, so that the run's open goes through at once.
        keeper_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (keeper_ >= 0) capacity_ = fcntl(keeper_, F_SETPIPE_SZ, 4096);
    }
    ~ProgramTimeMeter() {
        if (keeper_ >= 0) close(keeper_);
    }
    bool ok() const { return keeper_ >= 0 && capacity_ > 0; }

    // Reads the sound until `micros` of program time are in it; false if it stopped coming.
    bool ReadUntil(int64_t micros) {
        const int64_t bytes = kHeader + micros * kRate / 1'000'000 * kFrameBytes;
        char buffer[4096];
        while (read_ < bytes) {
            pollfd more{keeper_, POLLIN, 0};
            if (poll(&more, 1, 60'000) != 1) return false;
            const ssize_t n =
                read(keeper_, buffer, static_cast<size_t>(std::min<int64_t>(sizeof buffer, bytes - read_)));
            if (n <= 0) return false;
            read_ += n;
        }
        return true;
    }

    // Reads the rest, to where the run closes it: the program time of the whole run.
    int64_t ReadToEnd() {
        const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0) return -1;
        close(std::exchange(keeper_, -1));
        fcntl(reader, F_SETFL, 0);
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) != 0;)
            if (n > 0) read_ += n;
        close(reader);
        return (read_ - kHeader) / kFrameBytes * 1'000'000 / kRate;
    }

  private:
    std::string path_;
    int keeper_ = -1;
    int capacity_ = 0;
    int64_t read_ = 0;
};

// The viewer drawing ANSI art at display speed 9 does not look for a break (the draw cannot be
// interrupted), so a break typed then waits for the end of the art. A signal, which nobody typed,
// ends the run from the draw at once: its report starts long before the art's end, and it is
// over a siren later. Held at a known moment of the draw by its own sound.
TEST(ViewerSignalledWhileDrawing, EndsFromTheDrawAtOnceInProgramTime) {
    vlmtest::ScratchDir dir;
    // 20,000 characters at 4 ms: 80 s of program time.
    std::string art;
    for (int line = 0; line < 250; ++line) art += std::string(78, 'a' + line % 26) + "\r\n";
    dir.Write("ART.ANS", art);
    ProgramTimeMeter meter(dir.Path("sound.wav"));
    ASSERT_TRUE(meter.ok());
    ProgramOptions options;
    options.directory = dir.path();
    options.keys = R"(< < < < < < < < < F1 "ART.ANS" Enter Enter)";
    options.environment["VLM_AUDIO"] = "wav:" + dir.Path("sound.wav");
    options.environment["VLM_SOUND"] = "none";
    options.environment["VLM_FINAL_DUMP"] = dir.Path("exit.txt");
    vlmtest::StartedProgram viewer = vlmtest::StartPackProgram("viewer", options);
    ASSERT_GT(viewer.pid, 0);
    // Well into the draw, which starts within the first seconds.
    constexpr int64_t kSignalled = 20'000'000;
    // From here the run goes on only as far as the pipe and its own buffers hold: a fraction of
    // a second of program time.
    ASSERT_TRUE(meter.ReadUntil(kSignalled)) << "the run ended before its draw";
    ASSERT_TRUE(dir.Exists("svga256.bgi"));
    kill(viewer.pid, SIGTERM);
    while (SignalPending(viewer.pid, SIGTERM) && !Ended(viewer.pid)) usleep(1000);
    const int64_t ended = meter.ReadToEnd();
    const vlmtest::ProgramRun run = vlmtest::FinishPackProgram(viewer);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    // The report's siren is half a second; the art had a minute to go. A break pressed and
    // left for a grace of seconds would show here.
    EXPECT_LT(ended - kSignalled, 1'500'000) << "program time from the signal to the end";
    const std::vector<std::string> rows = DumpRows(dir.Read("exit.txt"));
    ASSERT_GE(rows.size(), 1u);
    EXPECT_TRUE(RowStartsWith(rows[0], " VLM View Encountered A Runtime Error #: 255")) << rows[0];
    EXPECT_FALSE(dir.Exists("svga256.bgi"));
}

// A signal while the viewer's command interpreter makes its listing: it goes on to the child
// (whose own Ctrl-C an interrupt was before), the child ends, and the viewer's report follows at
// once, before anything of the listing is read. The interpreter here is a stand-in that starts
// the listing file and then takes its time; a second signal meanwhile ends the viewer at once,
// and the listing and the driver file still go.
// Whether process `pid` has ended (a zombie nobody has reaped yet has).
bool Gone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name == std::string::npos || line.compare(name, 3, ") Z") == 0;
}

struct ListingCase {
    int signal;
    bool twice;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << strsignal(c.signal) << (c.twice ? " x2" : "");
}

class ViewerSignalledWhileListing : public testing::TestWithParam<ListingCase> {
  protected:
    vlmtest::ScratchDir dir;
};

TEST_P(ViewerSignalledWhileListing, EndsTheListingAndLeavesNothingBehind) {
    const ListingCase& c = GetParam();
    dir.Write("ART.ANS", SauceArt("Harbour at dusk", "Brambleshade"));
    const std::string interpreter = dir.Path("tools/slowdir");
    std::filesystem::create_directories(dir.Path("tools"));
    // Its last argument is ">" and the listing's name; the second signal comes while the child
    // holds out against the first.
    std::ofstream(interpreter)
        << "#!/bin/sh\n"
        << (c.twice ? "trap '' TERM INT HUP\n" : "")
        << "for a; do t=$a; done\n"
           "echo PARTIAL.TXT > \"${t#>}\"\n"
           "echo $$ > started.new; mv started.new started\n"
           "sleep 20 < /dev/null > /dev/null 2>&1\n"  // nothing of the test's held meanwhile
           "echo > finished\n";
    std::filesystem::permissions(interpreter, std::filesystem::perms::owner_all);
    ProgramOptions options;
    options.directory = dir.path();
    options.withoutWindowModule = true;  // a copy without the pack's own interpreter beside it
    options.environment["COMSPEC"] = interpreter;
    options.environment["VLM_FINAL_DUMP"] = dir.Path("exit.txt");
    vlmtest::StartedProgram viewer = vlmtest::StartPackProgram("viewer", options);
    ASSERT_GT(viewer.pid, 0);
    for (int waited = 0; !dir.Exists("started") && waited < 60'000; ++waited) usleep(1000);
    ASSERT_TRUE(dir.Exists("started")) << "the interpreter did not start";
    ASSERT_TRUE(dir.Exists("temp.$$$"));
    for (int i = 0; i < (c.twice ? 2 : 1) && !Ended(viewer.pid); ++i) {
        while (SignalPending(viewer.pid, c.signal) && !Ended(viewer.pid)) usleep(1000);
        kill(viewer.pid, c.signal);
    }
    const vlmtest::ProgramRun run = vlmtest::FinishPackProgram(viewer);
    EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
    if (!c.twice) {
        const std::vector<std::string> rows = DumpRows(dir.Read("exit.txt"));
        ASSERT_GE(rows.size(), 1u);
        EXPECT_TRUE(RowStartsWith(rows[0], " VLM View Encountered A Runtime Error #: 255"))
            << rows[0];
    }
    // Ended at once with the viewer, the interpreter may not have been reaped yet.
    const pid_t child = std::stoi(dir.Read("started"));
    while (!Gone(child) && !dir.Exists("finished")) usleep(1000);
    EXPECT_FALSE(dir.Exists("finished")) << "the listing ran to its end";
    EXPECT_FALSE(dir.Exists("svga256.bgi"));
    EXPECT_FALSE(dir.Exists("temp.$$$"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerSignalledWhileListing,
                         testing::Values(ListingCase{SIGTERM, false}, ListingCase{SIGINT, false},
                                         ListingCase{SIGTERM, true}),
                         [](const testing::TestParamInfo<ListingCase>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.twice ? "Twice" : "");
                         });

}  // namespace
