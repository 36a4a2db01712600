// The page's sound device: Web Audio fed from the program side, at every pump, from the same
// mixer the SDL device pulls. The page has one thread, so nothing pulls in its own time: each pump
// renders the program time since the last one, played as SDL's device plays it (DevicePull's
// distance behind the program), with a lead queued in the page that outlasts the program's
// waits (the host wakes well within it).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/hardware/audio.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

extern "C" {
int vlm_audio_open();
int vlm_audio_playing();
double vlm_audio_time();
void vlm_audio_post(const int16_t* samples, int frames);
void vlm_audio_drop();
void vlm_audio_close();
}

namespace platform {

namespace {

class WebAudio final : public AudioOutput {
  public:
    // What is queued beyond the program's position when the feed starts; the feed starts again
    // when what is queued strays this far from it either way (a page held up, a context that
    // ran dry or was suspended).
    static constexpr int64_t kLead = 200'000;     // us
    static constexpr int64_t kStray = 120'000;    // us
    static constexpr size_t kChunkFrames = 2048;  // at most, a message

    WebAudio(AudioMixer& mixer, const Clock& clock, int rate)
        : mixer_(mixer), clock_(clock), rate_(rate) {
        samples_.resize(kChunkFrames * 2);
    }
    ~WebAudio() override { vlm_audio_close(); }

    int rate() const override { return rate_; }

    DeviceStats stats() const override {
        DeviceStats stats;
        stats.buffers = buffers_;
        stats.underruns = underruns_;
        stats.firstAsk = firstFeed_;
        stats.lastAsk = lastFeed_;
        return stats;
    }

    void Feed() override {
        if (!vlm_audio_playing()) {
            started_ = false;  // a suspended context plays nothing: start afresh when it runs
            return;
        }
        const int64_t now = clock_.Now();
        const int64_t audioNow = static_cast<int64_t>(vlm_audio_time());
        const int64_t until = now - DevicePull::kBehind;
        if (started_) {
            // Queued = handed over less played, both counted from where the feed started.
            const int64_t queued = Position() - base_ - (audioNow - audioStart_);
            const int64_t expected = until - Position() + queued;  // once this feed is in
            if (expected < kLead - kStray || expected > kLead + kStray) {
                if (expected < kLead - kStray) ++underruns_;
                vlm_audio_drop();
                started_ = false;
            }
        }
        if (!started_) {
            started_ = true;
            base_ = until - kLead;
            sent_ = 0;
            audioStart_ = audioNow;
            if (!firstFeed_) firstFeed_ = now;
        }
        lastFeed_ = now;
        for (int64_t position = Position(); position < until; position = Position()) {
            const int64_t due = (until - position) * rate_ / 1'000'000;
            if (due <= 0) break;
            const auto frames = static_cast<size_t>(std::min<int64_t>(due, kChunkFrames));
            mixer_.Render(samples_.data(), frames, rate_, position);
            vlm_audio_post(samples_.data(), static_cast<int>(frames));
            sent_ += static_cast<int64_t>(frames);
            ++buffers_;
        }
    }

  private:
    // The program time of the next frame to hand over.
    int64_t Position() const { return base_ + sent_ * 1'000'000 / rate_; }

    AudioMixer& mixer_;
    const Clock& clock_;
    const int rate_;
    std::vector<int16_t> samples_;
    bool started_ = false;
    int64_t base_ = 0, sent_ = 0, audioStart_ = 0;
    uint64_t buffers_ = 0, underruns_ = 0;
    int64_t firstFeed_ = 0, lastFeed_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSdlAudio(const MachineOptions&, AudioMixer& mixer,
                                          const Clock& clock) {
    const int rate = vlm_audio_open();
    if (rate <= 0) return nullptr;  // no Web Audio: the machine is silent
    return std::make_unique<WebAudio>(mixer, clock, rate);
}

}  // namespace platform
