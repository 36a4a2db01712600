// The palette fade on the real clock: 101 loads of the text palette, 30 ms after each, as the
// loader and the generator do it. Wall time of each fade and of the loader's out-and-in pair,
// against the 3.03 s the waits alone take (goal: 3.03 to 3.10 s a fade).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/palette_fade.h"
#include "platform/machine/machine.h"

namespace {

double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
    platform::HeadlessOptions options;
    options.clock = platform::ClockKind::Real;
    platform::Machine pc(options);
    platform::MachineScope scope(pc);

    PaletteBlock block{};
    CapturePalette(block);
    constexpr double kWaits = 101 * 0.030;
    constexpr int kRuns = 3;
    std::vector<double> fades;
    const double cpuStart = CpuSeconds(), wallStart = WallSeconds();
    for (int run = 0; run < kRuns; ++run) {
        for (bool fadeOut : {true, false}) {
            const double start = WallSeconds();
            FadePalette(block, fadeOut, HalfRounding::ToEven);
            fades.push_back(WallSeconds() - start);
        }
    }
    const double cpu = CpuSeconds() - cpuStart, wall = WallSeconds() - wallStart;
    std::sort(fades.begin(), fades.end());
    const double median = fades[fades.size() / 2];
    std::printf(
        "palette fade (101 x 30 ms): min %.3f s, median %.3f s, max %.3f s "
        "(%.4f of the waits; goal 3.03-3.10 s) over %zu fades\n",
        fades.front(), median, fades.back(), median / kWaits, fades.size());
    std::printf("palette fade CPU:           %.2f%% of a core while fading\n", cpu / wall * 100);
    // A shared machine is noisy: the verdict is printed, not made the exit code.
    const bool ok = fades.front() >= kWaits && fades.back() <= 3.10;
    std::printf("palette fade:               %s\n", ok ? "within the goal" : "OUTSIDE the goal");
    return 0;
}
