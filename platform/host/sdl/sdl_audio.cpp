// The SDL audio device: pulls the mixer from SDL's audio thread. The window and the terminal both
// use it; without a device the machine is silent.
#include <SDL.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/hardware/audio.h"
#include "platform/host/sdl_module.h"
#include "platform/machine/clock.h"

namespace platform {

namespace {

// The sound libraries under SDL report a missing device on standard error (ALSA's "cannot find
// card"), which would land in the user's terminal; a machine without sound is normal here.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

int64_t ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1'000'000LL + t.tv_nsec / 1000;
}

class SdlAudio final : public AudioOutput {
  public:
    SdlAudio(AudioMixer& mixer, const Clock& clock) : mixer_(mixer), clock_(clock) {}
    ~SdlAudio() override {
        if (device_) SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open() {
        // The run handles SIGINT and SIGTERM itself (end_signals.h); SDL must not take them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "vlmpack");
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        initialised_ = true;
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // About 21 ms: the thread wakes 47 times a second, and a tone still starts within a few
        // tens of ms of when the program sets it.
        want.samples = 1024;
        want.callback = &SdlAudio::Callback;
        want.userdata = this;
        device_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (!device_) return false;
        rate_ = have.freq;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    int rate() const override { return rate_; }

    DeviceStats stats() const override {
        DeviceStats stats;
        stats.buffers = timing_.buffers();
        stats.underruns = timing_.underruns();
        stats.firstAsk = firstAsk_.load(std::memory_order_relaxed);
        stats.lastAsk = lastAsk_.load(std::memory_order_relaxed);
        stats.threadCpu = threadCpu_.load(std::memory_order_relaxed);
        return stats;
    }

  private:
    static void Callback(void* userdata, Uint8* stream, int length) {
        static_cast<SdlAudio*>(userdata)->Play(reinterpret_cast<int16_t*>(stream),
                                               static_cast<size_t>(length) / 4);
    }

    void Play(int16_t* stereo, size_t frames) {
        const int64_t asked = clock_.Now();
        // The thread's CPU time costs a trip into the kernel: read at the starts of some asks
        // only, the span it covers ending at the last of them.
        if (asks_++ % kAsksACpuRead == 0) {
            const int64_t cpu = ThreadCpuMicros();
            if (cpuFrom_ < 0) {
                cpuFrom_ = cpu;
                firstAsk_.store(asked, std::memory_order_relaxed);
            }
            lastAsk_.store(asked, std::memory_order_relaxed);
            threadCpu_.store(cpu - cpuFrom_, std::memory_order_relaxed);
        }
        pull_.Fill(mixer_, stereo, frames, rate_, asked);
        timing_.Buffer(asked, clock_.Now(), frames, rate_);
    }

    static constexpr uint64_t kAsksACpuRead = 8;

    AudioMixer& mixer_;
    const Clock& clock_;
    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 48000;
    DevicePull pull_;  // audio thread only
    DeviceTiming timing_;
    int64_t cpuFrom_ = -1;  // audio thread only
    uint64_t asks_ = 0;     // audio thread only
    std::atomic<int64_t> firstAsk_{0}, lastAsk_{0}, threadCpu_{0};
};

}  // namespace

}  // namespace platform

// The module's entry for the sound device (platform/host/sdl_module.h).
platform::AudioOutput* vlm_sdl_open_audio(platform::AudioMixer& mixer,
                                          const platform::Clock& clock) {
    auto audio = std::make_unique<platform::SdlAudio>(mixer, clock);
    if (!audio->Open()) return nullptr;
    return audio.release();
}
