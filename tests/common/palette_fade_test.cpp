#include "common/palette_fade.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/hardware/video.h"
#include "tests/common/dac_recorder.h"

namespace {

using platform::Rgb;

struct Pc {
    platform::Machine machine{platform::HeadlessOptions{}};
    platform::MachineScope scope{machine};
};

// A block whose entry n holds the test's components in red, n%64 in green and 63 in blue.
PaletteBlock BlockOf(std::initializer_list<uint8_t> components) {
    PaletteBlock block{};
    int entry = 0;
    for (uint8_t c : components) {
        block[entry * 3] = c;
        block[entry * 3 + 1] = static_cast<uint8_t>(entry);
        block[entry * 3 + 2] = 63;
        ++entry;
    }
    return block;
}

struct FadeCase {
    int step;
    bool fadeOut;
    uint8_t component;
    uint8_t halvesUp;    // the generator
    uint8_t halvesEven;  // the loader
};

// Exact halves come at the factors 0.75, 0.5 and 0.25; elsewhere both rules agree.
const FadeCase kFadeCases[] = {
    {50, true, 1, 1, 0},   {50, true, 63, 32, 32}, {50, true, 3, 2, 2},    {50, true, 5, 3, 2},
    {75, true, 2, 1, 0},   {75, true, 10, 3, 2},   {75, true, 63, 16, 16}, {75, true, 6, 2, 2},
    {25, true, 2, 2, 2},   {25, true, 6, 5, 4},    {25, true, 63, 47, 47}, {25, true, 10, 8, 8},
    {25, false, 10, 3, 2}, {75, false, 6, 5, 4},   {50, false, 1, 1, 0},   {50, false, 7, 4, 4},
    {0, true, 63, 63, 63}, {100, true, 63, 0, 0},  {0, false, 63, 0, 0},   {100, false, 63, 63, 63},
    {1, true, 63, 62, 62}, {99, false, 1, 1, 1},   {10, true, 21, 19, 19}, {33, false, 45, 15, 15},
};

// Every one of the 101 loads, seen in the DAC during the wait that follows it.
TEST(FadePalette, LoadsEachStepWithItsRoundingRule) {
    PaletteBlock source = BlockOf({1, 63, 3, 5, 2, 10, 6, 7, 21, 45});
    for (HalfRounding rounding : {HalfRounding::Up, HalfRounding::ToEven}) {
        for (bool fadeOut : {true, false}) {
            Pc pc;
            const auto& recorder = vlmtest::DacRecorder::Install(pc.machine);
            FadePalette(source, fadeOut, rounding);
            ASSERT_EQ(recorder.frames().size(), 101u);
            for (const FadeCase& c : kFadeCases) {
                if (c.fadeOut != fadeOut) continue;
                int entry = 0;
                while (source[entry * 3] != c.component) ++entry;
                const Rgb shown = recorder.frames()[c.step].entries[entry];
                const uint8_t want = rounding == HalfRounding::Up ? c.halvesUp : c.halvesEven;
                EXPECT_EQ(shown.r, want) << "step " << c.step << (fadeOut ? " out" : " in")
                                         << " of " << int(c.component);
                EXPECT_EQ(FadeComponent(c.component, c.step, fadeOut, rounding), want);
            }
        }
    }
}

TEST(FadePalette, TakesThirtyMillisecondsAfterEveryLoad) {
    Pc pc;
    const auto& recorder = vlmtest::DacRecorder::Install(pc.machine);
    const int64_t start = pc.machine.clock.Now();
    FadePalette(PaletteBlock{}, true, HalfRounding::ToEven);  // all black: still the full fade
    const auto& frames = recorder.frames();
    ASSERT_EQ(frames.size(), 101u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].micros - start, static_cast<int64_t>(i + 1) * 30'000) << i;
    EXPECT_GE(pc.machine.clock.Now() - start, 3'030'000);
}

TEST(FadePalette, OutEndsBlackInRestoresExactlyAndLeavesTheRestAlone) {
    Pc pc;
    for (int entry = 0; entry < 256; ++entry)
        pc.machine.dac.Set(entry,
                           {uint8_t(entry % 64), uint8_t(63 - entry % 64), uint8_t(entry / 4)});
    PaletteBlock block{};
    CapturePalette(block);
    for (int entry = 0; entry < 64; ++entry) {
        const Rgb rgb = pc.machine.dac.Get(entry);
        EXPECT_EQ((Rgb{block[entry * 3], block[entry * 3 + 1], block[entry * 3 + 2]}), rgb);
    }
    const PaletteBlock copy = block;

    FadePalette(block, true, HalfRounding::ToEven);
    EXPECT_EQ(block, copy) << "the caller's block is only read";
    for (int entry = 0; entry < 64; ++entry) EXPECT_EQ(pc.machine.dac.Get(entry), Rgb{});
    FadePalette(block, false, HalfRounding::ToEven);
    EXPECT_EQ(block, copy);
    for (int entry = 0; entry < 64; ++entry) {
        EXPECT_EQ(pc.machine.dac.Get(entry),
                  (Rgb{block[entry * 3], block[entry * 3 + 1], block[entry * 3 + 2]}));
    }
    for (int entry = 64; entry < 256; ++entry) {
        EXPECT_EQ(pc.machine.dac.Get(entry),
                  (Rgb{uint8_t(entry % 64), uint8_t(63 - entry % 64), uint8_t(entry / 4)}));
    }
}

}  // namespace
