#include "platform/modkit/card_output.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace modkit {

CardOutput::CardOutput(ModuleMix& mix) : mix_(mix) {
    int error = 0;
    resampler_ = src_callback_new(&CardOutput::Pull, SRC_SINC_FASTEST, 1, &error, this);
    if (!resampler_) throw std::bad_alloc();
}

CardOutput::~CardOutput() {
    src_delete(resampler_);
}

long CardOutput::Pull(void* self, float** data) {
    auto* card = static_cast<CardOutput*>(self);
    for (float& sample : card->in_) sample = (card->mix_.Next() - 128) / 128.0f;
    *data = card->in_.data();
    return static_cast<long>(card->in_.size());
}

void CardOutput::Render(int32_t* stereo, size_t frames, int rate, int level) {
    if (rate <= 0) return;
    const double ratio = std::clamp(static_cast<double>(rate) / kMixRate, 1.0 / 256, 256.0);
    while (frames > 0) {
        const long want = static_cast<long>(std::min(frames, out_.size()));
        const long got = src_callback_read(resampler_, ratio, want, out_.data());
        if (got <= 0) return;  // the resampler failed: silence from here, nothing worse
        for (long i = 0; i < got; ++i) {
            const auto v = static_cast<int32_t>(std::lround(out_[i] * level));
            stereo[0] += v;
            stereo[1] += v;
            stereo += 2;
        }
        frames -= static_cast<size_t>(got);
    }
}

}  // namespace modkit
