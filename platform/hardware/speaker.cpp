#include "platform/hardware/speaker.h"

#include "platform/machine/machine.h"

namespace platform {

void Speaker::Tone(uint32_t hertz) {
    if (hertz == hertz_) return;
    hertz_ = hertz;
    if (changes_.size() >= kKeptChanges)
        changes_.erase(changes_.begin(), changes_.begin() + kKeptChanges / 2);
    changes_.push_back({machine_.clock.Now(), hertz});
}

}  // namespace platform

namespace speaker {

void Sound(uint32_t hertz) { platform::Current().speaker.Tone(hertz); }
void NoSound() { platform::Current().speaker.Silence(); }

void Beep() {
    platform::Machine& pc = platform::Current();
    pc.speaker.Tone(800);
    pc.WaitMicros(125'000);
    pc.speaker.Silence();
}

}  // namespace speaker
