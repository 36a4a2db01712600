#include "platform/hardware/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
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
