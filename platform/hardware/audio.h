// The machine's audio sink: a mixer of the PC speaker and whatever else makes sound (the module
// player registers itself as a source). Output pulls 16-bit stereo frames from it: the SDL device
// from its own thread at the device's rate, or the WAV writer as program time passes.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hardware/spsc_ring.h"

namespace platform {

class Clock;
class Machine;
struct MachineOptions;

// Something that makes sound. Render is called on the output's thread: it adds (mixes) `frames`
// stereo frames at `rate` into `stereo`, the frames of program time from `start` (us) on, and must
// not block. A source that shares state with the program thread guards it itself, without a lock
// the program thread could hold for long (the module player hands over through rings).
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Full scale is that of 16 bits (+-32767); the sum is clipped once, after every source.
    virtual void Render(int32_t* stereo, size_t frames, int rate, int64_t start) = 0;
};

// Mixes the speaker and the sources. The program thread and the output's thread never wait for
// each other: speaker changes go over through a lock-free ring, the sources sit in atomic slots,
// and only Remove waits, for a render already under way to end (never for the next one).
class AudioMixer {
  public:
    static constexpr int16_t kSpeakerLevel = 6000;  // loud enough to hear, room for the music
    // The music's full scale: with the speaker's tones on top, and a resampler's overshoot,
    // still short of clipping.
    static constexpr int16_t kMusicLevel = 20000;
    static constexpr size_t kMaxSources = 8;

    // Program thread.
    void SpeakerTone(int64_t when, uint32_t hertz);  // program time, us; 0 = silence
    // Passes on the speaker changes that found the ring full (an output far behind, or none).
    void Flush();
    // Throws std::length_error when kMaxSources are in already. The source may be rendered as soon
    // as this returns.
    void Add(AudioSource* source);
    // After Remove returns the source is not rendering and will not be called again.
    void Remove(AudioSource* source);

    // Output: the frames of program time [start, start + frames / rate), 16-bit stereo. Speaker
    // changes stamped before `start` take effect at once. Two outputs take turns.
    void Render(int16_t* stereo, size_t frames, int rate, int64_t start);

    uint32_t speakerHertz() const;  // what the speaker plays as of the last render

  private:
    void RenderSpeaker(int32_t* stereo, size_t frames, int rate, int64_t start);

    struct Change {
        int64_t when;
        uint32_t hertz;
    };
    // Program side: changes the ring had no room for, oldest first.
    std::deque<Change> waiting_;
    // Between the two.
    SpscRing<Change, 1024> changes_;
    std::array<std::atomic<AudioSource*>, kMaxSources> sources_{};
    std::atomic<uint64_t> renders_{0};  // odd while a render is under way
    std::atomic<uint32_t> shownHertz_{0};
    // Output side.
    std::mutex render_;  // outputs only: no program-side call takes it
    std::vector<int32_t> mix_;
    uint32_t hertz_ = 0;
    double phase_ = 0;  // speaker cycles, fraction kept
};

// Where a device that asks for sound in its own time (the SDL device, from its thread) plays from:
// program time a little behind the program, so that speaker changes have reached the mixer (at
// the program's next wait) before their moment is rendered, counted on by the frames played. The
// device's clock and the program's drift apart slowly and the asks come in bursts; past a limit
// the position is set again from the program's time.
class DevicePull {
  public:
    static constexpr int64_t kBehind = 40'000;   // us
    static constexpr int64_t kResync = 100'000;  // us

    // The next `frames` stereo frames at `rate`, asked for when the program's time is `now`.
    void Fill(AudioMixer& mixer, int16_t* stereo, size_t frames, int rate, int64_t now);

  private:
    bool started_ = false;
    int64_t base_ = 0, played_ = 0;
};

