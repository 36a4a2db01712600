#include "platform/modkit/module_mix.h"

#include <algorithm>

#include "platform/modkit/song.h"

namespace modkit {

ModuleMix::ModuleMix(SongPtr song, bool loop) : song_(std::move(song)), loop_(loop) {}

ModuleMix::~ModuleMix() = default;

bool ModuleMix::Prime() {
    at_ = size_ = 0;
    const size_t got = Read();
    if (got == 0) return false;
    size_ = got;
    return true;
}

size_t ModuleMix::Read() {
    if (broken_ || !song_) return 0;
    size_t got = 0;
    if (!song_->Read(kMixRate, kBlock, raw_.data(), got)) {
        broken_ = true;
        return 0;
    }
    order_.store(song_->Order(), std::memory_order_relaxed);
    row_.store(song_->Row(), std::memory_order_relaxed);
    for (size_t i = 0; i < got; ++i) {
        // 16 bits to the card's 8, rounded.
        const int v = std::clamp((raw_[i] + 128) >> 8, -128, 127);
        block_[i] = static_cast<uint8_t>(v + 128);
    }
    return got;
}

void ModuleMix::Refill() {
    at_ = 0;
    size_ = Read();
    while (size_ == 0 && loop_ && !broken_ && restartsLeft_ > 0) {
        --restartsLeft_;
        if (!song_->Restart()) {
            broken_ = true;
            break;
        }
        restartCount_.fetch_add(1, std::memory_order_relaxed);
        size_ = Read();
    }
    if (size_ == 0) {
        // Over, broken, or out of restarts for this render: silence until the next one.
        block_.fill(kSilence);
        size_ = kBlock;
    }
}

}  // namespace modkit
