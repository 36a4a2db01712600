// The run's ending signals in this process: what is caught and given back, and what a front end
// makes of one on the machine's own clock.
#include "platform/host/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "tests/common/signal_defaults.h"
#include "tests/platform/dos/dos_test_support.h"

namespace {

using platform::EndOnSignal;
using platform::EndSignals;

void (*HandlerOf(int sig))(int) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

TEST(EndSignals, TheFirstIsNotedAndTakenOnceAndTheDispositionsComeBack) {
    const vlmtest::DefaultEndingSignalsScope defaults;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        ASSERT_EQ(HandlerOf(sig), SIG_DFL);
        {
            const EndSignals caught;
            EXPECT_EQ(platform::end_signals::Take(), 0);
            raise(sig);
            EXPECT_EQ(caught.requested(), sig);
            EXPECT_EQ(platform::end_signals::Take(), sig);
            EXPECT_EQ(platform::end_signals::Take(), 0) << "taken twice";
            EXPECT_EQ(caught.requested(), sig);
        }
        EXPECT_EQ(HandlerOf(sig), SIG_DFL);
        EXPECT_EQ(platform::end_signals::Take(), 0) << "outside a run";
    }
}

TEST(EndSignals, AnIgnoredSignalStaysIgnored) {
    const vlmtest::DefaultEndingSignalsScope defaults;
    signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    {
        const EndSignals caught;
        EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
        raise(SIGHUP);
        EXPECT_EQ(caught.requested(), 0);
    }
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
}

TEST(EndSignals, OneHoldsThemAtATime) {
    const vlmtest::DefaultEndingSignalsScope defaults;
    const EndSignals outer;
    void (*const caughtBy)(int) = HandlerOf(SIGTERM);
    ASSERT_NE(caughtBy, SIG_DFL);
    {
        const EndSignals inner;
        raise(SIGTERM);
        EXPECT_EQ(inner.requested(), 0);
    }
    EXPECT_EQ(HandlerOf(SIGTERM), caughtBy) << "the inner one gave back what it never took";
    EXPECT_EQ(outer.requested(), SIGTERM);
}

// A headless run: the signal presses the break at the next wait. A program that never takes it
// is ended the way a break ends it soon after, in program time; one that takes it (its exit
// routine) and carries on regardless is ended once the longer grace has passed.
TEST(EndOnSignal, EndsAProgramThatNeverTakesTheBreakSoon) {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    const vlmtest::DefaultEndingSignalsScope defaults;
    const EndSignals caught;
    pc.WaitMicros(1000);
    EXPECT_FALSE(pc.keyboard.BreakPending());
    raise(SIGTERM);
    pc.WaitMicros(1000);
    ASSERT_TRUE(pc.keyboard.BreakPending());
    const int64_t pressed = pc.clock.Now();
    try {
        while (pc.clock.Now() - pressed <= EndOnSignal::kGrace) pc.WaitMicros(1000);
        ADD_FAILURE() << "the program was not ended";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.code(), 255);
        EXPECT_LE(pc.clock.Now() - pressed, EndOnSignal::kTakeGrace);
    }
}

TEST(EndOnSignal, GivesAProgramThatTookTheBreakTheGraceAndEndsItIfItCarriesOn) {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    const vlmtest::DefaultEndingSignalsScope defaults;
    const EndSignals caught;
    raise(SIGTERM);
    pc.WaitMicros(1000);
    ASSERT_TRUE(pc.keyboard.BreakPending());
    pc.keyboard.ClearBreak();
    while (!pc.keyboard.Empty()) pc.keyboard.Pop();  // read and ignored
    pc.WaitMicros(1000);
    pc.WaitMicros(EndOnSignal::kGrace - 2000);
    try {
        pc.WaitMicros(2000);
        ADD_FAILURE() << "the program was not ended";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.code(), 255);
    }
}