// Whether a device that asks in its own time was kept fed, on the program's clock (real for a
// device). The device is taken to start playing when its first buffer is ready and to play on at
// its rate, holding at most the buffer it is playing and the one it asks for: when it asks, what
// it still has counts for one buffer at most (a device that asks early banks nothing). So the
// sound handed over runs out at a moment `dryAt`. An underrun is a buffer that was not ready (its
// render done) by the moment the sound before it ran out: the ask came too late (the device's
// thread was held up) or the render took too long. The device then plays again from when that
// buffer was ready. Counted on the device's thread; read from any thread.
class DeviceTiming {
  public:
    // A buffer of `frames` at `rate`, asked for at `asked`, ready at `ready` (us).
    void Buffer(int64_t asked, int64_t ready, size_t frames, int rate);
    uint64_t buffers() const { return buffers_.load(std::memory_order_relaxed); }
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

  private:
    bool started_ = false;  // device thread
    int64_t dryAt_ = 0;
    std::atomic<uint64_t> buffers_{0}, underruns_{0};
};

// What a device's thread has done so far, for benchmarks.
struct DeviceStats {
    uint64_t buffers = 0, underruns = 0;  // as DeviceTiming counts them
    int64_t firstAsk = 0, lastAsk = 0;    // program time, us: two asks (not always the last one)
    int64_t threadCpu = 0;  // us of CPU of the device's thread from the start of one to the other
};

// A device that pulls from the mixer until it is destroyed.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    virtual int rate() const = 0;
    virtual DeviceStats stats() const = 0;
    // A device with no thread of its own (the page's) takes its sound here, at every pump.
    virtual void Feed() {}
};

// The SDL audio device alone (the window has it, and so can the terminal), from the window's
// module. Null when there is no audio device or no module: the machine is silent then, without
// waiting or failing. The clock must be real and outlive the device.
std::unique_ptr<AudioOutput> OpenSdlAudio(const MachineOptions& options, AudioMixer& mixer,
                                          const Clock& clock);

// The sound of a run as a WAV file, 44.1 kHz 16-bit stereo, written as program time passes.
class WavWriter {
  public:
    static constexpr int kRate = 44100;
    // Throws std::runtime_error naming the file when it cannot be written.
    explicit WavWriter(const std::string& path);
    ~WavWriter();  // completes the header
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Renders and writes everything from where it stopped up to program time `now`.
    void AdvanceTo(AudioMixer& mixer, int64_t now);
    uint64_t frames() const { return frames_; }

  private:
    void Close();

    std::string path_;
    std::FILE* file_ = nullptr;
    uint64_t frames_ = 0;
    bool failed_ = false;
    std::vector<int16_t> buffer_;
};

// What Machine holds: the mixer, fed from the speaker, and where its sound goes (VLM_AUDIO).
class AudioSink {
  public:
    explicit AudioSink(Machine& machine);
    ~AudioSink();

    AudioMixer mixer;

    // At every wait: new speaker changes reach the mixer, the WAV file catches up.
    void Pump();
    // At the end of the run: the rest of the sound.
    void Finish();
    bool HasDevice() const { return output_ != nullptr; }
    // The device's figures so far; zeros without a device.
    DeviceStats deviceStats() const { return output_ ? output_->stats() : DeviceStats{}; }
    // Whether anything pulls sound from the mixer: a device or a WAV file.
    bool Renders() const { return output_ != nullptr || wav_ != nullptr; }
    // The rate sound is pulled at; 0 when nothing pulls.
    int rate() const { return output_ ? output_->rate() : wav_ ? WavWriter::kRate : 0; }
    // Whether the sound is rendered at the program's waits (the WAV file), not in a device's time.
    bool WritesAsTimePasses() const { return wav_ != nullptr; }

  private:
    Machine& machine_;
    bool speakerOn_;  // the machine has sound hardware at all
    // The last speaker change passed on: the speaker's list is read from there on.
    int64_t lastWhen_ = -1;
    uint32_t lastHertz_ = 0;
    std::unique_ptr<AudioOutput> output_;
    std::unique_ptr<WavWriter> wav_;
};

}  // namespace platform
