// The FM chip at 388h/389h, as far as programs test it: the address/status port, the data port
// and timer 1 (register 02h count in 80 us ticks, register 04h start, mask and reset). Without a
// sound card the ports are empty and read FFh.
#pragma once
#include <array>
#include <cstdint>

#include "platform/hardware/ports.h"

namespace platform {

class Machine;

class Opl : public PortDevice {
public:
    Opl(Machine& machine, bool present);
    bool present() const { return present_; }
    uint8_t Register(uint8_t index) const { return registers_[index]; }

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

private:
    uint8_t Status() const;
    Machine& machine_;
    bool present_;
    std::array<uint8_t, 256> registers_{};
    uint8_t index_ = 0;
    int64_t timer1Start_ = -1;  // program time timer 1 was started, -1 when stopped
    int64_t timer2Start_ = -1;
    uint8_t flags_ = 0;         // overflow flags latched so far (bits 6 and 5)
};

}  // namespace platform
