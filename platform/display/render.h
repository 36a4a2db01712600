// The emulated display as a monitor shows it: RGB at the mode's native size, colours through the
// attribute controller and the DAC. Snaps, the window and the terminal all draw from this.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace platform {

class Machine;

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

// The same picture as the DAC entries each pixel shows (the pixel mask applied), with the 256
// colours of the DAC: the RGB of a pixel is palette[index]. A snap is written from this.
struct IndexedFrame {
    struct Colour {
        uint8_t r = 0, g = 0, b = 0;
    };
    int width = 0, height = 0;
    std::vector<uint8_t> index;  // width * height
    std::array<Colour, 256> palette{};
};

struct RenderOptions {
    bool blinkOn = true;      // phase of the blink: blinking characters are shown
    bool cursorOn = true;     // phase of the cursor blink
    bool showCursor = false;  // snaps leave the cursor out, the window shows it
};

// 6-bit DAC value to 8 bits: c * 255 / 63, rounded.
inline uint8_t Expand6(uint8_t c) {
    return static_cast<uint8_t>(((c & 63) * 255 + 31) / 63);
}

Frame Render(const Machine& machine, const RenderOptions& options = {});
IndexedFrame RenderIndexed(const Machine& machine, const RenderOptions& options = {});

// The DAC entry a text attribute colour 0-15 shows through (the attribute controller register).
uint8_t TextColorToDac(const Machine& machine, uint8_t color);

}  // namespace platform
