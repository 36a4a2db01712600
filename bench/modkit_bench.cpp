// The module player's costs, on a four-channel module (the corpus's "Ode to Protracker" when it is
// beside the tree, else a module of our own):
// - playback on the audio thread: CPU time of rendering 60 s as a 48 kHz device pulls it, 512
//   frames at a time, as a share of one core (goal under 1%), for the Sound Blaster and the
//   speaker;
// - a module rendered to a WAV file: the kit on the virtual clock against openmpt123 --render
//   doing the same 60 s, wall time of each and the ratio.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
    const double start = WallSeconds();
    const pid_t child = fork();
    if (child == 0) {
        const std::string end = std::to_string(kSeconds);
        execlp("openmpt123", "openmpt123", "--quiet", "--render", "--force", "--samplerate",
               "44100", "--channels", "2", "--no-float", "--end-time", end.c_str(), module.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return WallSeconds() - start;
}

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
        const double share = PlaybackShare(module, device);
        std::printf("playback on the audio thread, device %d: %.3f%% of a core (goal < 1%%)\n",
                    device, share * 100);
        if (share < 0) status = 1;
    }
    const double kit = KitToWav(module, dir + "/kit.wav");
    std::printf("%d s of the module to WAV: kit %.3f s\n", kSeconds, kit);
    const double peer = OpenmptToWav(module);
    if (peer > 0)
        std::printf("%d s of the module to WAV: openmpt123 %.3f s; kit / openmpt123 = %.2f\n",
                    kSeconds, peer, kit / peer);
    else
        std::printf("openmpt123: not run (missing or failed)\n");
    std::filesystem::remove_all(dir);
    return status;
}
