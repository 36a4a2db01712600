// The run's ending signals in this process: what is caught and given back, and what a front end
// makes of one on the machine's own clock.
#include "platform/host/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"
#include "tests/common/signal_defaults.h"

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

// A headless run: the signal presses the break at the next wait; a program that carries on
// regardless is ended the way a break ends it once the grace has passed in program time.
TEST(EndOnSignal, PressesTheBreakAndEndsAProgramThatIgnoresItAfterTheGrace) {
    platform::Machine pc{platform::HeadlessOptions{}};
    platform::MachineScope scope{pc};
    const vlmtest::DefaultEndingSignalsScope defaults;
    const EndSignals caught;
    pc.WaitMicros(1000);
    EXPECT_FALSE(pc.keyboard.BreakPending());
    raise(SIGTERM);
    pc.WaitMicros(1000);
    EXPECT_TRUE(pc.keyboard.BreakPending());
    pc.keyboard.ClearBreak();
    while (!pc.keyboard.Empty()) pc.keyboard.Pop();  // read and ignored
    pc.WaitMicros(EndOnSignal::kGrace - 2000);
    try {
        pc.WaitMicros(2000);
        ADD_FAILURE() << "the program was not ended";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.code(), 255);
    }
}

}  // namespace
