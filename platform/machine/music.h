// The machine's music as the machine sees it. The module player (modkit::KitOf) fits itself in
// when a program first uses it: a program that plays no music links none of the player.
#pragma once

namespace platform {

class Music {
  public:
    virtual ~Music() = default;
    // At every wait, before the sound is rendered.
    virtual void Pump() = 0;
    // Whether it must be pumped again soon whatever the program does (a start waiting for its
    // module to load): the machine's long waits then look every few milliseconds.
    virtual bool NeedsTurns() const { return false; }
    // The run ends: the music stops, no observer hears of it.
    virtual void Silence() = 0;
};

}  // namespace platform
