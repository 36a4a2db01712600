// The VGA DAC: 256 colour entries behind ports 3C7h (read index), 3C8h (write index) and 3C9h
// (data: red, green, blue, then the index moves on), with the pixel mask at 3C6h.
#pragma once
#include <array>
#include <cstdint>

#include "platform/hardware/ports.h"
#include "platform/machine/types.h"

namespace platform {

class Dac : public PortDevice {
public:
    Rgb Get(int entry) const { return entries_[entry & 0xFF]; }
    void Set(int entry, Rgb rgb);
    void LoadDefault(const std::array<Rgb, 256>& palette);
    const std::array<Rgb, 256>& entries() const { return entries_; }
    uint8_t pixelMask() const { return pixelMask_; }
    // Counts every change, so a front end knows when to present again.
    uint64_t generation() const { return generation_; }

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

private:
    std::array<Rgb, 256> entries_{};
    uint8_t writeIndex_ = 0, readIndex_ = 0;
    int writeComponent_ = 0, readComponent_ = 0;
    Rgb pending_{};  // components written so far; the entry changes after the third
    uint8_t pixelMask_ = 0xFF;
    bool lastWasRead_ = false;  // 3C7h answers 3 after a read index, 0 after a write index
    uint64_t generation_ = 0;
};

// The mode's default palettes, loaded by a BIOS mode set.
const std::array<Rgb, 256>& EgaDefaultPalette();  // text modes and 0Eh (entries 0-63, rest black)
const std::array<Rgb, 256>& VgaDefaultPalette();  // 13h and the 256-colour modes

}  // namespace platform
