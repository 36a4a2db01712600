// The window's figures, on a private X server: CPU while a program waits for a key (a blocking
// read and a loop on KeyPressed side by side), the cost of presenting one 720x400 frame, and the
// delay from a key press to the program reading it, for both kinds of wait.
// Prints figures only; the machine is shared, so read them as orders of magnitude.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/host/x_session.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "vlm-sdl-probe";

double Seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec / 1e6;
}
double CpuSeconds(const rusage& u) {
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

int64_t MonotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

struct Probe {
    std::unique_ptr<xtest::Child> child;
    unsigned long window = 0;
};

Probe StartProbe(const std::string& display, const std::string& out, const char* mode) {
    std::remove(out.c_str());
    Probe probe;
    probe.child = std::make_unique<xtest::Child>(
        std::vector<std::string>{std::string(VLM_BIN_DIR) + "/sdl_probe"},
        xtest::ProbeEnvironment(display, mode, out));
    if (xtest::WaitForLine(out, "ready", 10'000))
        probe.window = xtest::FindWindow(display, kTitle, 5'000);
    return probe;
}

// The two ways a program waits for a key: the probe's modes and how the figures name them.
struct WaitKind {
    const char* mode;
    const char* name;
};
constexpr WaitKind kWaitKinds[] = {{"wait", "blocking read"}, {"poll", "polling loop"}};

// The probe's whole CPU time for a run that waits `seconds` for a key, then is closed.
double WaitingRunCpu(const std::string& display, const std::string& out, const char* mode,
                     int seconds) {
    Probe probe = StartProbe(display, out, mode);
    if (!probe.window) return -1;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    xtest::SendClose(display, probe.window);
    if (probe.child->Wait(5000) < 0) return -1;
    return CpuSeconds(probe.child->usage());
}

void CpuWhileWaiting(const std::string& display, const std::string& out, const WaitKind& kind) {
    // The run's start (SDL, the window, the first frame) is measured alone and taken off.
    double start = WaitingRunCpu(display, out, kind.mode, 0);
    double total = WaitingRunCpu(display, out, kind.mode, 10);
    if (start < 0 || total < 0) {
        std::printf("cpu while waiting for a key (%s): the probe did not run\n", kind.name);
        return;
    }
    std::printf(
        "cpu while waiting for a key in the window, %s: %.2f%% of a core over 10 s "
        "(%.3f s in all, %.3f s of it starting up; target under 1%%)\n",
        kind.name, (total - start) / 10 * 100, total, start);
}

void PresentCost(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    platform::MachineOptions options;
    options.programName = "vlm-present-bench";
    options.display = platform::DisplayKind::Sdl;
    options.clock = platform::ClockKind::Real;
    platform::Machine pc(options);
    platform::MachineScope scope(pc);
    if (!xtest::FindWindow(display, options.programName, 2000)) {
        std::printf("presenting: no window came up\n");
        return;
    }
    const int64_t period = pc.video.FramePeriodMicros();
    bios::SetCursorShape(0x20, 0);  // no cursor blink: the quiet loop presents nothing
    constexpr int kFrames = 200;
    // The same retrace-paced loop with and without a change on the screen: the difference is
    // what presenting costs (on this side of the X server).
    uint8_t ch = 0;
    enum class Change { None, OneCell, EveryCell };
    auto run = [&](Change change) {
        double before = SelfCpu();
        for (int i = 0; i < kFrames; ++i) {
            ++ch;
            if (change == Change::OneCell) pc.video.textMemory[(i % 2000) * 2] = ch;
            if (change == Change::EveryCell)
                for (int cell = 0; cell < 2000; ++cell)
                    pc.video.textMemory[cell * 2] = static_cast<uint8_t>(ch + cell);
            pc.WaitMicros(period);
        }
        return SelfCpu() - before;
    };
    run(Change::EveryCell);  // textures made, caches warm
    double idle = run(Change::None);
    double one = run(Change::OneCell);
    double every = run(Change::EveryCell);
    std::printf(
        "presenting one 720x400 frame: %.3f ms of CPU with every cell changed, %.3f ms "
        "with one (%.3f ms a retrace with nothing to present)\n",
        (every - idle) / kFrames * 1000, (one - idle) / kFrames * 1000, idle / kFrames * 1000);
    pc.host.reset();  // no lingering over the last screen
}

void KeyDelay(const std::string& display, const std::string& out, const WaitKind& kind) {
    Probe probe = StartProbe(display, out, kind.mode);
    if (!probe.window) {
        std::printf("key delay (%s): the probe did not run\n", kind.name);
        return;
    }
    constexpr int kKeys = 30;
    std::vector<int64_t> sent;
    for (int i = 0; i < kKeys; ++i) {
        sent.push_back(MonotonicMicros());
        xtest::SendKey(display, probe.window, "a");
        std::this_thread::sleep_for(std::chrono::milliseconds(37));  // not in step with retrace
    }
    xtest::WaitForLine(out, "key", 2000);
    std::this_thread::sleep_for(200ms);
    std::vector<int64_t> delays;
    for (const auto& line : xtest::ReadLines(out)) {
        if (line.rfind("key 61", 0) != 0) continue;
        int64_t seen = std::atoll(line.c_str() + line.rfind(' ') + 1);
        size_t i = delays.size();
        if (i < sent.size()) delays.push_back(seen - sent[i]);
    }
    xtest::SendClose(display, probe.window);
    probe.child->Wait(5000);
    if (delays.empty()) {
        std::printf("key delay (%s): no key arrived\n", kind.name);
        return;
    }
    std::sort(delays.begin(), delays.end());
    std::printf(
        "key press to the program reading it, %s: median %.2f ms, worst %.2f ms of %zu keys "
        "(one frame is 14.3 ms)\n",
        kind.name, delays[delays.size() / 2] / 1000.0, delays.back() / 1000.0, delays.size());
}

}  // namespace

int main() {
    if (!xtest::XvfbInstalled()) {
        std::printf("bench_sdl_host: Xvfb is not installed; nothing measured\n");
        return 0;
    }
    std::string error;
    auto server = xtest::XServer::Start(&error);
    if (!server) {
        std::printf("bench_sdl_host: %s\n", error.c_str());
        return 1;
    }
    const std::string out = "/tmp/bench_sdl_host_" + std::to_string(getpid()) + ".txt";
    PresentCost(server->display());
    for (const WaitKind& kind : kWaitKinds) KeyDelay(server->display(), out, kind);
    for (const WaitKind& kind : kWaitKinds) CpuWhileWaiting(server->display(), out, kind);
    std::remove(out.c_str());
    return 0;
}
