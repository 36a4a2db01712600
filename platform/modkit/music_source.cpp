#include "platform/modkit/music_source.h"

#include <algorithm>

namespace modkit {

void MusicSource::Apply(const Command& command) {
    // The ring for handing back holds every player there can be: this push cannot fail.
    if (current_) done_.Push(current_);
    current_ = command.player;
}

void MusicSource::Render(int32_t* stereo, size_t frames, int rate, int64_t start) {
    size_t frame = 0;
    while (frame < frames) {
        // Commands due by this frame take effect; the next one bounds the stretch.
        size_t end = frames;
        while (const Command* next = commands_.Peek()) {
            const int64_t due = next->when - start;
            const int64_t at = due <= 0 ? 0 : (due * rate + 999'999) / 1'000'000;
            if (static_cast<size_t>(at) <= frame) {
                Apply(*next);
                commands_.Drop();
                continue;
            }
            end = std::min(frames, static_cast<size_t>(at));
            break;
        }
        if (current_) current_->Render(stereo + frame * 2, end - frame, rate);
        frame = end;
    }
    if (current_) {
        order_.store(current_->mix().order(), std::memory_order_relaxed);
        row_.store(current_->mix().row(), std::memory_order_relaxed);
        restarts_.store(current_->mix().restarts(), std::memory_order_relaxed);
    } else {
        order_.store(-1, std::memory_order_relaxed);
        row_.store(-1, std::memory_order_relaxed);
    }
}

}  // namespace modkit
