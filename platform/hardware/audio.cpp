#include "platform/hardware/audio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/machine/machine.h"

namespace platform {

namespace {

// The running integral of a square wave of period 1 (+1 for the first half, -1 for the second):
// zero over every whole period, so an average over any span is two lookups.
double SquareIntegral(double phase) {
    double f = phase - std::floor(phase);
    return f < 0.5 ? f : 1.0 - f;
}

int16_t Clip(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

}  // namespace

void AudioMixer::SpeakerTone(int64_t when, uint32_t hertz) {
    // A stuck output thread must not let the changes grow without end: the oldest are past
    // hearing by then.
    if (waiting_.size() >= 8192) waiting_.pop_front();
    waiting_.push_back({when, hertz});
    Flush();
}

void AudioMixer::Flush() {
    while (!waiting_.empty() && changes_.Push(waiting_.front())) waiting_.pop_front();
}

void AudioMixer::Add(AudioSource* source) {
    for (const auto& slot : sources_)
        if (slot.load(std::memory_order_relaxed) == source) return;
    for (auto& slot : sources_) {
        if (slot.load(std::memory_order_relaxed)) continue;
        // Release: what the source's constructor did is seen by the render that finds it.
        slot.store(source, std::memory_order_seq_cst);
        return;
    }
    throw std::length_error("the mixer has no room for another source");
}

void AudioMixer::Remove(AudioSource* source) {
    bool found = false;
    for (auto& slot : sources_) {
        if (slot.load(std::memory_order_relaxed) != source) continue;
        slot.store(nullptr, std::memory_order_seq_cst);
        found = true;
    }
    if (!found) return;
    // A render that began before the slot was emptied may still be in the source; one that
    // begins after it cannot find it (both sides are sequentially consistent: either the render's
    // start is seen here, or the empty slot is seen there). So only a render under way now is
    // waited for, and only until it ends.
    const uint64_t seen = renders_.load(std::memory_order_seq_cst);
    if (seen % 2 == 0) return;
    while (renders_.load(std::memory_order_seq_cst) == seen) std::this_thread::yield();
}

uint32_t AudioMixer::speakerHertz() const {
    return shownHertz_.load(std::memory_order_relaxed);
}

void AudioMixer::Render(int16_t* stereo, size_t frames, int rate, int64_t start) {
    std::lock_guard lock(render_);
    renders_.fetch_add(1, std::memory_order_seq_cst);
    mix_.assign(frames * 2, 0);
    RenderSpeaker(mix_.data(), frames, rate, start);
    for (auto& slot : sources_)
        if (AudioSource* source = slot.load(std::memory_order_seq_cst))
            source->Render(mix_.data(), frames, rate, start);
    renders_.fetch_add(1, std::memory_order_seq_cst);
    for (size_t i = 0; i < frames * 2; ++i) stereo[i] = Clip(mix_[i]);
    shownHertz_.store(hertz_, std::memory_order_relaxed);
}

void AudioMixer::RenderSpeaker(int32_t* stereo, size_t frames, int rate, int64_t start) {
    size_t frame = 0;
    while (frame < frames) {
        // Changes due by this frame take effect; the next one bounds the stretch.
        size_t end = frames;
        while (const Change* next = changes_.Peek()) {
            int64_t due = next->when - start;
            // The first frame whose time is at or after the change.
            int64_t at = due <= 0 ? 0 : (due * rate + 999'999) / 1'000'000;
            if (static_cast<size_t>(at) <= frame) {
                hertz_ = next->hertz;
                changes_.Drop();
                continue;
            }
            end = std::min(frames, static_cast<size_t>(at));
            break;
        }
        if (hertz_ == 0) {
            frame = end;
            continue;
        }
        // Each sample is the square wave's average over its span: a cheap low-pass that keeps
        // high tones from folding back as whistles.
        const double step = static_cast<double>(hertz_) / rate;
        for (; frame < end; ++frame) {
            double next = phase_ + step;
            double average = (SquareIntegral(next) - SquareIntegral(phase_)) / step;
            phase_ = next - std::floor(next);
            int32_t v = static_cast<int32_t>(std::lround(average * kSpeakerLevel));
            stereo[frame * 2] += v;
            stereo[frame * 2 + 1] += v;
        }
    }
}

void DevicePull::Fill(AudioMixer& mixer, int16_t* stereo, size_t frames, int rate, int64_t now) {
    const int64_t target = now - kBehind;
    int64_t position = base_ + played_ * 1'000'000 / rate;
    if (!started_ || std::llabs(position - target) > kResync) {
        base_ = target;
        played_ = 0;
        position = target;
        started_ = true;
    }
    mixer.Render(stereo, frames, rate, position);
    played_ += static_cast<int64_t>(frames);
}

void DeviceTiming::Buffer(int64_t asked, int64_t ready, size_t frames, int rate) {
    const int64_t lasts = static_cast<int64_t>(frames) * 1'000'000 / rate;
    if (!started_) {
        started_ = true;
        dryAt_ = ready;  // the device starts playing with its first buffer
    } else {
        dryAt_ = std::min(dryAt_, asked + lasts);  // at the ask it holds one buffer at most
        if (ready > dryAt_) {
            underruns_.fetch_add(1, std::memory_order_relaxed);
            dryAt_ = ready;
        }
    }
    dryAt_ += lasts;
    buffers_.fetch_add(1, std::memory_order_relaxed);
}

WavWriter::WavWriter(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        throw std::runtime_error("cannot write the sound to " + path + ": " + std::strerror(errno));
    // The sizes are filled in when the file is closed.
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                          'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(24, kRate);
    put32(28, kRate * 4);
    header[32] = 4;   // bytes a frame
    header[34] = 16;  // bits a sample
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
        int error = errno;
        std::fclose(file_);
        file_ = nullptr;
        throw std::runtime_error("cannot write the sound to " + path + ": " + std::strerror(error));
    }
}

WavWriter::~WavWriter() {
    Close();
}

void WavWriter::AdvanceTo(AudioMixer& mixer, int64_t now) {
    if (!file_ || failed_ || now <= 0) return;
    // RIFF sizes are 32 bits: the file stops growing short of 4 GB (about 6 hours).
    constexpr uint64_t kMaxFrames = (0xFFFFFFFFull - 36) / 4;
    uint64_t target =
        std::min<uint64_t>(static_cast<uint64_t>(now) * kRate / 1'000'000, kMaxFrames);
    constexpr size_t kChunk = 4096;
    while (frames_ < target) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(kChunk, target - frames_));
        buffer_.resize(count * 2);
        int64_t start = static_cast<int64_t>(frames_ * 1'000'000 / kRate);
        mixer.Render(buffer_.data(), count, kRate, start);
        // Little-endian on disk, whatever the host.
        std::vector<uint8_t> bytes(count * 4);
        for (size_t i = 0; i < count * 2; ++i) {
            auto v = static_cast<uint16_t>(buffer_[i]);
            bytes[i * 2] = static_cast<uint8_t>(v);
            bytes[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            std::fprintf(stderr, "sound file %s: %s; no more sound is written\n", path_.c_str(),
                         std::strerror(errno));
            failed_ = true;
            return;
        }
        frames_ += count;
    }
}

void WavWriter::Close() {
    if (!file_) return;
    uint32_t data = static_cast<uint32_t>(frames_ * 4);
    uint8_t size[4];
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bool ok = true;
    put(36 + data);
    ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    put(data);
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    if (!ok && !failed_)
        std::fprintf(stderr, "sound file %s: %s\n", path_.c_str(), std::strerror(errno));
}

AudioSink::AudioSink(Machine& machine)
    : machine_(machine), speakerOn_(machine.options.sound != SoundHardware::None) {
    const MachineOptions& options = machine.options;
    if (options.audio == AudioKind::Wav) wav_ = std::make_unique<WavWriter>(options.wavFile);
    // The device plays program time as the wall clock runs; a virtual clock has no such time.
    if (options.audio == AudioKind::Sdl && !machine.clock.IsVirtual() && machine.fittings.openAudio)
        output_ = machine.fittings.openAudio(options, mixer, machine.clock);
}

AudioSink::~AudioSink() {
    // The device stops pulling before the mixer goes.
    output_.reset();
}

void AudioSink::Pump() {
    mixer.Flush();
    if (speakerOn_) {
        // The speaker's list is in time order; several changes at one moment count as the last.
        const auto& changes = machine_.speaker.changes();
        size_t first = changes.size();
        while (first > 0 && changes[first - 1].when >= lastWhen_) --first;
        for (size_t i = first; i < changes.size(); ++i) {
            const Speaker::Change& change = changes[i];
            bool lastAtItsTime = i + 1 == changes.size() || changes[i + 1].when != change.when;
            if (!lastAtItsTime) continue;
            if (change.when == lastWhen_ && change.hertz == lastHertz_) continue;
            mixer.SpeakerTone(change.when, change.hertz);
            lastWhen_ = change.when;
            lastHertz_ = change.hertz;
        }
    }
    if (wav_) wav_->AdvanceTo(mixer, machine_.clock.Now());
    if (output_) output_->Feed();
}

void AudioSink::Finish() {
    Pump();
    wav_.reset();
    // A tone the program left on does not go on sounding over its last screen.
    mixer.SpeakerTone(machine_.clock.Now(), 0);
}

}  // namespace platform
