#include "platform/modkit/speaker_output.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modkit {

namespace {
constexpr double kConeHertz = 3000;
}

void SpeakerOutput::NextPulse() {
    const int count = (mix_.Next() * kTimerSteps + 127) / 255;
    width_ = static_cast<double>(count) / kTimerSteps;
    phase_ = 0;
}

void SpeakerOutput::Render(int32_t* stereo, size_t frames, int rate, int level) {
    if (rate <= 0) return;
    if (rate != rate_) {
        rate_ = rate;
        coneStep_ = 1 - std::exp(-2 * std::numbers::pi * kConeHertz / rate);
    }
    const double span = static_cast<double>(kMixRate) / rate;  // pulse periods a frame
    for (size_t frame = 0; frame < frames; ++frame) {
        // The time the speaker's bit is high within this frame's span.
        double high = 0, left = span;
        while (left > 0) {
            if (phase_ >= 1 - 1e-9) NextPulse();
            const double take = std::min(left, 1 - phase_);
            high += std::max(0.0, std::min(phase_ + take, width_) - phase_);
            phase_ += take;
            left -= take;
        }
        const double bit = 2 * high / span - 1;  // -1 to 1
        cone1_ += coneStep_ * (bit - cone1_);
        cone2_ += coneStep_ * (cone1_ - cone2_);
        const auto v = static_cast<int32_t>(std::lround(cone2_ * level));
        stereo[frame * 2] += v;
        stereo[frame * 2 + 1] += v;
    }
}

}  // namespace modkit
