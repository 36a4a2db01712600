// The module player's costs, on a four-channel module (the corpus's "Ode to Protracker" when it is
// beside the tree, else a module of our own):
// - playback on the audio thread: CPU time of rendering 60 s as a 48 kHz device pulls it, 512
//   frames at a time, as a share of one core (goal under 1%), for the Sound Blaster and the
//   speaker;
// - a module rendered to a WAV file: the kit on the virtual clock against openmpt123 --render
//   doing the same 60 s, wall time of each and the ratio; and the viewer as a user runs it for
//   that (the module as its background tune, 60 s at the browser into a WAV file, the whole run)
//   against openmpt123's whole run.
// Each figure is the median of several runs, the two sides taken in turns, with the spread.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dosfs.h"
#include "platform/machine/machine.h"
#include "platform/modkit/modkit.h"
#include "tests/platform/modkit/mod_fixture.h"

namespace {

constexpr int kSeconds = 60;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string DosName(const std::string& host) {
    std::string dos;
    dosfs::ToDos(host, dos);
    return dos;
}

// The wall time from `start` until the forked `child` has ended with 0; -1 when it failed.
double SecondsToEnd(pid_t child, double start) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return WallSeconds() - start;
}

// The audio thread's share of a core while it renders kSeconds of music for `device`.
double PlaybackShare(const std::string& module, uint16_t device) {
    platform::HeadlessOptions options;
    options.sound = platform::SoundHardware::SoundBlaster;
    options.audio = platform::AudioKind::Wav;  // something renders: the kit hands its player over
    options.wavFile = "/dev/null";
    platform::Machine pc(options);
    platform::MachineScope scope(pc);
    if (modkit::StartModule(DosName(module), device, modkit::kPlayLoop) != 0) return -1;
    modkit::KitOf(pc).Pump();
    constexpr int kRate = 48000;
    constexpr size_t kFrames = 512;
    double cpu = 0;
    std::thread audio([&] {
        std::vector<int16_t> stereo(kFrames * 2);
        const double start = ThreadCpuSeconds();
        for (int64_t frame = 0; frame < int64_t{kSeconds} * kRate; frame += kFrames)
            pc.audio.mixer.Render(stereo.data(), kFrames, kRate, frame * 1'000'000 / kRate);
        cpu = ThreadCpuSeconds() - start;
    });
    audio.join();
    modkit::StopModule();
    return cpu / kSeconds;
}

double KitToWav(const std::string& module, const std::string& wav) {
    const double start = WallSeconds();
    platform::HeadlessOptions options;
    options.sound = platform::SoundHardware::SoundBlaster;
    options.audio = platform::AudioKind::Wav;
    options.wavFile = wav;
    {
        platform::Machine pc(options);
        platform::MachineScope scope(pc);
        if (modkit::StartModule(DosName(module), 7, modkit::kPlayLoop) != 0) return -1;
        pc.WaitMicros(int64_t{kSeconds} * 1'000'000);
        modkit::StopModule();
        pc.Finish();
    }
    return WallSeconds() - start;
}

double OpenmptToWav(const std::string& module) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const double start = WallSeconds();
    const pid_t child = fork();
    if (child == 0) {
        const std::string end = std::to_string(kSeconds);
        execlp("openmpt123", "openmpt123", "--quiet", "--render", "--force", "--samplerate",
               "44100", "--channels", "2", "--no-float", "--end-time", end.c_str(), module.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    return SecondsToEnd(child, start);
}

// The viewer's whole run in `folder` (the module there as vlm-view.dat): kSeconds at the browser
// with the tune into a WAV file, headless, then Esc.
double ViewerToWav(const std::string& folder) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const double start = WallSeconds();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const std::string keys = "wait:" + std::to_string(kSeconds * 1000) + " Esc";
        setenv("VLM_DISPLAY", "none", 1);
        setenv("VLM_AUDIO", "wav:viewer.wav", 1);
        setenv("VLM_SOUND", "sb", 1);
        setenv("VLM_KEYS", keys.c_str(), 1);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        const std::string viewer = std::string(VLM_BIN_DIR) + "/viewer";
        execl(viewer.c_str(), viewer.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return SecondsToEnd(child, start);
}

struct Spread {
    double median = -1, min = -1, max = -1;
};

Spread Summary(std::vector<double> runs) {
    if (runs.empty() || *std::min_element(runs.begin(), runs.end()) < 0) return {};
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front(), runs.back()};
}

