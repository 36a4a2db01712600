// Device 7, the Sound Blaster: the kit's 8-bit 10 kHz mix as the card's converter gave it, brought
// to the output's rate by a band-limited polyphase FIR, mono on both channels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/modkit/module_mix.h"
#include "platform/modkit/polyphase_resampler.h"

namespace modkit {

class CardOutput {
  public:
    // Program thread: the resampler for `rate` is made here (0: at the first render).
    CardOutput(ModuleMix& mix, int rate);

    // Audio thread: adds `frames` stereo frames at `rate`, full scale `level`. A rate other than
    // the one made for makes a new resampler first.
    void Render(int32_t* stereo, size_t frames, int rate, int level);

  private:
    ModuleMix& mix_;
    std::optional<PolyphaseResampler> resampler_;
};

}  // namespace modkit
