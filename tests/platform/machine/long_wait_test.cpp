// Long waits on the real clock: the front end sleeps through them and wakes for what it has to do,
// and the machine's own parts still get their turns (a module still loading, the key script's
// timed port events). The fake front end sleeps as long as it is asked, as a real one does when
// nothing happens.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"

namespace platform {
namespace {

class SleepingHost final : public Host {
  public:
    void Pump(Machine&) override { ++pumps; }
    bool Interactive() const override { return true; }
    void WaitForInput(Machine&, int64_t maxMicros) override { inputWaits.push_back(maxMicros); }
    void Sleep(Machine&, int64_t maxMicros) override {
        sleeps.push_back(maxMicros);
        if (onSleep) onSleep();
        std::this_thread::sleep_for(std::chrono::microseconds(maxMicros));
    }

    int pumps = 0;
    std::vector<int64_t> sleeps, inputWaits;  // what was asked for, one a call
    std::function<void()> onSleep;
};

// Music that wants a look at every wait until it has had `turns` of them (a start whose module is
// still loading).
class LoadingMusic final : public Music {
  public:
    explicit LoadingMusic(int turns) : turns_(turns) {}
    void Pump() override { ++pumps; }
    void Silence() override {}
    bool NeedsTurns() const override { return pumps < turns_; }
    int pumps = 0;

  private:
    int turns_;
};

struct RealMachine {
    explicit RealMachine(const std::string& keys = "") : pc(Options(keys)), scope(pc) {
        auto fake = std::make_unique<SleepingHost>();
        host = fake.get();
        pc.host = std::move(fake);
        if (keys.empty()) pc.keyFeed.reset();
        pc.console.Initialise();
    }
    static MachineOptions Options(const std::string& keys) {
        HeadlessOptions options;
        options.clock = ClockKind::Real;
        options.keys = keys;
        return options;
    }
    Machine pc;
    MachineScope scope;
    SleepingHost* host = nullptr;
};

constexpr int64_t kWait = 150'000;

struct WaitCase {
    const char* name;
    const char* keys;
    void (*wait)();
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class LongWait : public testing::TestWithParam<WaitCase> {};

// A delay, and a key read while the key script pauses before its key: the front end is asked to
// sleep through nearly all of it, the machine wakes a few times, not every few milliseconds, and
// the wait lasts no less than it should.
TEST_P(LongWait, SleepsInTheFrontEndAndEndsOnTime) {
    RealMachine machine(GetParam().keys);
    const int64_t start = machine.pc.clock.Now();
    GetParam().wait();
    EXPECT_GE(machine.pc.clock.Now() - start, kWait);
    const SleepingHost& host = *machine.host;
    ASSERT_FALSE(host.sleeps.empty()) << "slept in slices, not in the front end";
    for (int64_t asked : host.sleeps) {
        EXPECT_GT(asked, 0);
        EXPECT_LT(asked, kWait);
    }
    EXPECT_LE(host.pumps, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LongWait,
    testing::Values(WaitCase{"delay", "", [] { timer::Delay(kWait / 1000); }},
                    WaitCase{"key_script_pause", "wait:150 x",
                             [] { EXPECT_EQ(kbd::ReadKey().ch, 'x'); }}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// While the music needs its turns, a long wait looks every few milliseconds and the front end is
// not asked to sleep; once it has had them, the front end sleeps through the rest.
TEST(LongWaits, GiveTheMusicItsTurnsBeforeTheFrontEndSleeps) {
    RealMachine machine;
    auto music = std::make_unique<LoadingMusic>(4);
    LoadingMusic& loading = *music;
    machine.pc.music = std::move(music);
    int musicPumpsAtFirstSleep = -1;
    machine.host->onSleep = [&] {
        if (musicPumpsAtFirstSleep < 0) musicPumpsAtFirstSleep = loading.pumps;
    };
    timer::Delay(kWait / 1000);
    EXPECT_GE(loading.pumps, 4);
    EXPECT_EQ(musicPumpsAtFirstSleep, 4);
}

// The key script's holds and releases land while the program sleeps in a long delay, each at its
// own time: the release, due 20 ms after the hold, has come by the end of the delay.
TEST(LongWaits, WakeForTheKeyScriptsTimedPortEvents) {
    RealMachine machine("wait:40 hold:Esc wait:20 release:Esc");
    timer::Delay(400);
    EXPECT_EQ(kbd::Port60(), 0x81);
    ASSERT_FALSE(machine.host->sleeps.empty());
    EXPECT_LT(machine.host->sleeps.front(), 40'000) << "slept past the hold";
}

// A person's blocking read waits in the front end for input; while the music needs turns, no
// longer than a look at a time, so that a start still loading is not held up by an idle read.
TEST(LongWaits, AKeyReadComesBackForTheMusicWhileItNeedsTurns) {
    RealMachine machine;
    SleepingHost& host = *machine.host;
    Keyboard& keyboard = machine.pc.keyboard;
    keyboard.WaitForKey(KeyLook::Blocking);
    ASSERT_EQ(host.inputWaits.size(), 1u);
    const int64_t idle = host.inputWaits[0];
    machine.pc.music = std::make_unique<LoadingMusic>(1'000'000);
    keyboard.WaitForKey(KeyLook::Blocking);
    keyboard.WaitForKey(KeyLook::Blocking);
    ASSERT_EQ(host.inputWaits.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_LE(host.inputWaits[i], 10'000);
        EXPECT_LT(host.inputWaits[i], idle);
    }
}

}  // namespace
}  // namespace platform
