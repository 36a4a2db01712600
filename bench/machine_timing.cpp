// Figures of the machine on the real clock: the retrace rate, the CPU a program costs while it
// waits for a key, and how late a delay ends. Prints one line a figure.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "platform/machine/machine.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

platform::MachineOptions RealClock() {
    platform::HeadlessOptions options;
    options.clock = platform::ClockKind::Real;
    return options;
}

void WaitRetrace() {
    while (ports::In(0x3DA) & 8) {}
    while (!(ports::In(0x3DA) & 8)) {}
}

void RetraceRate() {
    platform::Machine pc(RealClock());
    platform::MachineScope scope(pc);
    WaitRetrace();
    const int frames = 210;
    const double start = WallSeconds(), cpuStart = CpuSeconds();
    for (int i = 0; i < frames; ++i) WaitRetrace();
    const double wall = WallSeconds() - start, cpu = CpuSeconds() - cpuStart;
    const double hz = frames / wall;
    std::printf("retrace rate:          %.3f Hz (%+.2f%% from 70.086 Hz), %.2f%% of a core\n", hz,
                (hz / 70.086 - 1) * 100, cpu / wall * 100);
}

void KeyWaitCpu() {
    platform::Machine pc(RealClock());
    platform::MachineScope scope(pc);
    const double start = WallSeconds(), cpuStart = CpuSeconds();
    try {
        kbd::ReadKey();
    } catch (const platform::ScriptExhausted&) {
    }
    const double wall = WallSeconds() - start, cpu = CpuSeconds() - cpuStart;
    std::printf("waiting for a key:     %.2f s wall, %.4f s CPU = %.3f%% of a core (goal < 2%%)\n",
                wall, cpu, cpu / wall * 100);
}

void DelayAccuracy() {
    platform::Machine pc(RealClock());
    platform::MachineScope scope(pc);
    const int steps = 101;
    const double start = WallSeconds();
    for (int i = 0; i < steps; ++i) timer::Delay(30);
    const double wall = WallSeconds() - start;
    std::printf("101 delays of 30 ms:   %.3f s (ideal 3.030 s, ratio %.4f)\n", wall, wall / 3.03);
}

}  // namespace

int main() {
    RetraceRate();
    DelayAccuracy();
    KeyWaitCpu();
    return 0;
}
