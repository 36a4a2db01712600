// Device 7, the Sound Blaster: the kit's 8-bit 10 kHz mix as the card's converter gave it, brought
// to the output's rate by a band-limited resampler (libsamplerate), mono on both channels.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/modkit/module_mix.h"

typedef struct SRC_STATE_tag SRC_STATE;

namespace modkit {

class CardOutput {
  public:
    // Program thread. Throws std::bad_alloc when the resampler cannot be made.
    explicit CardOutput(ModuleMix& mix);
    ~CardOutput();
    CardOutput(const CardOutput&) = delete;
    CardOutput& operator=(const CardOutput&) = delete;

    // Audio thread: adds `frames` stereo frames at `rate`, full scale `level`.
    void Render(int32_t* stereo, size_t frames, int rate, int level);

  private:
    static long Pull(void* self, float** data);

    ModuleMix& mix_;
    SRC_STATE* resampler_ = nullptr;
    std::array<float, 256> in_{};
    std::array<float, 512> out_{};
};

}  // namespace modkit
