// The background tune under a browsing user, in a window on a private X server: the viewer runs on
// the real clock with the window and the SDL sound device for a minute and more, while a key
// script walks the list and opens the ANSI files, text files and pictures there. Figures: audio
// underruns (as DeviceTiming counts them; goal 0) and the CPU of the device's thread.
//
// Then the tune's own cost while the viewer waits at the browser: the process's CPU over a 20 s
// wait there with the tune and without it (the folder without "vlm-view.dat"), three runs of each
// taken in turns, the difference as a share of a core.
//
// Without a sound card, SDL's dummy driver stands in (SDL_AUDIODRIVER, when set, is followed): it
// calls for sound on its own thread at the device's pace as a card would, and the sound goes
// nowhere. Prints figures; the machine is shared, so a busy moment shows.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/host/x_session.h"
#include "viewer/shell/startup.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kBrowseSeconds = 60;

// Counts the buffers the music (and the speaker) sounded in: the mixer renders its sources in the
// order they came, so this one, added after the machine's own, sees their mix. Adds nothing.
class LevelMeter : public platform::AudioSource {
  public:
    void Render(int32_t* stereo, size_t frames, int, int64_t) override {
        bool loud = false;
        for (size_t i = 0; i < frames * 2 && !loud; ++i) loud = stereo[i] != 0;
        buffers.fetch_add(1, std::memory_order_relaxed);
        if (loud) sounding.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<uint64_t> buffers{0}, sounding{0};
};

// The folder the viewer browses: the sample pack without its modules (choosing one would stop
// the tune), and a few pictures and ANSI files of the corpus when it is beside the tree.
std::string MakeFolder() {
    char pattern[] = "/tmp/vlm-viewer-audio-XXXXXX";
    if (!mkdtemp(pattern)) return "";
    const fs::path folder = pattern;
    for (const auto& entry : fs::directory_iterator(VLM_SAMPLES)) {
        if (entry.path().extension() == ".MOD") continue;
        fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    const fs::path corpus = VLM_CORPUS;
    for (const char* file :
         {"pcx/marbles.pcx", "pcx/256pal.pcx", "gif/hopper.gif", "gif/gif87a.gif",
          "ansi/RA-ROUTE.ANS", "ansi/LD-AF1.ANS", "ansi/MB4K.ans"}) {
        std::error_code error;
        fs::copy_file(corpus / file, folder / fs::path(file).filename(), error);
    }
    return folder.string();
}

// A minute of browsing: down the list a few places, open what is there, look at it, close it
// with a key the browser ignores (a viewer that ended by itself leaves Space to the browser),
// and at the end Esc. Returns the script and the program time its waits add up to.
std::string BrowsingScript(int64_t& waitedMs) {
    std::string script = "wait:1500";
    waitedMs = 1500;
    // Places to move the bar before each look: down, or up when negative.
    constexpr int kMoves[] = {1, 2, 1, -1, 3, 1};
    for (int cycle = 0; waitedMs < kBrowseSeconds * 1000; ++cycle) {
        const int move = kMoves[cycle % std::size(kMoves)];
        for (int i = 0; i < std::abs(move); ++i) {
            script += move > 0 ? " Down" : " Up";
            script += " wait:300";
            waitedMs += 300;
        }
        script += " Enter wait:2500 Space wait:500";
        waitedMs += 3000;
    }
    return script + " Space wait:300 Esc";
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

constexpr int kWaitSeconds = 20;

// The process's CPU over a run of the viewer that waits kWaitSeconds at the browser and leaves;
// negative when the run failed.
double WaitingRunCpu(platform::MachineOptions options) {
    options.keys = "wait:" + std::to_string(kWaitSeconds * 1000) + " Esc";
    const double before = ProcessCpuSeconds();
    int code = -1;
    {
        platform::Machine pc(options);
        platform::MachineScope scope(pc);
        pc.console.Initialise();
        try {
            code = ViewerMain();
        } catch (const std::exception&) {
            code = -1;
        }
        pc.host.reset();
    }
    return code == 0 ? ProcessCpuSeconds() - before : -1;
}

double Median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs.empty() ? -1 : runs[runs.size() / 2];
}

}  // namespace

int main() {
    if (!xtest::XvfbInstalled()) {
        std::printf("bench_viewer_audio: Xvfb is not installed; nothing measured\n");
        return 0;
    }
    std::string error;
    auto server = xtest::XServer::Start(&error);
    if (!server) {
        std::printf("bench_viewer_audio: %s\n", error.c_str());
        return 1;
    }
    const std::string folder = MakeFolder();
    if (folder.empty() || chdir(folder.c_str()) != 0) {
        std::printf("bench_viewer_audio: no scratch folder\n");
        return 1;
    }
    setenv("DISPLAY", server->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string driver = std::getenv("SDL_AUDIODRIVER");

    int64_t waitedMs = 0;
    platform::MachineOptions options;
    options.programName = "viewer";
    options.display = platform::DisplayKind::Sdl;
    options.clock = platform::ClockKind::Real;
    options.audio = platform::AudioKind::Sdl;
    options.sound = platform::SoundHardware::SoundBlaster;
    options.keys = BrowsingScript(waitedMs);

    int status = 0;
    platform::DeviceStats stats;
    LevelMeter meter;
    int code = -1;
    {
        platform::Machine pc(options);
        platform::MachineScope scope(pc);
        if (!pc.audio.HasDevice()) {
            std::printf("bench_viewer_audio: SDL's \"%s\" audio driver gave no device\n",
                        driver.c_str());
            fs::remove_all(folder);
            return 1;
        }
        pc.audio.mixer.Add(&meter);
        pc.console.Initialise();
        try {
            code = ViewerMain();
        } catch (const std::exception& e) {
            std::printf("bench_viewer_audio: the viewer ended with \"%s\"\n", e.what());
            status = 1;
        }
        stats = pc.audio.deviceStats();
        pc.audio.mixer.Remove(&meter);
        pc.host.reset();  // no lingering over the last screen
    }

    const double seconds = (stats.lastAsk - stats.firstAsk) / 1e6;
    std::printf(
        "the viewer in a window, %.1f s of browsing and opening files (a %.1f s script; "
        "exit code %d) with the background tune, SDL audio driver \"%s\":\n",
        seconds, waitedMs / 1000.0, code, driver.c_str());
    std::printf("  audio underruns: %llu of %llu buffers (goal 0)\n",
                static_cast<unsigned long long>(stats.underruns),
                static_cast<unsigned long long>(stats.buffers));
    std::printf("  the sound device's thread: %.3f s of CPU, %.3f%% of a core\n",
                stats.threadCpu / 1e6, seconds > 0 ? stats.threadCpu / 1e4 / seconds : 0.0);
    const uint64_t rendered = meter.buffers.load();
    std::printf("  buffers with sound in them: %.1f%%\n",
                rendered ? 100.0 * meter.sounding.load() / rendered : 0.0);
    if (code != 0 || stats.buffers == 0) status = 1;

    // The tune's cost while the viewer waits: the same wait with it and without it, in turns.
    std::vector<double> with, without;
    for (int run = 0; run < 3; ++run) {
        with.push_back(WaitingRunCpu(options));
        fs::rename(fs::path(folder) / "vlm-view.dat", fs::path(folder) / "tune.away");
        without.push_back(WaitingRunCpu(options));
        fs::rename(fs::path(folder) / "tune.away", fs::path(folder) / "vlm-view.dat");
    }
    fs::remove_all(folder);
    const double withCpu = Median(with), withoutCpu = Median(without);
    if (*std::min_element(with.begin(), with.end()) < 0 ||
        *std::min_element(without.begin(), without.end()) < 0) {
        std::printf("the tune while the viewer waits at the browser: a run failed\n");
        return 1;
    }
    std::printf(
        "the viewer waiting %d s at the browser in a window: %.3f s of CPU with the tune, %.3f s "
        "without (medians of 3 runs each, in turns)\n",
        kWaitSeconds, withCpu, withoutCpu);
    std::printf("  the tune while the viewer waits: %.3f%% of a core (goal < 0.5%%)\n",
                100 * (withCpu - withoutCpu) / kWaitSeconds);
    return status;
}
