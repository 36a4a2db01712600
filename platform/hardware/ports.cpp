#include "platform/hardware/ports.h"

#include "platform/machine/machine.h"

namespace platform {

void PortMap::Register(uint16_t port, PortDevice* device) { devices_[port % kPorts] = device; }

void PortMap::Out(uint16_t port, uint8_t value) {
    ++accesses_;
    if (PortDevice* device = devices_[port % kPorts]) device->Out(port % kPorts, value);
}

}  // namespace platform

namespace ports {
uint8_t In(uint16_t port) { return platform::Current().portMap.In(port); }
void Out(uint16_t port, uint8_t value) { platform::Current().portMap.Out(port, value); }
}  // namespace ports
