#include "platform/modkit/card_output.h"

namespace modkit {

CardOutput::CardOutput(ModuleMix& mix, int rate) : mix_(mix) {
    if (rate > 0) resampler_.emplace(kMixRate, rate);
}

void CardOutput::Render(int32_t* stereo, size_t frames, int rate, int level) {
    if (rate <= 0) return;
    if (!resampler_ || resampler_->outRate() != rate) resampler_.emplace(kMixRate, rate);
    // Input samples are -128 to 127; the resampler's output is that times kUnity.
    constexpr int kShift = 7 + 15;
    static_assert(PolyphaseResampler::kUnity == 1 << 15);
    const int64_t scale = level;
    auto pull = [this] { return mix_.Next() - 128; };
    for (size_t frame = 0; frame < frames; ++frame) {
        const int64_t sum = resampler_->Next(pull);
        const auto v = static_cast<int32_t>((sum * scale + (int64_t{1} << (kShift - 1))) >> kShift);
        stereo[frame * 2] += v;
        stereo[frame * 2 + 1] += v;
    }
}

}  // namespace modkit
