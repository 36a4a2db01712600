// The module player's load path and its mix: any bytes either are no module or load and play on
// both devices without a fault, the mix never past what the output can hold. The song restarts as
// often as it ends within the second rendered, as the kit's play mode 4 has it. The kit's quick
// look at the header, where it is sure, says what the library's load says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/hardware/audio.h"
#include "platform/modkit/module_check.h"
#include "platform/modkit/module_loader.h"
#include "platform/modkit/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const modkit::ModuleCheck check = modkit::CheckModule({data, size});
    bool plays = false;
    for (const modkit::Output output : {modkit::Output::Card, modkit::Output::Speaker}) {
        modkit::LoadedModule loaded = modkit::LoadModule({data, size});
        if (!loaded.song) break;
        if (loaded.type != "mod" && loaded.type != "stk") std::abort();
        if (check.verdict == modkit::ModuleCheck::Playable &&
            (check.type != loaded.type || check.channels != loaded.channels))
            std::abort();
        constexpr int kRate = 48000;
        modkit::Player player(std::move(loaded.song), output, true, kRate);
        if (!player.Prime()) break;
        plays = true;
        constexpr size_t kFrames = 512;
        std::vector<int32_t> stereo(kFrames * 2);
        // A second of sound, as an audio device pulls it.
        for (int pull = 0; pull < kRate / static_cast<int>(kFrames); ++pull) {
            std::fill(stereo.begin(), stereo.end(), 0);
            player.Render(stereo.data(), kFrames, kRate);
            for (int32_t v : stereo)
                if (std::abs(v) > platform::AudioMixer::kMusicLevel * 8 / 5) std::abort();
        }
    }
    if (check.verdict != modkit::ModuleCheck::Unsure &&
        (check.verdict == modkit::ModuleCheck::Playable) != plays)
        std::abort();
    return 0;
}
