#include "viewer/shell/adlib.h"

#include <cstdint>

#include "platform/hardware/ports.h"
#include "platform/machine/machine.h"

namespace {

constexpr uint16_t kAddressPort = 0x388;
constexpr uint16_t kDataPort = 0x389;

// The register number, 3 ms, the value, then the wait the chip needs to take it.
void WriteRegister(uint8_t index, uint8_t value, uint32_t waitAfter = 23) {
    ports::Out(kAddressPort, index);
    timer::Delay(3);
    ports::Out(kDataPort, value);
    if (waitAfter) timer::Delay(waitAfter);
}

}  // namespace

bool DetectAdlib() {
    WriteRegister(0x04, 0x60);  // reset both timers
    WriteRegister(0x04, 0x80);  // reset the timer flags
    const uint8_t first = ports::In(kAddressPort);
    WriteRegister(0x02, 0xFF);      // timer 1 count
    WriteRegister(0x04, 0x21, 85);  // start timer 1, and let it overflow
    const uint8_t second = ports::In(kAddressPort);
    WriteRegister(0x04, 0x60);
    WriteRegister(0x04, 0x80, 0);
    return (first & 0xE0) == 0x00 && (second & 0xE0) == 0xC0;
}
