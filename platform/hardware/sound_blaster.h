// A Sound Blaster's DSP as far as a player finds it: the reset port (base + 6) answers a reset
// with AAh at the read-data port (base + 0Ah), flagged at the read-status port (base + 0Eh); the
// write port (base + 0Ch) is always ready and takes the version command (E1h, DSP 2.01). The
// machine has the card at 220h when it has a Sound Blaster at all.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/hardware/ports.h"

namespace platform {

class SoundBlaster : public PortDevice {
  public:
    static constexpr uint16_t kBase = 0x220;
    void Attach(PortMap& ports);

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

  private:
    bool resetHigh_ = false;
    std::deque<uint8_t> replies_;
};

}  // namespace platform
