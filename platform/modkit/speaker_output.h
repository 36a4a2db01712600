// Device 0, the PC speaker: the kit drove the speaker's one bit with pulses, one a sample of its
// 10 kHz mix, each as wide as the sample is loud (the timer's count, 119 steps at 10 kHz). What a
// listener heard is that pulse train through the cone: here each output frame is the train's
// average over its span, then a gentle low-pass for the cone. Coarse and buzzy, as it was.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/modkit/module_mix.h"

namespace modkit {

class SpeakerOutput {
  public:
    static constexpr int kTimerSteps = 119;  // 1,193,182 Hz / 10,000 Hz
    explicit SpeakerOutput(ModuleMix& mix) : mix_(mix) {}

    // Audio thread: adds `frames` stereo frames at `rate`, full scale `level`.
    void Render(int32_t* stereo, size_t frames, int rate, int level);

  private:
    void NextPulse();

    ModuleMix& mix_;
    double phase_ = 1.0;  // within the current pulse period, 0 to 1; 1: take the next sample
    double width_ = 0.5;  // the current pulse's share of its period
    double cone1_ = 0, cone2_ = 0;
    int rate_ = 0;
    double coneStep_ = 0;
};

}  // namespace modkit