// Work that never waits (reading and drawing a file at full speed) hears of the signal at its
// next read: the break is pressed there as at a wait.
TEST(EndOnSignal, AReadPressesTheBreakWithoutAWait) {
    const dostest::TempDir dir;
    std::ofstream(dir.Path("art.txt")) << std::string(3 * 4096, 'x') << std::flush;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    const vlmtest::DefaultEndingSignalsScope defaults;
    const EndSignals caught;
    dos::TextFile file;
    ASSERT_EQ(file.Reset(dir.Path("art.txt")), platform::IoError::None);
    uint8_t ch = 0;
    ASSERT_EQ(file.ReadChar(ch), platform::IoError::None);
    raise(SIGTERM);
    const int64_t before = pc.clock.Now();
    for (int i = 0; i < 4096 && !pc.keyboard.BreakPending(); ++i)
        ASSERT_EQ(file.ReadChar(ch), platform::IoError::None);
    EXPECT_TRUE(pc.keyboard.BreakPending());
    EXPECT_EQ(pc.clock.Now(), before) << "no time passed for it";
}

// A second signal ends the process at once; the files the program has named as its own to
// remove go first, and only those. In a child process, which it ends.
TEST(EndSignals, ASecondOneRemovesTheFilesKeptForRemoval) {
    const dostest::TempDir dir;
    const std::string kept = dir.Path("svga256.bgi"), forgotten = dir.Path("forgotten"),
                      other = dir.Path("other");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vlmtest::DefaultEndingSignals();
        const EndSignals caught;
        for (const std::string& path : {kept, forgotten, other}) std::ofstream(path) << "x";
        platform::end_signals::KeepForRemoval(kept);
        platform::end_signals::KeepForRemoval(forgotten);
        platform::end_signals::ForgetRemoval(forgotten);
        raise(SIGTERM);
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::exists(forgotten));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// A signal while the program waits for a child: it goes on to the child, which ends of it or is
// ended, and the program's own break follows at once, from the DOS call.
struct ChildCase {
    const char* name;
    const char* script;  // writes its pid to "started" first
    bool toScreen;       // its output comes through a pipe to the screen
};

void PrintTo(const ChildCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalWhileAChildRuns : public testing::TestWithParam<ChildCase> {};

TEST_P(SignalWhileAChildRuns, EndsTheChildAndBreaksTheProgram) {
    const ChildCase& c = GetParam();
    const dostest::TempDir dir;
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    pc.dos.stdoutRedirected = !c.toScreen;
    ASSERT_EQ(dos::ChangeDirectory(dir.Dos()), platform::IoError::None);
    const vlmtest::DefaultEndingSignalsScope defaults;
    const EndSignals caught;
    const std::string started = dir.Path("started");
    std::thread sender([&] {
        // The signal only once the child runs.
        while (!std::filesystem::exists(started)) usleep(1000);
        kill(getpid(), SIGTERM);
    });
    int code = -1;
    try {
        dos::Exec("C:\\BIN\\SH", {"-c", c.script}, code);
        ADD_FAILURE() << "the program went on, the child ended with " << code;
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.code(), 255);
    }
    sender.join();
    EXPECT_FALSE(std::filesystem::exists(dir.Path("finished"))) << "the child ran to its end";
    const pid_t child = std::stoi(dir.Read("started"));
    EXPECT_TRUE(kill(child, 0) != 0 && errno == ESRCH) << "the child is still there";
}

// Sharing the test's own output, the sleep would hold it for its 20 s; writing to the screen, it
// holds the machine's pipe, and the wait ends with the child all the same.
#define VLMTEST_STARTED "echo $$ > started.new; mv started.new started; "
#define VLMTEST_QUIET " < /dev/null > /dev/null 2>&1"

INSTANTIATE_TEST_SUITE_P(
    Children, SignalWhileAChildRuns,
    testing::Values(
        ChildCase{"EndsOfIt", VLMTEST_STARTED "sleep 20" VLMTEST_QUIET "; echo > finished", false},
        ChildCase{"EndsOfItWritingToTheScreen", VLMTEST_STARTED "sleep 20; echo > finished", true},
        ChildCase{"IgnoresIt",
                  "trap '' TERM INT HUP; " VLMTEST_STARTED "sleep 20" VLMTEST_QUIET
                  "; echo > finished",
                  false}),
    [](const testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

}  // namespace
