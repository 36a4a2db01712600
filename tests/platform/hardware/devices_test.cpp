// The small devices: the FM chip's timer, the heap's ceiling, the keyboard buffer, the speaker.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/machine/machine.h"

namespace platform {
namespace {

void WriteOpl(uint8_t index, uint8_t value) {
    ports::Out(0x388, index);
    timer::Delay(1);
    ports::Out(0x389, value);
    timer::Delay(1);
}

// The usual detection: reset both timers, start timer 1 at FFh, wait, look at the status.
std::pair<uint8_t, uint8_t> DetectOpl() {
    WriteOpl(4, 0x60);
    WriteOpl(4, 0x80);
    uint8_t before = ports::In(0x388);
    WriteOpl(2, 0xFF);
    WriteOpl(4, 0x21);
    timer::Delay(1);
    uint8_t after = ports::In(0x388);
    WriteOpl(4, 0x60);
    WriteOpl(4, 0x80);
    return {static_cast<uint8_t>(before & 0xE0), static_cast<uint8_t>(after & 0xE0)};
}

TEST(Opl, AnswersTheDetectionLikeAChipOnlyWhenThereIsACard) {
    for (auto [sound, before, after] : {std::tuple{SoundHardware::SoundBlaster, 0x00, 0xC0},
                                        std::tuple{SoundHardware::None, 0xE0, 0xE0},
                                        std::tuple{SoundHardware::Speaker, 0xE0, 0xE0}}) {
        HeadlessOptions options;
        options.sound = sound;
        Machine pc(options);
        MachineScope scope(pc);
        EXPECT_EQ(DetectOpl(), (std::pair<uint8_t, uint8_t>(before, after)));
    }
}

TEST(Opl, TimerOneOverflowsAfterItsCountOfEightyMicrosecondTicks) {
    HeadlessOptions options;
    options.sound = SoundHardware::SoundBlaster;
    Machine pc(options);
    MachineScope scope(pc);
    ports::Out(0x388, 2);
    ports::Out(0x389, 0xF6);  // 10 ticks: 800 us
    ports::Out(0x388, 4);
    ports::Out(0x389, 0x01);
    pc.clock.Advance(799);
    EXPECT_EQ(ports::In(0x388) & 0xE0, 0);
    pc.clock.Advance(1);
    EXPECT_EQ(ports::In(0x388) & 0xE0, 0xC0);
    ports::Out(0x389, 0x80);  // IRQ reset
    EXPECT_EQ(ports::In(0x388) & 0xE0, 0);
}

TEST(Heap, BlockBeyondTheCeilingIsRuntimeError203AndBlocksGiveBack) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    pc.heap.SetCeiling(195'360);
    {
        heap::Block list = heap::Allocate(17'340);
        EXPECT_EQ(heap::MaxAvail(), 195'360u - 17'340u);
        try {
            heap::Allocate(195'360);
            FAIL() << "no fatal error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code(), 203);
        }
    }
    EXPECT_EQ(heap::MaxAvail(), 195'360u);
}

TEST(Keyboard, BufferHoldsFifteenKeysAndBeepsWhenFull) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc.keyboard.Push({'a', 0x1E}));
    EXPECT_FALSE(pc.keyboard.Push({'b', 0x30}));
    EXPECT_EQ(pc.keyboard.Count(), 15u);
    ASSERT_FALSE(pc.speaker.changes().empty());
    EXPECT_EQ(pc.speaker.changes().front().hertz, 800u);
    EXPECT_EQ(pc.speaker.hertz(), 0u);
}

// A long run (a soak, the art's bells) keeps the speaker's latest changes in the memory the
// speaker had from the start.
TEST(Speaker, KeepsItsLatestChangesInTheMemoryItStartedWith) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    const size_t capacity = pc.speaker.changes().capacity();
    for (uint32_t i = 1; i <= 3 * Speaker::kKeptChanges; ++i) speaker::Sound(i);
    EXPECT_EQ(pc.speaker.changes().capacity(), capacity);
    EXPECT_LE(pc.speaker.changes().size(), Speaker::kKeptChanges);
    EXPECT_GE(pc.speaker.changes().size(), Speaker::kKeptChanges / 2);
    EXPECT_EQ(pc.speaker.changes().back().hertz, 3 * Speaker::kKeptChanges);
}

TEST(Keyboard, Port60KeepsTheLastScanCodeAndIsNotAKeyLook) {
    Machine pc(HeadlessOptions{});
    MachineScope scope(pc);
    pc.keyboard.SetScanCode(0x01);
    EXPECT_EQ(kbd::Port60(), 0x01);
    pc.keyboard.SetScanCode(0x81);
    EXPECT_EQ(kbd::Port60(), 0x81);
    // A read costs a little program time, far less than the millisecond of an empty key look.
    EXPECT_GT(pc.clock.Now(), 0);
    EXPECT_LT(pc.clock.Now(), 100);
}

// A front end that counts how often the machine lets it run.
class CountingHost : public Host {
  public:
    void Pump(Machine&) override { ++pumps; }
    bool Interactive() const override { return false; }
    void WaitForInput(Machine&, int64_t) override {}
    int pumps = 0;
};

TEST(Keyboard, ALoopThatOnlyReadsPort60hStillLetsTheFrontEndRunEveryFewMilliseconds) {
    for (ClockKind clock : {ClockKind::Virtual, ClockKind::Real}) {
        HeadlessOptions options;
        options.clock = clock;
        Machine pc(options);
        MachineScope scope(pc);
        auto host = std::make_unique<CountingHost>();
        CountingHost& counting = *host;
        pc.host = std::move(host);
        const int64_t start = pc.clock.Now();
        while (pc.clock.Now() - start < 40'000) kbd::Port60();
        // Every 4 ms: ten on the virtual clock; on the real one at least one, however busy the
        // machine is.
        if (clock == ClockKind::Virtual)
            EXPECT_NEAR(counting.pumps, 10, 1);
        else
            EXPECT_GE(counting.pumps, 1);
        EXPECT_LE(counting.pumps, 11);
    }
}

TEST(RuntimeErrorText, ThreeDigitsAndTwoUpperCaseHexGroups) {
    EXPECT_EQ(RuntimeErrorText(2, {0, 0}), "Runtime error 002 at 0000:0000.");
    EXPECT_EQ(RuntimeErrorText(152, {0xAB, 0x1F2}), "Runtime error 152 at 00AB:01F2.");
    FatalError first(IoError::AccessDenied);
    FatalError again(IoError::AccessDenied);
    EXPECT_NE(first.place().offset, again.place().offset);  // another line, another place
}

// The time of day counts BIOS ticks one by one from the time the machine started at, not a
// second's 18 at once, and goes back to 0 at midnight.
TEST(TimeOfDay, TicksOneByOneFromTheStartAndBackToZeroAtMidnight) {
    EXPECT_EQ(Machine(HeadlessOptions{}).startTimeOfDay, 0) << "a virtual day starts at midnight";

    HeadlessOptions options;
    options.timeOfDay = 86'399'000'000;  // 23:59:59
    Machine pc(options);
    MachineScope scope(pc);
    std::vector<uint32_t> seen{timer::TicksSinceMidnight()};
    while (pc.clock.Now() < 2'000'000) {
        timer::Delay(5);
        const uint32_t now = timer::TicksSinceMidnight();
        if (now != seen.back()) seen.push_back(now);
    }
    // 86,399 s of a day of 1,573,040 ticks is tick 1,573,021; one second after midnight 18.
    std::vector<uint32_t> want;
    for (uint32_t tick = 1573021; tick < 1573040; ++tick) want.push_back(tick);
    for (uint32_t tick = 0; tick <= 18; ++tick) want.push_back(tick);
    EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace platform
