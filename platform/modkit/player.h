// One module playing on one device: the kit's mix and what the device makes of it. Built and
// primed on the program thread, rendered on the audio thread, destroyed on the program thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/modkit/card_output.h"
#include "platform/modkit/module_mix.h"
#include "platform/modkit/speaker_output.h"

namespace modkit {

enum class Output { Card, Speaker, Nothing };

class Player {
  public:
    // `rate`: the output's, when known, for the card's resampler to be made here.
    Player(SongPtr song, Output output, bool loop, int rate = 0);
    ~Player();

    bool Prime() { return mix_.Prime(); }
    bool Audible() const { return card_ || speaker_; }
    // Adds `frames` stereo frames at `rate`.
    void Render(int32_t* stereo, size_t frames, int rate);
    const ModuleMix& mix() const { return mix_; }

  private:
    ModuleMix mix_;
    std::unique_ptr<CardOutput> card_;
    std::unique_ptr<SpeakerOutput> speaker_;
};

}  // namespace modkit
