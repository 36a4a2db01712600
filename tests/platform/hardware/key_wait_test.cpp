// How a program's key waits reach the front end: what an empty poll costs after what the program
// did since its last one, the pace of a loop that polls between retrace waits, and a person's keys
// (a paste) entering the 15-key BIOS buffer through the front end's queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/console.h"
#include "platform/host/key_queue.h"
#include "platform/machine/machine.h"

namespace platform {
namespace {

// A front end with a person at it that the test drives: it counts pumps and waits for input,
// and types what the test tells it to, when it is pumped or asked to wait. It never sleeps.
class FakeHost final : public Host {
  public:
    void Pump(Machine& machine) override {
        ++pumps;
        queue.Feed(machine, 0);
        maxBuffered = std::max(maxBuffered, machine.keyboard.Count());
        if (onPump) onPump(machine);
    }
    bool Interactive() const override { return true; }
    void WaitForInput(Machine& machine, int64_t maxMicros) override {
        waits.push_back(maxMicros);
        if (onWait) onWait(machine);
    }

    int pumps = 0;
    std::vector<int64_t> waits;  // the longest wait asked for, one a call
    size_t maxBuffered = 0;      // the most keys the BIOS buffer held at a pump
    KeyQueue queue;
    std::function<void(Machine&)> onPump, onWait;
};

MachineOptions OptionsWith(ClockKind clock) {
    HeadlessOptions options;
    options.clock = clock;
    return options;
}

// A machine with the fake front end and no key script: a person's machine.
struct PersonAtMachine {
    explicit PersonAtMachine(ClockKind clock) : pc(OptionsWith(clock)), scope(pc) {
        auto fake = std::make_unique<FakeHost>();
        host = fake.get();
        pc.host = std::move(fake);
        pc.keyFeed.reset();
        pc.console.Initialise();
    }
    Machine pc;
    MachineScope scope;
    FakeHost* host = nullptr;
};

constexpr Key kTyped{'k', 0x25};
constexpr Key kGuard{'X', 0x2D};

// The three looks a program has at the keyboard without taking a key.
struct LookCase {
    const char* name;
    bool (*look)();
};

void PrintTo(const LookCase& c, std::ostream* os) {
    *os << c.name;
}

const LookCase kLooks[] = {
    {"bios_key_available", [] { return kbd::KeyAvailable(); }},
    {"console_key_pressed", [] { return console::KeyPressed(); }},
    {"dos_input_status", [] { return dos::InputStatus(); }},
};

class OnlyPolling : public testing::TestWithParam<LookCase> {};

// A title screen's `while (!KeyPressed()) {}` waits for input in the front end, as a blocking read
// does, instead of waking every millisecond; the key it gets is the one the front end had.
TEST_P(OnlyPolling, WaitsInTheFrontEndForInput) {
    PersonAtMachine person(ClockKind::Real);
    FakeHost& host = *person.host;
    host.onWait = [&](Machine& machine) {
        if (host.waits.size() == 5) machine.keyboard.Push(kTyped);
    };
    // Polls that never reach the front end's wait would get this key instead, and soon.
    host.onPump = [&](Machine& machine) {
        if (host.pumps == 2000) machine.keyboard.Push(kGuard);
    };
    while (!GetParam().look()) {
    }
    EXPECT_EQ(kbd::ReadKey(), kTyped);
    ASSERT_EQ(host.waits.size(), 5u);
    for (int64_t wait : host.waits) EXPECT_GE(wait, 10'000) << "a wait as long as a read's";
}

INSTANTIATE_TEST_SUITE_P(Looks, OnlyPolling, testing::ValuesIn(kLooks),
                         [](const testing::TestParamInfo<LookCase>& info) {
                             return std::string(info.param.name);
                         });

// A loop that reads the BIOS tick count between its polls (a key wait with a time-out) waits for
// input only until the count next moves.
TEST(KeyWait, PollsBetweenTickReadsWaitNoLongerThanTheNextTick) {
    PersonAtMachine person(ClockKind::Real);
    FakeHost& host = *person.host;
    host.onWait = [&](Machine& machine) {
        if (host.waits.size() == 3) machine.keyboard.Push(kTyped);
    };
    host.onPump = [&](Machine& machine) {
        if (host.pumps == 2000) machine.keyboard.Push(kGuard);
    };
    while (!kbd::KeyAvailable()) timer::TicksSinceMidnight();
    EXPECT_EQ(kbd::ReadKey(), kTyped);
    ASSERT_EQ(host.waits.size(), 3u);
    constexpr int64_t kTickMicros = 86'400'000'000LL / 1573040 + 1;
    for (int64_t wait : host.waits) {
        EXPECT_GT(wait, 0);
        EXPECT_LE(wait, kTickMicros);
    }
}

void WaitVerticalRetrace() {
    while (ports::In(0x3DA) & 0x08) {
    }
    while (!(ports::In(0x3DA) & 0x08)) {
    }
}

struct WorkCase {
    const char* name;
    void (*work)();
};

void PrintTo(const WorkCase& c, std::ostream* os) {
    *os << c.name;
}

class PollingBetweenWork : public testing::TestWithParam<WorkCase> {};

// A poll after the program did something else never waits for input: a retrace-paced loop would
// miss its retrace, a palette animation would stand still.
TEST_P(PollingBetweenWork, NeverWaitsForInput) {
    PersonAtMachine person(ClockKind::Real);
    for (int step = 0; step < 6; ++step) {
        EXPECT_FALSE(kbd::KeyAvailable());
        GetParam().work();
    }
    EXPECT_TRUE(person.host->waits.empty());
    EXPECT_GT(person.host->pumps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Work, PollingBetweenWork,
    testing::Values(WorkCase{"two_retrace_waits",
                             [] {
                                 WaitVerticalRetrace();
                                 WaitVerticalRetrace();
                             }},
                    WorkCase{"a_delay", [] { timer::Delay(2); }},
                    WorkCase{"a_palette_write",
                             [] {
                                 ports::Out(0x3C8, 1);
                                 for (int i = 0; i < 3; ++i) ports::Out(0x3C9, 20);
                             }},
                    WorkCase{"a_screen_write", [] { bios::WriteCell('*', 0x07); }},
                    WorkCase{"a_clock_read", [] { timer::NowMicros(); }}),
    [](const testing::TestParamInfo<WorkCase>& info) { return std::string(info.param.name); });

// A prompt bar that moves one step every two retraces while it polls for a key: the polls must not
// make it three.
TEST(KeyWait, ALoopPollingBetweenTwoRetraceWaitsStepsEveryTwoRetraces) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    const int64_t period = pc.video.FramePeriodMicros();
    WaitVerticalRetrace();
    std::vector<int64_t> frames;
    for (int step = 0; step < 12; ++step) {
        ASSERT_FALSE(kbd::KeyAvailable());
        WaitVerticalRetrace();
        WaitVerticalRetrace();
        frames.push_back(pc.clock.Now() / period);
    }
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], 2) << i;
}

// Two lines pasted at once (200 keys): both arrive whole and in order, through a BIOS buffer that
// never holds more than its 15 keys.
TEST(PastedKeys, ReachALineReadWholeAndInOrder) {
    PersonAtMachine person(ClockKind::Virtual);
    FakeHost& host = *person.host;
    std::string first, second;
    for (int i = 0; i < 99; ++i) {
        first += static_cast<char>('a' + i % 26);
        second += static_cast<char>('0' + i % 10);
    }
    host.onPump = [&](Machine& machine) {
        if (host.pumps == 1) {
            for (const std::string* line : {&first, &second}) {
                for (char c : *line) host.queue.Type(machine, {static_cast<uint8_t>(c), 0}, 0);
                host.queue.Type(machine, {0x0D, 0x1C}, 0);
            }
            EXPECT_EQ(machine.keyboard.Count(), Keyboard::kBufferKeys);
            EXPECT_EQ(host.queue.Count(), 200u - Keyboard::kBufferKeys);
        }
        if (host.pumps == 10'000) machine.keyboard.PressBreak();  // lost keys: no hang
    };
    EXPECT_EQ(console::ReadLine(), first);
    EXPECT_EQ(console::ReadLine(), second);
    EXPECT_EQ(host.queue.Count(), 0u);
    EXPECT_LE(host.maxBuffered, Keyboard::kBufferKeys);
    EXPECT_EQ(person.pc.speaker.hertz(), 0u) << "no full-buffer beep";
}

// Only past 4,096 waiting keys is one lost, with the full-buffer beep, which holds nothing up
// and ends by itself.
TEST(PastedKeys, BeyondTheQueueAreLostWithABeepThatEnds) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    KeyQueue queue;
    const size_t typed = Keyboard::kBufferKeys + KeyQueue::kCapacity;
    for (size_t i = 0; i < typed; ++i) queue.Type(pc, {static_cast<uint8_t>('a' + i % 26), 0}, 0);
    EXPECT_EQ(pc.speaker.hertz(), 0u);
    queue.Type(pc, {'!', 0}, 1000);
    EXPECT_EQ(pc.speaker.hertz(), 800u);
    EXPECT_EQ(queue.Count(), KeyQueue::kCapacity);
    queue.Feed(pc, 1000 + 124'999);
    EXPECT_EQ(pc.speaker.hertz(), 800u);
    queue.Feed(pc, 1000 + 125'000);
    EXPECT_EQ(pc.speaker.hertz(), 0u);

    std::string read;
    while (!pc.keyboard.Empty()) {
        read += static_cast<char>(pc.keyboard.Pop().ch);
        queue.Feed(pc, 200'000);
    }
    ASSERT_EQ(read.size(), typed);
    for (size_t i = 0; i < typed; ++i) ASSERT_EQ(read[i], 'a' + i % 26) << i;
}

}  // namespace
}  // namespace platform
