/*
 * Answers the VGA colour ports and builds the default EGA and VGA palettes. Three data writes
 * gather in a pending colour, which then goes through the same setter that direct callers use, so
 * the stored entry never shows a half-written colour. Reads and writes keep separate indexes and
 * component counters. A generation counter moves whenever a colour or the pixel mask changes, and
 * on each default load. The palettes are computed once and hold 6-bit levels, 0 to 63, as the
 * setter does.
 */
#include "platform/hardware/dac.h"

namespace platform {

// Entry numbers wrap at 256 and components keep their low 6 bits. The comparison comes after the
// masking, so storing an equal colour leaves the generation alone.
void Dac::Set(int entry, Rgb rgb) {
    rgb.r &= 63;
    rgb.g &= 63;
    rgb.b &= 63;
    Rgb& slot = entries_[entry & 0xFF];
    if (slot == rgb) return;
    slot = rgb;
    ++generation_;
}

// Copies the entries unmasked, so the palette must already hold levels of 0 to 63. Both component
// counters restart, which drops a half-written colour; the indexes stay where they were.
void Dac::LoadDefault(const std::array<Rgb, 256>& palette) {
    entries_ = palette;
    writeComponent_ = readComponent_ = 0;
    ++generation_;
}

uint8_t Dac::In(uint16_t port) {
    switch (port) {
    case 0x3C6:
        return pixelMask_;
    case 0x3C7:
        return lastWasRead_ ? 3 : 0;  // DAC state: reading or writing
    case 0x3C8:
        return writeIndex_;
    case 0x3C9: {
        const Rgb& rgb = entries_[readIndex_];
        uint8_t value = readComponent_ == 0 ? rgb.r : readComponent_ == 1 ? rgb.g : rgb.b;
        // The 8-bit index wraps from 255 to 0 after the third component.
        if (++readComponent_ == 3) {
            readComponent_ = 0;
            ++readIndex_;
        }
        return value;
    }
    default:
        return 0xFF;
    }
}

void Dac::Out(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C6:
        if (pixelMask_ != value) ++generation_;
        pixelMask_ = value;
        break;
    case 0x3C7:
        readIndex_ = value;
        readComponent_ = 0;
        lastWasRead_ = true;
        break;
    case 0x3C8:
        writeIndex_ = value;
        writeComponent_ = 0;
        lastWasRead_ = false;
        break;
    case 0x3C9:
        value &= 63;
        if (writeComponent_ == 0) pending_.r = value;
        else if (writeComponent_ == 1) pending_.g = value;
        else pending_.b = value;
        if (++writeComponent_ == 3) {
            writeComponent_ = 0;
            // The entry is stored at the index before it moves on, so after one write to 3C8h a
            // program can stream consecutive colours.
            Set(writeIndex_++, pending_);
        }
        break;
    default:
        break;
    }
}

namespace {

std::array<Rgb, 256> MakeEgaPalette() {
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 64; ++i) {
        auto bit = [i](int n) { return (i >> n) & 1; };
        // Bits 0-2 add 42 to blue, green and red, bits 3-5 add 21: 0x14 has bits 2 and 4 set and
        // gives {42, 21, 0}.
        palette[i] = {static_cast<uint8_t>(42 * bit(2) + 21 * bit(5)),
                      static_cast<uint8_t>(42 * bit(1) + 21 * bit(4)),
                      static_cast<uint8_t>(42 * bit(0) + 21 * bit(3))};
    }
    return palette;
}

// One ring of 24 hues from a dark and a light level: blue, magenta, red, yellow, green, cyan.
void AddHueRing(std::array<Rgb, 256>& palette, int& next, const uint8_t (&levels)[5]) {
    // Each loop stops one step short of the corner colour the next one starts with, so six loops
    // of four give 24 entries with no corner repeated.
    const uint8_t lo = levels[0], hi = levels[4];
    auto put = [&](uint8_t r, uint8_t g, uint8_t b) { palette[next++] = {r, g, b}; };
    for (int k = 0; k < 4; ++k) put(levels[k], lo, hi);       // blue -> magenta: red rises
    for (int k = 4; k > 0; --k) put(hi, lo, levels[k]);       // magenta -> red: blue falls
    for (int k = 0; k < 4; ++k) put(hi, levels[k], lo);       // red -> yellow: green rises
    for (int k = 4; k > 0; --k) put(levels[k], hi, lo);       // yellow -> green: red falls
    for (int k = 0; k < 4; ++k) put(lo, hi, levels[k]);       // green -> cyan: blue rises
    for (int k = 4; k > 0; --k) put(lo, levels[k], hi);       // cyan -> blue: green falls
}

std::array<Rgb, 256> MakeVgaPalette() {
    std::array<Rgb, 256> palette{};
    // 0-15: the sixteen text colours.
    static const uint8_t kTextEntries[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    const auto ega = MakeEgaPalette();
    // Colour 6 takes entry 0x14, {42, 21, 0}, where entry 6 would give {42, 42, 0}.
    for (int i = 0; i < 16; ++i) palette[i] = ega[kTextEntries[i]];
    // 16-31: a grey ramp.
    static const uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) palette[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
    // 32-247: three brightnesses, each at full, half and low saturation.
    static const uint8_t kRings[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    int next = 32;
    // Nine rings of 24 move next from 32 to 248.
    for (const auto& ring : kRings) AddHueRing(palette, next, ring);
    return palette;  // 248-255 stay black
}

}  // namespace

const std::array<Rgb, 256>& EgaDefaultPalette() {
    // Built on the first call; later calls return the same array.
    static const std::array<Rgb, 256> palette = MakeEgaPalette();
    return palette;
}

const std::array<Rgb, 256>& VgaDefaultPalette() {
    static const std::array<Rgb, 256> palette = MakeVgaPalette();
    return palette;
}

}  // namespace platform
