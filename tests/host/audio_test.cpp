#include "platform/hardware/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/host/x_session.h"

namespace platform {
namespace {

constexpr int kRate = 48000;

// Sign changes of the left channel: two a cycle of a square wave. A sample astride an edge can
// average to 0; it belongs to neither side.
int Crossings(const std::vector<int16_t>& stereo) {
    int crossings = 0, sign = 0;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        int s = (stereo[i] > 0) - (stereo[i] < 0);
        if (s == 0) continue;
        if (sign != 0 && s != sign) ++crossings;
        sign = s;
    }
    return crossings;
}

std::vector<int16_t> RenderFrames(AudioMixer& mixer, size_t frames, int64_t start) {
    std::vector<int16_t> out(frames * 2, 12345);
    mixer.Render(out.data(), frames, kRate, start);
    return out;
}

TEST(AudioMixer, SilentUntilTheSpeakerSoundsThenASquareWaveAtItsFrequency) {
    AudioMixer mixer;
    auto quiet = RenderFrames(mixer, kRate / 10, 0);
    for (int16_t s : quiet) ASSERT_EQ(s, 0);

    mixer.SpeakerTone(100'000, 1000);
    auto tone = RenderFrames(mixer, kRate, 100'000);  // one second of 1 kHz
    EXPECT_NEAR(Crossings(tone), 2000, 2);
    // Full level between the edges, the same on both channels.
    int16_t peak = 0;
    for (size_t i = 0; i < tone.size(); i += 2) {
        ASSERT_EQ(tone[i], tone[i + 1]);
        peak = std::max<int16_t>(peak, tone[i]);
    }
    EXPECT_EQ(peak, AudioMixer::kSpeakerLevel);
}

TEST(AudioMixer, ChangesTakeEffectAtTheirProgramTimeWithinABuffer) {
    AudioMixer mixer;
    mixer.SpeakerTone(10'000, 440);                 // 10 ms into the buffer
    mixer.SpeakerTone(30'000, 0);                   // off at 30 ms
    auto out = RenderFrames(mixer, kRate / 20, 0);  // 50 ms
    auto firstSound = [&] {
        for (size_t i = 0; i < out.size(); i += 2)
            if (out[i] != 0) return static_cast<int>(i / 2);
        return -1;
    }();
    int lastSound = -1;
    for (size_t i = 0; i < out.size(); i += 2)
        if (out[i] != 0) lastSound = static_cast<int>(i / 2);
    EXPECT_EQ(firstSound, kRate / 100);
    EXPECT_EQ(lastSound, kRate * 3 / 100 - 1);
}

TEST(AudioMixer, ALateChangeActsAtOnceAndTonesAboveHearingAverageOut) {
    AudioMixer mixer;
    mixer.SpeakerTone(0, 30'000);  // stamped before the render: from its first frame
    auto out = RenderFrames(mixer, kRate / 10, 500'000);
    EXPECT_EQ(mixer.speakerHertz(), 30'000u);
    double energy = 0;
    for (int16_t s : out) energy += std::abs(s);
    // A naive square at 30 kHz sampled at 48 kHz would be at full level throughout.
    EXPECT_LT(energy / out.size(), AudioMixer::kSpeakerLevel / 2.0);
}

class ConstantSource : public AudioSource {
  public:
    explicit ConstantSource(int32_t value) : value_(value) {}
    void Render(int32_t* stereo, size_t frames, int, int64_t) override {
        for (size_t i = 0; i < frames * 2; ++i) stereo[i] += value_;
        ++calls;
    }
    int calls = 0;

  private:
    int32_t value_;
};

TEST(AudioMixer, SourcesAreMixedClippedAndNotCalledOnceRemoved) {
    AudioMixer mixer;
    ConstantSource a(20000), b(20000);
    mixer.Add(&a);
    mixer.Add(&b);
    mixer.Add(&a);  // twice is once
    auto out = RenderFrames(mixer, 64, 0);
    EXPECT_EQ(out[0], 32767);  // 40000 clipped
    EXPECT_EQ(a.calls, 1);
    mixer.Remove(&a);
    out = RenderFrames(mixer, 64, 0);
    EXPECT_EQ(out[5], 20000);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
}

// A source whose first render holds until the test lets it go: a music render that takes long.
class HeldSource : public AudioSource {
  public:
    void Render(int32_t*, size_t, int, int64_t) override {
        if (calls.fetch_add(1) > 0) return;
        entered.set_value();
        release.wait();
        removedWhileRendering = removed.load();
    }
    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::latch release{1};
    std::atomic<bool> removed{false};
    bool removedWhileRendering = false;
};

// A render of 10 ms on a thread of its own, held in `held`; released and joined however the test
// ends. Waits are hang guards only: on a correct mixer nothing waits for them to run out.
class HeldRender {
  public:
    static constexpr auto kHangGuard = std::chrono::seconds(60);

    HeldRender(AudioMixer& mixer, HeldSource& held) : held_(held) {
        std::future<void> entered = held.entered.get_future();
        output_ = std::thread([&mixer] {
            std::vector<int16_t> out(480 * 2);
            mixer.Render(out.data(), 480, kRate, 0);
        });
        started_ = entered.wait_for(kHangGuard) == std::future_status::ready;
    }
    ~HeldRender() { Release(); }
    bool started() const { return started_; }
    void Release() {
        if (!output_.joinable()) return;
        held_.release.count_down();
        output_.join();
    }

  private:
    HeldSource& held_;
    std::thread output_;
    bool started_ = false;
};

TEST(AudioMixer, TheProgramThreadGoesOnWhileARenderIsUnderWay) {
    AudioMixer mixer;
    HeldSource held;
    ConstantSource constant(100);
    mixer.Add(&held);
    HeldRender render(mixer, held);
    ASSERT_TRUE(render.started());
    // What the program does at its waits, on a thread of the test's, while the render is held.
    auto program = std::async(std::launch::async, [&] {
        for (int i = 0; i < 2000; ++i) mixer.SpeakerTone(i * 10, i % 2 ? 0 : 1000);
        mixer.SpeakerTone(1'000'000, 1000);
        mixer.Flush();
        mixer.Add(&constant);
        return mixer.speakerHertz();
    });
    const bool returned = program.wait_for(HeldRender::kHangGuard) == std::future_status::ready;
    EXPECT_EQ(held.calls, 1);
    render.Release();
    ASSERT_TRUE(returned) << "a program-side call waited for the render";
    EXPECT_EQ(program.get(), 0u);
    // Nothing was lost: the changes the ring had no room for follow at the program's next waits,
    // and the source is in.
    std::vector<int16_t> out(2 * 4800);
    for (int64_t start = 0; start < 1'000'000; start += 100'000) {
        mixer.Flush();
        mixer.Render(out.data(), 4800, kRate, start);
    }
    EXPECT_EQ(mixer.speakerHertz(), 0u);
    mixer.Flush();
    mixer.Render(out.data(), 4800, kRate, 1'000'000);
    EXPECT_EQ(mixer.speakerHertz(), 1000u);
    EXPECT_EQ(Crossings(out), 200);
    EXPECT_EQ(constant.calls, 12);
}

TEST(AudioMixer, RemoveWaitsOnlyForTheRenderUnderWay) {
    AudioMixer mixer;
    // With nothing rendering, Remove returns at once: it never waits for a render to come.
    ConstantSource idle(1);
    mixer.Add(&idle);
    auto removeIdle = std::async(std::launch::async, [&] { mixer.Remove(&idle); });
    ASSERT_EQ(removeIdle.wait_for(HeldRender::kHangGuard), std::future_status::ready);

    HeldSource held;
    mixer.Add(&held);
    HeldRender render(mixer, held);
    ASSERT_TRUE(render.started());
    std::thread remover([&] {
        mixer.Remove(&held);
        held.removed = true;
    });
    render.Release();
    remover.join();
    EXPECT_FALSE(held.removedWhileRendering) << "Remove returned with the source rendering";
    std::vector<int16_t> out(2 * 480);
    mixer.Render(out.data(), 480, kRate, 0);
    EXPECT_EQ(held.calls, 1);
    EXPECT_EQ(idle.calls, 0);
}

TEST(AudioMixer, ASourceTooManyIsAnError) {
    AudioMixer mixer;
    std::vector<ConstantSource> sources(AudioMixer::kMaxSources + 1, ConstantSource(1));
    for (size_t i = 0; i < AudioMixer::kMaxSources; ++i) mixer.Add(&sources[i]);
    EXPECT_THROW(mixer.Add(&sources.back()), std::length_error);
    mixer.Remove(&sources[0]);
    mixer.Add(&sources.back());  // a slot let go is taken again
    auto out = RenderFrames(mixer, 16, 0);
    EXPECT_EQ(out[0], static_cast<int16_t>(AudioMixer::kMaxSources));
    EXPECT_EQ(sources[0].calls, 0);
}

std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/" + name + std::to_string(getpid()) + ".wav";
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A headless run with VLM_AUDIO=wav: the file holds program time's sound, speaker included.
TEST(WavOutput, AHeadlessRunWritesItsBeepsInProgramTime) {
    const std::string path = TempPath("beep");
    {
        MachineOptions options = HeadlessOptions{};
        options.audio = AudioKind::Wav;
        options.wavFile = path;
        options.sound = SoundHardware::Speaker;
        Machine pc(options);
        MachineScope scope(pc);
        timer::Delay(100);
        speaker::Beep();  // 125 ms at 800 Hz
        timer::Delay(100);
        pc.Finish();
    }
    auto bytes = ReadAll(path);
    std::remove(path.c_str());
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 24), 44100u);
    const uint32_t data = Le32(bytes, 40);
    EXPECT_EQ(Le32(bytes, 4), 36 + data);
    ASSERT_EQ(bytes.size(), 44 + data);
    const size_t frames = data / 4;
    EXPECT_NEAR(frames, 44100 * 325 / 1000, 2);  // 100 + 125 + 100 ms

    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[44 + i * 2] | bytes[45 + i * 2] << 8);
    size_t first = frames, last = 0;
    for (size_t f = 0; f < frames; ++f)
        if (samples[f * 2] != 0) first = std::min(first, f), last = f;
    EXPECT_NEAR(static_cast<double>(first), 4410, 1);
    EXPECT_NEAR(static_cast<double>(last), 4410 + 5512, 2);
    EXPECT_NEAR(Crossings(samples), 2 * 100, 2);  // 800 Hz for 1/8 s
}

TEST(WavOutput, NoSoundHardwareMeansSilenceAndAnUnwritableFileIsAClearError) {
    const std::string path = TempPath("quiet");
    {
        MachineOptions options = HeadlessOptions{};
        options.audio = AudioKind::Wav;
        options.wavFile = path;
        options.sound = SoundHardware::None;
        Machine pc(options);
        MachineScope scope(pc);
        speaker::Beep();
        pc.Finish();
    }
    auto bytes = ReadAll(path);
    std::remove(path.c_str());
    ASSERT_GT(bytes.size(), 44u);
    for (size_t i = 44; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;

    MachineOptions options = HeadlessOptions{};
    options.audio = AudioKind::Wav;
    options.wavFile = "/nonexistent-dir/x.wav";
    try {
        Machine pc(options);
        FAIL() << "a machine without its WAV file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x.wav"), std::string::npos);
    }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A device asking in its own time, on times the test gives: a beep set by the program at 100 ms
// for 125 ms comes out whole, at its frequency, a little behind the program.
struct Pull {
    const char* name;
    int64_t asksEvery;  // us of program time between two asks
    int burst;          // asks that come at the same moment
};

std::vector<int16_t> PullBeep(const Pull& pull, size_t framesAnAsk, int64_t& firstAskAt) {
    AudioMixer mixer;
    mixer.SpeakerTone(100'000, 800);
    mixer.SpeakerTone(225'000, 0);
    DevicePull device;
    std::vector<int16_t> played;
    std::vector<int16_t> buffer(framesAnAsk * 2);
    firstAskAt = 20'000;
    for (int64_t now = firstAskAt; now < 400'000; now += pull.asksEvery)
        for (int i = 0; i < pull.burst; ++i) {
            device.Fill(mixer, buffer.data(), framesAnAsk, kRate, now);
            played.insert(played.end(), buffer.begin(), buffer.end());
        }
    return played;
}

TEST(DevicePull, PlaysTheSpeakerAtItsProgramTimeWholeHoweverTheAsksCome) {
    constexpr size_t kFrames = 512;  // what the window's device asks for
    const int64_t steady = kFrames * 1'000'000 / kRate;
    const Pull pulls[] = {
        {"steady", steady, 1},
        {"in pairs", steady * 2, 2},
        {"in bursts of four", steady * 4, 4},
    };
    for (const Pull& pull : pulls) {
        SCOPED_TRACE(pull.name);
        int64_t firstAskAt = 0;
        auto played = PullBeep(pull, kFrames, firstAskAt);
        size_t first = played.size(), last = 0;
        for (size_t i = 0; i < played.size(); i += 2)
            if (played[i] != 0) first = std::min(first, i / 2), last = i / 2;
        ASSERT_LT(first, last) << "nothing played";
        // Program time 100 ms is played kBehind later than the device's first ask, which plays
        // program time firstAskAt - kBehind.
        const double startMs = (firstAskAt - DevicePull::kBehind) / 1000.0 + first * 1000.0 / kRate;
        EXPECT_NEAR(startMs, 100, 0.05);
        EXPECT_NEAR((last - first + 1) * 1000.0 / kRate, 125, 0.05);
        std::vector<int16_t> tone(played.begin() + first * 2, played.begin() + last * 2 + 2);
        EXPECT_NEAR(Crossings(tone), 2 * 100, 1);  // 800 Hz for 1/8 s
    }
}

TEST(DevicePull, ADeviceThatFallsFarBehindIsSetAgainFromTheProgramsTime) {
    AudioMixer mixer;
    DevicePull device;
    std::vector<int16_t> buffer(2 * 480);                      // 10 ms
    device.Fill(mixer, buffer.data(), 480, kRate, 1'000'000);  // plays from 0.96 s
    // Within the limit the frames played count: 0.97 s is played next, as asked a little late.
    mixer.SpeakerTone(970'000, 1000);
    device.Fill(mixer, buffer.data(), 480, kRate, 1'000'000 + DevicePull::kResync / 2);
    EXPECT_NE(buffer[0], 0) << "the frames played did not count";
    // Stalled for a second: the next ask plays from the program's time again, not from 0.98 s.
    mixer.SpeakerTone(1'500'000, 0);
    device.Fill(mixer, buffer.data(), 480, kRate, 2'000'000);
    for (int16_t s : buffer) ASSERT_EQ(s, 0) << "played where it had stopped";
}

// Asks and renders on the test's times: when the device ran dry.
struct Timing {
    const char* name;
    int64_t every;        // us between asks (one buffer of 512 frames lasts 10666 us)
    int prefill;          // asks at the start, one after another as each is ready
    int64_t renderTakes;  // us from an ask to its buffer being ready
    int slowAsk;          // the ask that comes late, or whose render is slow (-1: none)
    int64_t stall, slowRender;
    uint64_t underruns;
};

TEST(DeviceTiming, CountsTheBuffersThatWereNotReadyWhenTheSoundBeforeThemRanOut) {
    constexpr size_t kFrames = 512;
    constexpr int64_t kLasts = kFrames * 1'000'000 / kRate;  // 10666
    const Timing timings[] = {
        {"double-buffered, on time", kLasts, 2, 200, -1, 0, 0, 0},
        {"double-buffered, a render near a buffer's length", kLasts, 2, 200, 500, 0, kLasts - 300,
         0},
        {"double-buffered, a render longer than a buffer", kLasts, 2, 200, 500, 0, kLasts + 300, 1},
        {"double-buffered, held up for longer than the sound queued", kLasts, 2, 200, 500, kLasts,
         0, 1},
        // SDL's dummy and file drivers sleep whole milliseconds: they ask early, and bank nothing.
        {"early, held up briefly", 10'000, 0, 100, 500, 8'000, 0, 0},
        {"early, held up for a buffer and a half", 10'000, 0, 100, 500, 16'000, 0, 1},
        {"early, one render too slow", 10'000, 0, 100, 500, 0, 11'000, 1},
        // The device played again from the buffer after the gap: the next ones are on time.
        {"early, held up for a second", 10'000, 0, 100, 500, 1'000'000, 0, 1},
    };
    for (const Timing& t : timings) {
        SCOPED_TRACE(t.name);
        DeviceTiming timing;
        int64_t now = 0;
        for (int i = 0; i < t.prefill; ++i) {
            timing.Buffer(now, now + t.renderTakes, kFrames, kRate);
            now += t.renderTakes;
        }
        for (int ask = 0; ask < 1000; ++ask) {
            now += t.every;
            if (ask == t.slowAsk) now += t.stall;
            const int64_t takes = ask == t.slowAsk && t.slowRender ? t.slowRender : t.renderTakes;
            timing.Buffer(now, now + takes, kFrames, kRate);
        }
        EXPECT_EQ(timing.buffers(), static_cast<uint64_t>(1000 + t.prefill));
        EXPECT_EQ(timing.underruns(), t.underruns);
    }
}

// The SDL device path end to end, with SDL's file-writing driver standing in for a sound card:
// the probe's BEL comes out of the device. How long and how high it is, is the pull's (above):
// here the device runs in real time, whatever the machine is doing meanwhile.
TEST(SdlAudioDevice, PlaysTheSpeakerAsTheProgramSoundsIt) {
    const std::string raw = TempPath("device");
    xtest::Child probe({std::string(VLM_BIN_DIR) + "/sdl_probe"},
                       {{"SDL_AUDIODRIVER", "disk"},
                        {"SDL_DISKAUDIOFILE", raw},
                        {"VLM_DISPLAY", "none"},
                        {"VLM_CLOCK", "real"},
                        {"VLM_AUDIO", "sdl"},
                        {"VLM_SOUND", "speaker"},
                        {"VLM_KEYS", ""},
                        {"PROBE_MODE", "beep"},
                        {"PROBE_OUT", "/dev/null"},
                        // Under a desktop SDL reaches D-Bus, which keeps its allocations.
                        {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(probe.Wait(60'000), 0);
    auto bytes = ReadAll(raw);
    std::remove(raw.c_str());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[i * 2] | bytes[i * 2 + 1] << 8);
    int loud = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
        ASSERT_EQ(samples[i], samples[i + 1]) << "the channels differ at " << i / 2;
        loud += std::abs(samples[i]) == AudioMixer::kSpeakerLevel;
    }
    EXPECT_GT(loud, 0) << "the device played nothing of the beep";
}

}  // namespace
}  // namespace platform
