// The I/O port map. Each device answers its own ports; program code calls ports::In and ports::Out
// as the original did.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
};

class PortMap {
public:
    // ISA decodes ten address bits; the devices of this machine all live below 400h.
    static constexpr int kPorts = 0x400;
    void Register(uint16_t port, PortDevice* device);
    // An empty port reads FFh. Inline: a program polling a port calls it in its tightest loops.
    uint8_t In(uint16_t port) {
        if (port % kPorts != 0x60) ++accesses_;
        PortDevice* device = devices_[port % kPorts];
        return device ? device->In(port % kPorts) : 0xFF;
    }
    void Out(uint16_t port, uint8_t value);

    // Accesses so far, for telling a loop that only polls the keyboard from one that works
    // between its looks. Port 60h is not counted: what it holds changes only with input.
    uint64_t accesses() const { return accesses_; }

private:
    std::array<PortDevice*, kPorts> devices_{};
    uint64_t accesses_ = 0;
};

}  // namespace platform

namespace ports {
uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);
}  // namespace ports
