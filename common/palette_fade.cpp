#include "common/palette_fade.h"

#include <cmath>

#include "platform/dos/console.h"
#include "platform/hardware/video.h"

namespace {

constexpr int kSteps = 100;  // 101 loads: both ends included
constexpr uint32_t kStepDelayMs = 30;

double StepFactor(int step, bool fadeOut) {
    // The quotient first, then taken from 1: 1 - 0.75 and the like stay exact.
    const double quotient = static_cast<double>(step) / kSteps;
    return fadeOut ? 1.0 - quotient : quotient;
}

uint8_t Round(double product, HalfRounding rounding) {
    const double whole = std::floor(product);
    const double fraction = product - whole;  // exact for products this small
    bool up = fraction > 0.5;
    if (fraction == 0.5) up = rounding == HalfRounding::Up || std::fmod(whole, 2.0) != 0.0;
    return static_cast<uint8_t>(whole + (up ? 1.0 : 0.0));
}

}  // namespace

void CapturePalette(PaletteBlock& block) {
    bios::GetDacBlock(0, kPaletteBlockEntries, block.data());
}

uint8_t FadeComponent(uint8_t component, int step, bool fadeOut, HalfRounding rounding) {
    return Round(component * StepFactor(step, fadeOut), rounding);
}

void FadePalette(const PaletteBlock& source, bool fadeOut, HalfRounding rounding) {
    // Every step works from the copy taken on entry, so nothing accumulates from step to step.
    const PaletteBlock copy = source;
    PaletteBlock working{};
    for (int step = 0; step <= kSteps; ++step) {
        for (size_t i = 0; i < copy.size(); ++i)
            working[i] = FadeComponent(copy[i], step, fadeOut, rounding);
        bios::SetDacBlock(0, kPaletteBlockEntries, working.data());
        console::Delay(kStepDelayMs);
    }
}