constexpr int kRuns = 9;

}  // namespace

int main() {
    char pattern[] = "/tmp/vlm-modkit-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string corpus = std::string(VLM_CORPUS) + "/mod/ode2ptk.mod";
    const std::string module = dir + "/module.mod";
    if (std::filesystem::exists(corpus)) {
        std::filesystem::copy_file(corpus, module);
        std::printf("module: %s\n", corpus.c_str());
    } else {
        vlmtest::ModFixture fixture = vlmtest::LoudModule();
        std::ofstream(module, std::ios::binary) << fixture.Bytes();
        std::printf("module: a fixture of our own (no corpus at %s)\n", corpus.c_str());
    }
    int status = 0;
    for (const uint16_t device : {7, 0}) {
        std::vector<double> shares;
        for (int run = 0; run < 5; ++run) shares.push_back(PlaybackShare(module, device));
        const Spread share = Summary(shares);
        std::printf("playback on the audio thread, device %d: %.3f%% of a core (goal < 1%%)\n",
                    device, share.median * 100);
        std::printf("  (median of %zu runs, %.3f%% to %.3f%%)\n", shares.size(), share.min * 100,
                    share.max * 100);
        if (share.median < 0) status = 1;
    }

    std::vector<double> kitRuns, peerRuns;
    for (int run = 0; run < kRuns; ++run) {
        kitRuns.push_back(KitToWav(module, dir + "/kit.wav"));
        peerRuns.push_back(OpenmptToWav(module));
    }
    const Spread kit = Summary(kitRuns), peer = Summary(peerRuns);
    std::printf("%d s of the module to WAV: kit %.3f s\n", kSeconds, kit.median);
    if (peer.median > 0) {
        std::printf("%d s of the module to WAV: openmpt123 %.3f s; kit / openmpt123 = %.2f\n",
                    kSeconds, peer.median, kit.median / peer.median);
        std::printf(
            "  (medians of %d runs taken in turns; kit %.3f-%.3f s, openmpt123 %.3f-%.3f s)\n",
            kRuns, kit.min, kit.max, peer.min, peer.max);
    } else {
        std::printf("openmpt123: not run (missing or failed)\n");
    }

    // The same as a user would have it: the viewer's whole run against openmpt123's.
    const std::string folder = dir + "/viewer";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(module, folder + "/vlm-view.dat");
    std::vector<double> viewerRuns;
    peerRuns.clear();
    for (int run = 0; run < kRuns; ++run) {
        viewerRuns.push_back(ViewerToWav(folder));
        peerRuns.push_back(OpenmptToWav(module));
    }
    const Spread viewer = Summary(viewerRuns), peerAgain = Summary(peerRuns);
    if (viewer.median > 0 && peerAgain.median > 0)
        std::printf(
            "%d s of the module to WAV, the viewer's whole run (tune at the browser): %.3f s "
            "(%.3f-%.3f); openmpt123 %.3f s (%.3f-%.3f); viewer / openmpt123 = %.2f\n",
            kSeconds, viewer.median, viewer.min, viewer.max, peerAgain.median, peerAgain.min,
            peerAgain.max, viewer.median / peerAgain.median);
    else
        std::printf("the viewer's whole run to WAV: not measured (viewer or openmpt123 failed)\n");
    std::filesystem::remove_all(dir);
    return status;
}
