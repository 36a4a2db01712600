#include "platform/modkit/player.h"

#include "platform/hardware/audio.h"

namespace modkit {

Player::Player(SongPtr song, Output output, bool loop, int rate) : mix_(std::move(song), loop) {
    if (output == Output::Card) card_ = std::make_unique<CardOutput>(mix_, rate);
    if (output == Output::Speaker) speaker_ = std::make_unique<SpeakerOutput>(mix_);
}

Player::~Player() = default;

void Player::Render(int32_t* stereo, size_t frames, int rate) {
    mix_.BeginRender();
    constexpr int kLevel = platform::AudioMixer::kMusicLevel;
    if (card_) card_->Render(stereo, frames, rate, kLevel);
    if (speaker_) speaker_->Render(stereo, frames, rate, kLevel);
}

}  // namespace modkit
